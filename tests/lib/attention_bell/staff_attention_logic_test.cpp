/*
 * Checks the staff-attention rules with table-driven cases: which feedback counts as an attention
 * case, when a case is unread against per-case read versions, how the unread list is ordered, how
 * read markers are merged, when a snapshot brings an arrival, when the arrival sound plays, how a
 * summary is shown and which way it reads, and what the bell, badge, chip and menu show in each
 * loading state. Every time used falls on 12 March 2025 in UTC. Each table row streams its name or
 * inputs on failure, so a failing row can be told apart.
 */
#include "widgets/staff_attention/staff_attention_logic.h"

#include <gtest/gtest.h>

using namespace staff_attention;
using platform::DateTime;

namespace {

// Builds an item that is flagged with no escalation by default. Both times are optional because an
// item's version falls back from updatedAt to createdAt, and then to the epoch.
Feedback item(const char* id, std::optional<DateTime> updated = {}, std::optional<DateTime> created = {},
              bool flagged = true, EscalationStatus status = EscalationStatus::none)
{
    return Feedback{.id = QString::fromLatin1(id),
                    .requiresStaffAttention = flagged,
                    .escalationStatus = status,
                    .createdAt = created,
                    .updatedAt = updated};
}

// Keeps the ids in list order, so the tests below can compare both membership and ordering.
QStringList ids(const QList<Feedback>& list)
{
    QStringList out;
    for (const Feedback& f : list)
        out.append(f.id);
    return out;
}

// The micro argument sets microseconds, which lets versions one microsecond apart be compared.
DateTime at(int hour, int minute = 0, int second = 0, int micro = 0)
{
    return DateTime::utc(2025, 3, 12, hour, minute, second, 0, micro);
}

// An item is an attention case when it is flagged or its escalation is open or assigned, and a
// resolved item is excluded even when it is flagged.
TEST(StaffAttentionLogic, AttentionCasesAreUnresolvedFlaggedOrEscalated)
{
    const struct {
        bool flagged;
        EscalationStatus status;
        bool attention;
    } cases[] = {
        {false, EscalationStatus::none, false},    {true, EscalationStatus::none, true},
        {false, EscalationStatus::open, true},     {false, EscalationStatus::assigned, true},
        {true, EscalationStatus::resolved, false}, {false, EscalationStatus::resolved, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isAttentionCase(item("f", {}, {}, c.flagged, c.status)), c.attention)
            << c.flagged << " " << escalationStatusName(c.status).toStdString();
    }
}

// The item's version is its updatedAt, 9:00:00 plus 5 microseconds.
TEST(StaffAttentionLogic, UnreadByMarkerVersion)
{
    const Feedback f = item("f1", at(9, 0, 0, 5));
    const struct {
        const char* name;
        ReadVersions reads;
        bool loaded;
        bool unread;
    } cases[] = {
        {"markers not arrived, though read", {{"f1", at(10)}}, false, true},
        {"no marker", {{"other", at(10)}}, true, true},
        {"marker at the same version", {{"f1", at(9, 0, 0, 5)}}, true, false},
        {"marker newer", {{"f1", at(11)}}, true, false},
        {"marker one microsecond older: changed since it was read", {{"f1", at(9, 0, 0, 4)}}, true, true},
    };
    // Until the markers load, a case counts as unread even when a newer marker exists. After they
    // load, a case is read only if its marker is at or after the version, compared to the
    // microsecond.
    for (const auto& c : cases)
        EXPECT_EQ(isUnread(f, c.reads, c.loaded), c.unread) << c.name;

    // Without updatedAt the version is createdAt, without both the epoch.
    EXPECT_FALSE(isUnread(item("f2", {}, at(8)), {{"f2", at(8)}}, true));
    EXPECT_FALSE(isUnread(item("f3"), {{"f3", DateTime::utc(1970)}}, true));
}

// The expected order is newest version first: newest at 11:00, escalated at 10:30, created-only at
// 9:30 (its createdAt), old at 8:00, and none-at-all at the epoch. The read item drops out because
// its 10:00 marker equals its version. The old item stays because its 7:00 marker predates 8:00.
TEST(StaffAttentionLogic, TheListIsUnreadAttentionCasesNewestFirst)
{
    const QList<Feedback> feedback = {
        item("old", at(8)),
        item("none-at-all"),
        item("created-only", {}, at(9, 30)),
        item("newest", at(11), at(7)),
        item("read", at(10)),
        item("not-attention", at(12), {}, false),
        item("resolved", at(12), {}, true, EscalationStatus::resolved),
        item("escalated", at(10, 30), {}, false, EscalationStatus::open),
    };
    const ReadVersions reads = {{"read", at(10)}, {"old", at(7)}};
    EXPECT_EQ(ids(unreadAttentionCases(feedback, reads, true)),
              (QStringList{"newest", "escalated", "created-only", "old", "none-at-all"}));
    // Before the markers arrive the read one is listed too.
    EXPECT_EQ(ids(unreadAttentionCases(feedback, reads, false)),
              (QStringList{"newest", "escalated", "read", "created-only", "old", "none-at-all"}));
    // An empty feedback list gives an empty result.
    EXPECT_TRUE(unreadAttentionCases({}, {}, true).isEmpty());
}

TEST(StaffAttentionLogic, MarkingPutsTheCurrentVersionsIn)
{
    const QList<Feedback> cases = {item("a", at(9)), item("b", {}, at(8)), item("c")};
    // Merging keeps markers for ids absent from the cases, such as z. It replaces a's older 7:00
    // marker with a's current 9:00 version, and it marks c, which has no times, at the epoch.
    const ReadVersions reads = withCasesRead({{"a", at(7)}, {"z", at(6)}}, cases);
    EXPECT_EQ(reads, (ReadVersions{{"a", at(9)}, {"b", at(8)}, {"c", DateTime::utc(1970)}, {"z", at(6)}}));
    // Once every case carries a marker at its own version, none is unread.
    EXPECT_TRUE(unreadAttentionCases(cases, reads, true).isEmpty());
    // Filtering is by exact id, and an unknown id gives an empty list.
    EXPECT_EQ(ids(casesWithId(cases, "b")), QStringList{"b"});
    EXPECT_TRUE(casesWithId(cases, "gone").isEmpty());
}

TEST(StaffAttentionLogic, ArrivalsSinceTheStart)
{
    // On the first snapshot, a case arrives only if it changed strictly after the 10:00 start:
    // 10:00 itself does not count, but one microsecond later does. On later snapshots any new id
    // or changed version arrives, whatever its time. Non-attention, resolved and removed items
    // never arrive.
    const DateTime start = at(10);
    const struct {
        const char* name;
        QList<Feedback> feedback;
        SeenVersions seen;
        bool observed;
        bool arrived;
    } cases[] = {
        {"first snapshot, all from before the start",
         {item("a", at(9)), item("b", {}, at(8)), item("c")},
         {},
         false,
         false},
        {"first snapshot, one changed at the start itself", {item("a", at(10))}, {}, false, false},
        {"first snapshot, one changed after the start",
         {item("a", at(9)), item("b", at(10, 0, 0, 1))},
         {},
         false,
         true},
        {"first snapshot, a late non-attention item", {item("a", at(11), {}, false)}, {}, false, false},
        {"later snapshot, nothing new", {item("a", at(9))}, {{"a", at(9)}}, true, false},
        {"later snapshot, a new case, even an old one",
         {item("a", at(9)), item("b", at(8))},
         {{"a", at(9)}},
         true,
         true},
        {"later snapshot, a case changed", {item("a", at(9, 0, 1))}, {{"a", at(9)}}, true, true},
        {"later snapshot, a case resolved",
         {item("a", at(12), {}, true, EscalationStatus::resolved)},
         {{"a", at(9)}},
         true,
         false},
        {"later snapshot, a case gone", {}, {{"a", at(9)}}, true, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(observeFeedback(c.feedback, c.seen, c.observed, start).arrived, c.arrived) << c.name;

    // What was seen is this snapshot's attention cases only, so a case that
    // leaves the set and comes back arrives again.
    const Observation resolved = observeFeedback(
        {item("a", at(9), {}, true, EscalationStatus::resolved), item("b", at(9))}, {{"a", at(9)}}, true, start);
    EXPECT_EQ(resolved.seenVersions, (SeenVersions{{"b", at(9)}}));
    EXPECT_TRUE(observeFeedback({item("a", at(9)), item("b", at(9))}, resolved.seenVersions, true, start).arrived);
}

TEST(StaffAttentionLogic, SoundGate)
{
    // Steps: a = a case arrived, l = the switch loaded, c = the switch changed;
    // with the switch's value then. Each step says whether the sound plays.
    struct Step {
        char event;
        bool on;
        bool plays;
    };
    const struct {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"loaded first, then an arrival", {{'l', true, false}, {'a', true, true}, {'a', true, true}}},
        {"switch off", {{'l', false, false}, {'a', false, false}}},
        {"arrival owed until the switch is known", {{'a', true, false}, {'a', true, false}, {'l', true, true}}},
        {"owed arrival dropped when the switch is off", {{'a', true, false}, {'l', false, false}, {'c', true, false}}},
        {"switched on later: past arrivals stay silent",
         {{'l', false, false}, {'a', false, false}, {'c', true, false}}},
        {"a change before the load plays nothing", {{'a', true, false}, {'c', true, false}, {'l', true, true}}},
    };
    for (const auto& c : cases) {
        // Each case starts from a fresh gate, and its steps are fed in order.
        SoundGate gate;
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const Step& s = c.steps[i];
            // An arrival before the preference loads is held, then played on load if the switch is
            // on. An arrival while the switch is off is dropped, not kept for a later switch-on,
            // and a change before the load does not release it.
            const bool plays = s.event == 'a'   ? gate.caseArrived(s.on)
                               : s.event == 'l' ? gate.preferenceLoaded(s.on)
                                                : gate.preferenceChanged(s.on);
            EXPECT_EQ(plays, s.plays) << c.name << ", step " << i;
        }
        // reset clears both the loaded flag and any held sound.
        gate.reset();
        EXPECT_FALSE(gate.isPreferenceLoaded());
        EXPECT_FALSE(gate.isSoundPending());
    }
}

// A summary is shown unless it is absent or blank. It reads right to left when it holds a
// character in U+0600 to U+06FF, so mixed text counts, while presentation forms and U+0700 do not.
TEST(StaffAttentionLogic, SummaryDirectionAndBlankSummaries)
{
    const struct {
        std::optional<QString> summary;
        bool shown;
        bool rtl;
    } cases[] = {
        {std::nullopt, false, false},
        {QStringLiteral("   "), false, false},
        {QStringLiteral("Pain after the filling"), true, false},
        {QStringLiteral("ألم بعد الحشوة"), true, true},
        {QStringLiteral("Patient wrote: شكرا"), true, true},
        {QStringLiteral("Room ۳"), true, true}, // U+06F3, still the Arabic block
        {QStringLiteral("ﻣﺮﺣﺒﺎ"), true, false}, // presentation forms lie outside it
        {QStringLiteral("\u0600"), true, true}, // the block's first
        {QStringLiteral("\u06FF"), true, true}, // and last code points
        {QStringLiteral("\u0700"), true, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shownSummary(c.summary).has_value(), c.shown) << c.summary.value_or("(none)").toStdString();
        EXPECT_EQ(summaryIsRightToLeft(c.summary), c.rtl) << c.summary.value_or("(none)").toStdString();
    }
}

// The menu shows loading until both feedback and markers have arrived, unless either fails. A
// feedback failure gives the unavailable icon and no counts. A marker failure keeps the ringing
// icon and the chip count but drops the badge, so the badge needs the markers while the chip needs
// only the feedback.
TEST(StaffAttentionLogic, WhatTheBellShows)
{
    const struct {
        const char* name;
        BellState state;
        BellIcon icon;
        std::optional<qsizetype> badge;
        std::optional<qsizetype> chip;
        MenuContent menu;
    } cases[] = {
        {"nothing yet", {}, BellIcon::quiet, {}, {}, MenuContent::loading},
        {"feedback, markers not yet",
         {.hasFeedback = true, .listed = 2},
         BellIcon::ringing,
         {},
         2,
         MenuContent::loading},
        {"markers, feedback not yet", {.readsLoaded = true}, BellIcon::quiet, {}, {}, MenuContent::loading},
        {"all read", {.hasFeedback = true, .readsLoaded = true}, BellIcon::quiet, {}, {}, MenuContent::empty},
        {"six unread",
         {.hasFeedback = true, .readsLoaded = true, .listed = 6},
         BellIcon::ringing,
         6,
         6,
         MenuContent::cases},
        {"feedback failed",
         {.hasFeedback = true, .feedbackFailed = true, .readsLoaded = true},
         BellIcon::unavailable,
         {},
         {},
         MenuContent::failed},
        {"markers failed",
         {.hasFeedback = true, .readsLoaded = true, .readsFailed = true, .listed = 3},
         BellIcon::ringing,
         {},
         3,
         MenuContent::failed},
        {"markers failed before arriving",
         {.hasFeedback = true, .readsFailed = true, .listed = 1},
         BellIcon::ringing,
         {},
         1,
         MenuContent::failed},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(bellIcon(c.state), c.icon) << c.name;
        EXPECT_EQ(badgeCount(c.state), c.badge) << c.name;
        EXPECT_EQ(headerCount(c.state), c.chip) << c.name;
        EXPECT_EQ(menuContent(c.state), c.menu) << c.name;
    }
}

} // namespace
