/*
 * Converts instants to a named IANA zone's wall clock and decides which zone a clinic or a visit
 * uses. Every lookup first loads the zone database through the shared once-flag.
 */
#include "core/utils/clinic_clock.h"

#include "platform/timezone/date_time.h"

#include <mutex>

namespace {

// Set once the clock has loaded the zone database. A failed load leaves it
// unset, so the next call tries again.
std::once_flag timeZoneDatabaseLoaded;

} // namespace

QString ClinicClock::defaultTimeZone()
{
    return QStringLiteral("Asia/Amman");
}

platform::DateTime ClinicClock::local(const platform::DateTime& instant, const QString& timeZoneName)
{
    platform::TimeZoneDatabase::initializeOnce(timeZoneDatabaseLoaded);
    return instant.toZone(platform::TimeZone::named(timeZoneName));
}

platform::DateTime ClinicClock::now(const QString& timeZoneName)
{
    return local(platform::Clock::now(), timeZoneName);
}

bool ClinicClock::knowsZone(const QString& timeZoneName)
{
    platform::TimeZoneDatabase::initializeOnce(timeZoneDatabaseLoaded);
    return platform::TimeZoneDatabase::contains(timeZoneName);
}

QString ClinicClock::adoptedZone(const std::optional<QString>& stored, const QString& inUse)
{
    // value_or turns a missing stored zone into an empty string, so a missing zone and a blank one
    // both fall back to inUse. For example, " Europe/Paris " is adopted as "Europe/Paris" when the
    // database knows it.
    const QString zone = stored.value_or(QString()).trimmed();
    if (!zone.isEmpty() && knowsZone(zone))
        return zone;
    return inUse.isEmpty() ? defaultTimeZone() : inUse;
}

std::optional<platform::DateTime> ClinicClock::inVisitZone(const std::optional<platform::DateTime>& instant,
                                                           const std::optional<QString>& zone)
{
    // The checks run in order, so knowsZone is never called for a missing zone. An unknown zone
    // returns the instant unchanged instead of letting local() throw.
    if (!instant || !zone || !knowsZone(*zone))
        return instant;
    return local(*instant, *zone);
}
