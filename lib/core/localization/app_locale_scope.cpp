#include "core/localization/app_locale_scope.h"

#include "core/localization/app_locale_controller.h"
#include "core/localization/app_localizations.h"

#include <QApplication>
#include <QEvent>
#include <QLocale>
#include <QVBoxLayout>

#include <stdexcept>

AppLocaleScope::AppLocaleScope(AppLocaleController* controller, QWidget* parent)
    : QWidget(parent), m_controller(controller)
{
    setObjectName(QStringLiteral("app-locale-scope"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    applyLayoutDirection();
    if (m_controller != nullptr)
        connect(m_controller, &AppLocaleController::localeChanged, this, &AppLocaleScope::applyLocale);
    // Windows made later inside the scope take its direction when first
    // polished; parts placed into it later take its language (eventFilter).
    qApp->installEventFilter(this);
}

AppLocaleScope::~AppLocaleScope()
{
    if (qApp != nullptr)
        qApp->removeEventFilter(this);
}

void AppLocaleScope::setContent(QWidget* content)
{
    if (content == m_content)
        return;
    delete m_content;
    m_content = content;
    if (content != nullptr)
        layout()->addWidget(content);
}

AppLocaleScope* AppLocaleScope::nearest(const QWidget* widget)
{
    for (const QWidget* w = widget; w != nullptr; w = w->parentWidget()) {
        if (auto* scope = qobject_cast<AppLocaleScope*>(const_cast<QWidget*>(w)))
            return scope;
    }
    return nullptr;
}

AppLocaleController* AppLocaleScope::of(const QWidget* widget)
{
    AppLocaleScope* scope = nearest(widget);
    if (scope == nullptr)
        throw std::logic_error("AppLocaleScope::of() called for a widget without an AppLocaleScope above it");
    if (scope->m_controller == nullptr)
        throw std::logic_error("AppLocaleScope::of(): the scope's controller no longer exists");
    return scope->m_controller;
}

Qt::LayoutDirection AppLocaleScope::direction() const
{
    return m_controller != nullptr && m_controller->isArabic() ? Qt::RightToLeft : Qt::LeftToRight;
}

QLocale AppLocaleScope::interfaceLocale(bool arabic)
{
    return AppLocalizations(arabic ? QStringLiteral("ar") : QStringLiteral("en")).qlocale();
}

void AppLocaleScope::applyLayoutDirection()
{
    // Stock controls (the date picker's month and day names, spin boxes)
    // take the process default locale or their parent's: both follow the
    // interface language, not the computer's.
    const QLocale locale = interfaceLocale(m_controller != nullptr && m_controller->isArabic());
    QLocale::setDefault(locale);
    setLocale(locale);
    const Qt::LayoutDirection target = direction();
    // Child widgets inherit the direction; windows below the scope do not.
    setLayoutDirection(target);
    const QList<QWidget*> descendants = findChildren<QWidget*>();
    for (QWidget* widget : descendants) {
        if (widget->isWindow() && nearest(widget) == this)
            widget->setLayoutDirection(target);
    }
}

void AppLocaleScope::applyLocale()
{
    applyLayoutDirection();
    // QWidget passes a language change on to all of its children, so one
    // event sent to the scope reaches every widget below it exactly once.
    QEvent event(QEvent::LanguageChange);
    QCoreApplication::sendEvent(this, &event);
}

bool AppLocaleScope::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if ((type == QEvent::Polish || type == QEvent::ParentChange) && watched != this && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        if (nearest(widget) == this) {
            // Windows made inside the scope (dialogs, panels) do not inherit
            // the direction of their parent.
            if (widget->isWindow() && !widget->testAttribute(Qt::WA_SetLayoutDirection))
                widget->setLayoutDirection(direction());
            // A part built without a parent and then placed into an Arabic
            // scope applied its texts in English: let it apply them again.
            if (type == QEvent::ParentChange && m_controller != nullptr && m_controller->isArabic()) {
                QEvent languageChange(QEvent::LanguageChange);
                QCoreApplication::sendEvent(widget, &languageChange);
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}
