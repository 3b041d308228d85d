#pragma once

// What the attention bell of the top bar decides, without widgets: which
// feedback needs the staff's attention, which of it the signed-in member has
// not read, which of it arrived since the bell started watching, and what the
// bell and its menu show for a state. The widget (staff_attention_notifications)
// only feeds these with the latest snapshots and shows the answers.

#include "models/feedback.h"
#include "platform/timezone/date_time.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>

namespace staff_attention {

// Feedback id -> the version the member has read (from the read markers).
using ReadVersions = QMap<QString, platform::DateTime>;
// Feedback id -> the version of each attention case last observed.
using SeenVersions = QHash<QString, platform::DateTime>;

// The menu lists at most this many cases; "Mark all as read" marks them all.
inline constexpr qsizetype maxListedCases = 5;

// Not resolved, and flagged for the staff's attention or escalated (open or
// assigned). Conversations play no part.
[[nodiscard]] bool isAttentionCase(const Feedback& feedback);

// Until the read markers have arrived every case counts as unread; then a
// case is unread without a marker or when its marker is older than the case's
// version, so a case that changes after it was read is unread again.
[[nodiscard]] bool isUnread(const Feedback& feedback, const ReadVersions& reads, bool readsLoaded);

// The bell's list: the unread attention cases, newest first by updatedAt,
// else createdAt; a case with neither comes last. Equal times keep the order
// of the snapshot.
[[nodiscard]] QList<Feedback> unreadAttentionCases(const QList<Feedback>& feedback, const ReadVersions& reads,
                                                   bool readsLoaded);

// The cases of the list whose id is the given one (the row that was chosen).
[[nodiscard]] QList<Feedback> casesWithId(const QList<Feedback>& list, const QString& feedbackId);

// The read versions with the given cases marked at their current versions:
// what a successful marking means before the markers come back.
[[nodiscard]] ReadVersions withCasesRead(ReadVersions reads, const QList<Feedback>& cases);

// One feedback snapshot observed against the previous one.
struct Observation {
    // The attention cases of this snapshot with their versions.
    SeenVersions seenVersions;
    // Whether a case arrived: on the first snapshot, a case whose version is
    // later than the start of the bell; afterwards, a case not seen before
    // or seen at an older version (a case that left the attention set and
    // came back counts again).
    bool arrived = false;
};
[[nodiscard]] Observation observeFeedback(const QList<Feedback>& feedback, const SeenVersions& seen,
                                          bool hasObservedFeedback, const platform::DateTime& startedAt);

// Whether the sound is played, owed or dropped, as the arrivals and the
// member's sound switch come in. The switch is known once its stored value
// has been loaded (or failed to load); an arrival before that is owed and
// played once the switch turns out to be on.
class SoundGate {
public:
    // A case arrived; true when the sound plays now.
    [[nodiscard]] bool caseArrived(bool soundOn);
    // The stored switch has been loaded (or could not be); true when an owed
    // sound plays now.
    [[nodiscard]] bool preferenceLoaded(bool soundOn);
    // The switch changed (the settings page); true when an owed sound plays
    // now. Past arrivals are never replayed.
    [[nodiscard]] bool preferenceChanged(bool soundOn);
    // Bound to another member's switch: unknown again, nothing owed.
    void reset();

    [[nodiscard]] bool isPreferenceLoaded() const { return m_loaded; }
    [[nodiscard]] bool isSoundPending() const { return m_pending; }

private:
    bool play(bool soundOn);

    bool m_loaded = false;
    bool m_pending = false;
};

// Whether a summary is shown right to left: it holds a letter of the Arabic
// block (U+0600 to U+06FF). None or a blank one counts as no summary.
[[nodiscard]] bool summaryIsRightToLeft(const std::optional<QString>& summary);
// The summary when it is not blank, else none (the row then shows its
// general text).
[[nodiscard]] std::optional<QString> shownSummary(const std::optional<QString>& summary);

// What the bell and its menu show.
struct BellState {
    bool hasFeedback = false;    // a feedback snapshot has arrived
    bool feedbackFailed = false; // the feedback stream is in error
    bool readsLoaded = false;    // the read markers have arrived
    bool readsFailed = false;    // the read-marker stream is in error
    qsizetype listed = 0;        // cases in the list
};

enum class BellIcon { unavailable, ringing, quiet };
[[nodiscard]] BellIcon bellIcon(const BellState& state);
// The badge's number, or none when the badge is hidden.
[[nodiscard]] std::optional<qsizetype> badgeCount(const BellState& state);
// The number in the menu header's chip, or none when it is hidden.
[[nodiscard]] std::optional<qsizetype> headerCount(const BellState& state);

enum class MenuContent { failed, loading, empty, cases };
[[nodiscard]] MenuContent menuContent(const BellState& state);

} // namespace staff_attention
