#include "screens/appointments_calender/appointments_calender_page.h"

#include "core/errors.h"
#include "core/localization/app_localizations.h"
#include "core/notifications/notification_sound_player.h"
#include "core/theme/app_fonts.h"
#include "core/theme/app_icons.h"
#include "core/theme/app_theme.h"
#include "core/utils/app_date_format.h"
#include "core/utils/clinic_clock.h"
#include "platform/cloud/cloud_app.h"
#include "repositories/clinic_settings_repository.h"
#include "screens/appointments_calender/models/booking_rules.h"
#include "screens/appointments_calender/widgets/calendar_time_viewport.h"
#include "screens/appointments_calender/widgets/calendar_week_grid.h"
#include "widgets/app_dialog.h"
#include "widgets/buttons.h"
#include "widgets/divider.h"
#include "widgets/labels.h"
#include "widgets/olvex_logo.h"
#include "widgets/side_panel.h"
#include "widgets/state_views.h"
#include "widgets/snack_bar.h"
#include "widgets/status_badges.h"
#include "screens/appointments_calender/workspace_sections.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCalendarWidget>
#include <QDebug>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>
#include <QWidgetAction>

#include <algorithm>
#include <cmath>

using platform::DateTime;

namespace {

constexpr int kCompactBreakpoint = 1100;
constexpr int kSidebarWidth = 240;
constexpr int kCompactSidebarWidth = 76;
constexpr int kTopBarHeight = 60;

QColor brand()
{
    return QColor::fromRgb(AppColors::brandRed);
}
QColor secondaryText()
{
    return QColor::fromRgb(AppColors::secondaryText);
}
// A sidebar navigation item: icon and label, or the icon alone when compact.
class NavItem : public QAbstractButton {
public:
    NavItem(QString key, QString label, QString icon, bool selected, bool compact, QWidget* parent)
        : QAbstractButton(parent), m_label(std::move(label)), m_icon(std::move(icon)), m_compact(compact)
    {
        setObjectName(key);
        setCheckable(true);
        setChecked(selected);
        setFixedHeight(44);
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
        retranslate();
    }
    [[nodiscard]] QString label() const { return AppLocalizations::of(this).text(m_label); }

protected:
    void nextCheckState() override { } // selection follows the workspace's section
    void changeEvent(QEvent* event) override
    {
        if (event->type() == QEvent::LanguageChange)
            retranslate();
        QAbstractButton::changeEvent(event);
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setLayoutDirection(layoutDirection());
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect()).adjusted(8, 2, -8, -2);
        if (isChecked()) {
            p.setPen(Qt::NoPen);
            p.setBrush(AppTheme::tint(AppColors::brandRed, 0.09));
            p.drawRoundedRect(r, 10, 10);
        } else if (underMouse()) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor::fromRgba(AppColors::hoverOverlay));
            p.drawRoundedRect(r, 10, 10);
        }
        const QColor color = isChecked() ? brand() : QColor::fromRgb(AppColors::iconForeground);
        const QPixmap icon = AppIcons::pixmap(m_icon, 22, color, devicePixelRatioF());
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        if (m_compact) {
            p.drawPixmap(QPointF((width() - 22) / 2.0, (height() - 22) / 2.0), icon);
            return;
        }
        const double iconX = rtl ? r.right() - 12 - 22 : r.left() + 12;
        p.drawPixmap(QPointF(iconX, (height() - 22) / 2.0), icon);
        QFont font = AppFonts::font(AppFonts::inter, 14, isChecked() ? 600 : 500);
        p.setFont(font);
        p.setPen(color);
        const QRectF text = rtl ? QRectF(r.left() + 8, 0, iconX - 12 - r.left() - 8, height())
                                : QRectF(iconX + 22 + 12, 0, r.right() - 8 - (iconX + 34), height());
        p.drawText(text, Qt::AlignVCenter | Qt::AlignAbsolute | (rtl ? Qt::AlignRight : Qt::AlignLeft),
                   QFontMetrics(font).elidedText(label(), Qt::ElideRight, static_cast<int>(text.width())));
    }

private:
    void retranslate()
    {
        setText(label());
        setAccessibleName(label());
        setToolTip(m_compact ? label() : QString());
    }

    QString m_label;
    QString m_icon;
    bool m_compact;
};

// The circular avatar of the account menu: the e-mail's first letter, or a
// person icon.
QIcon avatarIcon(const std::optional<platform::AuthUser>& user, qreal ratio)
{
    QPixmap pixmap(QSize(34, 34) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(AppTheme::tint(AppColors::brandRed, 0.14));
    p.drawEllipse(QRectF(0, 0, 34, 34));
    const QString email = user ? user->email.trimmed() : QString();
    if (email.isEmpty()) {
        p.drawPixmap(QPointF(7, 7), AppIcons::pixmap(QStringLiteral("person"), 20, brand(), ratio));
    } else {
        p.setPen(brand());
        p.setFont(AppFonts::font(AppFonts::inter, 15, 700));
        p.drawText(QRectF(0, 0, 34, 34), Qt::AlignCenter, email.left(1).toUpper());
    }
    p.end();
    return QIcon(pixmap);
}

// _AppointmentSummary: a light grey box with the name, date and time, reason.
QWidget* appointmentSummary(const AppointmentData& a, const AppLocalizations& loc, QWidget* parent)
{
    auto* box = new QFrame(parent);
    box->setObjectName(QStringLiteral("appointment-summary"));
    box->setStyleSheet(QStringLiteral("QFrame#appointment-summary { background: #F2F4F7; border-radius: 10px; }"));
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(14, 12, 14, 12);
    layout->setSpacing(4);
    auto* name = plainLabel(a.patientName, box);
    name->setObjectName(QStringLiteral("appointment-summary-name"));
    name->setFont(AppFonts::font(AppFonts::inter, 15, 700));
    name->setWordWrap(true);
    alignToStart(name);
    layout->addWidget(name);
    QStringList when;
    if (a.date)
        when.append(loc.shortDate(*a.date));
    when.append(loc.timeLabel(a.displayTime()));
    auto* whenLabel = mutedLabel(when.join(QStringLiteral(" · ")), box);
    whenLabel->setObjectName(QStringLiteral("appointment-summary-when"));
    layout->addWidget(whenLabel);
    if (!a.reason.trimmed().isEmpty()) {
        auto* reason = mutedLabel(a.reason, box);
        reason->setObjectName(QStringLiteral("appointment-summary-reason"));
        reason->setWordWrap(true);
        alignToStart(reason);
        layout->addWidget(reason);
    }
    return box;
}

// _DetailField: the icon, then the label in small muted type over the value.
QWidget* detailField(const QString& key, const QString& icon, const QString& label, const QString& value,
                     QWidget* parent)
{
    auto* row = new QWidget(parent);
    row->setObjectName(key);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 4, 0, 4);
    layout->setSpacing(12);
    auto* iconLabel = new QLabel(row);
    iconLabel->setPixmap(AppIcons::pixmap(icon, 20, brand(), row->devicePixelRatioF()));
    iconLabel->setAlignment(Qt::AlignTop);
    layout->addWidget(iconLabel, 0, Qt::AlignTop);
    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    column->addWidget(mutedLabel(label, row, 12));
    auto* valueLabel = plainLabel(value, row);
    valueLabel->setObjectName(key + QStringLiteral("-value"));
    valueLabel->setWordWrap(true);
    alignToStart(valueLabel);
    valueLabel->setFont(AppFonts::font(AppFonts::inter, 14, 500));
    column->addWidget(valueLabel);
    layout->addLayout(column, 1);
    return row;
}

QToolButton* dialogCloseButton(AppDialog* dialog, const QString& key, const AppLocalizations& loc)
{
    auto* close = iconButton(key, QStringLiteral("close"), loc.text(QStringLiteral("Close")), dialog);
    QObject::connect(close, &QToolButton::clicked, dialog, &AppDialog::reject);
    return close;
}

enum class DetailsAction { none, viewPatient, cancel, complete };

// A row of the day dialog.
class DayRow : public QWidget {
public:
    DayRow(const AppointmentData& a, const AppLocalizations& loc, std::function<void()> onTap, QWidget* parent)
        : QWidget(parent), m_onTap(std::move(onTap))
    {
        setObjectName(QStringLiteral("day-appointment-") + a.id);
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
        setFixedHeight(67);
        const bool cancelled = a.status == QLatin1String("cancelled");
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(12, 6, 12, 6);
        layout->setSpacing(8);
        auto* time = plainLabel(loc.timeLabel(a.displayTime()), this);
        time->setObjectName(QStringLiteral("day-appointment-time"));
        time->setFixedWidth(72);
        time->setFont(AppFonts::font(AppFonts::inter, 14, 700));
        QPalette tp = time->palette();
        tp.setColor(QPalette::WindowText, cancelled ? secondaryText() : brand());
        time->setPalette(tp);
        layout->addWidget(time);
        auto* column = new QVBoxLayout;
        column->setSpacing(2);
        auto* name = new ElidedLabel(a.patientName, this);
        name->setObjectName(QStringLiteral("day-appointment-name"));
        QFont nameFont = AppFonts::font(AppFonts::inter, 14, 600);
        nameFont.setStrikeOut(cancelled);
        name->setFont(nameFont);
        if (cancelled)
            name->setColor(secondaryText());
        column->addWidget(name);
        QStringList parts;
        const QString reason = a.reason.trimmed();
        const QString type = a.type.trimmed();
        if (!reason.isEmpty())
            parts.append(reason);
        if (!type.isEmpty() && type != reason)
            parts.append(type);
        if (!parts.isEmpty()) {
            auto* detail = new ElidedLabel(parts.join(QStringLiteral(" · ")), this);
            detail->setObjectName(QStringLiteral("day-appointment-detail"));
            detail->setFont(AppFonts::font(AppFonts::inter, 12, 400));
            detail->setColor(secondaryText());
            column->addWidget(detail);
        }
        layout->addLayout(column, 1);
        layout->addWidget(new AppointmentStatusBadge(a.status, false, this));
        setAccessibleName(a.patientName);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (!underMouse())
            return;
        QPainter p(this);
        p.fillRect(rect(), AppTheme::tint(AppColors::brandRed, 0.05));
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onTap) {
            auto fn = m_onTap;
            fn();
        }
    }

private:
    std::function<void()> m_onTap;
};

// The frame the day and overlap dialogs share: the date as title with the
// appointment count (and an optional subtitle) over the scrolling list of
// rows. Choosing a row stores it in `chosen` and accepts the dialog. Returns
// the dialog's layout, for the caller's actions below the list.
QVBoxLayout* buildAppointmentListDialog(AppDialog* dialog, const DateTime& date, const QList<AppointmentData>& rows,
                                        const AppLocalizations& loc, const std::optional<QString>& subtitle,
                                        const std::shared_ptr<std::optional<AppointmentData>>& chosen)
{
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(20, 18, 20, 16);
    layout->setSpacing(12);
    auto* titleRow = new QHBoxLayout;
    auto* icon = new QLabel(dialog);
    icon->setPixmap(AppIcons::pixmap(QStringLiteral("event_note"), 24, brand(), dialog->devicePixelRatioF()));
    titleRow->addWidget(icon, 0, Qt::AlignTop);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    auto* title = titleLabel(loc.longDate(date), dialog);
    title->setObjectName(QStringLiteral("day-dialog-title"));
    titles->addWidget(title);
    const auto cancelled = std::count_if(
        rows.begin(), rows.end(), [](const AppointmentData& a) { return a.status == QLatin1String("cancelled"); });
    QString count = loc.appointmentCount(rows.size());
    if (cancelled > 0)
        count += loc.format(QStringLiteral(" · {count} cancelled"),
                            {{QStringLiteral("count"), static_cast<qlonglong>(cancelled)}});
    auto* countLabel = mutedLabel(count, dialog);
    countLabel->setObjectName(QStringLiteral("day-dialog-count"));
    titles->addWidget(countLabel);
    if (subtitle) {
        auto* subtitleLabel = mutedLabel(*subtitle, dialog);
        subtitleLabel->setObjectName(QStringLiteral("day-dialog-subtitle"));
        titles->addWidget(subtitleLabel);
    }
    titleRow->addLayout(titles, 1);
    titleRow->addWidget(dialogCloseButton(dialog, QStringLiteral("day-dialog-close"), loc), 0, Qt::AlignTop);
    layout->addLayout(titleRow);

    const int height = rows.isEmpty() ? 96 : std::clamp(68 * static_cast<int>(rows.size()), 96, 400);
    auto* scroll = new QScrollArea(dialog);
    scroll->setObjectName(QStringLiteral("day-dialog-list"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFixedSize(500, height);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* list = new QWidget;
    auto* ll = new QVBoxLayout(list);
    ll->setContentsMargins(0, 0, 0, 0);
    ll->setSpacing(0);
    if (rows.isEmpty()) {
        auto* empty = mutedLabel(loc.text(QStringLiteral("No appointments for this day")), list, 14);
        empty->setObjectName(QStringLiteral("day-dialog-empty"));
        empty->setAlignment(Qt::AlignCenter);
        ll->addWidget(empty, 1);
    }
    for (int i = 0; i < rows.size(); ++i) {
        if (i > 0)
            ll->addWidget(divider(list));
        const AppointmentData a = rows.at(i);
        ll->addWidget(new DayRow(
            a, loc,
            [dialog, chosen, a]() {
                *chosen = a;
                dialog->accept();
            },
            list));
    }
    if (!rows.isEmpty())
        ll->addStretch(1);
    scroll->setWidget(list);
    layout->addWidget(scroll);
    return layout;
}

} // namespace

// ---- navigator ----------------------------------------------------------------

// The shell as its pages see it: every call goes to the shell's own operation.
class CalendarPage::Navigator final : public WorkspaceNavigator {
public:
    explicit Navigator(CalendarPage* shell) : m_shell(shell) { }

    void showSection(WorkspaceSection section) override { m_shell->showSection(section); }
    void showFeedbackAttention() override
    {
        m_shell->leaveThen([shell = m_shell]() { shell->showFeedbackAttention(); });
    }
    void showCalendarAt(const DateTime& date) override { m_shell->showCalendarAt(date); }
    void openPatient(const Patient& patient) override { m_shell->showPatientProfile(patient, m_shell->m_section); }
    void openPatientById(const QString& patientId) override { m_shell->openPatientById(patientId); }
    void closePatientProfile() override { m_shell->closePatientProfile(); }
    void patientChanged(const Patient& patient) override
    {
        // Kept without an update: the profile shows its own copy.
        if (m_shell->m_openPatient && m_shell->m_openPatient->id == patient.id)
            m_shell->m_openPatient = patient;
    }
    void openNewAppointment(NewAppointmentRequest request) override
    {
        m_shell->openNewAppointment(std::move(request.date), std::move(request.patient), std::move(request.time));
    }
    QCoro::Task<void> showAppointmentDetails(AppointmentData appointment) override
    {
        return m_shell->showAppointmentDetails(std::move(appointment));
    }
    void showMessage(const QString& message, const QString& actionLabel, std::function<void()> action) override
    {
        m_shell->showMessage(message, actionLabel, std::move(action));
    }
    void clinicNameSaved(const QString& name) override { m_shell->setClinicName(name); }
    [[nodiscard]] QString clinicTimeZone() const override { return m_shell->m_clockTimezone; }
    [[nodiscard]] QList<AppointmentData> latestAppointments() const override { return m_shell->m_latestAppointments; }
    [[nodiscard]] QString displayClinicName() const override { return m_shell->displayClinicName(); }

private:
    CalendarPage* m_shell;
};

namespace {

QString signedInUid(const FirebaseAuthService& auth)
{
    const std::optional<platform::AuthUser> user = auth.currentUser();
    return user ? user->uid : QString();
}

} // namespace

// ---- life ---------------------------------------------------------------------

CalendarPage::CalendarPage(QString clinicId, QString clinicName, ClinicRole role, FirebaseAuthService authService,
                           QWidget* parent)
    : CalendarPage(std::move(clinicId), std::move(clinicName), role, std::move(authService),
                   platform::CloudApp::defaultApp().firestore(), parent)
{
}

CalendarPage::CalendarPage(QString clinicId, QString clinicName, ClinicRole role, FirebaseAuthService authService,
                           platform::Firestore firestore, QWidget* parent)
    : QWidget(parent), m_clinicId(std::move(clinicId)), m_initialClinicName(std::move(clinicName)), m_role(role),
      m_authService(std::move(authService)),
      m_firestore(std::move(firestore)), m_context{m_clinicId, signedInUid(m_authService), m_role, m_firestore,
                                                   m_authService},
      m_navigator(std::make_unique<Navigator>(this)), m_clockTimezone(ClinicClock::defaultTimeZone()),
      m_clinicTime(ClinicClock::now(ClinicClock::defaultTimeZone()))
{
    setObjectName(QStringLiteral("calendar-page"));
    startUp();
    buildShell();
    listenToAppointments();
    rebuild();
}

CalendarPage::~CalendarPage()
{
    qApp->removeEventFilter(this);
    if (m_clockTimer)
        m_clockTimer->stop();
    m_clinicSubscription.cancel();
    m_appointmentsSubscription.cancel();
    // The pages go first: they may hold the navigator until they are gone.
    qDeleteAll(findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly));
}

WorkspaceNavigator& CalendarPage::navigator() const
{
    return *m_navigator;
}

void CalendarPage::startUp()
{
    m_clinicName = m_initialClinicName;
    m_weekStart = startOfWeek(m_clinicTime);

    const QString uid = actorUid();
    m_appointmentRepository =
        std::make_unique<appointments_calender::AppointmentRepository>(m_clinicId, uid, m_firestore);
    m_patientRepository = std::make_unique<PatientRepository>(m_clinicId, uid, m_firestore);
    m_patientAppointmentRepository = std::make_unique<::AppointmentRepository>(m_clinicId, uid, m_firestore);

    m_appointmentsStream = m_appointmentRepository->watchAppointments();

    const ClinicSettingsRepository settings(m_clinicId, m_firestore);
    m_clinicSubscription = settings.watchClinic().listen(
        [this](const std::optional<Clinic>& clinic) { onClinic(clinic); },
        [](std::exception_ptr error) { qDebug().noquote() << "Clinic clock could not refresh: " + errorText(error); });

    m_clockTimer = new QTimer(this);
    m_clockTimer->setInterval(60 * 1000);
    connect(m_clockTimer, &QTimer::timeout, this, &CalendarPage::onClockTick);
    m_clockTimer->start();

    m_snackBar = new SnackBarHost(this);

    // Every press anywhere in the workspace makes sure the notification
    // sound's player exists (it may only start from a user's action).
    qApp->installEventFilter(this);
}

void CalendarPage::listenToAppointments()
{
    m_hasAppointments = false;
    m_appointmentsError = nullptr;
    m_appointmentsSubscription = m_appointmentsStream.listen(
        [this](const QList<AppointmentData>& list) {
            m_hasAppointments = true;
            m_appointmentsError = nullptr;
            m_latestAppointments = list;
            rebuild();
            emit m_navigator->appointmentsChanged();
        },
        [this](std::exception_ptr error) {
            m_appointmentsError = error;
            m_latestAppointments.clear();
            rebuild();
            emit m_navigator->appointmentsChanged();
        });
}

QString CalendarPage::actorUid() const
{
    const std::optional<platform::AuthUser> user = m_authService.currentUser();
    return user ? user->uid : QString();
}

DateTime CalendarPage::clinicNow() const
{
    return ClinicClock::now(m_clockTimezone);
}

QString CalendarPage::displayClinicName() const
{
    if (AppLocalizations::of(this).isArabic() && m_clinicNameAr && !m_clinicNameAr->trimmed().isEmpty())
        return *m_clinicNameAr;
    return m_clinicName;
}

bool CalendarPage::compactSidebar() const
{
    return width() < kCompactBreakpoint;
}

DateTime CalendarPage::startOfWeek(const DateTime& date)
{
    const QDate day = date.date();
    const QDate monday = day.addDays(-(day.dayOfWeek() - 1));
    return DateTime::local(monday.year(), monday.month(), monday.day());
}

void CalendarPage::onClinic(const std::optional<Clinic>& clinic)
{
    if (!clinic || !clinic->timezone)
        return;
    if (validateClinicTimezone(clinic->timezone))
        return;
    const QString shownName = displayClinicName();
    const QString previousZone = m_clockTimezone;
    m_clinicNameAr = clinic->nameAr;
    if (!clinic->name.trimmed().isEmpty())
        m_clinicName = clinic->name;
    const bool currentWeekShown = m_weekStart.isAtSameMomentAs(startOfWeek(m_clinicTime));
    m_clockTimezone = *clinic->timezone;
    m_clinicTime = clinicNow();
    if (currentWeekShown && !m_selectedDay)
        m_weekStart = startOfWeek(m_clinicTime);
    rebuild();
    if (m_clockTimezone != previousZone)
        emit m_navigator->clinicTimeZoneChanged();
    if (displayClinicName() != shownName)
        emit m_navigator->clinicNameChanged();
}

void CalendarPage::onClockTick()
{
    m_clinicTime = clinicNow();
    rebuild();
}

// ---- shell --------------------------------------------------------------------

void CalendarPage::buildShell()
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    m_sidebar = new QWidget(this);
    m_sidebar->setObjectName(QStringLiteral("workspace-sidebar"));
    m_sidebar->setAutoFillBackground(true);
    new QVBoxLayout(m_sidebar);
    row->addWidget(m_sidebar);
    row->addWidget(divider(this, Qt::Vertical));

    auto* column = new QVBoxLayout;
    column->setSpacing(0);
    row->addLayout(column, 1);

    // Top bar: the search field (calendar only), the account menu.
    m_topBar = new QWidget(this);
    m_topBar->setObjectName(QStringLiteral("workspace-top-bar"));
    m_topBar->setFixedHeight(kTopBarHeight);
    auto* top = new QHBoxLayout(m_topBar);
    top->setContentsMargins(24, 10, 20, 10);
    top->setSpacing(16);
    m_searchField = new QLineEdit(m_topBar);
    m_searchField->setObjectName(QStringLiteral("calendar-search-field"));
    // A toolbar field: the form fields' padding would clip its text at this height.
    m_searchField->setProperty("dense", true);
    m_searchField->setFixedHeight(40);
    m_searchField->setMaximumWidth(520);
    m_searchField->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_searchField->addAction(AppIcons::icon(QStringLiteral("search"), secondaryText()), QLineEdit::LeadingPosition);
    m_searchClear = new QToolButton(m_searchField);
    m_searchClear->setObjectName(QStringLiteral("calendar-search-clear"));
    m_searchClear->setIcon(AppIcons::icon(QStringLiteral("close"), secondaryText()));
    m_searchClear->setAutoRaise(true);
    m_searchClear->setCursor(Qt::ArrowCursor);
    m_searchClear->setFixedSize(28, 28);
    m_searchClear->hide();
    connect(m_searchClear, &QToolButton::clicked, this, &CalendarPage::clearSearch);
    m_searchField->installEventFilter(this);
    connect(m_searchField, &QLineEdit::textChanged, this, [this]() { rebuild(); });
    top->addWidget(m_searchField, 1, Qt::AlignVCenter);
    top->addStretch(0);

    m_accountButton = new QToolButton(m_topBar);
    m_accountButton->setObjectName(QStringLiteral("account-menu"));
    m_accountButton->setPopupMode(QToolButton::InstantPopup);
    m_accountButton->setAutoRaise(true);
    m_accountButton->setIconSize(QSize(34, 34));
    m_accountButton->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    m_accountButton->setCursor(Qt::PointingHandCursor);
    auto* menu = new QMenu(m_accountButton);
    menu->setObjectName(QStringLiteral("account-menu-popup"));
    m_accountButton->setMenu(menu);
    connect(menu, &QMenu::aboutToShow, this, [this, menu]() {
        menu->clear();
        const AppLocalizations loc = AppLocalizations::of(this);
        const std::optional<platform::AuthUser> user = m_authService.currentUser();
        const QString email = user ? user->email.trimmed() : QString();
        auto* header = new QWidget(menu);
        header->setObjectName(QStringLiteral("account-menu-header"));
        auto* hl = new QVBoxLayout(header);
        hl->setContentsMargins(14, 8, 14, 8);
        auto* emailLabel =
            new ElidedLabel(email.isEmpty() ? loc.text(QStringLiteral("Signed-in account")) : email, header);
        emailLabel->setObjectName(QStringLiteral("account-menu-email"));
        emailLabel->setFont(AppFonts::font(AppFonts::inter, 14, 600));
        emailLabel->setMinimumWidth(200);
        hl->addWidget(emailLabel);
        auto* clinicLabel = new ElidedLabel(displayClinicName(), header);
        clinicLabel->setObjectName(QStringLiteral("account-menu-clinic"));
        clinicLabel->setColor(secondaryText());
        hl->addWidget(clinicLabel);
        auto* headerAction = new QWidgetAction(menu);
        headerAction->setDefaultWidget(header);
        headerAction->setEnabled(false);
        menu->addAction(headerAction);
        menu->addSeparator();
        QAction* signOut =
            menu->addAction(AppIcons::icon(QStringLiteral("logout"), QColor::fromRgb(AppColors::iconForeground)),
                            loc.text(QStringLiteral("Sign out")));
        signOut->setObjectName(QStringLiteral("account-menu-sign-out"));
        signOut->setData(QStringLiteral("signOut"));
    });
    connect(menu, &QMenu::triggered, this, [this](QAction* action) {
        if (action->data().toString() != QLatin1String("signOut"))
            return;
        leaveThen([this]() { signOutNow(); });
    });
    // The attention bell stands just before the account menu.
    m_attentionBell = workspace_sections::createAttentionBell(m_context, *m_navigator, m_topBar);
    if (m_attentionBell)
        top->addWidget(m_attentionBell, 0, Qt::AlignVCenter);
    top->addWidget(m_accountButton, 0, Qt::AlignVCenter);
    column->addWidget(m_topBar);
    column->addWidget(divider(this));

    m_content = new QStackedWidget(this);
    m_content->setObjectName(QStringLiteral("workspace-content"));
    column->addWidget(m_content, 1);

    m_dashboardPage = workspace_sections::createDashboard(m_context, *m_navigator, this);
    buildCalendarSection();
    m_patientsPage = workspace_sections::createPatientDirectory(m_context, *m_navigator, this);
    m_feedbackPage = workspace_sections::createFeedback(m_context, *m_navigator, false, this);
    m_settingsPage = workspace_sections::createSettings(m_context, *m_navigator, this);
    for (QWidget* page : {m_dashboardPage, m_calendarSection, m_patientsPage, m_feedbackPage, m_settingsPage})
        m_content->addWidget(page);
    m_compact = compactSidebar();
}

void CalendarPage::rebuild()
{
    rebuildSidebar();
    rebuildTopBar();
    rebuildSection();
}

void CalendarPage::rebuildSidebar()
{
    const AppLocalizations loc = AppLocalizations::of(this);
    const bool compact = compactSidebar();
    m_compact = compact;
    m_sidebar->setFixedWidth(compact ? kCompactSidebarWidth : kSidebarWidth);
    auto* layout = qobject_cast<QVBoxLayout*>(m_sidebar->layout());
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // The clicked item may be the sender: it leaves the tree now and
            // goes once its event has been handled.
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
        }
        delete item;
    }
    layout->setContentsMargins(0, 16, 0, 16);
    layout->setSpacing(2);

    // Brand block.
    const QString name = displayClinicName();
    auto* brandBlock = new QWidget(m_sidebar);
    brandBlock->setObjectName(QStringLiteral("sidebar-brand"));
    auto* bl = new QHBoxLayout(brandBlock);
    bl->setContentsMargins(compact ? 0 : 18, 0, compact ? 0 : 14, 12);
    bl->setSpacing(10);
    auto* tile = new PlainTipLabel(brandBlock);
    tile->setObjectName(QStringLiteral("sidebar-brand-tile"));
    tile->setFixedSize(40, 40);
    tile->setAlignment(Qt::AlignCenter);
    tile->setPixmap(AppIcons::pixmap(QStringLiteral("local_hospital"), 22, brand(), devicePixelRatioF()));
    tile->setStyleSheet(
        QStringLiteral("QLabel#sidebar-brand-tile { background: rgba(184, 0, 53, 0.1); border-radius: 10px; }"));
    if (compact) {
        tile->setToolTip(name);
        tile->setAccessibleName(name);
        bl->addWidget(tile, 0, Qt::AlignHCenter);
    } else {
        bl->addWidget(tile);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(1);
        auto* nameLabel = new ElidedLabel(name, brandBlock);
        nameLabel->setObjectName(QStringLiteral("sidebar-clinic-name"));
        nameLabel->setFont(AppFonts::font(AppFonts::inter, 15, 700));
        texts->addWidget(nameLabel);
        auto* sub = new ElidedLabel(loc.text(QStringLiteral("Clinic operations")), brandBlock);
        sub->setFont(AppFonts::font(AppFonts::inter, 12, 400));
        sub->setColor(secondaryText());
        texts->addWidget(sub);
        bl->addLayout(texts, 1);
    }
    layout->addWidget(brandBlock);
    layout->addWidget(divider(m_sidebar));
    layout->addSpacing(8);

    struct Item {
        const char* key;
        const char* label;
        const char* icon;
        ShellSection section;
    };
    static const Item items[] = {
        {"nav-dashboard", "Dashboard", "dashboard", ShellSection::dashboard},
        {"nav-calendar", "Calendar", "calendar_month", ShellSection::calendar},
        {"nav-patients", "Patients", "group", ShellSection::patients},
        {"nav-feedback", "Feedback & reviews", "reviews", ShellSection::feedback},
        {"nav-settings", "Clinic settings", "settings", ShellSection::settings},
    };
    for (const Item& item : items) {
        auto* nav = new NavItem(QString::fromLatin1(item.key), QString::fromLatin1(item.label),
                                QString::fromLatin1(item.icon), m_section == item.section, compact, m_sidebar);
        const ShellSection section = item.section;
        connect(nav, &QAbstractButton::clicked, this, [this, section]() {
            if (section == m_section && !m_openPatient) {
                showSection(section);
                return;
            }
            leaveThen([this, section]() { showSection(section); });
        });
        layout->addWidget(nav);
    }
    layout->addStretch(1);
    layout->addWidget(divider(m_sidebar));
    auto* signOut = new NavItem(QStringLiteral("nav-sign-out"), QStringLiteral("Sign out"), QStringLiteral("logout"),
                                false, compact, m_sidebar);
    connect(signOut, &QAbstractButton::clicked, this, [this]() { leaveThen([this]() { signOutNow(); }); });
    layout->addWidget(signOut);

    // Product mark.
    auto* mark = new QWidget(m_sidebar);
    mark->setObjectName(QStringLiteral("sidebar-product-mark"));
    auto* ml = new QHBoxLayout(mark);
    ml->setContentsMargins(compact ? 0 : 18, 10, compact ? 0 : 14, 0);
    ml->setSpacing(8);
    if (compact) {
        auto* logo = new OlvexLogo(34, 28, mark);
        mark->setToolTip(loc.text(QStringLiteral("Olvex clinic management")));
        ml->addWidget(logo, 0, Qt::AlignHCenter);
    } else {
        ml->addWidget(new OlvexLogo(28, 23, mark));
        auto* texts = new QVBoxLayout;
        texts->setSpacing(0);
        auto* word = plainLabel(QStringLiteral("Olvex"), mark);
        word->setFont(AppFonts::font(AppFonts::plusJakartaSans, 15, 700));
        QPalette wp = word->palette();
        wp.setColor(QPalette::WindowText, brand());
        word->setPalette(wp);
        texts->addWidget(word);
        texts->addWidget(mutedLabel(loc.text(QStringLiteral("Clinic management")), mark, 11));
        ml->addLayout(texts, 1);
    }
    layout->addWidget(mark);
}

void CalendarPage::rebuildTopBar()
{
    const AppLocalizations loc = AppLocalizations::of(this);
    const bool calendar = m_section == ShellSection::calendar;
    m_searchField->setVisible(calendar);
    m_searchField->setPlaceholderText(loc.text(QStringLiteral("Filter appointments by patient, reason, or status")));
    m_searchClear->setToolTip(loc.text(QStringLiteral("Clear filter")));
    m_searchClear->setAccessibleName(m_searchClear->toolTip());
    m_searchClear->setVisible(!m_searchField->text().isEmpty());
    m_accountButton->setToolTip(loc.text(QStringLiteral("Account")));
    m_accountButton->setAccessibleName(m_accountButton->toolTip());
    m_accountButton->setIcon(avatarIcon(m_authService.currentUser(), devicePixelRatioF()));
}

void CalendarPage::rebuildSection()
{
    QWidget* page = m_dashboardPage;
    switch (m_section) {
    case ShellSection::dashboard:
        page = m_dashboardPage;
        break;
    case ShellSection::calendar:
        page = m_calendarSection;
        break;
    case ShellSection::patients:
        page = m_patientsPage;
        break;
    case ShellSection::feedback:
        showFeedbackPage();
        page = m_feedbackPage;
        break;
    case ShellSection::settings:
        page = m_settingsPage;
        break;
    }
    // The patient profile stands over the directory while a patient is open.
    if (m_openPatient) {
        const QString key = QStringLiteral("patient-profile-") + m_openPatient->id;
        if (!m_profilePage || m_profilePage->objectName() != key) {
            if (m_profilePage) {
                m_content->removeWidget(m_profilePage);
                m_profilePage->deleteLater();
            }
            const AppLocalizations loc = AppLocalizations::of(this);
            const QString backLabel =
                loc.text(m_profileReturnSection == ShellSection::calendar ? QStringLiteral("Calendar")
                                                                          : QStringLiteral("Patients"));
            QWidget* profile = workspace_sections::createPatientProfile(
                m_context, *m_navigator,
                {*m_openPatient, *m_patientRepository, *m_patientAppointmentRepository, backLabel}, this);
            m_content->addWidget(profile);
            m_profilePage = profile;
        }
        page = m_profilePage;
    } else if (m_profilePage) {
        m_content->removeWidget(m_profilePage);
        m_profilePage->deleteLater();
        m_profilePage = nullptr;
    }
    if (m_content->currentWidget() != page)
        m_content->setCurrentWidget(page);
    if (m_section == ShellSection::calendar)
        rebuildCalendar();
}

void CalendarPage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (compactSidebar() != m_compact)
        rebuildSidebar();
}

void CalendarPage::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(event);
}

void CalendarPage::retranslate()
{
    const AppLocalizations loc = AppLocalizations::of(this);
    if (m_calendarTitle)
        m_calendarTitle->setText(loc.text(QStringLiteral("Calendar")));
    m_previousWeek->setToolTip(loc.text(QStringLiteral("Previous week")));
    m_nextWeek->setToolTip(loc.text(QStringLiteral("Next week")));
    m_todayButton->setText(loc.text(QStringLiteral("Today")));
    m_newAppointment->setText(loc.text(QStringLiteral("New appointment")));
    m_filterShow->setText(loc.text(QStringLiteral("Show")));
    m_filterClear->setToolTip(loc.text(QStringLiteral("Clear filter")));
    if (m_profilePage) {
        m_content->removeWidget(m_profilePage);
        m_profilePage->deleteLater();
        m_profilePage = nullptr;
    }
    rebuild();
}

bool CalendarPage::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        if (auto* widget = qobject_cast<QWidget*>(watched); widget && (widget == this || isAncestorOf(widget)))
            NotificationSoundPlayer::instance();
        break;
    case QEvent::Resize:
        if (watched == m_searchField) {
            placeSearchClear();
        } else if (watched == m_toolbar) {
            if (m_calendarTitle)
                m_calendarTitle->setVisible(m_toolbar->width() >= 900);
            m_filterSummary->setMaximumWidth(std::min(380, static_cast<int>(m_toolbar->width() * 0.3)));
        } else if (watched == m_calendarArea || (m_viewport && watched == m_viewport->scrollArea()->viewport())) {
            layoutCalendarArea();
        }
        break;
    case QEvent::LayoutDirectionChange:
        if (watched == m_searchField)
            placeSearchClear();
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

// The clear button stands at the field's end edge, and the text keeps clear of
// it: a Latin query in an Arabic field sits at the left, where the button is.
void CalendarPage::placeSearchClear()
{
    const bool rtl = m_searchField->layoutDirection() == Qt::RightToLeft;
    m_searchClear->move(rtl ? 6 : m_searchField->width() - 34, (m_searchField->height() - 28) / 2);
    m_searchField->setTextMargins(rtl ? 30 : 0, 0, rtl ? 0 : 30, 0);
}

// ---- navigation ---------------------------------------------------------------

// A page with unsaved work may ask first (its leave guard); the step runs
// only when it agrees and the workspace is still there.
void CalendarPage::leaveThen(std::function<void()> step)
{
    [](QPointer<CalendarPage> self, std::function<void()> next) -> QCoro::Task<void> {
        auto asking = self->m_navigator->mayLeave();
        const bool leave = co_await std::move(asking);
        if (!self || !leave)
            co_return;
        next();
    }(this, std::move(step));
}

void CalendarPage::signOutNow()
{
    [](FirebaseAuthService auth) -> QCoro::Task<void> {
        auto op = auth.signOut();
        co_await std::move(op);
    }(m_authService);
}

void CalendarPage::showSection(ShellSection section)
{
    m_section = section;
    m_openPatient.reset();
    m_feedbackAttentionOnly = false;
    if (section == ShellSection::calendar)
        ++m_calendarFocusRequest;
    rebuild();
}

void CalendarPage::showFeedbackAttention()
{
    m_section = ShellSection::feedback;
    m_openPatient.reset();
    m_feedbackAttentionOnly = true;
    rebuild();
}

// The feedback page follows the attention filter: a change of the filter
// starts a fresh page.
void CalendarPage::showFeedbackPage()
{
    if (m_feedbackPage && m_feedbackPageAttentionOnly == m_feedbackAttentionOnly)
        return;
    QWidget* const previous = m_feedbackPage;
    m_feedbackPage = workspace_sections::createFeedback(m_context, *m_navigator, m_feedbackAttentionOnly, this);
    m_feedbackPageAttentionOnly = m_feedbackAttentionOnly;
    m_content->insertWidget(m_content->indexOf(previous), m_feedbackPage);
    m_content->removeWidget(previous);
    previous->hide();
    previous->deleteLater();
}

void CalendarPage::setClinicName(const QString& name)
{
    const QString shown = displayClinicName();
    m_clinicName = name;
    rebuild();
    if (displayClinicName() != shown)
        emit m_navigator->clinicNameChanged();
}

void CalendarPage::showPatientProfile(const Patient& patient, ShellSection returnSection)
{
    m_section = ShellSection::patients;
    m_openPatient = patient;
    m_profileReturnSection = returnSection;
    rebuild();
}

void CalendarPage::closePatientProfile()
{
    m_section = m_profileReturnSection;
    m_openPatient.reset();
    rebuild();
}

void CalendarPage::showCalendarAt(const DateTime& date)
{
    m_section = ShellSection::calendar;
    m_openPatient.reset();
    m_weekStart = startOfWeek(date);
    m_selectedDay = date.date();
    rebuild();
}

QCoro::Task<void> CalendarPage::openPatientById(QString patientId)
{
    const QPointer self(this);
    try {
        auto op = m_patientRepository->getPatient(patientId);
        const std::optional<Patient> patient = co_await std::move(op);
        if (!self)
            co_return;
        if (!patient) {
            showMessage(QStringLiteral("This patient's profile couldn't be found."));
            co_return;
        }
        showPatientProfile(*patient, m_section);
    } catch (const std::exception& e) {
        qDebug().noquote() << QStringLiteral("Open patient failed: ") + QString::fromStdString(e.what());
        if (self)
            showMessage(QStringLiteral("The patient profile couldn't be opened. Check your connection and try again."));
    }
}

QCoro::Task<void> CalendarPage::openNewAppointment(std::optional<DateTime> date, std::optional<Patient> patient,
                                                   std::optional<QString> time)
{
    if (!m_authService.currentUser())
        co_return;
    const QPointer self(this);
    Clinic clinic;
    DateTime clinicNowTime;
    try {
        auto op = m_appointmentRepository->loadClinic();
        clinic = co_await std::move(op);
        if (!self)
            co_return;
        clinicNowTime = ClinicClock::now(clinic.timezone.value_or(ClinicClock::defaultTimeZone()));
    } catch (const std::exception& e) {
        // The panel does not open; the user sees nothing.
        qDebug().noquote() << QStringLiteral("Open booking panel failed: ") + QString::fromStdString(e.what());
        co_return;
    }
    if (date && m_section == ShellSection::calendar) {
        m_selectedDay = date->date();
        rebuild();
    }
    std::optional<DateTime> selected;
    if (m_selectedDay)
        selected = DateTime::local(m_selectedDay->year(), m_selectedDay->month(), m_selectedDay->day());
    const DateTime bookingDate =
        date ? *date : defaultNewAppointmentDate(clinic.workingHours, clinicNowTime, selected, m_weekStart);
    const bool withPatient = patient.has_value();
    const QPointer<CalendarPage> shell(this);
    workspace_sections::BookingPanelArgs args{*m_appointmentRepository,
                                              m_latestAppointments,
                                              bookingDate,
                                              std::move(patient),
                                              std::move(time),
                                              [shell, withPatient](const AppointmentData& appointment) {
                                                  if (shell)
                                                      shell->handleAppointmentCreated(appointment, withPatient);
                                              }};
    auto op = workspace_sections::openBookingPanel(this, m_context, std::move(args));
    co_await std::move(op);
}

void CalendarPage::handleAppointmentCreated(const AppointmentData& appointment, bool withPatient)
{
    const AppLocalizations loc = AppLocalizations::of(this);
    QString when;
    if (appointment.date)
        when = loc.format(QStringLiteral(" on {date} at {time}"),
                          {{QStringLiteral("date"), loc.shortDate(*appointment.date)},
                           {QStringLiteral("time"), loc.timeLabel(appointment.time)}});
    const QString message =
        loc.format(QStringLiteral("Appointment created for {patient}{when}."),
                   {{QStringLiteral("patient"), appointment.patientName}, {QStringLiteral("when"), when}});
    if (withPatient && m_section == ShellSection::patients) {
        if (appointment.date) {
            const DateTime date = *appointment.date;
            showMessage(message, loc.text(QStringLiteral("View in calendar")),
                        [this, date]() { showCalendarAt(date); });
        } else {
            showMessage(message);
        }
        return;
    }
    if (appointment.date) {
        m_weekStart = startOfWeek(*appointment.date);
        m_selectedDay = appointment.date->date();
    }
    const QSignalBlocker blocker(m_searchField);
    m_searchField->clear();
    rebuild();
    showMessage(message);
}

// ---- snack bar ----------------------------------------------------------------

void CalendarPage::showMessage(const QString& message, const QString& actionLabel, std::function<void()> action)
{
    m_snackBar->show(AppLocalizations::of(this).text(message), actionLabel, std::move(action));
}

void CalendarPage::hideSnackBar()
{
    m_snackBar->hide();
}

// ---- calendar -----------------------------------------------------------------

void CalendarPage::buildCalendarSection()
{
    const AppLocalizations loc = AppLocalizations::of(this);
    m_calendarSection = new QWidget(this);
    m_calendarSection->setObjectName(QStringLiteral("calendar-section"));
    auto* column = new QVBoxLayout(m_calendarSection);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Toolbar.
    m_toolbar = new QWidget(m_calendarSection);
    m_toolbar->setObjectName(QStringLiteral("calendar-toolbar"));
    m_toolbar->installEventFilter(this);
    auto* tl = new QHBoxLayout(m_toolbar);
    tl->setContentsMargins(20, 12, 20, 12);
    tl->setSpacing(8);
    m_calendarTitle = plainLabel(loc.text(QStringLiteral("Calendar")), m_toolbar);
    m_calendarTitle->setObjectName(QStringLiteral("calendar-title"));
    AppTheme::light().titleLarge().applyTo(m_calendarTitle);
    tl->addWidget(m_calendarTitle);
    tl->addSpacing(8);
    auto toolbarIconButton = [this](const QString& key, const QString& icon, const QString& tooltip,
                                    std::function<void()> action) {
        auto* b = iconButton(key, icon, tooltip, m_toolbar);
        b->setAutoRaise(false);
        b->setFixedSize(36, 36);
        b->setStyleSheet(
            QStringLiteral("QToolButton { border: 1px solid #D8DEE5; border-radius: 10px; background: white; }"
                           "QToolButton:hover { background: #F5F6F8; }"));
        connect(b, &QToolButton::clicked, this, std::move(action));
        return b;
    };
    m_previousWeek = toolbarIconButton(QStringLiteral("previous-week-button"), QStringLiteral("chevron_left"),
                                       loc.text(QStringLiteral("Previous week")), [this]() { changeWeek(-1); });
    tl->addWidget(m_previousWeek);
    m_weekButton = new DirectionalButton(m_toolbar);
    m_weekButton->setObjectName(QStringLiteral("week-range-button"));
    setButtonVariant(m_weekButton, ButtonVariant::text);
    m_weekButton->setIcon(AppIcons::icon(QStringLiteral("calendar_today"), brand()));
    connect(m_weekButton, &QPushButton::clicked, this, [this]() { pickCalendarDate(); });
    tl->addWidget(m_weekButton);
    m_nextWeek = toolbarIconButton(QStringLiteral("next-week-button"), QStringLiteral("chevron_right"),
                                   loc.text(QStringLiteral("Next week")), [this]() { changeWeek(1); });
    tl->addWidget(m_nextWeek);
    m_todayButton = button(QStringLiteral("today-button"), loc.text(QStringLiteral("Today")), ButtonVariant::outlined,
                           {}, m_toolbar);
    connect(m_todayButton, &QPushButton::clicked, this, &CalendarPage::goToToday);
    tl->addWidget(m_todayButton);
    tl->addStretch(1);

    m_filterSummary = new QFrame(m_toolbar);
    m_filterSummary->setObjectName(QStringLiteral("calendar-filter-summary"));
    m_filterSummary->setStyleSheet(
        QStringLiteral("QFrame#calendar-filter-summary { background: rgba(184, 0, 53, 0.07); border-radius: 10px; }"));
    auto* fl = new QHBoxLayout(m_filterSummary);
    fl->setContentsMargins(10, 2, 4, 2);
    fl->setSpacing(6);
    auto* filterIcon = new QLabel(m_filterSummary);
    filterIcon->setPixmap(AppIcons::pixmap(QStringLiteral("filter_alt"), 16, brand(), devicePixelRatioF()));
    fl->addWidget(filterIcon);
    auto* summaryText = new ElidedLabel(QString(), m_filterSummary);
    summaryText->setObjectName(QStringLiteral("calendar-filter-summary-text"));
    // The summary is as wide as its text (within its maximum), cut only when
    // the toolbar is short of room.
    summaryText->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    summaryText->setFont(AppFonts::font(AppFonts::inter, 13, 500));
    fl->addWidget(summaryText, 1);
    m_filterSummaryText = nullptr;
    m_filterShow = button(QStringLiteral("calendar-filter-show"), loc.text(QStringLiteral("Show")), ButtonVariant::text,
                          {}, m_filterSummary);
    connect(m_filterShow, &QPushButton::clicked, this, [this]() {
        if (const std::optional<DateTime> week = nearestMatchWeek(m_filtered)) {
            m_weekStart = *week;
            rebuild();
        }
    });
    fl->addWidget(m_filterShow);
    m_filterClear = iconButton(QStringLiteral("calendar-filter-clear"), QStringLiteral("close"),
                               loc.text(QStringLiteral("Clear filter")), m_filterSummary);
    connect(m_filterClear, &QToolButton::clicked, this, &CalendarPage::clearSearch);
    fl->addWidget(m_filterClear);
    m_filterSummary->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_filterSummary->hide();
    tl->addWidget(m_filterSummary, 0);

    m_newAppointment = button(QStringLiteral("new-appointment-button"), loc.text(QStringLiteral("New appointment")),
                              ButtonVariant::filled, QStringLiteral("add"), m_toolbar);
    connect(m_newAppointment, &QPushButton::clicked, this, [this]() { openNewAppointment(); });
    tl->addWidget(m_newAppointment);
    column->addWidget(m_toolbar);

    // Body: error view, progress, or the calendar area.
    m_calendarBody = new QStackedWidget(m_calendarSection);
    m_calendarBody->setObjectName(QStringLiteral("calendar-body"));
    m_loadingView = new QWidget(m_calendarBody);
    m_loadingView->setObjectName(QStringLiteral("calendar-loading"));
    auto* ll = new QVBoxLayout(m_loadingView);
    auto* progress = new QProgressBar(m_loadingView);
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setFixedWidth(160);
    ll->addStretch(1);
    ll->addWidget(progress, 0, Qt::AlignCenter);
    ll->addStretch(1);
    m_calendarBody->addWidget(m_loadingView);

    m_calendarArea = new QWidget(m_calendarBody);
    m_calendarArea->setObjectName(QStringLiteral("calendar-area"));
    m_calendarArea->installEventFilter(this);
    m_headerScroll = new QScrollArea(m_calendarArea);
    m_headerScroll->setObjectName(QStringLiteral("calendar-header-scroll"));
    m_headerScroll->setFrameShape(QFrame::NoFrame);
    m_headerScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_headerScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_headerScroll->setWidgetResizable(false);
    m_dayHeader = new CalendarDayHeader([this](int i) {
        const DateTime date = calendar_grid::dayOfWeek(m_weekStart, i);
        showDayAppointments(date, m_filtered);
    });
    m_headerScroll->setWidget(m_dayHeader);
    connect(m_headerScroll->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this]() {
        if (m_gridScroll)
            syncHorizontalScroll(m_headerScroll->horizontalScrollBar(), m_gridScroll->horizontalScrollBar());
    });
    connect(m_headerScroll->horizontalScrollBar(), &QScrollBar::rangeChanged, this, [this]() {
        if (m_gridScroll)
            syncHorizontalScroll(m_gridScroll->horizontalScrollBar(), m_headerScroll->horizontalScrollBar());
    });
    m_viewport = new CalendarTimeViewport(
        m_clinicTime, m_weekStart, m_calendarFocusRequest, [this]() { goToToday(); },
        [this](double hourHeight) { return buildTimetable(hourHeight); }, m_calendarArea);
    m_viewport->scrollArea()->viewport()->installEventFilter(this);
    m_calendarBody->addWidget(m_calendarArea);
    column->addWidget(m_calendarBody, 1);
}

QWidget* CalendarPage::buildTimetable(double hourHeight)
{
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("calendar-grid-scroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(false);
    CalendarWeekGrid::Callbacks callbacks;
    callbacks.onCardTapped = [this](const AppointmentData& a) { showAppointmentDetails(a); };
    callbacks.onShowOverlapping = [this](const DateTime& date, const QList<AppointmentData>& cluster) {
        showClusterAppointments(date, cluster);
    };
    callbacks.onSlotTapped = [this](const DateTime& date, const QString& label) {
        openNewAppointment(date, std::nullopt, label);
    };
    auto* grid = new CalendarWeekGrid(std::move(callbacks));
    grid->setWeek(m_weekStart, m_clinicTime, m_filtered, m_highlightedAppointmentId, calendarAreaWidth(), hourHeight);
    scroll->setWidget(grid);
    const int bar = scroll->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    scroll->setMinimumHeight(static_cast<int>(std::ceil(24 * hourHeight)) + bar);
    connect(scroll->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this, scroll]() {
        syncHorizontalScroll(scroll->horizontalScrollBar(), m_headerScroll->horizontalScrollBar());
    });
    connect(scroll->horizontalScrollBar(), &QScrollBar::rangeChanged, this, [this, scroll]() {
        syncHorizontalScroll(m_headerScroll->horizontalScrollBar(), scroll->horizontalScrollBar());
    });
    m_gridScroll = scroll;
    m_grid = grid;
    return scroll;
}

double CalendarPage::calendarAreaWidth() const
{
    double available = m_calendarArea ? m_calendarArea->width() : calendar_grid::minimumAreaWidth;
    if (m_viewport) {
        const QWidget* viewport = m_viewport->scrollArea()->viewport();
        if (viewport->width() > 0)
            available = viewport->width();
    }
    return calendar_grid::areaWidth(available);
}

void CalendarPage::layoutCalendarArea()
{
    if (!m_calendarArea || !m_viewport)
        return;
    const int w = m_calendarArea->width();
    const int h = m_calendarArea->height();
    // The header stands above the grid's own viewport, beside the vertical
    // scroll bar of the time viewport.
    const QWidget* gridViewport = m_viewport->scrollArea()->viewport();
    int headerX = 0;
    int headerW = w;
    if (gridViewport->width() > 0) {
        headerX = gridViewport->mapTo(m_viewport, QPoint(0, 0)).x();
        headerW = gridViewport->width();
    }
    m_headerScroll->setGeometry(headerX, 0, headerW, calendar_grid::headerHeight);
    m_viewport->setGeometry(0, calendar_grid::headerHeight, w, std::max(0, h - calendar_grid::headerHeight));
    if (m_section == ShellSection::calendar) {
        const double area = calendarAreaWidth();
        m_dayHeader->setWeek(m_weekStart, m_clinicTime, m_selectedDay, m_filtered, area);
        if (m_grid && std::abs(m_grid->areaWidth() - area) >= 0.5)
            m_grid->setWeek(m_weekStart, m_clinicTime, m_filtered, m_highlightedAppointmentId, area,
                            m_grid->hourHeight());
    }
}

QList<AppointmentData> CalendarPage::filterAppointments(const QList<AppointmentData>& list) const
{
    const QString query = m_searchField->text().trimmed().toLower();
    if (query.isEmpty())
        return list;
    QList<AppointmentData> result;
    for (const AppointmentData& a : list) {
        if (a.patientName.toLower().contains(query) || a.type.toLower().contains(query) ||
            a.reason.toLower().contains(query) || appointmentStatusLabel(a.status).toLower().contains(query))
            result.append(a);
    }
    return result;
}

QList<AppointmentData> CalendarPage::filteredAppointments() const
{
    return filterAppointments(m_latestAppointments);
}

CalendarWeekGrid* CalendarPage::weekGrid() const
{
    return m_grid;
}

std::optional<DateTime> CalendarPage::nearestMatchWeek(const QList<AppointmentData>& filtered) const
{
    QList<AppointmentData> dated;
    for (const AppointmentData& a : filtered)
        if (a.date)
            dated.append(a);
    if (dated.isEmpty())
        return std::nullopt;
    std::stable_sort(dated.begin(), dated.end(), [](const AppointmentData& a, const AppointmentData& b) {
        return a.date->date() < b.date->date();
    });
    const QDate today = m_clinicTime.date();
    const AppointmentData* target = &dated.last();
    for (const AppointmentData& a : dated) {
        if (a.date->date() >= today) {
            target = &a;
            break;
        }
    }
    return startOfWeek(*target->date);
}

void CalendarPage::changeWeek(int delta)
{
    const QDate monday = m_weekStart.date().addDays(7 * delta);
    m_weekStart = DateTime::local(monday.year(), monday.month(), monday.day());
    m_selectedDay.reset();
    rebuild();
}

QCoro::Task<void> CalendarPage::pickCalendarDate()
{
    const AppLocalizations loc = AppLocalizations::of(this);
    auto* dialog = new AppDialog(this, QStringLiteral("calendar-date-picker"));
    dialog->setTitle(loc.text(QStringLiteral("Go to date")));
    auto* layout = new QVBoxLayout(dialog);
    auto* title = titleLabel(loc.text(QStringLiteral("Go to date")), dialog);
    layout->addWidget(title);
    auto* calendar = new QCalendarWidget(dialog);
    calendar->setObjectName(QStringLiteral("calendar-date-picker-calendar"));
    calendar->setMinimumDate(QDate(2000, 1, 1));
    calendar->setMaximumDate(QDate(2100, 1, 1));
    calendar->setGridVisible(false);
    calendar->setFirstDayOfWeek(Qt::Monday);
    calendar->setSelectedDate(m_selectedDay ? *m_selectedDay : m_weekStart.date());
    layout->addWidget(calendar);
    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    auto* cancel = button(QStringLiteral("calendar-date-picker-cancel"), loc.text(QStringLiteral("Cancel")),
                          ButtonVariant::text, {}, dialog);
    auto* ok = button(QStringLiteral("calendar-date-picker-ok"), loc.text(QStringLiteral("OK")), ButtonVariant::filled,
                      {}, dialog);
    connect(cancel, &QPushButton::clicked, dialog, &AppDialog::reject);
    connect(ok, &QPushButton::clicked, dialog, &AppDialog::accept);
    connect(calendar, &QCalendarWidget::activated, dialog, &AppDialog::accept);
    actions->addWidget(cancel);
    actions->addWidget(ok);
    layout->addLayout(actions);

    const QPointer self(this);
    const QPointer<QCalendarWidget> picker(calendar);
    auto op = runDialog(dialog);
    const int result = co_await std::move(op);
    if (!self || !picker || result != AppDialog::Accepted)
        co_return;
    const QDate picked = picker->selectedDate();
    m_weekStart = startOfWeek(DateTime::local(picked.year(), picked.month(), picked.day()));
    m_selectedDay = picked;
    rebuild();
}

void CalendarPage::goToToday()
{
    m_clinicTime = clinicNow();
    m_weekStart = startOfWeek(m_clinicTime);
    m_selectedDay = m_clinicTime.date();
    ++m_calendarFocusRequest;
    rebuild();
}

void CalendarPage::clearSearch()
{
    const QSignalBlocker blocker(m_searchField);
    m_searchField->clear();
    rebuild();
}

void CalendarPage::syncHorizontalScroll(QScrollBar* source, QScrollBar* target)
{
    if (m_syncingScroll || source == nullptr || target == nullptr)
        return;
    const int value = std::clamp(source->value(), 0, target->maximum());
    if (target->value() != value) {
        m_syncingScroll = true;
        target->setValue(value);
        m_syncingScroll = false;
    }
}

void CalendarPage::rebuildCalendar()
{
    const AppLocalizations loc = AppLocalizations::of(this);
    m_filtered = filterAppointments(m_latestAppointments);

    // Toolbar.
    m_weekButton->setText(loc.weekRange(m_weekStart));
    const bool filtering = !m_searchField->text().trimmed().isEmpty();
    m_filterSummary->setVisible(filtering);
    if (filtering) {
        int thisWeek = 0;
        for (const AppointmentData& a : std::as_const(m_filtered))
            if (a.isInWeekStarting(m_weekStart))
                ++thisWeek;
        const int otherWeeks = static_cast<int>(m_filtered.size()) - thisWeek;
        QString text;
        if (m_filtered.isEmpty()) {
            text = loc.text(QStringLiteral("No matching appointments"));
        } else {
            text = loc.format(QStringLiteral("{count} matches this week"), {{QStringLiteral("count"), thisWeek}});
            if (otherWeeks >= 1)
                text +=
                    loc.format(QStringLiteral(" · {count} in other weeks"), {{QStringLiteral("count"), otherWeeks}});
        }
        auto* summary = m_filterSummary->findChild<ElidedLabel*>(QStringLiteral("calendar-filter-summary-text"));
        summary->setText(text);
        m_filterSummary->setToolTip(text);
        m_filterShow->setVisible(thisWeek == 0 && otherWeeks >= 1);
    }

    // Body.
    if (m_appointmentsError) {
        qDebug().noquote() << QStringLiteral("Appointments stream failed: ") + errorText(m_appointmentsError);
        if (!m_errorView) {
            auto* view = new ErrorStateView(
                QStringLiteral("Appointments couldn't be loaded"),
                QStringLiteral("Check your connection and try again."),
                [this]() {
                    m_appointmentsStream = m_appointmentRepository->watchAppointments();
                    listenToAppointments();
                    rebuild();
                },
                m_calendarBody);
            view->setObjectName(QStringLiteral("calendar-error"));
            m_calendarBody->addWidget(view);
            m_errorView = view;
        }
        m_calendarBody->setCurrentWidget(m_errorView);
        return;
    }
    if (m_errorView) {
        QWidget* view = m_errorView;
        m_errorView = nullptr;
        m_calendarBody->removeWidget(view);
        view->hide();
        view->deleteLater();
    }
    if (!m_hasAppointments) {
        m_calendarBody->setCurrentWidget(m_loadingView);
        return;
    }
    m_calendarBody->setCurrentWidget(m_calendarArea);
    const double area = calendarAreaWidth();
    m_dayHeader->setWeek(m_weekStart, m_clinicTime, m_selectedDay, m_filtered, area);
    m_viewport->setValues(m_clinicTime, m_weekStart, m_calendarFocusRequest);
    if (m_grid)
        m_grid->setWeek(m_weekStart, m_clinicTime, m_filtered, m_highlightedAppointmentId, area, m_grid->hourHeight());
    if (m_gridScroll)
        syncHorizontalScroll(m_gridScroll->horizontalScrollBar(), m_headerScroll->horizontalScrollBar());
}

// ---- dialogs ------------------------------------------------------------------

QCoro::Task<void> CalendarPage::showDayAppointments(DateTime date, QList<AppointmentData> appointments)
{
    m_selectedDay = date.date();
    rebuild();
    const bool canBook = !availableTimeSlots(date, clinicNow()).isEmpty();
    QList<AppointmentData> rows = appointmentsForDay(appointments, date);
    std::stable_sort(rows.begin(), rows.end(), [](const AppointmentData& a, const AppointmentData& b) {
        if (a.startMinutes != b.startMinutes)
            return a.startMinutes < b.startMinutes;
        return compareCalendarPriority(a, b) < 0;
    });

    const AppLocalizations loc = AppLocalizations::of(this);
    auto chosen = std::make_shared<std::optional<AppointmentData>>();
    auto wantsNew = std::make_shared<bool>(false);
    auto* dialog = new AppDialog(this, QStringLiteral("day-appointments-dialog"));
    dialog->setTitle(loc.longDate(date));
    {
        auto* layout = buildAppointmentListDialog(dialog, date, rows, loc, std::nullopt, chosen);
        if (canBook) {
            auto* actions = new QHBoxLayout;
            actions->addStretch(1);
            auto* b = button(QStringLiteral("day-dialog-new-appointment"), loc.text(QStringLiteral("New appointment")),
                             ButtonVariant::filled, QStringLiteral("add"), dialog);
            connect(b, &QPushButton::clicked, dialog, [dialog, wantsNew]() {
                *wantsNew = true;
                dialog->accept();
            });
            actions->addWidget(b);
            layout->addLayout(actions);
        }
    }
    const QPointer self(this);
    auto op = runDialog(dialog);
    co_await std::move(op);
    if (!self)
        co_return;
    if (*chosen) {
        auto details = showAppointmentDetails(**chosen);
        co_await std::move(details);
    } else if (*wantsNew) {
        auto booking = openNewAppointment(date);
        co_await std::move(booking);
    }
}

QCoro::Task<void> CalendarPage::showClusterAppointments(DateTime date, QList<AppointmentData> cluster)
{
    QList<AppointmentData> rows = cluster;
    std::stable_sort(rows.begin(), rows.end(), [](const AppointmentData& a, const AppointmentData& b) {
        return compareCalendarPriority(a, b) < 0;
    });
    const AppLocalizations loc = AppLocalizations::of(this);
    auto chosen = std::make_shared<std::optional<AppointmentData>>();
    auto* dialog = new AppDialog(this, QStringLiteral("day-appointments-dialog"));
    dialog->setTitle(loc.longDate(date));
    buildAppointmentListDialog(dialog, date, rows, loc, loc.text(QStringLiteral("Overlapping appointments")), chosen);

    const QPointer self(this);
    auto op = runDialog(dialog);
    co_await std::move(op);
    if (!self || !*chosen)
        co_return;
    auto details = showAppointmentDetails(**chosen);
    co_await std::move(details);
}

QCoro::Task<void> CalendarPage::showAppointmentDetails(AppointmentData appointment)
{
    const DateTime now = clinicNow();
    const bool liveStatus = appointment.status == QLatin1String("scheduled") ||
                            appointment.status == QLatin1String("confirmed") ||
                            appointment.status == QLatin1String("inProgress");
    const bool hasPatient = appointment.patientId && !appointment.patientId->isEmpty();
    const bool canChangeStatus = appointment.schemaVersion >= 2 && hasPatient && liveStatus;
    const bool onTheDay = canCompleteAppointmentOn(appointment, now);
    const bool showViewPatient = hasPatient && (!m_openPatient || m_openPatient->id != *appointment.patientId);
    const bool readOnly = appointment.schemaVersion < 2 || !hasPatient;
    const bool canComplete = canChangeStatus && onTheDay;

    m_highlightedAppointmentId = appointment.id;
    rebuild();

    const AppLocalizations loc = AppLocalizations::of(this);
    std::optional<QString> completionHint;
    if (canChangeStatus && !onTheDay && appointment.date)
        completionHint = loc.format(
            QStringLiteral("This appointment is on a future date. It can be marked as completed on or after {date}."),
            {{QStringLiteral("date"), loc.shortDate(*appointment.date)}});

    auto action = std::make_shared<DetailsAction>(DetailsAction::none);
    auto* dialog = new AppDialog(this, QStringLiteral("appointment-details-dialog"));
    dialog->setTitle(appointment.patientName);
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(22, 18, 22, 16);
    layout->setSpacing(12);
    auto* titleRow = new QHBoxLayout;
    auto* titles = new QVBoxLayout;
    titles->setSpacing(6);
    auto* name = titleLabel(appointment.patientName, dialog);
    name->setObjectName(QStringLiteral("appointment-details-name"));
    titles->addWidget(name);
    titles->addWidget(new AppointmentStatusBadge(appointment.status, false, dialog), 0, Qt::AlignLeading);
    titleRow->addLayout(titles, 1);
    if (showViewPatient) {
        auto* view = button(QStringLiteral("appointment-action-view-patient"), loc.text(QStringLiteral("View patient")),
                            ButtonVariant::text, QStringLiteral("person"), dialog);
        connect(view, &QPushButton::clicked, dialog, [dialog, action]() {
            *action = DetailsAction::viewPatient;
            dialog->accept();
        });
        titleRow->addWidget(view, 0, Qt::AlignTop);
    }
    titleRow->addWidget(dialogCloseButton(dialog, QStringLiteral("appointment-details-close"), loc), 0, Qt::AlignTop);
    layout->addLayout(titleRow);

    auto* content = new QWidget(dialog);
    content->setFixedWidth(460);
    auto* cl = new QVBoxLayout(content);
    cl->setContentsMargins(0, 0, 0, 0);
    cl->setSpacing(6);
    cl->addWidget(detailField(
        QStringLiteral("appointment-detail-date"), QStringLiteral("calendar_today"), loc.text(QStringLiteral("Date")),
        appointment.date ? loc.longDate(*appointment.date) : loc.text(QStringLiteral("Not set")), content));
    cl->addWidget(detailField(
        QStringLiteral("appointment-detail-time"), QStringLiteral("schedule"), loc.text(QStringLiteral("Time")),
        loc.timeLabel(appointment.displayTime()) + QStringLiteral(" · ") +
            loc.format(QStringLiteral("{count} min"), {{QStringLiteral("count"), appointment.calendarSpanMinutes()}}),
        content));
    cl->addWidget(detailField(QStringLiteral("appointment-detail-reason"), QStringLiteral("notes"),
                              loc.text(QStringLiteral("Reason for visit")),
                              appointment.reason.trimmed().isEmpty() ? loc.text(QStringLiteral("Not provided"))
                                                                     : appointment.reason,
                              content));
    cl->addWidget(detailField(QStringLiteral("appointment-detail-type"), QStringLiteral("medical_services"),
                              loc.text(QStringLiteral("Appointment type")), loc.appointmentType(appointment.type),
                              content));
    if (completionHint) {
        auto* hint = InlineMessage::information(*completionHint, content);
        hint->setObjectName(QStringLiteral("appointment-completion-hint"));
        cl->addWidget(hint);
    }
    if (readOnly) {
        auto* notice = InlineMessage::information(
            QStringLiteral("This is an imported appointment record, so it can't be changed here."), content);
        notice->setObjectName(QStringLiteral("appointment-readonly-notice"));
        cl->addWidget(notice);
    }
    layout->addWidget(content);

    auto* actions = new QHBoxLayout;
    if (canChangeStatus) {
        auto* cancel = button(QStringLiteral("appointment-action-cancel"),
                              loc.text(QStringLiteral("Cancel appointment")), ButtonVariant::text, {}, dialog);
        cancel->setIcon(AppIcons::icon(QStringLiteral("event_busy"), QColor::fromRgb(AppColors::error)));
        cancel->setStyleSheet(QStringLiteral("QPushButton { color: #BA1A1A; }"));
        connect(cancel, &QPushButton::clicked, dialog, [dialog, action]() {
            *action = DetailsAction::cancel;
            dialog->accept();
        });
        actions->addWidget(cancel);
    }
    actions->addStretch(1);
    auto* close = button(QStringLiteral("appointment-details-close-button"), loc.text(QStringLiteral("Close")),
                         ButtonVariant::text, {}, dialog);
    connect(close, &QPushButton::clicked, dialog, &AppDialog::reject);
    actions->addWidget(close);
    if (canComplete) {
        auto* complete =
            button(QStringLiteral("appointment-action-complete"), loc.text(QStringLiteral("Mark as completed")),
                   ButtonVariant::filled, QStringLiteral("check"), dialog);
        connect(complete, &QPushButton::clicked, dialog, [dialog, action]() {
            *action = DetailsAction::complete;
            dialog->accept();
        });
        actions->addWidget(complete);
    }
    layout->addLayout(actions);

    const QPointer self(this);
    auto op = runDialog(dialog);
    co_await std::move(op);
    if (!self)
        co_return;
    m_highlightedAppointmentId.reset();
    rebuild();
    switch (*action) {
    case DetailsAction::complete: {
        auto next = confirmCompleteAppointment(appointment);
        co_await std::move(next);
        break;
    }
    case DetailsAction::cancel: {
        auto next = confirmCancelAppointment(appointment);
        co_await std::move(next);
        break;
    }
    case DetailsAction::viewPatient: {
        auto next = openPatientById(appointment.patientId.value_or(QString()));
        co_await std::move(next);
        break;
    }
    case DetailsAction::none:
        break;
    }
}

namespace {

// The two confirmations share their frame: title, the summary, notices and
// text, then the keep and confirm buttons.
AppDialog* confirmationDialog(QWidget* parent, const QString& key, const QString& title, const AppointmentData& a,
                              const QList<QWidget*>& extra, const QString& body, const QString& keepKey,
                              const QString& keepText, const QString& confirmKey, const QString& confirmText,
                              bool danger)
{
    const AppLocalizations loc = AppLocalizations::of(parent);
    auto* dialog = new AppDialog(parent, key);
    dialog->setTitle(title);
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(22, 18, 22, 16);
    layout->setSpacing(12);
    layout->addWidget(titleLabel(title, dialog));
    auto* content = new QWidget(dialog);
    content->setFixedWidth(440);
    auto* cl = new QVBoxLayout(content);
    cl->setContentsMargins(0, 0, 0, 0);
    cl->setSpacing(10);
    cl->addWidget(appointmentSummary(a, loc, content));
    for (QWidget* w : extra) {
        w->setParent(content);
        cl->addWidget(w);
    }
    auto* text = plainLabel(body, content);
    text->setObjectName(key + QStringLiteral("-text"));
    text->setWordWrap(true);
    AppTheme::light().dialogBody().applyTo(text);
    cl->addWidget(text);
    layout->addWidget(content);
    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    auto* keep = button(keepKey, keepText, ButtonVariant::text, {}, dialog);
    QObject::connect(keep, &QPushButton::clicked, dialog, &AppDialog::reject);
    actions->addWidget(keep);
    auto* confirm =
        button(confirmKey, confirmText, ButtonVariant::filled, danger ? QString() : QStringLiteral("check"), dialog);
    if (danger)
        confirm->setStyleSheet(
            QStringLiteral("QPushButton { background: #BA1A1A; border-color: #BA1A1A; color: white; }"
                           "QPushButton:hover { background: #9C1515; border-color: #9C1515; }"));
    QObject::connect(confirm, &QPushButton::clicked, dialog, &AppDialog::accept);
    actions->addWidget(confirm);
    layout->addLayout(actions);
    return dialog;
}

} // namespace

QCoro::Task<void> CalendarPage::confirmCompleteAppointment(AppointmentData appointment)
{
    const AppLocalizations loc = AppLocalizations::of(this);
    const bool startsLater = startsLaterToday(appointment, clinicNow());
    QList<QWidget*> extra;
    if (startsLater) {
        auto* notice = InlineMessage::information(loc.format(
            QStringLiteral("This appointment starts at {time} today. Only continue if the visit has already happened."),
            {{QStringLiteral("time"), loc.timeLabel(appointment.displayTime())}}));
        notice->setObjectName(QStringLiteral("complete-dialog-starts-later"));
        extra.append(notice);
    }
    AppDialog* dialog = confirmationDialog(
        this, QStringLiteral("complete-appointment-dialog"), loc.text(QStringLiteral("Mark as completed?")),
        appointment, extra,
        loc.text(
            QStringLiteral("Completing this appointment will schedule the patient's follow-up message according to the "
                           "clinic follow-up settings. This can't be undone.")),
        QStringLiteral("complete-dialog-keep"), loc.text(QStringLiteral("Keep scheduled")),
        QStringLiteral("complete-dialog-confirm"), loc.text(QStringLiteral("Mark as completed")), false);
    const QPointer self(this);
    auto op = runDialog(dialog);
    const int result = co_await std::move(op);
    if (!self || result != AppDialog::Accepted)
        co_return;
    try {
        auto change = m_appointmentRepository->changeAppointmentStatus(appointment.id);
        co_await std::move(change);
        if (self)
            showMessage(
                QStringLiteral("Appointment completed. The follow-up message will be scheduled according to the clinic "
                               "follow-up settings."));
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        qDebug().noquote() << QStringLiteral("Complete appointment failed: ") + errorText(error);
        if (self)
            showMessage(statusChangeErrorMessage(error));
    }
}

QCoro::Task<void> CalendarPage::confirmCancelAppointment(AppointmentData appointment)
{
    const AppLocalizations loc = AppLocalizations::of(this);
    AppDialog* dialog = confirmationDialog(
        this, QStringLiteral("cancel-appointment-dialog"), loc.text(QStringLiteral("Cancel appointment?")), appointment,
        {}, loc.text(QStringLiteral("The appointment will be marked as a no-show and kept in the patient's history.")),
        QStringLiteral("cancel-dialog-keep"), loc.text(QStringLiteral("Keep appointment")),
        QStringLiteral("cancel-dialog-confirm"), loc.text(QStringLiteral("Cancel appointment")), true);
    const QPointer self(this);
    auto op = runDialog(dialog);
    const int result = co_await std::move(op);
    if (!self || result != AppDialog::Accepted)
        co_return;
    try {
        auto change = m_appointmentRepository->markAppointmentAsNoShow(appointment.id);
        co_await std::move(change);
        if (self)
            showMessage(QStringLiteral("Appointment marked as no-show."));
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        qDebug().noquote() << QStringLiteral("Cancel appointment failed: ") + errorText(error);
        if (self)
            showMessage(statusChangeErrorMessage(error));
    }
}

QString CalendarPage::statusChangeErrorMessage(std::exception_ptr error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const InvalidAppointmentTransition&) {
        return QStringLiteral("This appointment was already updated. Check its current status.");
    } catch (const StateError&) {
        return QStringLiteral("This appointment can't be updated from here.");
    } catch (...) {
    }
    return QStringLiteral("The appointment couldn't be updated. Check your connection and try again.");
}
