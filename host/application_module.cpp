/*
 * Loads the module's shared library, finds its entry point and later calls that entry point with a
 * view and arguments. Each failure returns false and leaves a readable reason in m_error, so load
 * must succeed before run can start anything.
 */
#include "application_module.h"

#include <QFileInfo>

bool ApplicationModule::load(const QString& path)
{
    m_path = path;
    if (!QFileInfo::exists(path)) {
        m_error = QStringLiteral("The application module %1 is missing").arg(path);
        return false;
    }
    // The library stays local until its entry point resolves, so a module without one is unloaded
    // again and m_library never holds it.
    auto library = std::make_unique<QLibrary>(path);
    if (!library->load()) {
        m_error = QStringLiteral("The application module %1 could not be loaded: %2").arg(path, library->errorString());
        return false;
    }
    m_entryPoint = reinterpret_cast<EntryPoint>(library->resolve(entryPointName));
    if (!m_entryPoint) {
        m_error = QStringLiteral("The application module %1 has no entry point %2")
                      .arg(path, QString::fromLatin1(entryPointName));
        library->unload();
        return false;
    }
    m_library = std::move(library);
    return true;
}

bool ApplicationModule::run(QWidget* view, const QStringList& arguments)
{
    if (!m_entryPoint) {
        m_error = QStringLiteral("The application module %1 is not loaded").arg(m_path);
        return false;
    }
    const int status = m_entryPoint(view, arguments);
    if (status != 0) {
        // A non-zero status such as 3 reads "status 3".
        m_error = QStringLiteral("The application module could not be started (status %1)").arg(status);
        return false;
    }
    return true;
}
