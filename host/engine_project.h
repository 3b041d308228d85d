#pragma once

// What the host needs to run the application module: the folder beside the
// executable that holds the module and its assets, and the arguments handed
// to the module's entry point.

#include <QDir>
#include <QString>
#include <QStringList>

struct EngineProject {
    QString dataDirectory;     // "<folder of the executable>/data"
    QString assetsDirectory;   // "<data>/assets"
    QString applicationModule; // "<data>/libapp.so" (or app.dll)
    QStringList entrypointArguments;

    // The project of the executable in the folder: everything under data/.
    static EngineProject fromExecutableFolder(const QString& folder)
    {
        const QDir data(QDir(folder).filePath(QStringLiteral("data")));
        EngineProject project;
        project.dataDirectory = data.absolutePath();
        project.assetsDirectory = data.filePath(QStringLiteral("assets"));
#ifdef Q_OS_WIN
        project.applicationModule = data.filePath(QStringLiteral("app.dll"));
#else
        project.applicationModule = data.filePath(QStringLiteral("libapp.so"));
#endif
        return project;
    }
};
