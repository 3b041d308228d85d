#pragma once

// The root application: it carries, for the whole run, the interface
// language, the theme, the full-screen keys and the authentication gate.

#include <QStringList>
#include <QWidget>

#include <memory>

class AppLocaleController;
class AppLocaleScope;
class DesktopFullscreen;
class QTranslator;

class KestrovaApp : public QWidget {
    Q_OBJECT

public:
    // With a handed-over controller the language is the loaded one and stays
    // the caller's; without one the application makes its own English
    // controller without a preference store and disposes it with itself.
    explicit KestrovaApp(AppLocaleController* localeController = nullptr, QWidget* parent = nullptr);
    ~KestrovaApp() override;

    [[nodiscard]] AppLocaleController* localeController() const { return m_localeController; }
    [[nodiscard]] DesktopFullscreen* fullscreen() const { return m_fullscreen; }
    [[nodiscard]] AppLocaleScope* localeScope() const { return m_scope; }

    // The named routes; each builds a new authentication gate. Nothing
    // navigates by name, the routes only exist.
    [[nodiscard]] static QStringList routeNames();
    [[nodiscard]] std::unique_ptr<QWidget> buildRoute(const QString& name) const;

protected:
    // The application-wide key handler: every key event of the application
    // passes here before it reaches the focused control.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applyLocale();
    void updateStockTranslations();

    std::unique_ptr<AppLocaleController> m_ownController;
    AppLocaleController* m_localeController = nullptr;
    DesktopFullscreen* m_fullscreen = nullptr;
    AppLocaleScope* m_scope = nullptr;
    std::unique_ptr<QTranslator> m_stockTranslator;
};
