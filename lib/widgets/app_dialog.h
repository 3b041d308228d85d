#pragma once

// The workspace's modal dialog, drawn inside the main window: a rounded white
// surface centred over a dimmed barrier, as the side panel is, never a window
// of its own.
//
//     auto* dialog = new AppDialog(this, QStringLiteral("cancel-appointment-dialog"));
//     auto* layout = new QVBoxLayout(dialog);
//     layout->addWidget(titleLabel(loc.text("Cancel appointment?"), dialog));
//     connect(primaryButton("confirm", loc.text("Cancel appointment"), {}, dialog), &QPushButton::clicked,
//             dialog, &AppDialog::accept);
//     auto run = runDialog(dialog);
//     const int result = co_await std::move(run);   // AppDialog::Accepted or AppDialog::Rejected
//     if (!self || result != AppDialog::Accepted)
//         co_return;
//
// The dialog is built on `context` (any widget in the window): it belongs to
// an overlay over the window's locale scope (else the window), so its texts
// find the interface language. While it is open the window behind it takes no
// input: keyboard focus moves into the dialog, Tab stays inside it, and when
// it closes the focus goes back to the widget that had it. Escape, a click on
// the barrier and the dialog's own close controls close it without a result
// (Rejected); setDismissible(false) keeps it open against the first two while
// something runs. Enter presses a focused button, and elsewhere in the dialog
// (a time or date field) the default button; a dialog whose first control is
// a button opens with the focus on its default button.
//
// Keys: the dialog's own key (given); its overlay is "dialog-overlay".

#include "platform/async/task.h"

#include <QPointer>
#include <QString>
#include <QPushButton>
#include <QWidget>

class AppDialog : public QWidget {
    Q_OBJECT

public:
    enum DialogCode { Rejected = 0, Accepted = 1 };

    AppDialog(QWidget* context, const QString& key);
    ~AppDialog() override;

    // The accessible name of the dialog (its title as shown).
    void setTitle(const QString& title);
    // The button that Enter presses (the dialog's confirming choice).
    void setDefaultButton(QPushButton* button);
    [[nodiscard]] QPushButton* defaultButton() const { return m_defaultButton; }
    // Whether Escape and the barrier close the dialog (default yes).
    void setDismissible(bool dismissible);
    [[nodiscard]] bool isDismissible() const { return m_dismissible; }

    // Shows the dialog over the window.
    void open();
    // Closes it with the result; the first call counts.
    void done(int result);
    void accept() { done(Accepted); }
    void reject() { done(Rejected); }
    [[nodiscard]] int result() const { return m_result; }
    [[nodiscard]] bool isOpen() const { return m_open; }

    // The overlay that holds the dialog and draws the barrier.
    [[nodiscard]] QWidget* overlay() const;

    [[nodiscard]] QSize sizeHint() const override;

signals:
    void finished(int result);
    void accepted();
    void rejected();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    friend class AppDialogOverlay;

    QPointer<QWidget> m_previousFocus;
    QPointer<QPushButton> m_defaultButton;
    int m_result = Rejected;
    bool m_dismissible = true;
    bool m_open = false;
    bool m_closed = false;
};

// Where an in-window overlay (a dialog, a side panel) goes for a widget: the
// locale scope of its window, so the overlay's texts follow the interface
// language, else the window itself.
QWidget* overlayHost(QWidget* context);

// Opens the dialog and completes with its result (Rejected when the window
// went away); the dialog is deleted afterwards. Fails with ArgumentError for
// a null dialog.
QCoro::Task<int> runDialog(AppDialog* dialog);
