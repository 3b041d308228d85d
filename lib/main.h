#pragma once

// The application module's entry point and its start-up screen.

#include "platform/async/task.h"

#include <QStringList>
#include <QWidget>

#include <exception>
#include <memory>

class AppLocaleController;
class AppLocalizations;
class KestrovaApp;

// The start-up screen: connects the application to its cloud project and
// loads the saved interface language behind a spinner, offers Retry when that
// fails, and then hands over to the root application.
class FirebaseBootstrap : public QWidget {
    Q_OBJECT

public:
    enum class Stage { waiting, failed, ready };

    explicit FirebaseBootstrap(QWidget* parent = nullptr);
    ~FirebaseBootstrap() override;

    [[nodiscard]] Stage stage() const { return m_stage; }
    // The root application once start-up succeeded, else nullptr.
    [[nodiscard]] KestrovaApp* app() const;
    // The controller start-up loaded; owned here for the whole run.
    [[nodiscard]] AppLocaleController* localeController() const { return m_localeController.get(); }

    // How far start-up came, so that a failure can name its cause.
    struct Progress {
        enum class Step { cloudOptions, store, preferences } step = Step::cloudOptions;
        QString projectId;
        QString storeFile;
        // The clinic's database server (role, server and database), when one is configured.
        QString server;
    };
    // The cause of a start-up failure in plain words, with the file to look
    // at, for the failure view's second line, in the start-up language.
    static QString failureCause(const std::exception_ptr& failure, const Progress& progress,
                                const AppLocalizations& l10n);

protected:
    void showEvent(QShowEvent* event) override;

private:
    // Replaces the pending start-up work with a new run and shows its progress.
    void start();
    QCoro::Task<void> run(int generation);
    // Creates the default cloud app when none exists yet, then loads the
    // interface language; run() keeps the controller once the screen is
    // known to be still there.
    static QCoro::Task<std::unique_ptr<AppLocaleController>> initialize(Progress& progress);

    void showContent(QWidget* content);
    void showWaiting();
    void showFailure(const QString& cause);
    void showReady();

    Stage m_stage = Stage::waiting;
    bool m_started = false;
    int m_generation = 0;
    std::unique_ptr<AppLocaleController> m_localeController;
    QWidget* m_content = nullptr;
};

// The entry point the host calls once its window and view exist: builds the
// start-up screen inside the host's view. The arguments are not read.
// Returns 0.
extern "C" Q_DECL_EXPORT int olvexAppMain(QWidget* hostView, const QStringList& arguments);
