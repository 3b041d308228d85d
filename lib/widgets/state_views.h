#pragma once

// Placeholders that stand in for a page's content: an empty state and a load
// error with a retry button.

#include <QAbstractButton>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

// Centred, at most 420 px wide: the icon in a light-grey circle, the title,
// the message and, when given, the action button below. The title and message
// are shown exactly as passed in (the caller translates them), as plain text.
//
// Keys: "empty-state-icon", "empty-state-title", "empty-state-message".
class EmptyStateView : public QWidget {
    Q_OBJECT

public:
    // icon is an AppIcons name ("group", "search_off"). Takes ownership of the
    // action.
    EmptyStateView(QString icon, QString title, QString message, QAbstractButton* action = nullptr,
                   QWidget* parent = nullptr);

    void setTitle(const QString& title);
    void setMessage(const QString& message);
    [[nodiscard]] QString icon() const { return m_icon; }
    [[nodiscard]] QString title() const;
    [[nodiscard]] QString message() const;
    [[nodiscard]] QAbstractButton* action() const { return m_action; }

    static constexpr int maximumContentWidth = 420;

protected:
    bool event(QEvent* event) override;

private:
    void updateIcon();

    QString m_icon;
    QLabel* m_iconLabel = nullptr;
    QLabel* m_titleLabel = nullptr;
    QLabel* m_messageLabel = nullptr;
    QPointer<QAbstractButton> m_action;
};

// An EmptyStateView with a cloud-off icon, the translated title and message,
// and an outlined "Try again" button (refresh icon, key "error-state-retry")
// that runs onRetry.
class ErrorStateView : public EmptyStateView {
    Q_OBJECT

public:
    ErrorStateView(QString title, QString message, std::function<void()> onRetry, QWidget* parent = nullptr);

    [[nodiscard]] QPushButton* retryButton() const { return m_retry; }

protected:
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;

private:
    void retranslate();

    QString m_titleKey;
    QString m_messageKey;
    std::function<void()> m_onRetry;
    QPushButton* m_retry = nullptr;
};
