/*
 * Builds each workspace section's page from the shared context and the shell's navigator, and
 * opens the booking panel. Most factories hand both straight to the page's constructor. The
 * patient profile instead gets its repositories through its arguments, and reaches the shell
 * through callbacks that each forward to one navigator call. The attention bell gets the clinic,
 * the actor, the store and two navigator actions. The booking panel merges the workspace's
 * identity with the caller's arguments and waits until the panel's operation ends.
 */
#include "screens/appointments_calender/workspace_sections.h"

#include "screens/patients/patient_directory_page.h"
#include "screens/patients/patient_profile_page.h"
#include "screens/settings/clinic_settings_page.h"

#include "core/localization/app_localizations.h"
#include "screens/booking/new_appointment_drawer.h"
#include "screens/dashboard/dashboard_screen.h"
#include "screens/feedback/feedback_reviews_page.h"
#include "widgets/buttons.h"
#include "widgets/labels.h"
#include "widgets/side_panel.h"
#include "widgets/staff_attention/staff_attention_notifications.h"

#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The page of a section that is made elsewhere: its title, plainly.
class SectionPlaceholder final : public QWidget {
public:
    // Keeps the English title and sets the label's text only in retranslate, so a language change
    // shows the new translation without rebuilding the page.
    SectionPlaceholder(const QString& key, QString title, QWidget* parent) : QWidget(parent), m_title(std::move(title))
    {
        // The key makes the object name differ per section, while the label's object name is the
        // same for every section.
        setObjectName(QStringLiteral("section-placeholder-") + key);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(32, 28, 32, 28);
        m_label = headlineLabel(QString(), this);
        m_label->setObjectName(QStringLiteral("section-placeholder-title"));
        layout->addWidget(m_label);
        // The stretch takes the spare height, so the title stays at the top.
        layout->addStretch(1);
        retranslate();
    }

protected:
    void changeEvent(QEvent* event) override
    {
        if (event->type() == QEvent::LanguageChange)
            retranslate();
        QWidget::changeEvent(event);
    }

private:
    void retranslate() { m_label->setText(AppLocalizations::of(this).text(m_title)); }

    QString m_title;
    QLabel* m_label = nullptr;
};

} // namespace

// ---- dashboard ------------------------------------------------------------------

QWidget* workspace_sections::createDashboard(const WorkspaceContext& context, WorkspaceNavigator& navigator,
                                             QWidget* parent)
{
    return new DashboardScreen(context, navigator, parent);
}

// ---- patients -------------------------------------------------------------------

QWidget* workspace_sections::createPatientDirectory(const WorkspaceContext& context, WorkspaceNavigator& navigator,
                                                    QWidget* parent)
{
    return new PatientDirectoryPage(context, navigator, parent);
}

// The profile takes nothing from the context: its patient, repositories and back label all come
// from args.
QWidget* workspace_sections::createPatientProfile(const WorkspaceContext&, WorkspaceNavigator& navigator,
                                                  PatientProfileArgs args, QWidget* parent)
{
    // Each lambda captures the navigator by reference, which stays valid because the shell, and so
    // its navigator, outlives its pages.
    PatientProfilePage::Callbacks callbacks{
        .onBack = [&navigator] { navigator.closePatientProfile(); },
        .onNewAppointment =
            [&navigator](const Patient& patient) { navigator.openNewAppointment({.patient = patient}); },
        .onShowAppointment =
            [&navigator](const Appointment& appointment) {
                // The details dialog takes AppointmentData, so the profile's Appointment is
                // converted first; the lambda does not await the returned task.
                navigator.showAppointmentDetails(AppointmentData::fromAppointment(appointment));
            },
        .onPatientChanged = [&navigator](const Patient& patient) { navigator.patientChanged(patient); },
        .showMessage = [&navigator](const QString& text) { navigator.showMessage(text); },
    };
    return new PatientProfilePage(args.patient, args.patientRepository, args.appointmentRepository, args.backLabel,
                                  std::move(callbacks), parent);
}

// ---- feedback -------------------------------------------------------------------

QWidget* workspace_sections::createFeedback(const WorkspaceContext& context, WorkspaceNavigator& navigator,
                                            bool attentionOnly, QWidget* parent)
{
    // With attentionOnly the feedback page starts filtered to the cases that need the staff's
    // attention, as showFeedbackAttention asks.
    return new FeedbackReviewsPage(context, navigator, attentionOnly, parent);
}

// ---- settings -------------------------------------------------------------------

QWidget* workspace_sections::createSettings(const WorkspaceContext& context, WorkspaceNavigator& navigator,
                                            QWidget* parent)
{
    // This is the page that, holding an unsaved form, may set the navigator's leave guard.
    return new ClinicSettingsPage(context, navigator, parent);
}

// ---- attention bell -------------------------------------------------------------

QWidget* workspace_sections::createAttentionBell(const WorkspaceContext& context, WorkspaceNavigator& navigator,
                                                 QWidget* parent)
{
    // The navigator outlives the top bar and so the bell.
    return new StaffAttentionNotifications(
        context.clinicId, [&navigator]() { navigator.showFeedbackAttention(); }, context.actorUid, context.firestore,
        [&navigator](const QString& text) { navigator.showMessage(text); }, NotificationSoundPlayer::instance(),
        parent);
}

// ---- booking panel --------------------------------------------------------------

QCoro::Task<void> workspace_sections::openBookingPanel(QWidget* context, WorkspaceContext workspace,
                                                       BookingPanelArgs args)
{
    // workspace and args arrive by value so that the coroutine frame keeps its own copies across
    // suspension; the actor, clinic and store come from the workspace, the rest is moved from
    // args.
    NewAppointmentPanelArgs panel{.actorUid = workspace.actorUid,
                                  .appointmentRepository = args.appointmentRepository,
                                  .clinicId = workspace.clinicId,
                                  .existingAppointments = std::move(args.existingAppointments),
                                  .initialDate = args.initialDate,
                                  .initialPatient = std::move(args.initialPatient),
                                  .initialTime = std::move(args.initialTime),
                                  .onCreated = std::move(args.onCreated),
                                  .firestore = workspace.firestore};
    // Awaiting the operation makes this task end only when the panel's own operation ends.
    auto op = showNewAppointmentPanel(context, std::move(panel));
    co_await std::move(op);
}
