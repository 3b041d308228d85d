/*
 * Builds the root widget of the application module. It uses a handed-over locale controller or
 * makes its own, applies the light theme, and fills a margin-free layout with a locale scope whose
 * content is the authentication gate. The interface locale, the layout direction and the toolkit's
 * Arabic stock translations are applied before the gate is built, and again whenever the
 * controller reports a change. As an application-wide event filter it offers every key press, key
 * release and shortcut override to the full-screen handler first.
 */
#include "app.h"

#include "auth/auth_gate.h"
#include "core/localization/app_locale_controller.h"
#include "core/localization/app_locale_scope.h"
#include "core/theme/app_theme.h"
#include "core/utils/desktop_fullscreen.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <QVBoxLayout>

namespace {

QLocale localeOf(const AppLocaleController& controller)
{
    return AppLocaleScope::interfaceLocale(controller.isArabic());
}

} // namespace

KestrovaApp::KestrovaApp(AppLocaleController* localeController, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("kestrova-app"));
    setWindowTitle(QStringLiteral("Olvex"));

    if (localeController) {
        // A handed-over controller is only pointed at, never deleted.
        m_localeController = localeController;
    } else {
        m_ownController = std::make_unique<AppLocaleController>();
        m_localeController = m_ownController.get();
    }
    m_fullscreen = new DesktopFullscreen(this);

    AppTheme::light().applyTo(this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_scope = new AppLocaleScope(m_localeController, this);
    layout->addWidget(m_scope);

    // The language is in place before the first frame: the gate and
    // everything under it are built inside the scope.
    applyLocale();
    m_scope->setContent(new AuthGate(m_scope));

    connect(m_localeController, &AppLocaleController::localeChanged, this, &KestrovaApp::applyLocale);
    // Installed on the application object, so the key events of every widget pass through
    // eventFilter.
    qApp->installEventFilter(this);
}

KestrovaApp::~KestrovaApp()
{
    // The application object may already be gone when this widget is destroyed late.
    if (qApp)
        qApp->removeEventFilter(this);
    if (m_stockTranslator)
        QCoreApplication::removeTranslator(m_stockTranslator.get());
    // The gate and the scope go before the controller they point at.
    delete m_scope;
    m_scope = nullptr;
}

QStringList KestrovaApp::routeNames()
{
    return {QStringLiteral("/sign-in"), QStringLiteral("/appointments")};
}

std::unique_ptr<QWidget> KestrovaApp::buildRoute(const QString& name) const
{
    if (!routeNames().contains(name))
        return nullptr;
    // Each known name gives a new, parentless gate; an unknown name gives null.
    return std::make_unique<AuthGate>();
}

bool KestrovaApp::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
        // A key the full-screen handler takes is consumed here; any other key goes on as usual.
        if (m_fullscreen->handleKey(static_cast<QKeyEvent*>(event)))
            return true;
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void KestrovaApp::applyLocale()
{
    const QLocale locale = localeOf(*m_localeController);
    setLocale(locale);
    setLayoutDirection(m_localeController->isArabic() ? Qt::RightToLeft : Qt::LeftToRight);
    updateStockTranslations();
}

// The toolkit's own control texts (standard buttons, context menus) follow
// the interface language.
void KestrovaApp::updateStockTranslations()
{
    // The previous translator is removed first, so switching back to English leaves the toolkit's
    // built-in texts.
    if (m_stockTranslator) {
        QCoreApplication::removeTranslator(m_stockTranslator.get());
        m_stockTranslator.reset();
    }
    if (!m_localeController->isArabic())
        return;
    auto translator = std::make_unique<QTranslator>();
    // When the Arabic qtbase catalogue is not in the toolkit's translation directory, nothing is
    // installed and the stock texts stay English.
    if (translator->load(QLocale(QLocale::Arabic), QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(translator.get());
        m_stockTranslator = std::move(translator);
    }
}
