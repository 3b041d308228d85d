/*
 * Tests the inbox model. buildFeedbackInbox joins conversations, feedback and patients into
 * entries keyed conversation:<id> or feedback:<id>. matchesFeedbackPeriod checks whether an
 * entry's reference date falls in today, this week or this month of a named clinic zone.
 * filterFeedbackInbox combines category, period and text search without changing order. The
 * fixture loads the zone database once per suite and resets the clock after each test, because
 * some tests fix it. Instants are built in a clinic zone and then shifted to the computer's local
 * zone, as the store delivers them, so the model has to convert back before it reads calendar
 * fields.
 */
#include "models/feedback_inbox.h"

#include "platform/timezone/date_time.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <optional>
#include <ostream>

// Readable failure messages for Qt's strings.
void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

// gtest picks these PrintTo overloads by argument type, so a failed comparison prints readable
// text; lists are joined inside brackets so a wrong order shows.
void PrintTo(const QStringList& list, std::ostream* os)
{
    *os << '[' << list.join(QStringLiteral(", ")).toStdString() << ']';
}

using platform::DateTime;
using platform::TimeZone;

namespace {

const QString kAmman = QStringLiteral("Asia/Amman");
const QString kBerlin = QStringLiteral("Europe/Berlin");

class FeedbackInboxTest : public ::testing::Test {
protected:
    // Loaded once for the suite, before any TimeZone::named lookup.
    static void SetUpTestSuite() { platform::TimeZoneDatabase::initialize(); }
    // Restores the default clock source, so a clock fixed by one test does not carry into the
    // next.
    void TearDown() override { platform::Clock::setSource({}); }
};

DateTime at(const QString& zone, int year, int month, int day, int hour = 0, int minute = 0, int second = 0)
{
    // Builds the instant for a wall-clock time in the named zone, using that zone's offset on that
    // date.
    return DateTime::inZone(TimeZone::named(zone), year, month, day, hour, minute, second);
}

DateTime amman(int year, int month, int day, int hour = 0, int minute = 0, int second = 0)
{
    return at(kAmman, year, month, day, hour, minute, second);
}

// A point in time as the store hands it to the application: the computer's
// zone (New York in tests), whatever zone the writer had.
std::optional<DateTime> stored(const DateTime& instant)
{
    // Converting to local keeps the instant but drops the writer's zone, so a test passes only if
    // the model reads calendar fields in the clinic zone.
    return instant.toLocal();
}

QStringList keysOf(const QList<FeedbackInboxItem>& items)
{
    QStringList keys;
    for (const FeedbackInboxItem& item : items)
        keys.append(item.key);
    return keys;
}

// Each entry's key and the id of its feedback ("-" for none).
QStringList linksOf(const QList<FeedbackInboxItem>& items)
{
    QStringList links;
    for (const FeedbackInboxItem& item : items)
        links.append(item.key + QLatin1Char('=') + (item.feedback ? item.feedback->id : QStringLiteral("-")));
    links.sort();
    return links;
}

FeedbackInboxItem feedbackCreated(const DateTime& createdAt)
{
    // An entry that holds only feedback f; its createdAt is the reference date the period tests
    // match against.
    return FeedbackInboxItem{
        .key = QStringLiteral("feedback:f"),
        .feedback = Feedback{.id = QStringLiteral("f"), .createdAt = stored(createdAt)},
    };
}

TEST_F(FeedbackInboxTest, PeriodBoundsAreLocalMidnightsOfTheClinicCalendar)
{
    using P = FeedbackInboxPeriod;
    struct Case {
        const char* what;
        QString zone;
        DateTime now;
        DateTime created;
        P period;
        bool expected;
    };
    // Each case asks whether created lies in the period that contains now in the clinic zone.
    // Bounds are local midnights, with the start included and the end excluded. Weeks begin on
    // Sunday. A created date past the period's end is outside every bounded period, but inside
    // all.
    const Case cases[] = {
        // Amman, the week from Sunday: Sunday 16 Nov 2025 begins a week.
        {"Saturday 23:30 is in its week at 23:59", kAmman, amman(2025, 11, 15, 23, 59), amman(2025, 11, 15, 23, 30),
         P::thisWeek, true},
        {"Saturday 23:30 leaves the week at Sunday 00:00", kAmman, amman(2025, 11, 16), amman(2025, 11, 15, 23, 30),
         P::thisWeek, false},
        {"Sunday 00:00 opens the week that begins then", kAmman, amman(2025, 11, 16), amman(2025, 11, 16), P::thisWeek,
         true},
        {"Sunday 00:00 is still in on the last second of Saturday", kAmman, amman(2025, 11, 22, 23, 59, 59),
         amman(2025, 11, 16), P::thisWeek, true},
        {"a week that began in the previous month", kAmman, amman(2025, 12, 2, 10), amman(2025, 11, 30), P::thisWeek,
         true},
        {"the Saturday before that week", kAmman, amman(2025, 12, 2, 10), amman(2025, 11, 29, 23, 59), P::thisWeek,
         false},
        // Amman, the month.
        {"the first minute of the month", kAmman, amman(2025, 11, 30, 23, 59), amman(2025, 11, 1), P::thisMonth, true},
        {"the last second of the month before", kAmman, amman(2025, 11, 30, 23, 59), amman(2025, 10, 31, 23, 59, 59),
         P::thisMonth, false},
        {"the first instant of the next month", kAmman, amman(2025, 11, 30, 23, 59), amman(2025, 12, 1), P::thisMonth,
         false},
        {"December runs to the last minute of the year", kAmman, amman(2025, 12, 31, 12), amman(2025, 12, 31, 23, 59),
         P::thisMonth, true},
        {"December ends with the new year", kAmman, amman(2025, 12, 31, 12), amman(2026, 1, 1), P::thisMonth, false},
        // Amman, today, where the computer's own day (New York) is another.
        {"00:30 in Amman is yesterday in New York", kAmman, amman(2025, 11, 15, 10), amman(2025, 11, 15, 0, 30),
         P::today, true},
        {"23:59 the day before", kAmman, amman(2025, 11, 15, 10), amman(2025, 11, 14, 23, 59), P::today, false},
        // A clock ahead of the clinic: later than every period's end.
        {"ahead: not today", kAmman, amman(2025, 11, 15, 10), amman(2025, 12, 1), P::today, false},
        {"ahead: not this week", kAmman, amman(2025, 11, 15, 10), amman(2025, 12, 1), P::thisWeek, false},
        {"ahead: not this month", kAmman, amman(2025, 11, 15, 10), amman(2025, 12, 1), P::thisMonth, false},
        {"ahead: all dates", kAmman, amman(2025, 11, 15, 10), amman(2025, 12, 1), P::all, true},
        // Berlin: summer time ends on Sunday 26 Oct 2025 (03:00 -> 02:00), the
        // first day of a week, so that week and that day are an hour longer.
        {"the week of the change keeps its last evening", kBerlin, at(kBerlin, 2025, 10, 29, 12),
         at(kBerlin, 2025, 11, 1, 23, 30), P::thisWeek, true},
        {"the week of the change ends at Sunday 00:00", kBerlin, at(kBerlin, 2025, 10, 29, 12),
         at(kBerlin, 2025, 11, 2), P::thisWeek, false},
        {"the week of the change begins at Sunday 00:00 summer time", kBerlin, at(kBerlin, 2025, 10, 29, 12),
         at(kBerlin, 2025, 10, 26), P::thisWeek, true},
        {"the 25-hour day keeps its last hour", kBerlin, at(kBerlin, 2025, 10, 26, 10),
         at(kBerlin, 2025, 10, 26, 23, 30), P::today, true},
        {"the 25-hour day ends at midnight", kBerlin, at(kBerlin, 2025, 10, 26, 10), at(kBerlin, 2025, 10, 27),
         P::today, false},
        // Berlin: summer time begins on Sunday 29 Mar 2026 (02:00 -> 03:00).
        {"the 23-hour day ends at midnight", kBerlin, at(kBerlin, 2026, 3, 29, 12), at(kBerlin, 2026, 3, 30), P::today,
         false},
        {"the 23-hour day keeps its last half hour", kBerlin, at(kBerlin, 2026, 3, 29, 12),
         at(kBerlin, 2026, 3, 29, 23, 30), P::today, true},
        {"March begins in winter time", kBerlin, at(kBerlin, 2026, 3, 31, 12), at(kBerlin, 2026, 3, 1), P::thisMonth,
         true},
        {"March ends in summer time", kBerlin, at(kBerlin, 2026, 3, 31, 12), at(kBerlin, 2026, 3, 31, 23, 30),
         P::thisMonth, true},
        {"April 00:00 summer time is not March", kBerlin, at(kBerlin, 2026, 3, 31, 12), at(kBerlin, 2026, 4, 1),
         P::thisMonth, false},
    };
    // Streaming the case text into each expectation makes a failure name the case, and the loop
    // continues past a mismatch.
    for (const Case& c : cases)
        EXPECT_EQ(matchesFeedbackPeriod(feedbackCreated(c.created), c.period, c.zone, c.now), c.expected) << c.what;
}

TEST_F(FeedbackInboxTest, PeriodCountsTheReferenceDateNotTheLatestActivity)
{
    const DateTime now = amman(2025, 11, 19, 12);
    const DateTime lastWeek = amman(2025, 11, 12, 9);
    const DateTime today = amman(2025, 11, 19, 11);
    struct Case {
        const char* what;
        FeedbackInboxItem item;
        bool today;
    };
    const Case cases[] = {
        {"feedback created last week, conversation updated today",
         {.key = QStringLiteral("conversation:k"),
          .conversation =
              Conversation{.id = QStringLiteral("k"), .startedAt = stored(today), .updatedAt = stored(today)},
          .feedback = Feedback{.id = QStringLiteral("f"), .createdAt = stored(lastWeek), .updatedAt = stored(today)}},
         false},
        {"feedback without createdAt: the conversation's start",
         {.key = QStringLiteral("conversation:k"),
          .conversation =
              Conversation{.id = QStringLiteral("k"), .startedAt = stored(today), .createdAt = stored(lastWeek)},
          .feedback = Feedback{.id = QStringLiteral("f"), .updatedAt = stored(lastWeek)}},
         true},
        {"conversation without start: its creation",
         {.key = QStringLiteral("conversation:k"),
          .conversation =
              Conversation{.id = QStringLiteral("k"), .createdAt = stored(lastWeek), .updatedAt = stored(today)}},
         false},
        {"only an update: the latest activity",
         {.key = QStringLiteral("conversation:k"),
          .conversation = Conversation{.id = QStringLiteral("k"), .updatedAt = stored(today)}},
         true},
        {"no date at all",
         {.key = QStringLiteral("feedback:f"), .feedback = Feedback{.id = QStringLiteral("f")}},
         false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(matchesFeedbackPeriod(c.item, FeedbackInboxPeriod::today, kAmman, now), c.today) << c.what;
        // The all period matches every entry, including one with no date at all.
        EXPECT_TRUE(matchesFeedbackPeriod(c.item, FeedbackInboxPeriod::all, kAmman, now)) << c.what;
    }
}

TEST_F(FeedbackInboxTest, UnknownZoneIsRefused)
{
    // An unknown zone name throws TimeZoneNotFound.
    EXPECT_THROW((void)matchesFeedbackPeriod(feedbackCreated(amman(2025, 1, 1)), FeedbackInboxPeriod::today,
                                             QStringLiteral("Mars/Olympus"), amman(2025, 1, 1)),
                 platform::TimeZoneNotFound);
}

TEST_F(FeedbackInboxTest, ConversationsClaimTheirNewestMatchingFeedbackOnce)
{
    // t(h) is hour h of one fixed day in Amman, shifted to local time as stored.
    const auto t = [](int hour) { return stored(amman(2025, 11, 10, hour)); };
    // std::nullopt leaves the conversation's follow-up or appointment id absent, which the cases
    // below treat like an empty or blank id.
    const auto conversation = [](const char* id, const char* patient, std::optional<QString> followUp,
                                 std::optional<QString> appointment) {
        return Conversation{.id = QString::fromLatin1(id),
                            .patientId = QString::fromLatin1(patient),
                            .appointmentId = std::move(appointment),
                            .followUpId = std::move(followUp)};
    };
    const auto feedback = [](const char* id, const char* patient, const char* followUp, const char* appointment,
                             std::optional<DateTime> createdAt = {}, std::optional<DateTime> updatedAt = {}) {
        return Feedback{.id = QString::fromLatin1(id),
                        .followUpId = QString::fromLatin1(followUp),
                        .appointmentId = QString::fromLatin1(appointment),
                        .patientId = QString::fromLatin1(patient),
                        .createdAt = createdAt,
                        .updatedAt = updatedAt};
    };
    const QString fu1 = QStringLiteral("fu1");
    const QString a1 = QStringLiteral("a1");

    struct Case {
        const char* what;
        QList<Conversation> conversations;
        QList<Feedback> feedback;
        QStringList links;
    };
    // A follow-up id links across patients; an appointment id links only within the same patient.
    // Candidates from both routes are pooled. The newest version (updatedAt, else createdAt) wins;
    // then a dated one beats an undated one, then the lower id. Conversations claim feedback in
    // list order and each feedback is taken at most once. Unclaimed feedback becomes its own
    // feedback: entry.
    const Case cases[] = {
        {"follow-up and appointment candidates: the later version wins, the other stands alone",
         {conversation("k1", "p1", fu1, a1)},
         {feedback("f1", "p1", "fu1", "", t(9), t(10)), feedback("f2", "p1", "", "a1", t(8), t(11))},
         {"conversation:k1=f2", "feedback:f1=f1"}},
        {"two conversations, one feedback: the first conversation takes it",
         {conversation("k2", "p1", fu1, {}), conversation("k1", "p1", fu1, {})},
         {feedback("f1", "p1", "fu1", "", t(9))},
         {"conversation:k1=-", "conversation:k2=f1"}},
        {"same appointment, another patient: not linked",
         {conversation("k1", "p1", {}, a1)},
         {feedback("f1", "p2", "", "a1", t(9))},
         {"conversation:k1=-", "feedback:f1=f1"}},
        {"a follow-up id links across patients",
         {conversation("k1", "p1", fu1, {})},
         {feedback("f1", "p2", "fu1", "", t(9))},
         {"conversation:k1=f1"}},
        {"a follow-up id that differs falls back to the appointment",
         {conversation("k1", "p1", QStringLiteral("fu9"), a1)},
         {feedback("f1", "p1", "fu1", "a1", t(9))},
         {"conversation:k1=f1"}},
        {"empty and blank ids never link, not even to empty ids",
         {conversation("k1", "p1", QString(), QStringLiteral("  ")), conversation("k2", "", {}, {})},
         {feedback("f1", "p1", "", "", t(9)), feedback("f2", "", "", "", t(9))},
         {"conversation:k1=-", "conversation:k2=-", "feedback:f1=f1", "feedback:f2=f2"}},
        {"the conversation's ids are trimmed",
         {conversation("k1", "p1", QStringLiteral(" fu1 "), {})},
         {feedback("f1", "p1", "fu1", "", t(9))},
         {"conversation:k1=f1"}},
        {"ids compare case-sensitively",
         {conversation("k1", "p1", QStringLiteral("FU1"), QStringLiteral("A1"))},
         {feedback("f1", "p1", "fu1", "a1", t(9))},
         {"conversation:k1=-", "feedback:f1=f1"}},
        {"the version is updatedAt before createdAt",
         {conversation("k1", "p1", fu1, {})},
         {feedback("f1", "p1", "fu1", "", t(12)), feedback("f2", "p1", "fu1", "", t(8), t(13))},
         {"conversation:k1=f2", "feedback:f1=f1"}},
        {"equal versions: the lower id wins",
         {conversation("k1", "p1", fu1, {})},
         {feedback("fb", "p1", "fu1", "", t(9)), feedback("fa", "p1", "fu1", "", t(9))},
         {"conversation:k1=fa", "feedback:fb=fb"}},
        {"a dated candidate beats an undated one",
         {conversation("k1", "p1", fu1, {})},
         {feedback("a", "p1", "fu1", ""), feedback("z", "p1", "fu1", "", t(1))},
         {"conversation:k1=z", "feedback:a=a"}},
        {"two undated candidates: the lower id wins",
         {conversation("k1", "p1", fu1, {})},
         {feedback("b", "p1", "fu1", ""), feedback("a", "p1", "fu1", "")},
         {"conversation:k1=a", "feedback:b=b"}},
        {"the second conversation takes what the first left",
         {conversation("k1", "p1", fu1, {}), conversation("k2", "p1", fu1, {})},
         {feedback("f1", "p1", "fu1", "", t(9)), feedback("f2", "p1", "fu1", "", t(10))},
         {"conversation:k1=f2", "conversation:k2=f1"}},
    };
    for (const Case& c : cases) {
        // Expected links are sorted like linksOf's output, so each case can list them in any
        // order.
        QStringList expected = c.links;
        expected.sort();
        EXPECT_EQ(linksOf(buildFeedbackInbox(c.conversations, c.feedback, {})), expected) << c.what;
    }
}

TEST_F(FeedbackInboxTest, EntriesCarryTheirPatient)
{
    const Patient p1{.id = QStringLiteral("p1"), .firstName = QStringLiteral("Old")};
    const Patient p1Again{
        .id = QStringLiteral("p1"), .firstName = QStringLiteral("Lina"), .lastName = QStringLiteral("Haddad  ")};
    const Patient blank{.id = QStringLiteral("p2"), .firstName = QStringLiteral("  ")};
    // Patients are matched by the entry's patientId.
    const QList<FeedbackInboxItem> inbox = buildFeedbackInbox(
        {Conversation{.id = QStringLiteral("k1"), .patientId = QStringLiteral("p1")},
         Conversation{.id = QStringLiteral("k2"), .patientId = QStringLiteral("missing")}},
        {Feedback{.id = QStringLiteral("f1"), .patientId = QStringLiteral("p2")}}, {p1, blank, p1Again});
    // All three entries are undated, so they fall back to key order, and "conversation:" sorts
    // before "feedback:".
    ASSERT_EQ(keysOf(inbox), (QStringList{"conversation:k1", "conversation:k2", "feedback:f1"}));
    // Of two patients with the same id, the later one in the list is kept.
    EXPECT_EQ(inbox.at(0).patient, p1Again) << "a later patient with the same id replaces the earlier";
    // First and last name are joined and trimmed, so the last name's trailing spaces disappear.
    EXPECT_EQ(inbox.at(0).displayName(), QStringLiteral("Lina Haddad"));
    EXPECT_FALSE(inbox.at(1).patient);
    // A patientId with no matching patient leaves the field empty and shows the fallback name.
    EXPECT_EQ(inbox.at(1).displayName(), QStringLiteral("Unknown patient"));
    EXPECT_EQ(inbox.at(2).patient, blank);
    // A name of only spaces shows the fallback name even though the patient was found.
    EXPECT_EQ(inbox.at(2).displayName(), QStringLiteral("Unknown patient"));
}

TEST_F(FeedbackInboxTest, SummaryFallsBackToWhatTheEntryIs)
{
    struct Case {
        const char* what;
        FeedbackInboxItem item;
        QString summary;
    };
    const Conversation conversation{.id = QStringLiteral("k")};
    // summary() returns the feedback's summary trimmed when it is not blank. Otherwise it returns
    // a fixed label, chosen by whether the entry has a conversation. Tags and non-Latin text pass
    // through unchanged; only the surrounding spaces go.
    const Case cases[] = {
        {"conversation without feedback",
         {.key = QStringLiteral("conversation:k"), .conversation = conversation},
         QStringLiteral("WhatsApp follow-up conversation")},
        {"conversation with a blank summary",
         {.key = QStringLiteral("conversation:k"),
          .conversation = conversation,
          .feedback = Feedback{.summary = QStringLiteral("  ")}},
         QStringLiteral("WhatsApp follow-up conversation")},
        {"feedback alone without summary",
         {.key = QStringLiteral("feedback:f"), .feedback = Feedback{}},
         QStringLiteral("Feedback received")},
        {"a written summary, trimmed",
         {.key = QStringLiteral("feedback:f"), .feedback = Feedback{.summary = QStringLiteral("  شكراً <b>جزيلاً</b> ")}},
         QStringLiteral("شكراً <b>جزيلاً</b>")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.item.summary(), c.summary) << c.what;
}

TEST_F(FeedbackInboxTest, AttentionFollowsResolutionFirstThenFlagsThenEscalation)
{
    using E = EscalationStatus;
    using S = ConversationStatus;
    struct Case {
        const char* what;
        std::optional<E> escalation; // none: no feedback
        bool flagged;
        std::optional<S> conversation; // none: no conversation
        bool expected;
    };
    // Resolved feedback makes the entry quiet even on an escalated conversation. Otherwise the
    // staff-attention flag, an open or assigned escalation, or an escalated conversation makes it
    // need attention.
    const Case cases[] = {
        {"resolved feedback on an escalated conversation", E::resolved, true, S::escalated, false},
        {"quiet feedback on an escalated conversation", E::none, false, S::escalated, true},
        {"flagged feedback", E::none, true, S::open, true},
        {"open escalation", E::open, false, std::nullopt, true},
        {"assigned escalation", E::assigned, false, S::closed, true},
        {"quiet feedback, open conversation", E::none, false, S::open, false},
        {"escalated conversation alone", std::nullopt, false, S::escalated, true},
        {"closed conversation alone", std::nullopt, false, S::closed, false},
    };
    for (const Case& c : cases) {
        // Only the key is set here; each case adds feedback and a conversation as needed.
        FeedbackInboxItem item{.key = QStringLiteral("x")};
        if (c.escalation)
            item.feedback = Feedback{.requiresStaffAttention = c.flagged, .escalationStatus = *c.escalation};
        if (c.conversation)
            item.conversation = Conversation{.status = *c.conversation};
        EXPECT_EQ(item.needsAttention(), c.expected) << c.what;
    }
}

TEST_F(FeedbackInboxTest, InboxIsOrderedByLatestActivityThenKey)
{
    const auto t = [](int hour) { return stored(amman(2025, 11, 10, hour)); };
    // Entries sort by latest activity, newest first, with undated entries last and ties broken by
    // ascending key. Activity is the latest of the entry's start, creation and update dates;
    // graceUntil is ignored. For example, tie and updated are both t(12), so "conversation:tie"
    // comes before "conversation:updated".
    const QList<FeedbackInboxItem> inbox = buildFeedbackInbox(
        {
            // Its grace period is the latest date anywhere, but does not count.
            Conversation{.id = QStringLiteral("grace"), .graceUntil = t(23), .startedAt = t(5)},
            Conversation{.id = QStringLiteral("updated"), .startedAt = t(1), .updatedAt = t(12)},
            Conversation{.id = QStringLiteral("undated")},
            Conversation{.id = QStringLiteral("tie"), .createdAt = t(12)},
        },
        {
            Feedback{.id = QStringLiteral("b")},
            Feedback{.id = QStringLiteral("a")},
            Feedback{.id = QStringLiteral("late"), .createdAt = t(2), .updatedAt = t(14)},
        },
        {});
    EXPECT_EQ(keysOf(inbox), (QStringList{"feedback:late", "conversation:tie", "conversation:updated",
                                          "conversation:grace", "conversation:undated", "feedback:a", "feedback:b"}));
    // late's activity is its updatedAt t(14), not its createdAt t(2).
    EXPECT_EQ(inbox.at(0).activityAt(), t(14));
    // grace's activity is its start t(5); its graceUntil t(23) does not count.
    EXPECT_EQ(inbox.at(3).activityAt(), t(5));
    EXPECT_FALSE(inbox.at(4).activityAt());
}

TEST_F(FeedbackInboxTest, LinkedFeedbackDatesCountTowardsTheConversationsActivity)
{
    const auto t = [](int hour) { return stored(amman(2025, 11, 10, hour)); };
    // k1 starts at t(1), before k2's t(3), but its linked feedback was updated at t(4), which puts
    // k1 first. The claimed feedback gets no separate entry.
    const QList<FeedbackInboxItem> inbox = buildFeedbackInbox(
        {Conversation{.id = QStringLiteral("k1"), .followUpId = QStringLiteral("fu"), .startedAt = t(1)},
         Conversation{.id = QStringLiteral("k2"), .startedAt = t(3)}},
        {Feedback{.id = QStringLiteral("f"), .followUpId = QStringLiteral("fu"), .updatedAt = t(4)}}, {});
    EXPECT_EQ(keysOf(inbox), (QStringList{"conversation:k1", "conversation:k2"}));
}

// One small clinic: the filters, the search and the period combined.
class FeedbackInboxFilterTest : public FeedbackInboxTest {
protected:
    void SetUp() override
    {
        // filterFeedbackInbox takes now from this clock; TearDown restores it.
        platform::Clock::setFixed(amman(2025, 11, 19, 12)); // a Wednesday
        const auto today = stored(amman(2025, 11, 19, 9));
        const auto lastWeek = stored(amman(2025, 11, 12, 9));
        // p1's phone is kept in international form and p2's e-mail in mixed case, so the search
        // cases test how these fields are matched.
        const QList<Patient> patients{
            Patient{.id = QStringLiteral("p1"),
                    .firstName = QStringLiteral("Lina"),
                    .lastName = QStringLiteral("Haddad"),
                    .phone = QStringLiteral("+962791234567")},
            Patient{.id = QStringLiteral("p2"),
                    .firstName = QStringLiteral("Omar"),
                    .email = QStringLiteral("Omar@Example.com"),
                    .nameAr = QStringLiteral("عمر")},
        };
        // esc has no follow-up or appointment id, so it links to no feedback; neg, also for p1,
        // stays a standalone entry.
        const QList<Conversation> conversations{
            // Escalated, no feedback, today.
            Conversation{.id = QStringLiteral("esc"),
                         .patientId = QStringLiteral("p1"),
                         .channel = QStringLiteral("whatsapp"),
                         .status = ConversationStatus::escalated,
                         .startedAt = today},
            // Linked to positive feedback, last week.
            Conversation{.id = QStringLiteral("pos"),
                         .patientId = QStringLiteral("p2"),
                         .followUpId = QStringLiteral("fu-pos"),
                         .channel = QStringLiteral("sms"),
                         .startedAt = lastWeek},
        };
        const QList<Feedback> feedback{
            Feedback{.id = QStringLiteral("pos"),
                     .followUpId = QStringLiteral("fu-pos"),
                     .patientId = QStringLiteral("p2"),
                     .sentiment = FeedbackSentiment::positive,
                     .summary = QStringLiteral("Great visit"),
                     .createdAt = lastWeek},
            Feedback{.id = QStringLiteral("neg"),
                     .patientId = QStringLiteral("p1"),
                     .sentiment = FeedbackSentiment::negative,
                     .summary = QStringLiteral("Waited an hour"),
                     .escalationStatus = EscalationStatus::open,
                     .createdAt = today},
            Feedback{.id = QStringLiteral("mix"),
                     .sentiment = FeedbackSentiment::mixed,
                     .summary = QStringLiteral("Sent on WhatsApp"),
                     .createdAt = today},
        };
        // Four entries: the conversations esc and pos (pos linked to feedback pos) and the
        // standalone feedback neg and mix.
        inbox = buildFeedbackInbox(conversations, feedback, patients);
    }

    QList<FeedbackInboxItem> inbox;
};

TEST_F(FeedbackInboxFilterTest, CategoryPeriodAndSearchAllApply)
{
    using F = FeedbackInboxFilter;
    using P = FeedbackInboxPeriod;
    struct Case {
        const char* what;
        F filter;
        P period;
        QString search;
        QStringList keys; // sorted
    };
    // The wall clock is a Wednesday, so this week excludes last week's pos while this month keeps
    // it. Search trims its text and ignores case. It looks at summaries, fallback labels, channel,
    // sentiment name, patient names, e-mail and phone as substrings. The local phone form with a
    // leading 0 therefore finds nothing, while the digits after it do. Search text of only spaces
    // filters nothing.
    const Case cases[] = {
        {"everything", F::all, P::all, {}, {"conversation:esc", "conversation:pos", "feedback:mix", "feedback:neg"}},
        {"today", F::all, P::today, {}, {"conversation:esc", "feedback:mix", "feedback:neg"}},
        {"this week", F::all, P::thisWeek, {}, {"conversation:esc", "feedback:mix", "feedback:neg"}},
        {"this month",
         F::all,
         P::thisMonth,
         {},
         {"conversation:esc", "conversation:pos", "feedback:mix", "feedback:neg"}},
        {"attention", F::attention, P::all, {}, {"conversation:esc", "feedback:neg"}},
        {"positive drops every entry without feedback, escalated ones too",
         F::positive,
         P::all,
         {},
         {"conversation:pos"}},
        {"positive today", F::positive, P::today, {}, {}},
        {"negative", F::negative, P::all, {}, {"feedback:neg"}},
        {"mixed", F::mixed, P::all, {}, {"feedback:mix"}},
        {"WhatsApp with spaces: the fallback summary, the channel and written text",
         F::all,
         P::all,
         QStringLiteral("  WhatsApp "),
         {"conversation:esc", "feedback:mix"}},
        {"the stored sentiment name", F::all, P::all, QStringLiteral("NEGATIVE"), {"feedback:neg"}},
        {"the phone as stored: the local form finds nothing", F::all, P::all, QStringLiteral("0791234567"), {}},
        {"the phone's digits after the 0",
         F::all,
         P::all,
         QStringLiteral("791234567"),
         {"conversation:esc", "feedback:neg"}},
        {"the e-mail, case ignored", F::all, P::all, QStringLiteral("omar@example"), {"conversation:pos"}},
        {"the Arabic name", F::all, P::all, QStringLiteral("عمر"), {"conversation:pos"}},
        {"the unknown patient's English name", F::all, P::all, QStringLiteral("unknown"), {"feedback:mix"}},
        {"search and category together", F::attention, P::all, QStringLiteral("waited"), {"feedback:neg"}},
        {"search, category and period together",
         F::attention,
         P::thisWeek,
         QStringLiteral("lina"),
         {"conversation:esc", "feedback:neg"}},
        {"search outside the period", F::all, P::today, QStringLiteral("great"), {}},
        {"only spaces search nothing",
         F::all,
         P::all,
         QStringLiteral("   "),
         {"conversation:esc", "conversation:pos", "feedback:mix", "feedback:neg"}},
    };
    for (const Case& c : cases) {
        // Keys are sorted because this test checks membership only; order is covered by the next
        // test.
        QStringList keys = keysOf(filterFeedbackInbox(inbox, kAmman, c.filter, c.period, c.search));
        keys.sort();
        EXPECT_EQ(keys, c.keys) << c.what;
    }
}

TEST_F(FeedbackInboxFilterTest, FilteringKeepsTheInboxOrder)
{
    const QList<FeedbackInboxItem> all =
        filterFeedbackInbox(inbox, kAmman, FeedbackInboxFilter::all, FeedbackInboxPeriod::all, {});
    // With every filter open, the result equals the inbox in both entries and order.
    EXPECT_EQ(all, inbox);
    QStringList expected = keysOf(inbox);
    // Today drops only pos, and the other entries keep their original relative order.
    expected.removeAll(QStringLiteral("conversation:pos"));
    EXPECT_EQ(keysOf(filterFeedbackInbox(inbox, kAmman, FeedbackInboxFilter::all, FeedbackInboxPeriod::today, {})),
              expected);
}

TEST_F(FeedbackInboxFilterTest, PeriodFollowsTheClockAndTheZone)
{
    // Half past midnight on Thursday in Amman is still Wednesday evening in
    // Berlin, where Wednesday morning's entries are still today's.
    platform::Clock::setFixed(amman(2025, 11, 20, 0, 30));
    // At Thursday 00:30 in Amman, the entries from Wednesday 09:00 belong to yesterday, so none
    // match.
    EXPECT_TRUE(
        keysOf(filterFeedbackInbox(inbox, kAmman, FeedbackInboxFilter::all, FeedbackInboxPeriod::today, {})).isEmpty());
    // The same instant is still Wednesday in Berlin, so the three entries from that morning count
    // as today.
    EXPECT_EQ(
        keysOf(filterFeedbackInbox(inbox, kBerlin, FeedbackInboxFilter::all, FeedbackInboxPeriod::today, {})).size(),
        3);
}

} // namespace
