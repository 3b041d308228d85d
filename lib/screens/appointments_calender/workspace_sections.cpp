#include "screens/appointments_calender/workspace_sections.h"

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
    SectionPlaceholder(const QString& key, QString title, QWidget* parent) : QWidget(parent), m_title(std::move(title))
    {
        setObjectName(QStringLiteral("section-placeholder-") + key);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(32, 28, 32, 28);
        m_label = headlineLabel(QString(), this);
        m_label->setObjectName(QStringLiteral("section-placeholder-title"));
        layout->addWidget(m_label);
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

QWidget* workspace_sections::createPatientDirectory(const WorkspaceContext&, WorkspaceNavigator&, QWidget* parent)
{
    return new SectionPlaceholder(QStringLiteral("patients"), QStringLiteral("Patients"), parent);
}

QWidget* workspace_sections::createPatientProfile(const WorkspaceContext&, WorkspaceNavigator& navigator,
                                                  PatientProfileArgs args, QWidget* parent)
{
    auto* profile = new QWidget(parent);
    profile->setObjectName(QStringLiteral("patient-profile-") + args.patient.id);
    auto* layout = new QVBoxLayout(profile);
    layout->setContentsMargins(32, 20, 32, 20);
    auto* back =
        textButton(QStringLiteral("patient-profile-back"), args.backLabel, QStringLiteral("chevron_left"), profile);
    QObject::connect(back, &QPushButton::clicked, &navigator, [&navigator]() { navigator.closePatientProfile(); });
    layout->addWidget(back, 0, Qt::AlignLeading);
    auto* name = headlineLabel(args.patient.displayName(), profile);
    name->setObjectName(QStringLiteral("patient-profile-name"));
    layout->addWidget(name);
    layout->addStretch(1);
    return profile;
}

// ---- feedback -------------------------------------------------------------------

QWidget* workspace_sections::createFeedback(const WorkspaceContext& context, WorkspaceNavigator& navigator,
                                            bool attentionOnly, QWidget* parent)
{
    return new FeedbackReviewsPage(context, navigator, attentionOnly, parent);
}

// ---- settings -------------------------------------------------------------------

QWidget* workspace_sections::createSettings(const WorkspaceContext& context, WorkspaceNavigator& navigator,
                                            QWidget* parent)
{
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
    NewAppointmentPanelArgs panel{.actorUid = workspace.actorUid,
                                  .appointmentRepository = args.appointmentRepository,
                                  .clinicId = workspace.clinicId,
                                  .existingAppointments = std::move(args.existingAppointments),
                                  .initialDate = args.initialDate,
                                  .initialPatient = std::move(args.initialPatient),
                                  .initialTime = std::move(args.initialTime),
                                  .onCreated = std::move(args.onCreated),
                                  .firestore = workspace.firestore};
    auto op = showNewAppointmentPanel(context, std::move(panel));
    co_await std::move(op);
}
