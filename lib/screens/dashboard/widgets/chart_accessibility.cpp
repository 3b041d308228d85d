/*
 * Installs, once per process, an accessibility factory that gives widgets of the WeeklyBarChart or
 * FeedbackRing class the chart role. For any other object it returns null, so Qt falls back to its
 * other factories.
 */
#include "screens/dashboard/widgets/chart_accessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QWidget>

namespace dashboard {

namespace {

QAccessibleInterface* chartInterface(const QString& className, QObject* object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    if (className == QLatin1String("WeeklyBarChart") || className == QLatin1String("FeedbackRing"))
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Chart);
    return nullptr;
}

} // namespace

void installChartAccessibility()
{
    // The function-local static runs the lambda only once, so each chart constructor can call this
    // without adding a second factory.
    static const bool installed = [] {
        QAccessible::installFactory(chartInterface);
        return true;
    }();
    (void)installed;
}

} // namespace dashboard
