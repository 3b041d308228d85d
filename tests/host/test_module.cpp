// A minimal application module: one label that shows the arguments it got.

#include <QLabel>
#include <QStringList>
#include <QVBoxLayout>
#include <QWidget>

extern "C" Q_DECL_EXPORT int olvexAppMain(QWidget* hostView, const QStringList& arguments)
{
    auto* layout = new QVBoxLayout(hostView);
    auto* label = new QLabel(arguments.join(QLatin1Char('|')), hostView);
    label->setObjectName(QStringLiteral("test-module-label"));
    layout->addWidget(label);
    return 0;
}
