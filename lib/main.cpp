#include "main.h"

#include "app.h"
#include "core/errors.h"
#include "core/localization/app_locale_controller.h"
#include "core/localization/app_localizations.h"
#include "core/theme/app_fonts.h"
#include "core/theme/app_icons.h"
#include "core/theme/app_theme.h"
#include "platform/async/task.h"
#include "platform/cloud/cloud_app.h"
#include "platform/preferences/preferences.h"

#include <QApplication>
#include <QDebug>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>
#include <stdexcept>

namespace {

// An indeterminate circular progress indicator: an arc that runs round and
// grows and shrinks while it is shown.
class CircularProgressIndicator final : public QWidget {
public:
    explicit CircularProgressIndicator(QWidget* parent = nullptr) : QWidget(parent)
    {
        setFixedSize(40, 40);
        m_timer.setInterval(16);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
            m_phase = (m_phase + 1) % 120;
            update();
        });
    }

protected:
    void showEvent(QShowEvent*) override { m_timer.start(); }
    void hideEvent(QHideEvent*) override { m_timer.stop(); }

    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPen pen(AppTheme::light().colors().primary, 4.0);
        pen.setCapStyle(Qt::RoundCap);
        painter.setPen(pen);
        const QRectF box = QRectF(rect()).adjusted(4, 4, -4, -4);
        // 120 frames of 16 ms a cycle: the arc turns one and a third times
        // and swings from a short to a long sweep and back.
        const double t = m_phase / 120.0;
        const int start = static_cast<int>(-t * 360.0 * 16.0 * 1.33);
        const double swing = t < 0.5 ? t * 2.0 : (1.0 - t) * 2.0;
        const int span = static_cast<int>((60.0 + 210.0 * swing) * 16.0);
        painter.drawArc(box, start, span);
    }

private:
    QTimer m_timer;
    int m_phase = 30; // the first frame already shows a good part of the arc
};

// The language of the start-up screens, which stand before the language
// scope: the one saved on this computer, so that a clinic working in Arabic
// reads why Olvex cannot start in Arabic too; English while nothing is saved
// or the preferences cannot be read (that is then the cause shown).
AppLocalizations startupLocalizations()
{
    try {
        const std::optional<QString> saved =
            platform::Preferences::instance().getString(AppLocaleController::preferenceKey());
        if (saved && *saved == QLatin1String("ar"))
            return AppLocalizations(QStringLiteral("ar"));
    } catch (const std::exception&) {
    }
    return AppLocalizations::english();
}

// The bare frame of the start-up screens: the theme, the start-up language
// and its direction, and the child centred with 24 logical pixels on every
// side.
class StartupShell final : public QWidget {
public:
    explicit StartupShell(QWidget* child, const AppLocalizations& l10n, QWidget* parent = nullptr) : QWidget(parent)
    {
        setObjectName(QStringLiteral("startup-shell"));
        setWindowTitle(QStringLiteral("Olvex"));
        setLocale(l10n.qlocale());
        setLayoutDirection(l10n.isArabic() ? Qt::RightToLeft : Qt::LeftToRight);
        AppTheme::light().applyTo(this);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(24, 24, 24, 24);
        layout->addWidget(child, 0, Qt::AlignCenter);
    }
};

QWidget* makeFailureView(QWidget* parent, const QString& cause, const AppLocalizations& l10n,
                         const std::function<void()>& onRetry)
{
    const AppTheme theme = AppTheme::light();

    auto* view = new QWidget(parent);
    view->setObjectName(QStringLiteral("startup-failure"));
    // Room for a file path in the cause line below.
    view->setMaximumWidth(cause.isEmpty() ? 420 : 640);
    auto* column = new QVBoxLayout(view);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* icon = new QLabel(view);
    icon->setObjectName(QStringLiteral("startup-failure-icon"));
    icon->setPixmap(
        AppIcons::pixmap(QStringLiteral("cloud_off"), 48, theme.colors().onSurfaceVariant, view->devicePixelRatioF()));
    icon->setFixedSize(48, 48);
    column->addWidget(icon, 0, Qt::AlignHCenter);
    column->addSpacing(16);

    auto* title = new QLabel(l10n.text(QStringLiteral("Can't connect to Olvex")), view);
    title->setObjectName(QStringLiteral("startup-failure-title"));
    title->setTextFormat(Qt::PlainText);
    title->setAlignment(Qt::AlignCenter);
    TextStyle titleStyle = theme.bodyMedium();
    titleStyle.font.setPixelSize(18);
    titleStyle.font.setWeight(QFont::Bold);
    titleStyle.applyTo(title);
    column->addWidget(title);
    column->addSpacing(8);

    auto* message = new QLabel(l10n.text(QStringLiteral("Check your internet connection and try again.")), view);
    message->setObjectName(QStringLiteral("startup-failure-message"));
    message->setTextFormat(Qt::PlainText);
    message->setAlignment(Qt::AlignCenter);
    message->setWordWrap(true);
    theme.bodyMedium().applyTo(message);
    // One line where the window is wide enough; wrapped inside the margins otherwise.
    message->setMinimumWidth(
        std::min(view->maximumWidth(), message->fontMetrics().horizontalAdvance(message->text()) + 4));
    column->addWidget(message);

    // What actually went wrong, in plain words, so that a person can act on
    // it (the debug log keeps the details). A path can be selected and copied.
    if (!cause.isEmpty()) {
        auto* causeLabel = new QLabel(cause, view);
        causeLabel->setObjectName(QStringLiteral("startup-failure-cause"));
        causeLabel->setTextFormat(Qt::PlainText);
        causeLabel->setAlignment(Qt::AlignCenter);
        causeLabel->setWordWrap(true);
        causeLabel->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        TextStyle causeStyle = theme.bodyMedium();
        causeStyle.color = theme.colors().onSurfaceVariant;
        causeStyle.applyTo(causeLabel);
        // On one line where it fits: a path does not wrap at its slashes.
        causeLabel->setMinimumWidth(
            std::min(view->maximumWidth(), causeLabel->fontMetrics().horizontalAdvance(cause) + 4));
        column->addSpacing(8);
        column->addWidget(causeLabel);
    }
    column->addSpacing(20);

    auto* retry = new QPushButton(l10n.text(QStringLiteral("Retry")), view);
    retry->setObjectName(QStringLiteral("startup-retry"));
    setButtonVariant(retry, ButtonVariant::filled);
    retry->setCursor(Qt::PointingHandCursor);
    QObject::connect(retry, &QPushButton::clicked, view, onRetry);
    column->addWidget(retry, 0, Qt::AlignHCenter);
    return view;
}

} // namespace

FirebaseBootstrap::FirebaseBootstrap(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("firebase-bootstrap"));
    setWindowTitle(QStringLiteral("Olvex"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    showWaiting();
}

FirebaseBootstrap::~FirebaseBootstrap()
{
    // The root application refers to the controller owned here: it goes first.
    delete m_content;
    m_content = nullptr;
}

KestrovaApp* FirebaseBootstrap::app() const
{
    return m_stage == Stage::ready ? static_cast<KestrovaApp*>(m_content) : nullptr;
}

void FirebaseBootstrap::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!m_started) {
        m_started = true;
        start();
    }
}

void FirebaseBootstrap::start()
{
    const int generation = ++m_generation;
    showWaiting();
    run(generation);
}

QCoro::Task<void> FirebaseBootstrap::run(int generation)
{
    const QPointer self(this);
    bool failed = false;
    QString failure;
    std::exception_ptr error;
    Progress progress;
    std::unique_ptr<AppLocaleController> controller;
    try {
        QCoro::Task<std::unique_ptr<AppLocaleController>> starting = initialize(progress);
        controller = co_await std::move(starting);
    } catch (const std::exception& e) {
        failed = true;
        failure = errorText(e);
        error = std::current_exception();
    } catch (...) {
        failed = true;
        failure = QStringLiteral("unknown error");
        error = std::current_exception();
    }
    if (!self || generation != m_generation)
        co_return;
    if (!failed)
        m_localeController = std::move(controller);
    if (failed) {
        qDebug().noquote() << QStringLiteral("Firebase initialization failed: ") + failure;
        showFailure(failureCause(error, progress, startupLocalizations()));
    } else {
        showReady();
    }
}

namespace {

// The clinic's collections keep index rows only for the fields their queries
// use (reasons, notes and messages are free text no query names); a store that
// cannot be changed keeps indexing every field, with the same results.
QCoro::Task<void> learnStoreIndexes(platform::Firestore store)
{
    static const char* const kCollections[] = {"members",  "patients",      "appointments", "automationOutbox",
                                               "feedback", "conversations", "messages",     "notificationReads"};
    for (const char* id : kCollections) {
        try {
            QCoro::Task<void> learning = store.learnIndexes(QString::fromLatin1(id));
            co_await learning;
        } catch (const platform::DatabaseException& e) {
            qDebug().noquote() << QStringLiteral("Store indexes unchanged: ") + QString::fromUtf8(e.what());
        }
    }
}

} // namespace

QCoro::Task<std::unique_ptr<AppLocaleController>> FirebaseBootstrap::initialize(Progress& progress)
{
    // The cloud options are configuration (a settings file or the
    // environment), never part of the program.
    if (platform::CloudApp::apps().isEmpty()) {
        progress.step = Progress::Step::cloudOptions;
        const platform::CloudOptions options = platform::CloudOptions::fromEnvironment();
        progress.projectId = options.projectId;
        progress.step = Progress::Step::store;
        if (options.databaseUrl.isEmpty())
            progress.storeFile = platform::CloudApp::storeFilePathFor(options.projectId);
        else
            progress.server = platform::Firestore::describeServer(options.databaseUrl);
        platform::CloudApp::initializeApp(options);
        QCoro::Task<void> learning = learnStoreIndexes(platform::CloudApp::defaultApp().firestore());
        co_await learning;
    }
    progress.step = Progress::Step::preferences;
    auto loading = AppLocaleController::load();
    co_return co_await std::move(loading);
}

namespace {

// Why the clinic's database server could not be used, naming it by role,
// server and database (the address's password, if any, never shows).
QString serverFailureCause(const QString& code, const QString& server, const AppLocalizations& l10n)
{
    const FormatValues values{{QStringLiteral("server"), l10n.leftToRightRun(server)}};
    if (code == QLatin1String("permission-denied"))
        return l10n.format(QStringLiteral("The clinic database server refused the sign-in of this computer: {server}"),
                           values);
    if (code == QLatin1String("invalid-argument"))
        return l10n.format(
            QStringLiteral("The clinic database address in the cloud options cannot be used (it must not hold a "
                           "password): {server}"),
            values);
    if (code == QLatin1String("data-loss"))
        return l10n.format(
            QStringLiteral("The clinic database on the server holds tables of another program: {server}"), values);
    if (code == QLatin1String("failed-precondition"))
        return l10n.format(
            QStringLiteral("The clinic database on the server was made by a newer version of Olvex: {server}"), values);
    if (code == QLatin1String("resource-exhausted"))
        return l10n.format(QStringLiteral("The clinic database server is out of room: {server}"), values);
    return l10n.format(QStringLiteral("The clinic database server cannot be reached: {server}"), values);
}

} // namespace

QString FirebaseBootstrap::failureCause(const std::exception_ptr& failure, const Progress& progress,
                                        const AppLocalizations& l10n)
{
    const auto file = [&l10n](const QString& path) {
        return FormatValues{{QStringLiteral("file"), l10n.leftToRightRun(path)}};
    };
    try {
        if (failure)
            std::rethrow_exception(failure);
    } catch (const platform::CloudOptionsError& e) {
        if (e.line() > 0)
            return l10n.format(
                QStringLiteral("The cloud options file has a mistake on line {line}: {file}"),
                {{QStringLiteral("line"), e.line()}, {QStringLiteral("file"), l10n.leftToRightRun(e.filePath())}});
        return l10n.format(QStringLiteral("The cloud options file cannot be used: {file}"), file(e.filePath()));
    } catch (const platform::DatabaseException& e) {
        if (progress.step == Progress::Step::store && !progress.server.isEmpty())
            return serverFailureCause(e.code(), progress.server, l10n);
        if (progress.step == Progress::Step::store) {
            const QString code = e.code();
            if (code == QLatin1String("data-loss"))
                return l10n.format(
                    QStringLiteral("The clinic database file is damaged or is not an Olvex database: {file}"),
                    file(progress.storeFile));
            if (code == QLatin1String("failed-precondition"))
                return l10n.format(
                    QStringLiteral("The clinic database file was made by a newer version of Olvex: {file}"),
                    file(progress.storeFile));
            if (code == QLatin1String("resource-exhausted"))
                return l10n.format(QStringLiteral("The disk is full: {file}"), file(progress.storeFile));
            return l10n.format(
                QStringLiteral("The clinic database file cannot be opened, or its folder cannot be written: {file}"),
                file(progress.storeFile));
        }
    } catch (const std::invalid_argument&) {
        if (progress.step == Progress::Step::store)
            return l10n.format(QStringLiteral("The project id in the cloud options is not valid: {projectId}"),
                               {{QStringLiteral("projectId"), l10n.leftToRightRun(progress.projectId)}});
    } catch (...) {
    }
    if (progress.step == Progress::Step::preferences)
        return l10n.format(QStringLiteral("The preferences file cannot be read: {file}"),
                           file(platform::Preferences::instance().filePath()));
    return {};
}

void FirebaseBootstrap::showContent(QWidget* content)
{
    QWidget* previous = m_content;
    m_content = content;
    layout()->addWidget(content);
    if (previous) {
        previous->hide();
        previous->deleteLater();
    }
    if (isVisible())
        content->show();
    // Lay the new content out now, so that the next frame already shows it
    // at its full size.
    layout()->activate();
}

void FirebaseBootstrap::showWaiting()
{
    m_stage = Stage::waiting;
    const AppLocalizations l10n = startupLocalizations();
    auto* spinner = new CircularProgressIndicator();
    spinner->setObjectName(QStringLiteral("startup-spinner"));
    spinner->setAccessibleName(l10n.text(QStringLiteral("Loading")));
    showContent(new StartupShell(spinner, l10n, this));
}

void FirebaseBootstrap::showFailure(const QString& cause)
{
    m_stage = Stage::failed;
    const AppLocalizations l10n = startupLocalizations();
    QWidget* view = makeFailureView(nullptr, cause, l10n, [this] { start(); });
    showContent(new StartupShell(view, l10n, this));
}

void FirebaseBootstrap::showReady()
{
    m_stage = Stage::ready;
    showContent(new KestrovaApp(m_localeController.get(), this));
}

extern "C" Q_DECL_EXPORT int olvexAppMain(QWidget* hostView, const QStringList& arguments)
{
    Q_UNUSED(arguments); // the application reads no command-line arguments
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()) || !hostView) {
        qCritical("olvexAppMain: needs a QApplication and the host's view");
        return 1;
    }
    AppFonts::ensureLoaded();
    auto* bootstrap = new FirebaseBootstrap(hostView);
    auto* layout = hostView->layout();
    if (!layout) {
        layout = new QVBoxLayout(hostView);
        layout->setContentsMargins(0, 0, 0, 0);
    }
    layout->addWidget(bootstrap);
    if (hostView->isVisible())
        bootstrap->show();
    return 0;
}
