#pragma once

// The application module: a shared library beside the host whose entry point
// builds the whole interface inside a view the host gives it. Both hosts load
// it through this class (the Linux window and the Windows engine view).

#include <QLibrary>
#include <QString>
#include <QStringList>

#include <memory>

class QWidget;

class ApplicationModule {
public:
    // The entry point of the module: builds the interface inside the view and
    // returns 0.
    using EntryPoint = int (*)(QWidget* view, const QStringList& arguments);
    static constexpr const char* entryPointName = "olvexAppMain";

    // Loads the module file and finds its entry point; false (with the reason
    // in errorString()) when the file is missing, is no library or has no
    // entry point.
    bool load(const QString& path);
    // Runs the entry point in the view; false when it reports a failure.
    bool run(QWidget* view, const QStringList& arguments);
    [[nodiscard]] QString errorString() const { return m_error; }

private:
    QString m_path;
    QString m_error;
    // Stays loaded once run: code and objects the module made (its resources,
    // static registrations) may be referred to until the process ends.
    std::unique_ptr<QLibrary> m_library;
    EntryPoint m_entryPoint = nullptr;
};
