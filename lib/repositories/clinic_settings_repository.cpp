/*
 * Validates and saves a clinic's settings form, and streams the clinic document. A save normalizes
 * both the user's values and the baseline the user started from, and checks the user's values with
 * the validators at the end of the file. Inside a manager-level clinic transaction it then reads
 * the stored clinic, turns it into the same form shape with fromClinic, and merges field by field.
 * A setting the user left alone keeps its stored value, and a changed one takes the user's value.
 * A setting also changed elsewhere to a third value aborts the save with
 * ClinicSettingsChangedElsewhere. Only changed settings are written, through writeSetting, and a
 * connected WhatsApp number may not change.
 */
#include "repositories/clinic_settings_repository.h"

#include "auth/session_access.h"
#include "core/errors.h"
#include "core/firebase/firestore_ids.h"
#include "core/firebase/firestore_paths.h"
#include "models/clinic_communication.h"
#include "platform/cloud/cloud_app.h"

#include <QRegularExpression>
#include <QUrl>

#include <mutex>

using platform::DocumentSnapshot;
using platform::Stream;
using platform::Transaction;
using platform::Value;
using platform::ValueMap;

namespace {

// This file's own once flag, used only by validateClinicTimezone before it looks up a zone.
std::once_flag g_timeZoneDatabaseOnce;

QString trimmedText(const std::optional<QString>& value)
{
    // Absent and blank values both become an empty text, so the validators treat them the same.
    return value ? value->trimmed() : QString();
}

// Anchored at both ends of the text (no match before a final line break).
bool matchesWhole(const QString& pattern, const QString& text)
{
    return QRegularExpression(QRegularExpression::anchoredPattern(pattern)).match(text).hasMatch();
}

// Only the ASCII characters 0 to 9 are counted.
int countDigits(const QString& text)
{
    int digits = 0;
    for (const QChar c : text) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            ++digits;
    }
    return digits;
}

// Accepts plus signs, parentheses, hyphens, whitespace and digits. Anything else in a phone or
// WhatsApp value fails matchesWhole.
const QString kPhoneSymbols = QStringLiteral("[+()\\-\\s\\d]+");

// A stored WhatsApp or phone value: text or absent; anything else cannot be
// compared with the update.
std::optional<QString> storedText(const ValueMap& clinic, const QString& key)
{
    const Value value = clinic.value(key);
    if (value.isNull())
        return std::nullopt;
    if (!value.isString())
        throw TypeError(QStringLiteral("Clinic \"%1\" must be a text").arg(key));
    return value.toString();
}

// Unlike storedText this never throws: a missing or non-boolean value simply counts as false.
bool storedFlag(const ValueMap& clinic, const QString& key)
{
    const Value value = clinic.value(key);
    return value.isBool() && value.toBool();
}

// The name is checked first, then tone and language against their label lists, then the rest in
// the listed order. Only the first message is returned, but the initializer list runs every
// validator, including the zone lookup, before the loop picks one.
std::optional<QString> firstProblem(const ClinicSettingsUpdate& update)
{
    if (auto message = validateClinicName(update.name))
        return message;
    if (!ClinicCommunication::containsKey(ClinicCommunication::toneLabels(), update.communicationTone) ||
        !ClinicCommunication::containsKey(ClinicCommunication::languageLabels(), update.communicationLanguage))
        return QStringLiteral("Choose valid clinic communication settings.");
    for (auto message : {validateArabicName(update.nameAr), validateClinicPhone(update.phone),
                         validateClinicWhatsappNumber(update.whatsappNumber), validateClinicTimezone(update.timezone),
                         validateGoogleReviewUrl(update.googleReviewUrl),
                         validateFollowUpTime(update.followUpTimeLocal), update.workingHours.validate()}) {
        if (message)
            return message;
    }
    return std::nullopt;
}

Value textOrDelete(const std::optional<QString>& value)
{
    // An absent value becomes the delete sentinel, so clearing an optional setting removes its key
    // instead of storing an empty text.
    return value ? Value(*value) : Value::deleteField();
}

} // namespace

// A blank text counts as absent. For example "   " gives none, while " 0790 " gives "0790".
std::optional<QString> ClinicSettingsUpdate::trimToNull(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    QString trimmed = text->trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

ClinicSettingsUpdate ClinicSettingsUpdate::normalized() const
{
    ClinicSettingsUpdate copy = *this;
    copy.name = name.trimmed();
    copy.nameAr = nameAr.trimmed();
    copy.timezone = timezone.trimmed();
    copy.followUpTimeLocal = followUpTimeLocal.trimmed();
    copy.phone = trimToNull(phone);
    copy.googleReviewUrl = trimToNull(googleReviewUrl);
    // While sharing is on, the WhatsApp number is taken from the phone before trimming. So the two
    // always agree after normalization, whatever the form held in whatsappNumber.
    copy.whatsappNumber = trimToNull(whatsappUsesClinicPhone ? phone : whatsappNumber);
    return copy;
}

ClinicSettingsUpdate ClinicSettingsUpdate::fromClinic(const Clinic& clinic)
{
    ClinicSettingsUpdate values;
    values.name = clinic.name.trimmed();
    values.nameAr = clinic.nameAr.value_or(QString()).trimmed();
    values.communicationTone = clinic.communicationTone;
    values.communicationLanguage = clinic.communicationLanguage;
    values.phone = trimToNull(clinic.phone);
    // The plain WhatsApp number is preferred; the normalized copy is used only when the plain one
    // is blank or absent.
    std::optional<QString> storedWhatsapp = trimToNull(clinic.whatsappNumber);
    if (!storedWhatsapp)
        storedWhatsapp = trimToNull(clinic.whatsappNumberNormalized);
    // When no sharing flag is stored, sharing is assumed only if there is a phone and no stored
    // WhatsApp number. A stored phone with no number gives true; a stored number, or no phone at
    // all, gives false.
    values.whatsappUsesClinicPhone = clinic.whatsappUsesClinicPhone.value_or(!storedWhatsapp && values.phone);
    values.whatsappNumber = values.whatsappUsesClinicPhone ? values.phone : storedWhatsapp;
    // Missing zone and follow-up time fall back to fixed defaults, so the form always has
    // something to validate and compare.
    values.timezone = clinic.timezone ? clinic.timezone->trimmed() : QStringLiteral("Asia/Amman");
    values.googleReviewUrl = trimToNull(clinic.googleReviewUrl);
    values.followUpTimeLocal = clinic.followUpTimeLocal ? clinic.followUpTimeLocal->trimmed() : QStringLiteral("16:00");
    values.workingHours = clinic.workingHours;
    return values;
}

// WhatsApp counts as one setting: its sharing flag and its number must both match. The final
// return covers a value outside the listed cases.
bool ClinicSettingsUpdate::sameSetting(const ClinicSettingsUpdate& b, ClinicSettingsField field) const
{
    const ClinicSettingsUpdate& a = *this;
    switch (field) {
    case ClinicSettingsField::name:
        return a.name == b.name;
    case ClinicSettingsField::nameAr:
        return a.nameAr == b.nameAr;
    case ClinicSettingsField::communicationTone:
        return a.communicationTone == b.communicationTone;
    case ClinicSettingsField::communicationLanguage:
        return a.communicationLanguage == b.communicationLanguage;
    case ClinicSettingsField::phone:
        return a.phone == b.phone;
    case ClinicSettingsField::whatsapp:
        return a.whatsappUsesClinicPhone == b.whatsappUsesClinicPhone && a.whatsappNumber == b.whatsappNumber;
    case ClinicSettingsField::timezone:
        return a.timezone == b.timezone;
    case ClinicSettingsField::googleReviewUrl:
        return a.googleReviewUrl == b.googleReviewUrl;
    case ClinicSettingsField::followUpTime:
        return a.followUpTimeLocal == b.followUpTimeLocal;
    case ClinicSettingsField::workingHours:
        return a.workingHours == b.workingHours;
    }
    return true;
}

// Copies exactly the members that sameSetting compares for the same field, so after takeSetting
// the two agree on that field.
void ClinicSettingsUpdate::takeSetting(const ClinicSettingsUpdate& from, ClinicSettingsField field)
{
    ClinicSettingsUpdate& into = *this;
    switch (field) {
    case ClinicSettingsField::name:
        into.name = from.name;
        break;
    case ClinicSettingsField::nameAr:
        into.nameAr = from.nameAr;
        break;
    case ClinicSettingsField::communicationTone:
        into.communicationTone = from.communicationTone;
        break;
    case ClinicSettingsField::communicationLanguage:
        into.communicationLanguage = from.communicationLanguage;
        break;
    case ClinicSettingsField::phone:
        into.phone = from.phone;
        break;
    case ClinicSettingsField::whatsapp:
        into.whatsappUsesClinicPhone = from.whatsappUsesClinicPhone;
        into.whatsappNumber = from.whatsappNumber;
        break;
    case ClinicSettingsField::timezone:
        into.timezone = from.timezone;
        break;
    case ClinicSettingsField::googleReviewUrl:
        into.googleReviewUrl = from.googleReviewUrl;
        break;
    case ClinicSettingsField::followUpTime:
        into.followUpTimeLocal = from.followUpTimeLocal;
        break;
    case ClinicSettingsField::workingHours:
        into.workingHours = from.workingHours;
        break;
    }
}

// The merge loop follows this order, and so do the conflict and change lists that come out of it.
const QList<ClinicSettingsField>& ClinicSettingsUpdate::fields()
{
    static const QList<ClinicSettingsField> all{
        ClinicSettingsField::name,
        ClinicSettingsField::nameAr,
        ClinicSettingsField::communicationTone,
        ClinicSettingsField::communicationLanguage,
        ClinicSettingsField::phone,
        ClinicSettingsField::whatsapp,
        ClinicSettingsField::timezone,
        ClinicSettingsField::googleReviewUrl,
        ClinicSettingsField::followUpTime,
        ClinicSettingsField::workingHours,
    };
    return all;
}

namespace {

void checkClinicId(const QString& clinicId)
{
    // The id becomes a path segment in clinic(), so it must pass the default plain check.
    if (!isValidId(clinicId))
        throw ArgumentError(QStringLiteral("A valid clinicId is required"));
}

} // namespace

ClinicSettingsRepository::ClinicSettingsRepository(QString clinicId) : m_clinicId(std::move(clinicId))
{
    // The id is checked before the default app is asked for its store.
    checkClinicId(m_clinicId);
    m_firestore = platform::CloudApp::defaultApp().firestore();
}

ClinicSettingsRepository::ClinicSettingsRepository(QString clinicId, platform::Firestore firestore)
    : m_clinicId(std::move(clinicId)), m_firestore(std::move(firestore))
{
    checkClinicId(m_clinicId);
}

platform::DocumentReference ClinicSettingsRepository::clinic() const
{
    return m_firestore.doc(FirestorePaths::clinic(m_clinicId));
}

Stream<std::optional<Clinic>> ClinicSettingsRepository::watchClinic() const
{
    // Every snapshot is parsed again. A missing document gives none rather than an error, so the
    // stream continues when the clinic is absent.
    return clinic().snapshots().map([](const DocumentSnapshot& snapshot) -> std::optional<Clinic> {
        if (!snapshot.data())
            return std::nullopt;
        return Clinic::fromFirestore(*snapshot.data());
    });
}

namespace {

// The clinic document's keys of one setting, with the values of `next`.
void writeSetting(ValueMap& write, const ClinicSettingsUpdate& next, ClinicSettingsField field)
{
    // Most settings write one key. WhatsApp writes three: the sharing flag, the number and its
    // normalized form. An absent number deletes both number keys, as textOrDelete does for the
    // other optional texts.
    switch (field) {
    case ClinicSettingsField::name:
        write.insert(QStringLiteral("name"), next.name);
        break;
    case ClinicSettingsField::nameAr:
        write.insert(QStringLiteral("nameAr"), next.nameAr);
        break;
    case ClinicSettingsField::communicationTone:
        write.insert(QStringLiteral("communicationTone"), next.communicationTone);
        break;
    case ClinicSettingsField::communicationLanguage:
        write.insert(QStringLiteral("communicationLanguage"), next.communicationLanguage);
        break;
    case ClinicSettingsField::phone:
        write.insert(QStringLiteral("phone"), textOrDelete(next.phone));
        break;
    case ClinicSettingsField::whatsapp:
        write.insert(QStringLiteral("whatsappUsesClinicPhone"), next.whatsappUsesClinicPhone);
        write.insert(QStringLiteral("whatsappNumber"), textOrDelete(next.whatsappNumber));
        write.insert(QStringLiteral("whatsappNumberNormalized"),
                     next.whatsappNumber ? Value(normalizeWhatsappNumber(*next.whatsappNumber)) : Value::deleteField());
        break;
    case ClinicSettingsField::timezone:
        write.insert(QStringLiteral("timezone"), next.timezone);
        break;
    case ClinicSettingsField::googleReviewUrl:
        write.insert(QStringLiteral("googleReviewUrl"), textOrDelete(next.googleReviewUrl));
        break;
    case ClinicSettingsField::followUpTime:
        write.insert(QStringLiteral("followUpTimeLocal"), next.followUpTimeLocal);
        break;
    case ClinicSettingsField::workingHours:
        write.insert(QStringLiteral("workingHours"), next.workingHours.toFirestore());
        break;
    }
}

// While WhatsApp is connected (managed in the administration panel), refuses
// a change of its number, of its sharing with the phone or of a shared phone.
// Returns whether it is connected.
bool checkWhatsappConnection(const ValueMap& clinic, const ClinicSettingsUpdate& next)
{
    // The number counts as connected when whatsappReady is true or whatsappInstance is a non-empty
    // text. With neither, nothing is checked.
    const Value instance = clinic.value(QStringLiteral("whatsappInstance"));
    const bool connected =
        storedFlag(clinic, QStringLiteral("whatsappReady")) || (instance.isString() && !instance.toString().isEmpty());
    if (!connected)
        return false;
    const bool storedShares = storedFlag(clinic, QStringLiteral("whatsappUsesClinicPhone"));
    const std::optional<QString> storedPhone = storedText(clinic, QStringLiteral("phone"));
    // The stored number is the normalized copy, else the plain number, else the phone when sharing
    // is on. This mirrors fromClinic's fallbacks.
    std::optional<QString> storedNumber = storedText(clinic, QStringLiteral("whatsappNumberNormalized"));
    if (!storedNumber)
        storedNumber = storedText(clinic, QStringLiteral("whatsappNumber"));
    if (!storedNumber && storedShares)
        storedNumber = storedPhone;

    // Numbers are compared by their digits, so "+12 345" and "12345" count as the same number and
    // only a real change of digits is refused.
    const bool numberChanges = normalizeWhatsappNumber(next.whatsappNumber.value_or(QString())) !=
                               normalizeWhatsappNumber(storedNumber.value_or(QString()));
    const bool sharingChanges = next.whatsappUsesClinicPhone != storedShares;
    // A shared phone is compared as stored text, not as digits, so even reformatting a shared
    // phone is refused while connected.
    const bool sharedPhoneChanges = storedShares && next.phone != storedPhone;
    if (numberChanges || sharingChanges || sharedPhoneChanges)
        throw StateError(QStringLiteral("Disconnect WhatsApp from the admin panel before changing its number."));
    return true;
}

} // namespace

QCoro::Task<void> ClinicSettingsRepository::updateSettings(ClinicSettingsUpdate baseline, ClinicSettingsUpdate update,
                                                           QString actingUid) const
{
    // The acting uid is checked before anything else, so no validation or store work happens for a
    // bad one.
    if (!isValidId(actingUid))
        throw ArgumentError(QStringLiteral("A valid actingUid is required"));

    // Only the user's values are validated. The baseline is used solely as the reference point for
    // detecting changes and conflicts.
    const ClinicSettingsUpdate next = update.normalized();
    if (const std::optional<QString> problem = firstProblem(next))
        throw ArgumentError(*problem);
    const ClinicSettingsUpdate from = baseline.normalized();

    const platform::DocumentReference clinicRef = clinic();

    // The function and the task are named locals rather than temporaries of
    // the co_await expression, which GCC 12 destroys twice.
    std::function<void(Transaction&)> save = [clinicRef, from, next](Transaction& tx) {
        const DocumentSnapshot stored = tx.get(clinicRef);
        // The access check before this read found the clinic; a clinic
        // without fields is still not one to save into.
        if (!stored.data())
            throw StateError(QStringLiteral("Clinic not found"));
        const ValueMap& clinic = *stored.data();
        // The stored clinic goes through the same fromClinic conversion as the form did. So the
        // baseline, the stored values and the user's values are compared in one shape with the
        // same defaults.
        const ClinicSettingsUpdate now = ClinicSettingsUpdate::fromClinic(Clinic::fromFirestore(clinic));

        // What is written: the settings as stored now, with those the user
        // changed (working hours day by day) as the user left them.
        ClinicSettingsUpdate merged = now;
        QList<ClinicSettingsField> changed;
        QList<ClinicSettingsField> conflicts;
        for (const ClinicSettingsField field : ClinicSettingsUpdate::fields()) {
            if (field == ClinicSettingsField::workingHours) {
                // Working hours merge day by day, and only for days present in the user's values.
                // A day left as in the baseline is skipped. A day the user changed conflicts only
                // if the stored day now differs from both the baseline and the user's day. For
                // example, a baseline of 9–17 and a user value of 10–17 conflicts with a stored
                // 9–18 but not with a stored 10–17.
                for (auto day = next.workingHours.days.cbegin(); day != next.workingHours.days.cend(); ++day) {
                    const ClinicDayHours started = from.workingHours.days.value(day.key());
                    if (*day == started)
                        continue;
                    const ClinicDayHours storedDay = now.workingHours.days.value(day.key());
                    if (storedDay != started && storedDay != *day && !conflicts.contains(field))
                        conflicts.append(field);
                    merged.workingHours.days.insert(day.key(), *day);
                }
                // Working hours count as changed only if the merge actually differs from what is
                // stored, so identical edits made elsewhere cause no write.
                if (merged.workingHours != now.workingHours)
                    changed.append(field);
                continue;
            }
            // A setting the user did not touch keeps the stored value, even if it changed
            // elsewhere. A touched one is marked changed even when the stored value already equals
            // the user's, and is then written again.
            if (next.sameSetting(from, field))
                continue;
            // Changed elsewhere to something else than this save's value.
            if (!now.sameSetting(from, field) && !now.sameSetting(next, field))
                conflicts.append(field);
            merged.takeSetting(next, field);
            changed.append(field);
        }
        // Nothing is written when there is a conflict. The freshly read clinic goes with the
        // error, so the caller can show what is stored now.
        if (!conflicts.isEmpty())
            throw ClinicSettingsChangedElsewhere(conflicts, Clinic::fromFirestore(clinic));
        // With no changes the transaction ends without a write, so updatedAt is not bumped either.
        if (changed.isEmpty())
            return;
        // A shared number is the phone, whichever of the two was changed.
        if (merged.whatsappUsesClinicPhone)
            merged.whatsappNumber = merged.phone;
        // A phone change under sharing moves the WhatsApp number too. That number then has to be
        // written even though the user never touched the WhatsApp setting.
        if (merged.whatsappNumber != now.whatsappNumber && !changed.contains(ClinicSettingsField::whatsapp))
            changed.append(ClinicSettingsField::whatsapp);

        // A connected number stays as stored, even written another way.
        if ((changed.contains(ClinicSettingsField::phone) || changed.contains(ClinicSettingsField::whatsapp)) &&
            checkWhatsappConnection(clinic, merged))
            changed.removeAll(ClinicSettingsField::whatsapp);
        // Only the changed settings' keys plus updatedAt are sent, so other stored keys are left
        // as they are.
        ValueMap write;
        for (const ClinicSettingsField field : std::as_const(changed))
            writeSetting(write, merged, field);
        write.insert(QStringLiteral("updatedAt"), Value::serverTimestamp());
        tx.update(clinicRef, write);
    };
    // The page offers the save only to owners and admins; the store is
    // shared, so the right is checked again where the write happens.
    QCoro::Task<void> transaction =
        runClinicTransaction(m_firestore, m_clinicId, actingUid, std::move(save), ClinicAccessLevel::manager);
    co_await std::move(transaction);
}

std::optional<QString> validateClinicName(const std::optional<QString>& value)
{
    const QString text = trimmedText(value);
    if (text.isEmpty())
        return QStringLiteral("Clinic name is required.");
    // The limit counts UTF-16 code units, the unit of QString::size.
    if (text.size() > 120)
        return QStringLiteral("Use 120 characters or fewer.");
    return std::nullopt;
}

std::optional<QString> validateArabicName(const std::optional<QString>& value)
{
    // A valid name needs at least one letter in this Arabic range and no Latin letter at all.
    // Digits, spaces and punctuation are otherwise allowed, so "عيادة 1" passes.
    static const QRegularExpression arabicLetter(QStringLiteral("[\\x{0621}-\\x{064a}]"));
    static const QRegularExpression latinLetter(QStringLiteral("[A-Za-z]"));
    const QString text = trimmedText(value);
    if (text.isEmpty() || text.size() > 120 || !arabicLetter.match(text).hasMatch() ||
        latinLetter.match(text).hasMatch())
        return QStringLiteral("أدخل اسم العيادة بالعربي (حتى 120 حرفًا).");
    return std::nullopt;
}

std::optional<QString> validateClinicPhone(const std::optional<QString>& value)
{
    // A blank phone is accepted because the phone is optional. The symbol check runs first, then
    // at least 7 digits, then at most 32 characters including symbols.
    const QString text = trimmedText(value);
    if (text.isEmpty())
        return std::nullopt;
    if (!matchesWhole(kPhoneSymbols, text))
        return QStringLiteral("Use digits and standard phone symbols only.");
    if (countDigits(text) < 7)
        return QStringLiteral("Enter a valid clinic phone number.");
    if (text.size() > 32)
        return QStringLiteral("Use 32 characters or fewer.");
    return std::nullopt;
}

std::optional<QString> validateClinicWhatsappNumber(const std::optional<QString>& value)
{
    const QString text = trimmedText(value);
    if (text.isEmpty())
        return std::nullopt;
    if (!matchesWhole(kPhoneSymbols, text))
        return QStringLiteral("Use digits and standard phone symbols only.");
    // The 8 to 15 digit count applies after normalization. That drops symbols and a leading "00",
    // so "0012 3456 7890" becomes twelve digits, while a number written with a leading 0 such as
    // "0791234567" is rejected.
    const QString digits = normalizeWhatsappNumber(text);
    if (digits.size() < 8 || digits.size() > 15 || digits.startsWith(QLatin1Char('0')))
        return QStringLiteral("Include the country code (8 to 15 digits).");
    return std::nullopt;
}

std::optional<QString> validateClinicTimezone(const std::optional<QString>& value)
{
    const QString text = trimmedText(value);
    if (text.isEmpty())
        return QStringLiteral("Timezone is required.");
    // Only TimeZoneNotFound is turned into a message. Any other failure of the lookup propagates
    // out of the validator.
    platform::TimeZoneDatabase::initializeOnce(g_timeZoneDatabaseOnce);
    try {
        (void)platform::TimeZone::named(text);
    } catch (const platform::TimeZoneNotFound&) {
        return QStringLiteral("Choose a supported timezone.");
    }
    return std::nullopt;
}

std::optional<QString> validateGoogleReviewUrl(const std::optional<QString>& value)
{
    const QString text = trimmedText(value);
    if (text.isEmpty())
        return std::nullopt;
    // Strict parsing rejects malformed URLs. The link must also use https and have a non-empty
    // host.
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.authority().isEmpty() || url.host().isEmpty() || url.scheme() != QLatin1String("https"))
        return QStringLiteral("Enter a complete https Google review URL.");
    const QString host = url.host().toLower();
    static const QStringList acceptedHosts{QStringLiteral("g.page"), QStringLiteral("maps.app.goo.gl"),
                                           QStringLiteral("google.com")};
    if (!acceptedHosts.contains(host) && !host.endsWith(QLatin1String(".google.com")))
        return QStringLiteral("Use a Google Maps or Google review link.");
    return std::nullopt;
}

std::optional<QString> validateFollowUpTime(const std::optional<QString>& value)
{
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral("(\\d{2}):(\\d{2})")));
    // An absent or blank value becomes empty and fails the pattern, so a follow-up time is always
    // required.
    const QString text = trimmedText(value);
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return QStringLiteral("Use 24-hour time in HH:mm format.");
    // The pattern admits "24:00" or "12:60", so the ranges are checked separately. "23:59" is the
    // latest time accepted.
    if (match.captured(1).toInt() > 23 || match.captured(2).toInt() > 59)
        return QStringLiteral("Enter a valid follow-up time.");
    return std::nullopt;
}

QString normalizeWhatsappNumber(const QString& value)
{
    QString digits;
    for (const QChar c : value) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digits.append(c);
    }
    // Only the first two leading zeros are stripped: "+12 (34) 5" gives "12345", "0012 34" gives
    // "1234", and "000123" gives "0123".
    if (digits.startsWith(QLatin1String("00")))
        digits.remove(0, 2);
    return digits;
}
