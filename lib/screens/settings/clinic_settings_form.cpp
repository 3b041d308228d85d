/*
 * Keeps the working copy of the clinic settings form: text and choice fields, a saved baseline
 * (m_savedValues) and the latest stored clinic. A form is dirty when currentValues() differs from
 * that baseline. Incoming documents go through takeClinic() and hydrate(): a clean form takes a
 * document whole, while a dirty form gets a per-field three-way merge in followStored() that moves
 * only the fields the user left untouched. A save runs beginSave() and then exactly one of
 * saveSucceeded(), saveFailed() or saveConflicted(). A serial number taken at the start of the
 * save decides whether a document that arrived meanwhile is taken in afterwards.
 */
#include "screens/settings/clinic_settings_form.h"

#include <algorithm>

namespace {

// Returns nullopt both for a missing text and for one that is only whitespace, so "  " and an
// absent value compare equal in the form's values.
std::optional<QString> trimToNull(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    QString trimmed = text->trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

// The standard zones with the city each one is shown by.
const QList<std::pair<QString, QString>>& standardZoneCities()
{
    // Built once on first call. Its order is the order of standardTimezones(). UTC has no city,
    // and timezoneLabel() shows it bare.
    static const QList<std::pair<QString, QString>> cities{
        {QStringLiteral("Asia/Amman"), QStringLiteral("Amman")},
        {QStringLiteral("Asia/Beirut"), QStringLiteral("Beirut")},
        {QStringLiteral("Asia/Dubai"), QStringLiteral("Dubai")},
        {QStringLiteral("Asia/Jerusalem"), QStringLiteral("Jerusalem")},
        {QStringLiteral("Asia/Riyadh"), QStringLiteral("Riyadh")},
        {QStringLiteral("Europe/Istanbul"), QStringLiteral("Istanbul")},
        {QStringLiteral("Europe/London"), QStringLiteral("London")},
        {QStringLiteral("America/New_York"), QStringLiteral("New York")},
        {QStringLiteral("UTC"), QString()},
    };
    return cities;
}

// A whole number clamped to the range, or the fallback when the text is not one.
int clampedNumber(const QString& text, int low, int high, int fallback)
{
    bool ok = false;
    // Leading and trailing spaces are allowed, so " 7" reads as 7. For the range 0..23, "25" gives
    // 23, and "ab" gives the fallback.
    const int value = text.trimmed().toInt(&ok);
    if (!ok)
        return fallback;
    return std::clamp(value, low, high);
}

} // namespace

SettingsValues SettingsValues::fromClinic(const Clinic& clinic)
{
    // ClinicSettingsUpdate has no clinic type, so it is taken from the clinic separately.
    return fromUpdate(ClinicSettingsUpdate::fromClinic(clinic), clinic.clinicType);
}

SettingsValues SettingsValues::fromUpdate(const ClinicSettingsUpdate& update, const QString& clinicType)
{
    // Copies every update field, so comparing two SettingsValues also compares their clinic types.
    SettingsValues values;
    values.name = update.name;
    values.nameAr = update.nameAr;
    values.clinicType = clinicType;
    values.communicationTone = update.communicationTone;
    values.communicationLanguage = update.communicationLanguage;
    values.phone = update.phone;
    values.whatsappUsesClinicPhone = update.whatsappUsesClinicPhone;
    values.whatsappNumber = update.whatsappNumber;
    values.timezone = update.timezone;
    values.googleReviewUrl = update.googleReviewUrl;
    values.followUpTimeLocal = update.followUpTimeLocal;
    values.workingHours = update.workingHours;
    return values;
}

ClinicSettingsUpdate SettingsValues::toUpdate() const
{
    // The clinic type is left out here, because the update carries only editable settings.
    ClinicSettingsUpdate update;
    update.name = name;
    update.nameAr = nameAr;
    update.communicationTone = communicationTone;
    update.communicationLanguage = communicationLanguage;
    update.phone = phone;
    update.whatsappUsesClinicPhone = whatsappUsesClinicPhone;
    update.whatsappNumber = whatsappNumber;
    update.timezone = timezone;
    update.googleReviewUrl = googleReviewUrl;
    update.followUpTimeLocal = followUpTimeLocal;
    update.workingHours = workingHours;
    return update;
}

bool ClinicSettingsForm::canEdit(ClinicRole role)
{
    // Every other role sees the form read-only, and canSave() refuses it.
    return role == ClinicRole::owner || role == ClinicRole::admin;
}

ClinicSettingsForm::ClinicSettingsForm(ClinicRole role) : m_role(role) { }

SettingsValues ClinicSettingsForm::currentValues() const
{
    SettingsValues values;
    // Names are trimmed but kept as empty strings. Phone, WhatsApp number and review URL become
    // nullopt when blank, so clearing one of them equals never having set it.
    values.name = m_texts.name.trimmed();
    values.nameAr = m_texts.nameAr.trimmed();
    values.clinicType = m_clinicType;
    values.communicationTone = m_communicationTone;
    values.communicationLanguage = m_communicationLanguage;
    values.phone = trimToNull(m_texts.phone);
    values.whatsappUsesClinicPhone = m_whatsappUsesClinicPhone;
    // While the number is shared, it is read from the phone text, whatever the WhatsApp text
    // holds.
    values.whatsappNumber = trimToNull(m_whatsappUsesClinicPhone ? m_texts.phone : m_texts.whatsappNumber);
    values.timezone = m_timezone.value_or(QString());
    values.googleReviewUrl = trimToNull(m_texts.reviewUrl);
    values.followUpTimeLocal = m_texts.followUpTime.trimmed();
    values.workingHours = m_workingHours;
    return values;
}

bool ClinicSettingsForm::isDirty() const
{
    // Without a baseline the form is never dirty, so nothing can be saved before the first clinic
    // arrives.
    return m_savedValues && currentValues() != *m_savedValues;
}

void ClinicSettingsForm::applyValues(const SettingsValues& values)
{
    m_texts.name = values.name;
    m_texts.nameAr = values.nameAr;
    m_clinicType = values.clinicType;
    m_communicationTone = values.communicationTone;
    m_communicationLanguage = values.communicationLanguage;
    m_texts.phone = values.phone.value_or(QString());
    m_whatsappUsesClinicPhone = values.whatsappUsesClinicPhone;
    m_texts.whatsappNumber = values.whatsappNumber.value_or(QString());
    m_texts.reviewUrl = values.googleReviewUrl.value_or(QString());
    m_texts.followUpTime = values.followUpTimeLocal;
    m_timezone = values.timezone;
    m_workingHours = values.workingHours;
    // The revision counter goes up on every wholesale replacement of the shown fields, and also
    // when a merge shows stored values.
    ++m_valuesRevision;
}

bool ClinicSettingsForm::hydrate(const Clinic& clinic, bool followWhileDirty)
{
    const SettingsValues values = SettingsValues::fromClinic(clinic);
    // A document equal to the baseline changes nothing, and the result false tells the caller that
    // nothing shown changed.
    if (m_savedValues && values == *m_savedValues)
        return false;
    if (m_savedValues && isDirty()) {
        // The user's edits stay; what the user has not touched follows the
        // stored clinic, so that a save never puts back an older value.
        // While a save runs its outcome decides the baseline first: the
        // latest document is looked at again when it ends.
        if (followWhileDirty && !m_saving && followStored(values, false)) {
            // The merge returns false when it only moved the baseline. In that case the return
            // below still reports false, even though m_savedValues has changed.
            m_updatedElsewhere = true;
            ++m_valuesRevision;
            return true;
        }
        return false;
    }
    // There is no baseline yet, or the form is clean: the stored document replaces every field and
    // becomes the baseline.
    applyValues(values);
    m_savedValues = values;
    m_updatedElsewhere = false;
    return true;
}

bool ClinicSettingsForm::followStored(const SettingsValues& stored, bool whole)
{
    // Three-way merge per field: current is what the form shows, base is what the user started
    // from, now is the stored document. Example: base phone "1", form "1", stored "2": the form
    // shows "2" and the baseline becomes "2". Base name "A", form "B", stored "C": the form keeps
    // "B".
    const ClinicSettingsUpdate current = currentValues().toUpdate();
    const ClinicSettingsUpdate base = m_savedValues->toUpdate();
    const ClinicSettingsUpdate now = stored.toUpdate();
    // With whole set, the new baseline is the stored document for every field, so edited fields
    // stay dirty against the stored values. Otherwise edited fields keep their old baseline.
    ClinicSettingsUpdate nextBase = whole ? now : base;
    bool shown = false;
    for (const ClinicSettingsField field : ClinicSettingsUpdate::fields()) {
        if (field == ClinicSettingsField::workingHours) {
            // Working hours merge day by day, so an edit to one weekday does not block stored
            // changes to the others. A day missing from a map compares as a default
            // ClinicDayHours.
            for (int weekday = 1; weekday <= 7; ++weekday) {
                const ClinicDayHours started = base.workingHours.days.value(weekday);
                const ClinicDayHours stored = now.workingHours.days.value(weekday);
                if (current.workingHours.days.value(weekday) != started)
                    continue;
                nextBase.workingHours.days.insert(weekday, stored);
                if (stored != started) {
                    m_workingHours.days.insert(weekday, stored);
                    shown = true;
                }
            }
            continue;
        }
        if (!current.sameSetting(base, field))
            continue;
        nextBase.takeSetting(now, field);
        if (!now.sameSetting(base, field)) {
            showSetting(now, field);
            shown = true;
        }
    }
    // The clinic type cannot be edited here, so it always follows the stored document.
    m_clinicType = stored.clinicType;
    m_savedValues = SettingsValues::fromUpdate(nextBase, stored.clinicType);
    return shown;
}

void ClinicSettingsForm::showSetting(const ClinicSettingsUpdate& values, ClinicSettingsField field)
{
    switch (field) {
    case ClinicSettingsField::name:
        m_texts.name = values.name;
        break;
    case ClinicSettingsField::nameAr:
        m_texts.nameAr = values.nameAr;
        break;
    case ClinicSettingsField::communicationTone:
        m_communicationTone = values.communicationTone;
        break;
    case ClinicSettingsField::communicationLanguage:
        m_communicationLanguage = values.communicationLanguage;
        break;
    case ClinicSettingsField::phone:
        m_texts.phone = values.phone.value_or(QString());
        // A shared WhatsApp number mirrors the phone, so it is updated together with it.
        if (m_whatsappUsesClinicPhone)
            m_texts.whatsappNumber = m_texts.phone;
        break;
    case ClinicSettingsField::whatsapp:
        m_whatsappUsesClinicPhone = values.whatsappUsesClinicPhone;
        // The flag is set first, so that a shared number is copied from the phone text already
        // shown.
        m_texts.whatsappNumber = m_whatsappUsesClinicPhone ? m_texts.phone : values.whatsappNumber.value_or(QString());
        break;
    case ClinicSettingsField::timezone:
        m_timezone = values.timezone;
        break;
    case ClinicSettingsField::googleReviewUrl:
        m_texts.reviewUrl = values.googleReviewUrl.value_or(QString());
        break;
    case ClinicSettingsField::followUpTime:
        m_texts.followUpTime = values.followUpTimeLocal;
        break;
    case ClinicSettingsField::workingHours:
        m_workingHours = values.workingHours;
        break;
    }
}

bool ClinicSettingsForm::takeClinic(const Clinic& clinic)
{
    // The serial counts the documents received. saveSucceeded() and saveFailed() compare it with
    // the value taken at beginSave().
    m_latestClinic = clinic;
    ++m_clinicSerial;
    return hydrate(clinic, true);
}

void ClinicSettingsForm::edited()
{
    // Any edit clears the save error and the highlighted conflict fields.
    m_saveError.reset();
    m_conflictFields.clear();
    // Only a form the edit made clean takes in the latest document: a field
    // being typed in never changes under the user's hands.
    if (m_latestClinic)
        hydrate(*m_latestClinic, false);
}

void ClinicSettingsForm::setName(const QString& text)
{
    m_texts.name = text;
    edited();
}

void ClinicSettingsForm::setNameAr(const QString& text)
{
    m_texts.nameAr = text;
    edited();
}

void ClinicSettingsForm::setPhone(const QString& text)
{
    m_texts.phone = text;
    if (m_whatsappUsesClinicPhone)
        m_texts.whatsappNumber = text;
    edited();
}

void ClinicSettingsForm::setWhatsappNumber(const QString& text)
{
    m_texts.whatsappNumber = text;
    edited();
}

void ClinicSettingsForm::setReviewUrl(const QString& text)
{
    m_texts.reviewUrl = text;
    edited();
}

void ClinicSettingsForm::setFollowUpTime(int hour, int minute)
{
    // Example: hour 9 and minute 5 are stored as "09:05".
    m_texts.followUpTime = timeText(hour, minute);
    edited();
}

void ClinicSettingsForm::setCommunicationTone(const QString& key)
{
    // An empty key from a picker is ignored and does not count as an edit. The same holds for
    // language and timezone.
    if (key.isEmpty())
        return;
    m_communicationTone = key;
    edited();
}

void ClinicSettingsForm::setCommunicationLanguage(const QString& key)
{
    if (key.isEmpty())
        return;
    m_communicationLanguage = key;
    edited();
}

void ClinicSettingsForm::setTimezone(const QString& zone)
{
    if (zone.isEmpty())
        return;
    m_timezone = zone;
    edited();
}

void ClinicSettingsForm::setWhatsappUsesClinicPhone(bool shared)
{
    m_whatsappUsesClinicPhone = shared;
    if (shared)
        m_texts.whatsappNumber = m_texts.phone;
    edited();
}

void ClinicSettingsForm::updateDay(int weekday, const DayHoursChange& change)
{
    // A weekday missing from the map starts from the default day. Parts of the change that are not
    // set keep their current value, so a change with only enabled=false keeps the open and close
    // times.
    const ClinicDayHours current = m_workingHours.days.value(weekday, ClinicDayHours::defaultDay());
    ClinicDayHours day;
    day.enabled = change.enabled.value_or(current.enabled);
    day.allDay = change.allDay.value_or(current.allDay);
    day.open = change.open.value_or(current.open);
    day.close = change.close.value_or(current.close);
    ClinicWorkingHours next = m_workingHours;
    next.days.insert(weekday, day);
    m_workingHours = next;
    edited();
}

bool ClinicSettingsForm::reset()
{
    // There is nothing to go back to before the first clinic arrives.
    if (!m_savedValues)
        return false;
    applyValues(*m_savedValues);
    m_saveError.reset();
    m_conflictFields.clear();
    m_updatedElsewhere = false;
    // The form now equals its baseline, so hydrate() takes in a newer stored document if one has
    // arrived.
    if (m_latestClinic)
        hydrate(*m_latestClinic, false);
    return true;
}

std::optional<QString> ClinicSettingsForm::fieldError(SettingsField field) const
{
    switch (field) {
    case SettingsField::name:
        return validateClinicName(m_texts.name);
    case SettingsField::nameAr:
        // Any failure of the Arabic check is reported with this one fixed message.
        if (validateArabicName(m_texts.nameAr))
            return QStringLiteral("Enter the clinic name in Arabic (up to 120 characters).");
        return std::nullopt;
    case SettingsField::phone:
        if (auto message = validateClinicPhone(m_texts.phone))
            return message;
        // A shared phone is also the WhatsApp number and must pass its rule.
        if (m_whatsappUsesClinicPhone)
            return validateClinicWhatsappNumber(m_texts.phone);
        return std::nullopt;
    case SettingsField::whatsappNumber:
        // While shared, the number is checked under the phone field, so this field shows no error
        // of its own.
        if (m_whatsappUsesClinicPhone)
            return std::nullopt;
        return validateClinicWhatsappNumber(m_texts.whatsappNumber);
    case SettingsField::timezone:
        return validateClinicTimezone(m_timezone.value_or(QString()));
    case SettingsField::googleReviewUrl:
        return validateGoogleReviewUrl(m_texts.reviewUrl);
    case SettingsField::followUpTime:
        return validateFollowUpTime(m_texts.followUpTime);
    }
    return std::nullopt;
}

QMap<SettingsField, QString> ClinicSettingsForm::fieldErrors() const
{
    QMap<SettingsField, QString> errors;
    for (const SettingsField field :
         {SettingsField::name, SettingsField::nameAr, SettingsField::phone, SettingsField::whatsappNumber,
          SettingsField::timezone, SettingsField::googleReviewUrl, SettingsField::followUpTime}) {
        // Only failing fields get an entry, so an empty map means the texts pass every check.
        if (auto message = fieldError(field))
            errors.insert(field, *message);
    }
    return errors;
}

std::optional<QString> ClinicSettingsForm::workingHoursFieldError(const ClinicDayHours& day, bool opening)
{
    // The same day is checked once for its opening time and once for its closing time. Equal times
    // therefore report "Use different times" on both.
    if (!ClinicWorkingHours::minutes(opening ? day.open : day.close))
        return QStringLiteral("Use HH:mm");
    if (!day.allDay && day.open == day.close)
        return QStringLiteral("Use different times");
    return std::nullopt;
}

QMap<WorkingHoursField, QString> ClinicSettingsForm::workingHoursErrors(bool editorExpanded) const
{
    QMap<WorkingHoursField, QString> errors;
    // A collapsed editor shows no working-hours errors at all.
    if (!editorExpanded)
        return errors;
    for (int weekday = 1; weekday <= 7; ++weekday) {
        const auto it = m_workingHours.days.constFind(weekday);
        // Missing, disabled and all-day days have no times to check.
        if (it == m_workingHours.days.constEnd() || !it->enabled || it->allDay)
            continue;
        for (const bool opening : {true, false}) {
            if (auto message = workingHoursFieldError(*it, opening))
                errors.insert({weekday, opening}, *message);
        }
    }
    return errors;
}

const QStringList& ClinicSettingsForm::standardTimezones()
{
    static const QStringList zones = [] {
        QStringList list;
        for (const auto& [zone, city] : standardZoneCities())
            list.append(zone);
        return list;
    }();
    return zones;
}

QStringList ClinicSettingsForm::timezoneChoices() const
{
    QStringList choices = standardTimezones();
    // A non-standard zone already set on the clinic is added, so the picker can still show it. The
    // list is sorted alphabetically, not in the table's order.
    if (m_timezone && !m_timezone->isEmpty() && !choices.contains(*m_timezone))
        choices.append(*m_timezone);
    std::sort(choices.begin(), choices.end());
    return choices;
}

bool ClinicSettingsForm::isCustomTimezone() const
{
    return m_timezone && !standardTimezones().contains(*m_timezone);
}

QString ClinicSettingsForm::timezoneLabel(const QString& zone, const AppLocalizations& localizations)
{
    // Example: "Asia/Dubai" becomes the translated "Dubai" followed by " · Asia/Dubai". A zone not
    // in the table is labelled with the translated "Custom" in front.
    static const QString separator = QStringLiteral(" · ");
    if (zone == QLatin1String("UTC"))
        return zone;
    for (const auto& [standard, city] : standardZoneCities()) {
        if (standard == zone)
            return localizations.text(city) + separator + zone;
    }
    return localizations.text(QStringLiteral("Custom")) + separator + zone;
}

QTime ClinicSettingsForm::followUpPickerStart(const QString& text)
{
    // Example: "9:30" starts at 09:30 and "25:70" at 23:59. "abc:10" starts at 16:10, and any text
    // without exactly one colon starts at 16:00.
    const QStringList parts = text.split(QLatin1Char(':'));
    if (parts.size() != 2)
        return QTime(16, 0);
    return QTime(clampedNumber(parts[0], 0, 23, 16), clampedNumber(parts[1], 0, 59, 0));
}

QTime ClinicSettingsForm::workingHoursPickerStart(const QString& text)
{
    const std::optional<int> minutes = ClinicWorkingHours::minutes(text);
    if (!minutes)
        return QTime(8, 0);
    // The minutes since midnight are split back into hours and minutes: 510 gives 08:30. Text that
    // does not parse starts the picker at 08:00.
    return QTime(*minutes / 60, *minutes % 60);
}

QString ClinicSettingsForm::timeText(int hour, int minute)
{
    return QStringLiteral("%1:%2").arg(hour, 2, 10, QLatin1Char('0')).arg(minute, 2, 10, QLatin1Char('0'));
}

bool ClinicSettingsForm::canSave() const
{
    // Editing is not allowed while a save is running.
    return canEdit() && !m_saving && isDirty();
}

std::optional<SettingsValues> ClinicSettingsForm::beginSave()
{
    if (!canSave())
        return std::nullopt;
    // m_saving stays set until one of saveSucceeded(), saveFailed() or saveConflicted() is called.
    // Until then canSave() is false, and hydrate() does not merge into a dirty form.
    m_saving = true;
    m_saveError.reset();
    m_conflictFields.clear();
    // The current serial is recorded so the outcome can tell documents that arrived during the
    // save from older ones.
    m_clinicSerialAtSave = m_clinicSerial;
    return currentValues();
}

void ClinicSettingsForm::saveSucceeded(const SettingsValues& saved)
{
    // What was written becomes the baseline. Edits made while the save ran stay dirty against it.
    m_savedValues = saved;
    m_saving = false;
    if (!isDirty())
        m_updatedElsewhere = false;
    // Clean again: a document that arrived while the save ran is taken in
    // now. One from before the save is older than what was just written
    // (the store's own snapshot of the write may still be on its way), so it
    // must not put the old values back.
    if (m_latestClinic && m_clinicSerial > m_clinicSerialAtSave)
        hydrate(*m_latestClinic, true);
}

void ClinicSettingsForm::saveFailed()
{
    m_saving = false;
    // The same serial check as after a success: only a document that arrived during the save is
    // merged.
    if (m_latestClinic && m_clinicSerial > m_clinicSerialAtSave)
        hydrate(*m_latestClinic, true);
    m_saveError = saveFailedMessage();
}

void ClinicSettingsForm::saveConflicted(const QList<ClinicSettingsField>& fields, const Clinic& stored)
{
    m_saving = false;
    m_latestClinic = stored;
    // The stored document becomes the baseline for every field. Fields the user changed keep the
    // user's values and stay dirty, so a second save sends them again.
    followStored(SettingsValues::fromClinic(stored), true);
    ++m_valuesRevision;
    m_updatedElsewhere = isDirty();
    m_saveError = conflictMessage();
    // These fields are shown as conflicting until the next edit or reset.
    m_conflictFields = fields;
}

QString ClinicSettingsForm::conflictMessage()
{
    // The {fields} placeholder is returned as it stands.
    return QStringLiteral("Changed on another computer meanwhile: {fields}. Review them and save again.");
}

QString ClinicSettingsForm::fieldLabel(ClinicSettingsField field)
{
    // English labels, one per ClinicSettingsField. The asterisk marks the two name fields, which
    // the validation checks as required.
    switch (field) {
    case ClinicSettingsField::name:
        return QStringLiteral("Clinic name in English *");
    case ClinicSettingsField::nameAr:
        return QStringLiteral("Clinic name in Arabic *");
    case ClinicSettingsField::communicationTone:
        return QStringLiteral("Follow-up message tone");
    case ClinicSettingsField::communicationLanguage:
        return QStringLiteral("Initial conversation language");
    case ClinicSettingsField::phone:
        return QStringLiteral("Clinic phone");
    case ClinicSettingsField::whatsapp:
        return QStringLiteral("WhatsApp number");
    case ClinicSettingsField::timezone:
        return QStringLiteral("Clinic timezone");
    case ClinicSettingsField::googleReviewUrl:
        return QStringLiteral("Google review URL");
    case ClinicSettingsField::followUpTime:
        return QStringLiteral("Next-day follow-up time");
    case ClinicSettingsField::workingHours:
        return QStringLiteral("Working days & hours");
    }
    return QString();
}

QString ClinicSettingsForm::saveFailedMessage()
{
    // The same fixed message is shown for every failure of a save.
    return QStringLiteral("We couldn't save the clinic settings. Try again.");
}
