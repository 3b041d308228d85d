#pragma once

// What the clinic settings page decides, apart from its widgets: the values
// the form holds, the baseline they are compared with, when the clinic
// document may replace them, what Reset restores, the time-zone choices, the
// follow-up and working-hours time pickers' starting times, the field checks
// and what Save sends.
//
// The baseline is the last clinic document taken in or the last values saved.
// The form is dirty exactly when its values differ from the baseline; while it
// is dirty the clinic document never replaces what the user typed, but the
// settings the user has not changed follow it (their baseline too), and the
// first moment it is clean again (Reset, a save, or editing back) the latest
// document is taken in whole. A save sends the baseline with the values, so
// that only the changed settings are written. The interface language and the notification sound
// are preferences of this computer and are not form values.

#include "core/localization/app_localizations.h"
#include "models/clinic.h"
#include "models/clinic_member.h"
#include "models/clinic_working_hours.h"
#include "repositories/clinic_settings_repository.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QTime>

#include <optional>

// The values of the form, compared by value over every field (the working
// hours with their own value equality).
struct SettingsValues {
    QString name;
    QString nameAr;
    // Shown, never edited here.
    QString clinicType = QStringLiteral("general");
    QString communicationTone = QStringLiteral("warm");
    QString communicationLanguage = QStringLiteral("ar");
    std::optional<QString> phone;
    bool whatsappUsesClinicPhone = false;
    // The effective number: the phone while the two are shared.
    std::optional<QString> whatsappNumber;
    QString timezone;
    std::optional<QString> googleReviewUrl;
    QString followUpTimeLocal;
    ClinicWorkingHours workingHours = ClinicWorkingHours::defaults();

    // Texts trimmed and blank optional texts absent; a clinic without a zone
    // reads "Asia/Amman", without a follow-up time "16:00". Without a stored
    // sharing flag, the phone is shared exactly when there is a phone and no
    // stored WhatsApp number.
    static SettingsValues fromClinic(const Clinic& clinic);
    // The values of an update, with the clinic type.
    static SettingsValues fromUpdate(const ClinicSettingsUpdate& update, const QString& clinicType);
    // Every field but the clinic type.
    [[nodiscard]] ClinicSettingsUpdate toUpdate() const;

    friend bool operator==(const SettingsValues&, const SettingsValues&) = default;
};

// The form's checked fields. The WhatsApp number is checked only while it has
// its own field (the phone is not shared).
enum class SettingsField { name, nameAr, phone, whatsappNumber, timezone, googleReviewUrl, followUpTime };

// One time field of the working-hours editor.
struct WorkingHoursField {
    int weekday = 1;
    bool opening = true;
    friend bool operator==(const WorkingHoursField&, const WorkingHoursField&) = default;
    friend bool operator<(const WorkingHoursField& a, const WorkingHoursField& b)
    {
        return a.weekday != b.weekday ? a.weekday < b.weekday : a.opening > b.opening;
    }
};

// A change of one weekday; fields left empty keep the day's current value.
struct DayHoursChange {
    std::optional<bool> enabled = std::nullopt;
    std::optional<bool> allDay = std::nullopt;
    std::optional<QString> open = std::nullopt;
    std::optional<QString> close = std::nullopt;
};

class ClinicSettingsForm {
public:
    // The texts the form's text fields hold, as typed.
    struct Texts {
        QString name;
        QString nameAr;
        QString phone;
        QString whatsappNumber;
        QString reviewUrl;
        QString followUpTime;
    };

    // Owners and administrators edit; staff and doctors view only.
    static bool canEdit(ClinicRole role);

    explicit ClinicSettingsForm(ClinicRole role);

    [[nodiscard]] ClinicRole role() const { return m_role; }
    [[nodiscard]] bool canEdit() const { return canEdit(m_role); }

    // The form as it stands.
    [[nodiscard]] const Texts& texts() const { return m_texts; }
    [[nodiscard]] const std::optional<QString>& timezone() const { return m_timezone; }
    [[nodiscard]] const QString& clinicType() const { return m_clinicType; }
    [[nodiscard]] const QString& communicationTone() const { return m_communicationTone; }
    [[nodiscard]] const QString& communicationLanguage() const { return m_communicationLanguage; }
    [[nodiscard]] bool whatsappUsesClinicPhone() const { return m_whatsappUsesClinicPhone; }
    [[nodiscard]] const ClinicWorkingHours& workingHours() const { return m_workingHours; }
    // The clinic document's active flag, from the latest document.
    [[nodiscard]] bool clinicActive() const { return m_latestClinic ? m_latestClinic->active : true; }

    [[nodiscard]] SettingsValues currentValues() const;
    [[nodiscard]] const std::optional<SettingsValues>& savedValues() const { return m_savedValues; }
    // False until the first clinic document has been taken in.
    [[nodiscard]] bool isDirty() const;
    // Grows each time the form's values are replaced as a whole (a document
    // taken in, Reset), so the page knows to put them into its fields.
    [[nodiscard]] int valuesRevision() const { return m_valuesRevision; }

    // A clinic document arrived. It is kept as the latest one. A clean form
    // takes it in whole (unless it equals the baseline); a dirty one takes in
    // the settings the user has not changed (working hours day by day), which
    // become the baseline, and says so (updatedElsewhere). Returns whether
    // the form's values were replaced.
    bool takeClinic(const Clinic& clinic);
    // Settings the user had not touched were replaced by another computer's
    // while the form was dirty; false again once the form is clean.
    [[nodiscard]] bool updatedElsewhere() const { return m_updatedElsewhere; }

    // Edits by the user. Each clears the save error and, when the form ends
    // up clean, takes in the latest clinic document if it changed meanwhile.
    void setName(const QString& text);
    void setNameAr(const QString& text);
    // Copied into the WhatsApp number while the two are shared.
    void setPhone(const QString& text);
    void setWhatsappNumber(const QString& text);
    void setReviewUrl(const QString& text);
    // The follow-up time from the picker, as "HH:mm".
    void setFollowUpTime(int hour, int minute);
    // Drop-down choices; an empty choice changes nothing.
    void setCommunicationTone(const QString& key);
    void setCommunicationLanguage(const QString& key);
    void setTimezone(const QString& zone);
    // When set, the phone text is copied into the WhatsApp number.
    void setWhatsappUsesClinicPhone(bool shared);
    // One weekday of the working hours, from the day as it is now.
    void updateDay(int weekday, const DayHoursChange& change);

    // Puts the baseline back into the form and clears the save error; the
    // latest clinic document is then taken in if it changed meanwhile.
    // Does nothing before the first document.
    bool reset();

    // The message of a checked field, as the validators give it (the Arabic
    // name's message is an English text to be looked up); none when it
    // passes or, for the WhatsApp number, while it is shared with the phone.
    [[nodiscard]] std::optional<QString> fieldError(SettingsField field) const;
    // Every failing field at once.
    [[nodiscard]] QMap<SettingsField, QString> fieldErrors() const;
    // The messages of the working-hours time fields on screen: only while
    // the editor is expanded, and only of open days that are not all-day.
    [[nodiscard]] QMap<WorkingHoursField, QString> workingHoursErrors(bool editorExpanded) const;
    // The message of one working-hours time field of the day.
    static std::optional<QString> workingHoursFieldError(const ClinicDayHours& day, bool opening);

    // The zones offered: the standard list plus the form's zone when it is
    // not in it, without repeats, sorted by plain text comparison.
    static const QStringList& standardTimezones();
    [[nodiscard]] QStringList timezoneChoices() const;
    // The form's zone is not one of the standard list.
    [[nodiscard]] bool isCustomTimezone() const;
    // "Amman · Asia/Amman" (the city translated), "UTC", or
    // "Custom · Europe/Paris" for any other zone.
    static QString timezoneLabel(const QString& zone, const AppLocalizations& localizations);

    // Where the follow-up picker starts for the text: "H:M" with the hour
    // clamped to 0..23 (16 when not a number) and the minute to 0..59 (0 when
    // not a number); any other text starts at 16:00.
    static QTime followUpPickerStart(const QString& text);
    // Where a working-hours picker starts: the time of a valid "HH:mm", else 08:00.
    static QTime workingHoursPickerStart(const QString& text);
    // "HH:mm", zero-padded, 24-hour.
    static QString timeText(int hour, int minute);

    // Save and Reset are offered to editors while the form is dirty and no
    // save runs.
    [[nodiscard]] bool canSave() const;
    [[nodiscard]] bool isSaving() const { return m_saving; }
    [[nodiscard]] const std::optional<QString>& saveError() const { return m_saveError; }
    // Starts a save when canSave() holds: marks it running, clears the save
    // error and returns the values to send. The page checks the fields first.
    std::optional<SettingsValues> beginSave();
    // The saved values become the baseline.
    void saveSucceeded(const SettingsValues& saved);
    // The user's values stay; the form stays dirty and shows the one message.
    void saveFailed();
    // The save was refused for settings another computer changed meanwhile:
    // the user's values stay, the settings the user did not change take the
    // stored values, the stored clinic becomes the baseline (so saving again
    // writes what the form shows) and the message names the settings.
    void saveConflicted(const QList<ClinicSettingsField>& fields, const Clinic& stored);
    // The settings the last refused save named (none for another failure).
    [[nodiscard]] const QList<ClinicSettingsField>& conflictFields() const { return m_conflictFields; }
    // The one message of every failed save (an English text to be looked up).
    static QString saveFailedMessage();
    // The message of a refused save, "{fields}" naming the settings.
    static QString conflictMessage();
    // The label a setting has on the page (an English text to be looked up).
    static QString fieldLabel(ClinicSettingsField field);

private:
    void applyValues(const SettingsValues& values);
    // followWhileDirty: a dirty form takes in the untouched settings.
    bool hydrate(const Clinic& clinic, bool followWhileDirty);
    // Puts the stored value of every setting the user has not changed into
    // the form; the baseline takes them too, or (whole) the stored values of
    // every setting. Returns whether the form shows anything new.
    bool followStored(const SettingsValues& stored, bool whole);
    // Puts one setting of the values into the form.
    void showSetting(const ClinicSettingsUpdate& values, ClinicSettingsField field);
    // After an edit: the save error goes, and a clean form takes in the
    // latest document.
    void edited();

    ClinicRole m_role;
    Texts m_texts;
    std::optional<QString> m_timezone;
    QString m_clinicType = QStringLiteral("general");
    QString m_communicationTone = QStringLiteral("warm");
    QString m_communicationLanguage = QStringLiteral("ar");
    bool m_whatsappUsesClinicPhone = false;
    ClinicWorkingHours m_workingHours = ClinicWorkingHours::defaults();

    std::optional<SettingsValues> m_savedValues;
    std::optional<Clinic> m_latestClinic;
    std::optional<QString> m_saveError;
    QList<ClinicSettingsField> m_conflictFields;
    bool m_updatedElsewhere = false;
    bool m_saving = false;
    int m_valuesRevision = 0;
    // Counts the documents taken in, to tell those that arrived during a save.
    int m_clinicSerial = 0;
    int m_clinicSerialAtSave = 0;
};
