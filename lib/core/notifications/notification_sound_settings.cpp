/*
 * Backs NotificationSoundSettings with a process-wide map from preference key to a BoolNotifier.
 * Each notifier is made on its first request and never freed. load() and setEnabled() push the
 * stored or saved value into that same notifier, so every listener that listenable() handed out
 * hears the change.
 */
#include "core/notifications/notification_sound_settings.h"

#include "platform/preferences/preferences.h"

#include <QHash>

namespace {

// The notifiers of the process, by preference key. Used on the
// user-interface thread only.
QHash<QString, BoolNotifier*>& notifiers()
{
    static QHash<QString, BoolNotifier*> values;
    return values;
}

} // namespace

void BoolNotifier::setValue(bool value)
{
    // An equal value returns early, so listeners hear only real changes.
    if (value == m_value)
        return;
    m_value = value;
    emit changed(value);
}

QString NotificationSoundSettings::key(const QString& userId, const QString& clinicId)
{
    return QStringLiteral("notification_sound_enabled_") + clinicId + QLatin1Char('_') + userId;
}

BoolNotifier* NotificationSoundSettings::listenable(const QString& userId, const QString& clinicId)
{
    const QString preferenceKey = key(userId, clinicId);
    // operator[] inserts a null pointer for a new key; the reference lets the check below store
    // the new notifier in the map.
    BoolNotifier*& notifier = notifiers()[preferenceKey];
    if (notifier == nullptr)
        notifier = new BoolNotifier(true);
    return notifier;
}

QCoro::Task<void> NotificationSoundSettings::load(QString userId, QString clinicId)
{
    const std::optional<bool> stored = platform::Preferences::instance().getBool(key(userId, clinicId));
    listenable(userId, clinicId)->setValue(stored.value_or(true));
    co_return;
}

QCoro::Task<void> NotificationSoundSettings::setEnabled(QString userId, QString clinicId, bool enabled)
{
    const QString preferenceKey = key(userId, clinicId);
    QCoro::Task<void> saving = platform::Preferences::instance().setBool(preferenceKey, enabled);
    co_await std::move(saving);
    // Reached only after the save has completed; if the save fails, the notifier keeps its old
    // value.
    listenable(userId, clinicId)->setValue(enabled);
}
