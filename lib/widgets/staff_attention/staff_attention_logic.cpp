/*
 * Decides what the attention bell shows, with no widgets involved. It works out which feedback is
 * an attention case, whether the member has read it, the sorted unread list, whether a snapshot
 * brought news, when the arrival sound plays, and what the bell, badge, header chip and menu show
 * for a BellState. Read markers and seen versions map a feedback id to its notificationVersion. A
 * case is compared with them by that version, so a case that changes later counts as unread or new
 * again. SoundGate holds the only state here: whether the sound switch is known and whether a
 * sound is owed.
 */
#include "widgets/staff_attention/staff_attention_logic.h"

#include "repositories/notification_read_repository.h"
#include "models/feedback_inbox.h"

#include <algorithm>

namespace staff_attention {

namespace {

// The time the list sorts by: updatedAt, else createdAt, else the start of
// 1970 (so a case without either comes last).
platform::DateTime sortTime(const Feedback& feedback)
{
    if (feedback.updatedAt)
        return *feedback.updatedAt;
    if (feedback.createdAt)
        return *feedback.createdAt;
    return platform::DateTime::local(1970, 1, 1);
}

} // namespace

bool isAttentionCase(const Feedback& feedback)
{
    // The same cases the feedback page's attention filter shows.
    return feedbackAwaitsStaff(feedback);
}

bool isUnread(const Feedback& feedback, const ReadVersions& reads, bool readsLoaded)
{
    // Without markers every attention case is listed, so the list fills from the feedback alone
    // and shrinks once the markers arrive.
    if (!readsLoaded)
        return true;
    const auto read = reads.constFind(feedback.id);
    // A marker equal to the version counts as read; only a strictly older one makes the case
    // unread. For example, a marker at 10:00 and a version at 10:05 give unread.
    return read == reads.constEnd() || *read < notificationVersion(feedback);
}

QList<Feedback> unreadAttentionCases(const QList<Feedback>& feedback, const ReadVersions& reads, bool readsLoaded)
{
    QList<Feedback> list;
    for (const Feedback& item : feedback) {
        if (isAttentionCase(item) && isUnread(item, reads, readsLoaded))
            list.append(item);
    }
    // Comparing b before a reverses the order, so later times come first; stable_sort keeps ties
    // in snapshot order.
    std::stable_sort(list.begin(), list.end(),
                     [](const Feedback& a, const Feedback& b) { return sortTime(b) < sortTime(a); });
    return list;
}

// Returns an empty list when the id is no longer listed, and keeps every entry that carries the
// id.
QList<Feedback> casesWithId(const QList<Feedback>& list, const QString& feedbackId)
{
    QList<Feedback> found;
    for (const Feedback& item : list) {
        if (item.id == feedbackId)
            found.append(item);
    }
    return found;
}

// reads arrives by value, so the caller's map changes only when it assigns the result; insert
// replaces any older marker for the same id.
ReadVersions withCasesRead(ReadVersions reads, const QList<Feedback>& cases)
{
    for (const Feedback& item : cases)
        reads.insert(item.id, notificationVersion(item));
    return reads;
}

Observation observeFeedback(const QList<Feedback>& feedback, const SeenVersions& seen, bool hasObservedFeedback,
                            const platform::DateTime& startedAt)
{
    Observation observation;
    // seenVersions is rebuilt from this snapshot alone, so a case that leaves the attention set is
    // forgotten here.
    for (const Feedback& item : feedback) {
        if (!isAttentionCase(item))
            continue;
        const platform::DateTime version = notificationVersion(item);
        observation.seenVersions.insert(item.id, version);
        if (!hasObservedFeedback) {
            // What existed before the bell started is not news.
            if (startedAt < version)
                observation.arrived = true;
        } else {
            const auto before = seen.constFind(item.id);
            if (before == seen.constEnd() || *before < version)
                observation.arrived = true;
        }
    }
    return observation;
}

bool SoundGate::caseArrived(bool soundOn)
{
    // Before the switch is known, an arrival is neither played nor dropped; it becomes owed.
    if (!m_loaded) {
        m_pending = true;
        return false;
    }
    return play(soundOn);
}

bool SoundGate::preferenceLoaded(bool soundOn)
{
    m_loaded = true;
    // Marks the switch as known. An owed sound plays only if the switch is on; play clears the
    // debt either way.
    return m_pending && play(soundOn);
}

bool SoundGate::preferenceChanged(bool soundOn)
{
    // Plays only when the switch is known and a sound is still owed.
    if (!m_loaded || !m_pending)
        return false;
    return play(soundOn);
}

void SoundGate::reset()
{
    m_loaded = false;
    m_pending = false;
}

bool SoundGate::play(bool soundOn)
{
    // Clearing first means each owed arrival gives at most one sound, whether or not it sounds.
    m_pending = false;
    return m_loaded && soundOn;
}

bool summaryIsRightToLeft(const std::optional<QString>& summary)
{
    const std::optional<QString> shown = shownSummary(summary);
    if (!shown)
        return false;
    // A single character in the range is enough. For example, a Latin summary with one Arabic
    // letter reads right to left.
    return std::any_of(shown->cbegin(), shown->cend(),
                       [](QChar c) { return c.unicode() >= 0x0600 && c.unicode() <= 0x06FF; });
}

std::optional<QString> shownSummary(const std::optional<QString>& summary)
{
    if (!summary || summary->trimmed().isEmpty())
        return std::nullopt;
    // Returns the text as given; only the blank test trims it.
    return summary;
}

BellIcon bellIcon(const BellState& state)
{
    // A feedback error outranks everything. Read-marker state does not affect the icon, so the
    // bell can ring before the markers load, when every case still counts as unread.
    if (state.feedbackFailed)
        return BellIcon::unavailable;
    return state.listed > 0 ? BellIcon::ringing : BellIcon::quiet;
}

std::optional<qsizetype> badgeCount(const BellState& state)
{
    // The badge also waits for the markers, so it never shows the count from before the markers
    // arrive, when every case counts as unread.
    if (state.feedbackFailed || !state.readsLoaded || state.readsFailed || state.listed == 0)
        return std::nullopt;
    return state.listed;
}

std::optional<qsizetype> headerCount(const BellState& state)
{
    // Unlike the badge, the chip ignores the read markers.
    if (state.feedbackFailed || state.listed == 0)
        return std::nullopt;
    return state.listed;
}

MenuContent menuContent(const BellState& state)
{
    // A failure of either stream wins over loading, and loading lasts until both a snapshot and
    // the markers have arrived.
    if (state.feedbackFailed || state.readsFailed)
        return MenuContent::failed;
    if (!state.hasFeedback || !state.readsLoaded)
        return MenuContent::loading;
    return state.listed == 0 ? MenuContent::empty : MenuContent::cases;
}

} // namespace staff_attention
