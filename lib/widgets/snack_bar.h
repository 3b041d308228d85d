#pragma once

// The workspace's snack bar: one short message at the bottom centre of its
// host widget, with an optional action. A bar without an action goes after
// AppTheme::snackBarDurationMs; one with an action stays until the action is
// used or another message replaces it. The shell owns the one snack bar of
// the workspace; pages show messages through WorkspaceNavigator::showMessage.
//
// Keys: "snack-bar", "snack-bar-text", "snack-bar-action".

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QFrame;
class QTimer;
class QWidget;

// Marks a bar along the bottom of a page (a save bar): the snack bar stands
// above it while it is shown, so that it never covers the bar's status.
void keepClearOfSnackBar(QWidget* bar);

class SnackBarHost : public QObject {
    Q_OBJECT

public:
    explicit SnackBarHost(QWidget* host);
    ~SnackBarHost() override;

    // Replaces the bar on show. The texts are shown as given (translated).
    // When the action is used from the keyboard, the bar lets go of the
    // focus first; the action gives it to the control that replaces it.
    void show(const QString& text, const QString& actionLabel = {}, std::function<void()> action = {});
    void hide();
    // The bar on show, or null.
    [[nodiscard]] QFrame* bar() const { return m_bar; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();

    QWidget* m_host;
    QPointer<QFrame> m_bar;
    QTimer* m_timer;
};
