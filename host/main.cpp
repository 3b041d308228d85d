// The Olvex executable: creates the main window, runs the application module
// in it and the event loop until the window closes.

#include "engine_project.h"
#include "host_platform.h"
#include "host_window.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    host_platform::prepareProcess();
    int status = 0;
    {
        QApplication application(argc, argv);
        QApplication::setApplicationName(QStringLiteral("Olvex"));
        QApplication::setApplicationDisplayName(QStringLiteral("Olvex"));

        EngineProject project = EngineProject::fromExecutableFolder(QApplication::applicationDirPath());
        project.entrypointArguments = host_platform::commandLineArguments(QApplication::arguments());

        HostWindow window(project);
        if (!window.create(QStringLiteral("Olvex"), QPoint(10, 10), QSize(1280, 720))) {
            std::fprintf(stderr, "Olvex: the main window could not be created. %s\n", qPrintable(window.errorString()));
            return 1;
        }
        window.setQuitOnClose(true);
        status = QApplication::exec();
    }
    host_platform::finishProcess();
    return status;
}
