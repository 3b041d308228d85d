#pragma once

// The notification-sound switch of one clinic and signed-in user on this
// computer, kept in the local preferences under
// "notification_sound_enabled_{clinicId}_{userId}" (missing means on).
//
// Every screen that shows or obeys the switch (the attention bell, the
// settings page) listens to the same process-wide notifier of its key, so a
// change made on one is heard by the others at once.

#include "platform/async/task.h"

#include <QObject>
#include <QString>

// A yes-or-no value that tells its listeners when it changes.
class BoolNotifier : public QObject {
    Q_OBJECT

public:
    explicit BoolNotifier(bool value, QObject* parent = nullptr) : QObject(parent), m_value(value) { }

    [[nodiscard]] bool value() const { return m_value; }
    // Emits changed() only when the value differs.
    void setValue(bool value);

signals:
    void changed(bool value);

private:
    bool m_value;
};

class NotificationSoundSettings {
public:
    NotificationSoundSettings() = delete;

    // "notification_sound_enabled_" + clinic id + "_" + user id.
    [[nodiscard]] static QString key(const QString& userId, const QString& clinicId);

    // The shared notifier of the key, made on first use with the value true
    // (on until the stored value is loaded). It lives for the process.
    [[nodiscard]] static BoolNotifier* listenable(const QString& userId, const QString& clinicId);

    // Reads the stored value (missing gives true) into the key's notifier.
    // A failure of the preference store ends the call with that failure.
    static QCoro::Task<void> load(QString userId, QString clinicId);

    // Stores the value and, once it is stored, sets the key's notifier to it.
    // A failed save ends the call with that failure and leaves the notifier
    // unchanged.
    static QCoro::Task<void> setEnabled(QString userId, QString clinicId, bool enabled);
};
