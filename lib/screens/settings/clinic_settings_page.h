#pragma once

// The workspace's clinic settings section. It shows the signed-in clinic's
// document as one form in four sections (clinic profile; access and
// ownership; scheduling and time zone; reviews and WhatsApp) and, above them,
// the preferences of this computer (notification sound; the interface
// language sits at the end of the profile section).
//
// Owners and administrators edit the clinic values and save them all at once;
// every other role sees them read-only (the store checks the right again when
// it saves). The page compares the form with the last stored values to know
// whether there are unsaved changes, takes in remote changes of the clinic
// document whole while the form is clean and, while it is dirty, for the
// settings the user has not changed (saying so under the header), saves only
// the settings the user changed, reports the saved English clinic name to the
// shell, and asks before the workspace leaves it with unsaved changes.
//
// Keys: "clinic-settings" (the page), "clinic-settings-name",
// "clinic-settings-name-ar", "clinic-settings-phone", "clinic-type-readonly",
// "communication-tone-<key>", "communication-language-<key>",
// "clinic-settings-timezone-<zone>", "clinic-settings-timezone-warning",
// "clinic-settings-follow-up-time", "clinic-settings-review-url",
// "clinic-settings-whatsapp-same-as-phone", "whatsapp-shared-number",
// "clinic-settings-whatsapp-number", "clinic-settings-reset",
// "clinic-settings-save", "clinic-settings-save-bar",
// "clinic-settings-save-status", "clinic-settings-save-error",
// "clinic-settings-updated-elsewhere",
// "clinic-settings-notice", "clinic-settings-role-chip",
// "clinic-settings-skeleton", "clinic-settings-error", "clinic-settings-empty",
// "clinic-settings-leave-dialog" with "clinic-settings-leave-discard" and
// "clinic-settings-leave-cancel"; each text field's message carries the
// field's key + "-error". The working-hours editor and the device
// preferences list their own keys.

#include "models/clinic.h"
#include "platform/async/stream.h"
#include "platform/async/task.h"
#include "repositories/clinic_settings_repository.h"
#include "screens/appointments_calender/workspace_context.h"
#include "screens/settings/clinic_settings_form.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class EmptyStateView;
class InlineMessage;
class LanguageSwitchBar;
class NotificationSoundSection;
class ProgressSpinner;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;
class SettingsChoiceField;
class SettingsSectionCard;
class SettingsTextField;
class StatusChip;
class WorkingHoursEditor;

class ClinicSettingsPage : public QWidget {
    Q_OBJECT

public:
    // Throws ArgumentError at once for a clinic id the repository refuses.
    ClinicSettingsPage(WorkspaceContext context, WorkspaceNavigator& navigator, QWidget* parent = nullptr);
    ~ClinicSettingsPage() override;

    [[nodiscard]] const ClinicSettingsForm& form() const { return m_form; }

    // Before the workspace leaves the page: with unsaved changes, asks
    // whether to discard them (they are then put back to the stored values).
    // True to go on.
    QCoro::Task<bool> confirmLeave();

protected:
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    enum class Content { skeleton, error, empty, loaded };

    void buildHeader(QVBoxLayout* layout);
    QWidget* buildSkeleton();
    QWidget* buildLoaded();
    SettingsSectionCard* buildProfileSection(QWidget* parent);
    SettingsSectionCard* buildAccessSection(QWidget* parent);
    SettingsSectionCard* buildSchedulingSection(QWidget* parent);
    SettingsSectionCard* buildReviewsSection(QWidget* parent);
    QWidget* buildSaveBar(QWidget* parent);

    void listen();
    void retry();
    void onClinic(const std::optional<Clinic>& clinic);
    void onClinicError(std::exception_ptr error);
    void showContent(Content content);

    // After every change of the form: the fields show its values, and every
    // status (keys, enabled states, the save bar) follows.
    void refresh();
    void refreshTimezoneChoices();
    void refreshTexts();
    [[nodiscard]] QString saveErrorText() const;
    void placeSections();
    void fadeIn(QWidget* widget);
    void retranslate();

    // Shows every field's message at once; true when all pass.
    bool validateAll();
    void clearValidation();
    void showFieldErrors();

    void reset();
    QCoro::Task<void> save();
    QCoro::Task<void> pickFollowUpTime();
    void setWhatsappUsesClinicPhone(bool shared);

    WorkspaceContext m_context;
    WorkspaceNavigator& m_navigator;
    std::shared_ptr<ClinicSettingsRepository> m_repository;
    platform::Subscription m_subscription;
    ClinicSettingsForm m_form;
    Content m_content = Content::skeleton;
    QMap<SettingsField, QString> m_fieldErrors;
    QMap<WorkingHoursField, QString> m_hoursErrors;
    QStringList m_shownTimezones;
    QString m_shownTimezonesLanguage;
    bool m_wide = true;
    // The user discarded the changes while a save ran.
    bool m_resetWhenSaved = false;

    // Header.
    QLabel* m_title = nullptr;
    QLabel* m_description = nullptr;
    QLabel* m_updatedElsewhere = nullptr;
    StatusChip* m_roleChip = nullptr;

    // Content.
    QStackedWidget* m_stack = nullptr;
    QPointer<QWidget> m_errorView;
    EmptyStateView* m_emptyView = nullptr;
    QWidget* m_loaded = nullptr;
    QScrollArea* m_scroll = nullptr;
    InlineMessage* m_notice = nullptr;
    NotificationSoundSection* m_sound = nullptr;
    QWidget* m_sectionsArea = nullptr;
    QVBoxLayout* m_startColumn = nullptr;
    QVBoxLayout* m_endColumn = nullptr;

    // Profile.
    SettingsSectionCard* m_profile = nullptr;
    SettingsTextField* m_name = nullptr;
    SettingsTextField* m_nameAr = nullptr;
    SettingsTextField* m_phone = nullptr;
    SettingsTextField* m_clinicType = nullptr;
    SettingsChoiceField* m_tone = nullptr;
    SettingsChoiceField* m_language = nullptr;
    QLabel* m_followUpNote = nullptr;
    LanguageSwitchBar* m_languageSwitch = nullptr;

    // Access.
    SettingsSectionCard* m_access = nullptr;
    QLabel* m_roleValue = nullptr;
    QLabel* m_accessIcon = nullptr;
    QLabel* m_accessValue = nullptr;
    QLabel* m_statusIcon = nullptr;
    QLabel* m_statusValue = nullptr;
    QList<std::pair<QLabel*, QString>> m_accessLabels;

    // Scheduling.
    SettingsSectionCard* m_scheduling = nullptr;
    SettingsChoiceField* m_timezone = nullptr;
    QLabel* m_timezoneWarning = nullptr;
    SettingsTextField* m_followUp = nullptr;
    InlineMessage* m_timezoneNotice = nullptr;
    WorkingHoursEditor* m_hours = nullptr;

    // Reviews.
    SettingsSectionCard* m_reviews = nullptr;
    SettingsTextField* m_reviewUrl = nullptr;
    QCheckBox* m_sharePhone = nullptr;
    QLabel* m_sharePhoneSubtitle = nullptr;
    QWidget* m_sharedBox = nullptr;
    QLabel* m_sharedNumber = nullptr;
    SettingsTextField* m_whatsapp = nullptr;

    // Save bar.
    QWidget* m_saveBar = nullptr;
    QLabel* m_saveStatus = nullptr;
    InlineMessage* m_saveError = nullptr;
    QPushButton* m_resetButton = nullptr;
    QPushButton* m_saveButton = nullptr;
    ProgressSpinner* m_saveSpinner = nullptr;
};
