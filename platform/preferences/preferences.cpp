/*
 * Keeps one process-wide Preferences, built on first use under its own mutex, whose Private holds
 * the INI path and a QSettings over it. Every getter and setter takes the instance's mutex and
 * goes through Private::read or Private::write, so a failed read or save surfaces as
 * std::runtime_error rather than a default. The setters write and flush in their body before
 * co_return. Booleans go to disk as the words true and false.
 */
#include "platform/preferences/preferences.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QSettings>
#include <QStandardPaths>

#include <stdexcept>

namespace platform {

namespace {

const QString kTrue = QStringLiteral("true");
const QString kFalse = QStringLiteral("false");

QString preferencesFilePath()
{
    // Read once per instance, so a new value only takes effect after resetForTesting drops the
    // cached instance.
    QString dir = qEnvironmentVariable("OLVEX_PREFS_DIR");
    if (dir.isEmpty())
        dir = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    return QDir(dir).filePath(QStringLiteral("olvex-preferences.ini"));
}

[[noreturn]] void fail(const QString& message)
{
    throw std::runtime_error(message.toStdString());
}

QMutex& instanceMutex()
{
    static QMutex mutex;
    return mutex;
}

// The slot owns the instance, and resetForTesting destroys it, so references taken from instance()
// must not outlive a reset.
std::unique_ptr<Preferences>& instanceSlot()
{
    static std::unique_ptr<Preferences> slot;
    return slot;
}

} // namespace

struct Preferences::Private {
    QString path;
    mutable QMutex mutex;
    std::unique_ptr<QSettings> settings;

    void open() { settings = std::make_unique<QSettings>(path, QSettings::IniFormat); }

    // The value under the key, checking that the file could be read.
    std::optional<QVariant> read(const QString& key) const
    {
        // The status is checked on both sides of the lookup, so an error QSettings recorded on
        // loading makes every read throw instead of answering none.
        if (settings->status() != QSettings::NoError)
            fail(QStringLiteral("Could not read the preferences file %1").arg(path));
        if (!settings->contains(key))
            return std::nullopt;
        QVariant value = settings->value(key);
        if (settings->status() != QSettings::NoError)
            fail(QStringLiteral("Could not read the preferences file %1").arg(path));
        return value;
    }

    // Changes one key and flushes the file. When the file cannot be written
    // the previous value is put back, so what this process reads stays what
    // the disk holds.
    void write(const QString& key, const std::optional<QString>& value)
    {
        // Captured before the change so that a failed sync can restore it: with "a" holding "x", a
        // setString("a", "y") that cannot be saved leaves "x" readable.
        const std::optional<QVariant> previous =
            settings->contains(key) ? std::optional(settings->value(key)) : std::nullopt;
        // The folder is made again on every write, since it may have gone since the constructor
        // made it.
        QDir().mkpath(QFileInfo(path).absolutePath());
        if (value)
            settings->setValue(key, *value);
        else
            settings->remove(key);
        settings->sync();
        if (settings->status() == QSettings::NoError)
            return;

        if (previous)
            settings->setValue(key, *previous);
        else
            settings->remove(key);
        // QSettings keeps an error status for good; start afresh so that the
        // next write (the folder may have become writable) is judged on its own.
        open();
        fail(QStringLiteral("Could not save the preferences to %1").arg(path));
    }
};

Preferences::Preferences() : d(std::make_unique<Private>())
{
    d->path = preferencesFilePath();
    QDir().mkpath(QFileInfo(d->path).absolutePath());
    d->open();
}

Preferences::~Preferences() = default;

Preferences& Preferences::instance()
{
    const QMutexLocker lock(&instanceMutex());
    auto& slot = instanceSlot();
    // Plain new is used because make_unique cannot reach the private constructor; the mutex makes
    // concurrent first calls build a single instance.
    if (!slot)
        slot.reset(new Preferences);
    return *slot;
}

void Preferences::resetForTesting()
{
    const QMutexLocker lock(&instanceMutex());
    instanceSlot().reset();
}

QString Preferences::filePath() const
{
    return d->path;
}

std::optional<QString> Preferences::getString(const QString& key) const
{
    const QMutexLocker lock(&d->mutex);
    const std::optional<QVariant> value = d->read(key);
    if (!value)
        return std::nullopt;
    // A stored list or binary data has another type id and throws here instead of being turned
    // into text.
    if (value->typeId() != QMetaType::QString)
        fail(QStringLiteral("The preference \"%1\" is not a text").arg(key));
    return value->toString();
}

std::optional<bool> Preferences::getBool(const QString& key) const
{
    const QMutexLocker lock(&d->mutex);
    const std::optional<QVariant> value = d->read(key);
    if (!value)
        return std::nullopt;
    if (value->typeId() == QMetaType::Bool)
        return value->toBool();
    // Only the exact words count; "yes", "1" or "True" fall through to the throw below.
    if (value->typeId() == QMetaType::QString) {
        const QString text = value->toString();
        if (text == kTrue)
            return true;
        if (text == kFalse)
            return false;
    }
    fail(QStringLiteral("The preference \"%1\" is not a yes-or-no value").arg(key));
}

bool Preferences::contains(const QString& key) const
{
    const QMutexLocker lock(&d->mutex);
    // Goes through read, so an unreadable file throws here too instead of answering false.
    return d->read(key).has_value();
}

std::optional<QVariant> Preferences::getRaw(const QString& key) const
{
    const QMutexLocker lock(&d->mutex);
    return d->read(key);
}

QCoro::Task<void> Preferences::setString(const QString& key, const QString& value)
{
    const QMutexLocker lock(&d->mutex);
    d->write(key, value);
    co_return;
}

QCoro::Task<void> Preferences::setBool(const QString& key, bool value)
{
    const QMutexLocker lock(&d->mutex);
    // Stored as the words "true" and "false", which read back the same
    // whether or not the file has been reloaded.
    d->write(key, value ? kTrue : kFalse);
    co_return;
}

QCoro::Task<void> Preferences::remove(const QString& key)
{
    const QMutexLocker lock(&d->mutex);
    d->write(key, std::nullopt);
    co_return;
}

} // namespace platform
