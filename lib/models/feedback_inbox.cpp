/*
 * Joins follow-up conversations, feedback and patients into one list of inbox items, then filters
 * it. buildFeedbackInbox gives each conversation at most one feedback from a FeedbackPool, newest
 * match first and each feedback used once. Feedback no conversation claims becomes an item of its
 * own. Patients are attached by id, and the list is sorted by latest activity. filterFeedbackInbox
 * narrows by a period of the clinic's calendar, by category and by a lower-cased text search. Both
 * passes rely on the item's own dates, name, summary and attention flag.
 */
#include "models/feedback_inbox.h"

#include "core/utils/clinic_clock.h"

#include <QHash>
#include <QStringList>

#include <algorithm>
#include <utility>
#include <vector>

using platform::DateTime;

namespace {

// The later of two optional dates.
std::optional<DateTime> later(const std::optional<DateTime>& a, const std::optional<DateTime>& b)
{
    if (!a)
        return b;
    if (!b)
        return a;
    // On equal dates, a is returned.
    return *b > *a ? b : a;
}

// The version of a feedback item as the automation service last wrote it.
std::optional<DateTime> versionDate(const Feedback& feedback)
{
    // updatedAt wins whenever it is set, even if it is earlier than createdAt, unlike later().
    return feedback.updatedAt ? feedback.updatedAt : feedback.createdAt;
}

// Whether the feedback belongs to the conversation. Ids on the conversation
// are trimmed before they are compared; an empty id never links anything,
// and an appointment id links only feedback of the same patient.
bool matchesConversation(const Conversation& conversation, const Feedback& feedback)
{
    // Only the conversation's ids are trimmed. Feedback ids are compared as stored, so a feedback
    // id with a stray space never matches.
    const QString followUpId = conversation.followUpId.value_or(QString()).trimmed();
    if (!followUpId.isEmpty() && followUpId == feedback.followUpId)
        return true;
    const QString appointmentId = conversation.appointmentId.value_or(QString()).trimmed();
    if (!appointmentId.isEmpty() && appointmentId == feedback.appointmentId)
        return feedback.patientId == conversation.patientId;
    return false;
}

// True when a is the newer candidate: dated before undated, later dates
// first, ties by id.
bool newerCandidate(const Feedback& a, const Feedback& b)
{
    const std::optional<DateTime> va = versionDate(a);
    const std::optional<DateTime> vb = versionDate(b);
    // A version at 10:00 beats one at 09:00. A dated version beats an undated one. Equal or absent
    // dates fall to the smaller id first.
    if (va && vb && *va != *vb)
        return *va > *vb;
    if (va.has_value() != vb.has_value())
        return va.has_value();
    return a.id < b.id;
}

// The unclaimed feedback of a pool, looked up by the two ids a conversation
// can match on instead of scanning the pool for every conversation.
class FeedbackPool {
public:
    explicit FeedbackPool(const QList<Feedback>& feedback)
    {
        // Keyed by document id: a repeated id keeps its first place and takes
        // the later value.
        QHash<QString, qsizetype> byId;
        // For input [A(v1), B, A(v2)], m_items becomes [A(v2), B].
        for (const Feedback& item : feedback) {
            const auto found = byId.constFind(item.id);
            if (found != byId.constEnd()) {
                m_items[static_cast<std::size_t>(*found)] = item;
                continue;
            }
            byId.insert(item.id, static_cast<qsizetype>(m_items.size()));
            m_items.push_back(item);
        }
        // m_claimed runs parallel to m_items by index.
        m_claimed.assign(m_items.size(), false);
        for (std::size_t i = 0; i < m_items.size(); ++i) {
            // Empty ids are not indexed, so feedback with neither id is never claimed and always
            // stands as its own item.
            if (!m_items[i].followUpId.isEmpty())
                m_byFollowUp[m_items[i].followUpId].push_back(i);
            if (!m_items[i].appointmentId.isEmpty())
                m_byAppointment[m_items[i].appointmentId].push_back(i);
        }
    }

    // Takes the newest unclaimed feedback that matches the conversation out of
    // the pool; none when nothing matches.
    std::optional<Feedback> claimFor(const Conversation& conversation)
    {
        std::optional<std::size_t> best;
        const auto consider = [&](const QHash<QString, std::vector<std::size_t>>& index, const QString& id) {
            const auto found = index.constFind(id);
            if (found == index.constEnd())
                return;
            for (const std::size_t i : *found) {
                // The appointment index does not check the patient, so matchesConversation runs
                // again for each hit. A feedback found in both indexes is compared with itself at
                // most, which changes nothing.
                if (m_claimed[i] || !matchesConversation(conversation, m_items[i]))
                    continue;
                if (!best || newerCandidate(m_items[i], m_items[*best]))
                    best = i;
            }
        };
        consider(m_byFollowUp, conversation.followUpId.value_or(QString()).trimmed());
        consider(m_byAppointment, conversation.appointmentId.value_or(QString()).trimmed());
        if (!best)
            return std::nullopt;
        // Once claimed, a feedback is out of reach for later conversations, so conversations
        // earlier in the input pick first.
        m_claimed[*best] = true;
        return m_items[*best];
    }

    // What no conversation claimed, in the pool's order.
    [[nodiscard]] QList<Feedback> unclaimed() const
    {
        QList<Feedback> rest;
        for (std::size_t i = 0; i < m_items.size(); ++i) {
            if (!m_claimed[i])
                rest.append(m_items[i]);
        }
        return rest;
    }

private:
    std::vector<Feedback> m_items;
    std::vector<bool> m_claimed;
    QHash<QString, std::vector<std::size_t>> m_byFollowUp;
    QHash<QString, std::vector<std::size_t>> m_byAppointment;
};

// The period's first instant and the first instant after it, both local
// midnights of the clinic's calendar. Built from calendar fields, so a
// daylight-saving change inside the period moves neither bound.
std::pair<DateTime, DateTime> periodBounds(FeedbackInboxPeriod period, const QString& timeZoneName, const DateTime& now)
{
    // Both bounds come from now's calendar fields in the named zone.
    const DateTime local = ClinicClock::local(now, timeZoneName);
    const platform::TimeZone& zone = local.zone();
    switch (period) {
    case FeedbackInboxPeriod::today:
        return {DateTime::inZone(zone, local.year(), local.month(), local.day()),
                DateTime::inZone(zone, local.year(), local.month(), local.day() + 1)};
    case FeedbackInboxPeriod::thisWeek: {
        // Weekdays run Monday 1 to Sunday 7, so Sunday steps back 0 days and
        // Saturday 6.
        const DateTime start = DateTime::inZone(zone, local.year(), local.month(), local.day() - local.weekday() % 7);
        // The end is counted from the start's own fields, seven days later at local midnight.
        return {start, DateTime::inZone(zone, start.year(), start.month(), start.day() + 7)};
    }
    // thisMonth runs from the 1st of this month to the 1st of the next.
    case FeedbackInboxPeriod::thisMonth:
    case FeedbackInboxPeriod::all:
        break;
    }
    return {DateTime::inZone(zone, local.year(), local.month(), 1),
            DateTime::inZone(zone, local.year(), local.month() + 1, 1)};
}

bool inBounds(const FeedbackInboxItem& item, const std::pair<DateTime, DateTime>& bounds)
{
    const std::optional<DateTime> reference = item.referenceDate();
    // The interval is half-open: an item dated exactly at the end bound belongs to the next
    // period. An item with no date at all falls outside every period.
    return reference && *reference >= bounds.first && *reference < bounds.second;
}

bool matchesCategory(const FeedbackInboxItem& item, FeedbackInboxFilter filter)
{
    const auto hasSentiment = [&item](FeedbackSentiment sentiment) {
        // Items without feedback never match a sentiment filter.
        return item.feedback && item.feedback->sentiment == sentiment;
    };
    switch (filter) {
    case FeedbackInboxFilter::all:
        return true;
    case FeedbackInboxFilter::attention:
        return item.needsAttention();
    case FeedbackInboxFilter::positive:
        return hasSentiment(FeedbackSentiment::positive);
    case FeedbackInboxFilter::negative:
        return hasSentiment(FeedbackSentiment::negative);
    case FeedbackInboxFilter::mixed:
        return hasSentiment(FeedbackSentiment::mixed);
    }
    return false;
}

// Everything the search looks through, lower-cased. The phone is searched as
// stored.
QString haystack(const FeedbackInboxItem& item)
{
    // displayName falls back to "Unknown patient", so searching "unknown" also finds items without
    // a matched patient.
    QStringList parts{item.displayName()};
    if (item.patient && item.patient->phone)
        parts.append(*item.patient->phone);
    if (item.patient && item.patient->email)
        parts.append(*item.patient->email);
    parts.append(item.summary());
    if (item.conversation)
        parts.append(item.conversation->channel);
    if (item.feedback)
        parts.append(feedbackSentimentName(item.feedback->sentiment));
    // The parts are joined with spaces, so a needle can span two fields, such as the end of the
    // name and the start of the phone.
    return parts.join(QLatin1Char(' ')).toLower();
}

} // namespace

QString FeedbackInboxItem::displayName() const
{
    // A patient whose name is blank after trimming counts as unknown.
    const QString name = patient ? patient->displayName().trimmed() : QString();
    return name.isEmpty() ? QStringLiteral("Unknown patient") : name;
}

QString FeedbackInboxItem::summary() const
{
    if (feedback && feedback->summary) {
        const QString written = feedback->summary->trimmed();
        if (!written.isEmpty())
            return written;
    }
    // This fallback text is also what the search looks through.
    return conversation ? QStringLiteral("WhatsApp follow-up conversation") : QStringLiteral("Feedback received");
}

bool FeedbackInboxItem::needsAttention() const
{
    // A resolved feedback overrides an escalated conversation.
    if (feedback && feedback->escalationStatus == EscalationStatus::resolved)
        return false;
    if (feedback && feedbackAwaitsStaff(*feedback))
        return true;
    // Reached when there is no feedback or it awaits no staff. Then only an escalated conversation
    // flags the item.
    return conversation && conversation->status == ConversationStatus::escalated;
}

std::optional<DateTime> FeedbackInboxItem::activityAt() const
{
    std::optional<DateTime> latest;
    if (feedback)
        latest = later(feedback->updatedAt, feedback->createdAt);
    if (conversation)
        latest = later(later(latest, conversation->updatedAt), later(conversation->startedAt, conversation->createdAt));
    return latest;
}

std::optional<DateTime> FeedbackInboxItem::referenceDate() const
{
    // Used for period filtering, while activityAt drives the sort. Feedback created last month but
    // updated today sorts near the top yet falls outside thisMonth.
    if (feedback && feedback->createdAt)
        return feedback->createdAt;
    if (conversation && conversation->startedAt)
        return conversation->startedAt;
    if (conversation && conversation->createdAt)
        return conversation->createdAt;
    return activityAt();
}

QString feedbackInboxFilterName(FeedbackInboxFilter filter)
{
    switch (filter) {
    case FeedbackInboxFilter::all:
        return QStringLiteral("all");
    case FeedbackInboxFilter::attention:
        return QStringLiteral("attention");
    case FeedbackInboxFilter::positive:
        return QStringLiteral("positive");
    case FeedbackInboxFilter::negative:
        return QStringLiteral("negative");
    case FeedbackInboxFilter::mixed:
        return QStringLiteral("mixed");
    }
    return {};
}

QString feedbackInboxPeriodName(FeedbackInboxPeriod period)
{
    switch (period) {
    case FeedbackInboxPeriod::today:
        return QStringLiteral("today");
    case FeedbackInboxPeriod::thisWeek:
        return QStringLiteral("thisWeek");
    case FeedbackInboxPeriod::thisMonth:
        return QStringLiteral("thisMonth");
    case FeedbackInboxPeriod::all:
        return QStringLiteral("all");
    }
    return {};
}

bool feedbackAwaitsStaff(const Feedback& feedback)
{
    // Checked first, so a resolved feedback still marked requiresStaffAttention no longer counts.
    if (feedback.escalationStatus == EscalationStatus::resolved)
        return false;
    return feedback.requiresStaffAttention || feedback.escalationStatus == EscalationStatus::open ||
           feedback.escalationStatus == EscalationStatus::assigned;
}

QList<FeedbackInboxItem> buildFeedbackInbox(const QList<Conversation>& conversations, const QList<Feedback>& feedback,
                                            const QList<Patient>& patients)
{
    QHash<QString, Patient> patientsById;
    // For a repeated patient id, the later patient in the list replaces the earlier.
    for (const Patient& patient : patients)
        patientsById.insert(patient.id, patient);
    const auto patientOf = [&patientsById](const QString& id) -> std::optional<Patient> {
        const auto found = patientsById.constFind(id);
        if (found == patientsById.constEnd())
            return std::nullopt;
        return *found;
    };

    FeedbackPool pool(feedback);
    QList<FeedbackInboxItem> items;
    items.reserve(conversations.size() + feedback.size());
    // Conversations claim feedback before any leftovers are added, and their input order settles
    // contested feedback.
    for (const Conversation& conversation : conversations) {
        items.append(FeedbackInboxItem{
            .key = QStringLiteral("conversation:") + conversation.id,
            .conversation = conversation,
            .feedback = pool.claimFor(conversation),
            .patient = patientOf(conversation.patientId),
        });
    }
    // Leftovers come in the pool's order: first appearance of each id, duplicates merged.
    for (const Feedback& alone : pool.unclaimed()) {
        items.append(FeedbackInboxItem{
            .key = QStringLiteral("feedback:") + alone.id,
            .conversation = std::nullopt,
            .feedback = alone,
            .patient = patientOf(alone.patientId),
        });
    }

    // Sort once on precomputed activity dates; the order is total, so the
    // result does not depend on the sorting algorithm.
    std::vector<std::pair<std::optional<DateTime>, qsizetype>> order;
    order.reserve(static_cast<std::size_t>(items.size()));
    for (qsizetype i = 0; i < items.size(); ++i)
        order.emplace_back(items.at(i).activityAt(), i);
    std::sort(order.begin(), order.end(), [&items](const auto& a, const auto& b) {
        // Newest activity first, undated items last, and ties ordered by key.
        if (a.first && b.first && *a.first != *b.first)
            return *a.first > *b.first;
        if (a.first.has_value() != b.first.has_value())
            return a.first.has_value();
        return items.at(a.second).key < items.at(b.second).key;
    });
    QList<FeedbackInboxItem> sorted;
    sorted.reserve(items.size());
    for (const auto& entry : order)
        sorted.append(items.at(entry.second));
    return sorted;
}

QList<FeedbackInboxItem> filterFeedbackInbox(const QList<FeedbackInboxItem>& items, const QString& timeZoneName,
                                             FeedbackInboxFilter filter, FeedbackInboxPeriod period,
                                             const QString& search)
{
    // A search that is empty or only whitespace turns the text filter off.
    const QString needle = search.trimmed().toLower();
    // One instant for the whole pass, so that a list filtered across midnight
    // does not split between two days.
    std::optional<std::pair<DateTime, DateTime>> bounds;
    // With period all, no bounds are computed, and items without any date are kept.
    if (period != FeedbackInboxPeriod::all)
        bounds = periodBounds(period, timeZoneName, platform::Clock::now());

    QList<FeedbackInboxItem> kept;
    for (const FeedbackInboxItem& item : items) {
        if (bounds && !inBounds(item, *bounds))
            continue;
        if (!matchesCategory(item, filter))
            continue;
        // The haystack is built only for items that passed the cheaper checks.
        if (!needle.isEmpty() && !haystack(item).contains(needle))
            continue;
        kept.append(item);
    }
    return kept;
}

bool matchesFeedbackPeriod(const FeedbackInboxItem& item, FeedbackInboxPeriod period, const QString& timeZoneName,
                           const DateTime& now)
{
    // Here the caller supplies the instant, whereas filterFeedbackInbox reads the clock itself.
    if (period == FeedbackInboxPeriod::all)
        return true;
    return inBounds(item, periodBounds(period, timeZoneName, now));
}
