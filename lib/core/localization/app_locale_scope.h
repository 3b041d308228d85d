#pragma once

// Carries one AppLocaleController down the widget tree. The scope holds a
// content widget; every widget below it (also dialogs and panels parented
// inside it) finds the controller with of() and its texts with
// AppLocalizations::of().
//
// When the language changes, the scope sets the layout direction of its
// subtree (right to left for Arabic) and sends QEvent::LanguageChange once to
// every widget below it: each page re-applies its texts in changeEvent()
// without losing its state. The first frame already has the controller's
// language and direction. The application's default locale and the scope's
// locale follow the language too, so stock controls (the date picker) speak
// it. A part built without a parent and placed into an
// Arabic scope later also receives a LanguageChange, and windows opened
// inside the scope take its direction.

#include <QLocale>
#include <QPointer>
#include <QWidget>

class AppLocaleController;

class AppLocaleScope : public QWidget {
    Q_OBJECT

public:
    // The controller is not owned and must outlive the scope.
    explicit AppLocaleScope(AppLocaleController* controller, QWidget* parent = nullptr);
    ~AppLocaleScope() override;

    [[nodiscard]] AppLocaleController* controller() const { return m_controller; }

    // Takes ownership of the content and shows it filling the scope; a
    // previous content is deleted.
    void setContent(QWidget* content);
    [[nodiscard]] QWidget* content() const { return m_content; }

    // The controller of the nearest scope at or above the widget. A widget
    // without a scope above it is a programming error: throws std::logic_error.
    [[nodiscard]] static AppLocaleController* of(const QWidget* widget);
    // The nearest scope at or above the widget (across window boundaries),
    // or nullptr.
    [[nodiscard]] static AppLocaleScope* nearest(const QWidget* widget);
    // The locale of stock controls for the interface language
    // (AppLocalizations::qlocale: Western digits in Arabic too); the scope
    // makes it the application's default locale and its own at every switch.
    [[nodiscard]] static QLocale interfaceLocale(bool arabic);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applyLocale();
    void applyLayoutDirection();
    [[nodiscard]] Qt::LayoutDirection direction() const;

    QPointer<AppLocaleController> m_controller;
    QPointer<QWidget> m_content;
};
