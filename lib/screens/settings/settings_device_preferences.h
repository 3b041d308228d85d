#pragma once

// The two preferences of this computer on the clinic settings page: whether
// new staff notifications play a sound, and the interface language. Every
// role may use both; each takes effect the moment it is changed and neither
// is part of the page's form (never unsaved, untouched by Save and Reset).
//
// Keys: "notification-sound-section", "notification-sound-switch",
// "language-switch-bar", "language-switch-en", "language-switch-ar".

#include "platform/async/task.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class BoolNotifier;
class QAbstractButton;
class QLabel;
class QPushButton;
class SettingsSectionCard;

// The card with the sound switch. The switch shows the shared notifier of
// the clinic and user (the attention bell obeys the same one); it is usable
// once the stored preference has been loaded, and changes only once a new
// value is stored.
class NotificationSoundSection : public QWidget {
    Q_OBJECT

public:
    // showMessage shows an English text in the workspace's snack bar.
    NotificationSoundSection(QString clinicId, QString userId, std::function<void(const QString&)> showMessage,
                             QWidget* parent = nullptr);

    // Binds the switch to another clinic or user and loads their preference.
    void bind(const QString& clinicId, const QString& userId);

    [[nodiscard]] bool isLoaded() const { return m_loaded; }
    [[nodiscard]] QAbstractButton* soundSwitch() const { return m_switch; }

protected:
    void changeEvent(QEvent* event) override;

private:
    QCoro::Task<void> load();
    QCoro::Task<void> setSound(bool enabled);
    void retranslate();
    void refresh();

    QString m_clinicId;
    QString m_userId;
    std::function<void(const QString&)> m_showMessage;
    QPointer<BoolNotifier> m_notifier;
    QMetaObject::Connection m_notifierConnection;
    bool m_loaded = false;
    int m_loadGeneration = 0;
    SettingsSectionCard* m_card = nullptr;
    QAbstractButton* m_switch = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_subtitle = nullptr;
};

// The framed bar with the two language segments "English" and "العربية"
// (shown the same in both languages). Choosing one switches the whole
// interface at once and keeps the choice on this computer.
class LanguageSwitchBar : public QWidget {
    Q_OBJECT

public:
    explicit LanguageSwitchBar(QWidget* parent = nullptr);

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void choose(const QString& code);
    void refresh();

    QLabel* m_label = nullptr;
    QPushButton* m_english = nullptr;
    QPushButton* m_arabic = nullptr;
};
