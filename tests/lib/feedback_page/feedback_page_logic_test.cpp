/*
 * Checks the feedback page's formatting helpers and its two list models through tables of cases,
 * each case carrying a short description that is printed when it fails. The text helpers are run
 * against English and Arabic localizations built once for the whole file. Each model test loads a
 * first snapshot, then connects counters and a reset spy, so only the second snapshot's signals
 * are counted. `QAbstractItemModelTester` runs alongside each model and stops the test at the
 * first inconsistent signal or row count.
 */
#include "core/localization/app_localizations.h"
#include "screens/feedback/conversation_message_model.h"
#include "screens/feedback/feedback_inbox_list.h"
#include "screens/feedback/feedback_reviews_logic.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <chrono>
#include <ostream>

// Defined at global scope, where `QString` lives, so gtest finds it by argument-dependent lookup
// and prints failing `QString` values as quoted UTF-8 text rather than raw bytes.
void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

using platform::DateTime;
using namespace std::chrono_literals;
using namespace feedback_page;

namespace {

// Shared by every test below; the formatters take the localization as an argument, so one instance
// per language is enough.
const AppLocalizations kEnglish(QStringLiteral("en"));
const AppLocalizations kArabic(QStringLiteral("ar"));

// The cases sit on both sides of each unit boundary, and every step truncates: 59s gives Now,
// 59min 59s gives 59m, 23h 59min gives 23h, and 6.5 days gives 6d. From seven days back, and for
// any future moment, the date is shown instead.
TEST(FeedbackPageLogicTest, RelativeTimesTruncateToWholeUnits)
{
    // The computer's zone is New York in tests: dates are its local dates.
    const DateTime now = DateTime::local(2025, 3, 14, 12, 0);
    struct Case {
        const char* what;
        std::optional<DateTime> date;
        QString english;
        QString arabic;
    };
    const Case cases[] = {
        {"no date", std::nullopt, QStringLiteral("\u2014"), QStringLiteral("\u2014")},
        {"just now", now.subtract(59s), QStringLiteral("Now"), QStringLiteral("الآن")},
        {"one minute", now.subtract(60s), QStringLiteral("1m"), QStringLiteral("1 د")},
        {"59 minutes 59 seconds", now.subtract(59min + 59s), QStringLiteral("59m"), QStringLiteral("59 د")},
        {"one hour", now.subtract(1h), QStringLiteral("1h"), QStringLiteral("1 س")},
        {"23 hours 59 minutes", now.subtract(23h + 59min), QStringLiteral("23h"), QStringLiteral("23 س")},
        {"one day", now.subtract(24h), QStringLiteral("1d"), QStringLiteral("1 ي")},
        {"six days and a half", now.subtract(6 * 24h + 12h), QStringLiteral("6d"), QStringLiteral("6 ي")},
        {"seven days: the date", now.subtract(7 * 24h), QStringLiteral("7 Mar 2025"), QStringLiteral("7 مارس 2025")},
        {"the future: the date", now.add(1min), QStringLiteral("14 Mar 2025"), QStringLiteral("14 مارس 2025")},
        {"a UTC date is shown on the calendar of now's zone", DateTime::utc(2025, 3, 1, 2, 0),
         QStringLiteral("28 Feb 2025"), QStringLiteral("28 فبراير 2025")},
    };
    // Each case is checked in both languages, so the thresholds must not depend on the locale.
    for (const Case& c : cases) {
        EXPECT_EQ(formatMoment(c.date, now, kEnglish), c.english) << c.what;
        EXPECT_EQ(formatMoment(c.date, now, kArabic), c.arabic) << c.what;
    }
}

// The time shown follows the zone passed in, not the computer's. 14:05 UTC reads 17:05 in Amman
// (UTC+3) and 9:05 in New York (UTC−5 in January).
TEST(FeedbackPageLogicTest, FullMomentsOnTheClinicsClock)
{
    // The computer is in New York (9:05 there); the clinic's clock reads 17:05.
    const DateTime date = DateTime::utc(2025, 1, 5, 14, 5);
    const QString amman = QStringLiteral("Asia/Amman");
    EXPECT_EQ(formatFullMoment(date, amman, kEnglish), QStringLiteral("5 Jan 2025 · 5:05 PM"));
    // Western digits, as everywhere else in the Arabic interface.
    EXPECT_EQ(formatFullMoment(date, amman, kArabic), QStringLiteral("5 يناير 2025 · 5:05 م"));
    EXPECT_EQ(formatFullMoment(date, QStringLiteral("America/New_York"), kEnglish),
              QStringLiteral("5 Jan 2025 · 9:05 AM"));
    // A missing date yields a full phrase here, whereas `formatMoment` gives a dash.
    EXPECT_EQ(formatFullMoment(std::nullopt, amman, kEnglish), QStringLiteral("Time unavailable"));
    EXPECT_EQ(formatFullMoment(std::nullopt, amman, kArabic), QStringLiteral("الوقت غير متاح"));
}

// Escalated conversations are amber, closed ones grey and open ones green. A closed conversation
// is labelled by its close reason: review_sent and completed both read Completed, while an unknown
// or missing reason reads Closed. An open conversation awaiting a reply reads differently
// depending on whether `graceUntil` is set.
TEST(FeedbackPageLogicTest, ConversationStatusLabels)
{
    struct Case {
        Conversation conversation;
        QString label;
        SignalTone tone;
    };
    // Only whether `graceUntil` is set varies between the cases; its value is never changed.
    const DateTime later = DateTime::utc(2025, 1, 1);
    const Case cases[] = {
        {{.status = ConversationStatus::escalated, .graceUntil = later},
         QStringLiteral("Escalated"),
         SignalTone::amber},
        {{.status = ConversationStatus::closed, .closeReason = QStringLiteral("reply_timeout")},
         QStringLiteral("Reply window expired"),
         SignalTone::grey},
        {{.status = ConversationStatus::closed, .closeReason = QStringLiteral("review_sent")},
         QStringLiteral("Completed"),
         SignalTone::grey},
        {{.status = ConversationStatus::closed, .closeReason = QStringLiteral("completed")},
         QStringLiteral("Completed"),
         SignalTone::grey},
        {{.status = ConversationStatus::closed, .closeReason = QStringLiteral("spam")},
         QStringLiteral("Closed"),
         SignalTone::grey},
        {{.status = ConversationStatus::closed}, QStringLiteral("Closed"), SignalTone::grey},
        {{.status = ConversationStatus::open, .awaitingReply = true, .graceUntil = later},
         QStringLiteral("Available for additional feedback"),
         SignalTone::green},
        {{.status = ConversationStatus::open, .awaitingReply = true},
         QStringLiteral("Awaiting patient reply"),
         SignalTone::green},
        {{.status = ConversationStatus::open}, QStringLiteral("Open"), SignalTone::green},
    };
    for (const Case& c : cases) {
        const LabelStyle style = conversationStatusStyle(c.conversation);
        EXPECT_EQ(style.label, c.label);
        // The tone check adds the label to its failure message, so the failing case can be
        // identified.
        EXPECT_EQ(style.tone, c.tone) << c.label.toStdString();
    }
}

// Audio with no status and audio still queued read the same, as transcription in progress. Text
// and video get no note whatever their status.
TEST(FeedbackPageLogicTest, MediaNotes)
{
    struct Case {
        QString kind;
        std::optional<QString> status;
        std::optional<QString> note;
    };
    const Case cases[] = {
        {QStringLiteral("image"), QStringLiteral("failed"), QStringLiteral("Image — open WhatsApp to review")},
        {QStringLiteral("audio"), QStringLiteral("ready"), QStringLiteral("Voice message transcript")},
        {QStringLiteral("audio"), QStringLiteral("failed"),
         QStringLiteral("Voice transcription failed — review in WhatsApp")},
        {QStringLiteral("audio"), std::nullopt, QStringLiteral("Transcribing voice message")},
        {QStringLiteral("audio"), QStringLiteral("queued"), QStringLiteral("Transcribing voice message")},
        {QStringLiteral("text"), QStringLiteral("ready"), std::nullopt},
        {QStringLiteral("video"), std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto note = messageMediaNote(ConversationMessage{.mediaKind = c.kind, .mediaStatus = c.status});
        // Reduces the note to its label so that an expected `nullopt` can be compared directly.
        EXPECT_EQ(note ? std::optional(note->label) : std::nullopt, c.note) << c.kind.toStdString();
    }
}

// A local number's leading 0 is replaced by 962, so 0791234567 becomes 962791234567. A number
// given with + keeps its own country code, with spaces and the plus dropped. Blank, too-short and
// non-digit input give no link.
TEST(FeedbackPageLogicTest, WhatsAppLinkFromThePhoneAsStored)
{
    struct Case {
        std::optional<QString> phone;
        std::optional<QString> link;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt},
        {QStringLiteral("   "), std::nullopt},
        {QStringLiteral("0791234567"), QStringLiteral("https://wa.me/962791234567")},
        {QStringLiteral(" +44 20 7946 0958 "), QStringLiteral("https://wa.me/442079460958")},
        {QStringLiteral("12"), std::nullopt},
        {QStringLiteral("call me"), std::nullopt},
    };
    for (const Case& c : cases) {
        const auto link = whatsAppLink(c.phone);
        // Missing phones are shown as "-" in the failure message.
        EXPECT_EQ(link ? std::optional(link->toString()) : std::nullopt, c.link) << c.phone.value_or("-").toStdString();
    }
}

// The avatar takes the first letter of the first and last names and upper-cases them, so lina / al
// haddad gives LA. A patient with no names gives UP, and an item with no patient gives ?.
TEST(FeedbackPageLogicTest, AvatarLettersAndSpokenLabels)
{
    const Patient lina{
        .id = QStringLiteral("p"), .firstName = QStringLiteral("lina"), .lastName = QStringLiteral("al  haddad")};
    const Patient blank{.id = QStringLiteral("b")};
    const FeedbackInboxItem named{.key = QStringLiteral("conversation:k"),
                                  .conversation = Conversation{.status = ConversationStatus::escalated},
                                  .feedback = Feedback{.sentiment = FeedbackSentiment::negative},
                                  .patient = lina};
    const FeedbackInboxItem unnamed{.key = QStringLiteral("feedback:f"), .feedback = Feedback{}, .patient = blank};
    const FeedbackInboxItem nobody{.key = QStringLiteral("feedback:f"), .feedback = Feedback{}};

    EXPECT_EQ(avatarText(named), QStringLiteral("LA"));
    EXPECT_EQ(avatarText(unnamed), QStringLiteral("UP"));
    EXPECT_EQ(avatarText(nobody), QStringLiteral("?"));
    // The spoken label keeps the name exactly as stored, double space included. It then adds
    // sentiment, attention and channel; the Arabic label joins its parts with the Arabic comma.
    EXPECT_EQ(inboxRowSpokenLabel(named, kEnglish),
              QStringLiteral("lina al  haddad, negative, needs attention, WhatsApp conversation"));
    EXPECT_EQ(inboxRowSpokenLabel(nobody, kArabic), QStringLiteral("مريض غير معروف، الانطباع غير معروف"));
}

// Resolution is offered only when the feedback itself is flagged or assigned and not already
// resolved. An escalated conversation does not count, whether it has quiet feedback or none.
TEST(FeedbackPageLogicTest, OnlyFeedbackThatWaitsForStaffOffersResolution)
{
    const Conversation escalated{.status = ConversationStatus::escalated};
    struct Case {
        const char* what;
        FeedbackInboxItem item;
        bool offered;
    };
    const Case cases[] = {
        {"flagged", {.feedback = Feedback{.requiresStaffAttention = true}}, true},
        {"assigned", {.feedback = Feedback{.escalationStatus = EscalationStatus::assigned}}, true},
        {"resolved though flagged",
         {.feedback = Feedback{.requiresStaffAttention = true, .escalationStatus = EscalationStatus::resolved}},
         false},
        {"escalated conversation, quiet feedback", {.conversation = escalated, .feedback = Feedback{}}, false},
        {"escalated conversation alone", {.conversation = escalated}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(offersCaseResolution(c.item), c.offered) << c.what;
}

// Three window widths, one small, one middle and one large, each pinned to its expected pane
// width.
TEST(FeedbackPageLogicTest, InboxPaneWidthIsBounded)
{
    EXPECT_EQ(inboxPaneWidth(820), 320);
    EXPECT_EQ(inboxPaneWidth(1000), 360);
    EXPECT_EQ(inboxPaneWidth(1280), 390);
}

TEST(FeedbackPageLogicTest, ArabicScriptIsDetected)
{
    EXPECT_TRUE(containsArabic(QStringLiteral("Thanks شكراً")));
    EXPECT_FALSE(containsArabic(QStringLiteral("Thanks, doctor")));
    // An empty string contains no Arabic.
    EXPECT_FALSE(containsArabic(QString()));
}

// Text defaults to empty, so most cases differ only by id; the id is read as Latin-1 and the text
// as UTF-8.
ConversationMessage message(const char* id, const char* text = "")
{
    return ConversationMessage{.id = QString::fromLatin1(id), .text = QString::fromUtf8(text)};
}

// A late message in the middle counts as one insertion, not as shifted rows, and an edit under the
// same id is one change. In "everything different", a,b becoming x,y,z expects two rows changed in
// place plus one insertion. Repeated ids a,a becoming a,a,a expect a single insertion.
TEST(ConversationMessageModelTest, SnapshotsChangeOnlyTheRowsThatDiffer)
{
    struct Case {
        const char* what;
        QList<ConversationMessage> before;
        QList<ConversationMessage> after;
        int inserted;
        int removed;
        int changed;
    };
    const Case cases[] = {
        {"first snapshot", {}, {message("a"), message("b")}, 2, 0, 0},
        {"a new message at the end", {message("a"), message("b")}, {message("a"), message("b"), message("c")}, 1, 0, 0},
        {"a late message in the middle",
         {message("a"), message("c")},
         {message("a"), message("b"), message("c")},
         1,
         0,
         0},
        {"an edited message", {message("a"), message("b", "x")}, {message("a"), message("b", "y")}, 0, 0, 1},
        {"a removed message", {message("a"), message("b"), message("c")}, {message("a"), message("c")}, 0, 1, 0},
        {"the same snapshot again", {message("a")}, {message("a")}, 0, 0, 0},
        {"everything different", {message("a"), message("b")}, {message("x"), message("y"), message("z")}, 1, 0, 2},
        {"emptied", {message("a"), message("b")}, {}, 0, 2, 0},
        {"repeated neighbours", {message("a"), message("a")}, {message("a"), message("a"), message("a")}, 1, 0, 0},
    };
    for (const Case& c : cases) {
        ConversationMessageModel model;
        // Fatal mode aborts the test at the first inconsistency between the model's signals and
        // its rows.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        // The first snapshot is loaded before the counters and the spy exist, so its signals are
        // not counted.
        model.setMessages(c.before);
        int inserted = 0;
        int removed = 0;
        int changed = 0;
        QObject::connect(&model, &QAbstractItemModel::rowsInserted,
                         [&](const QModelIndex&, int first, int last) { inserted += last - first + 1; });
        QObject::connect(&model, &QAbstractItemModel::rowsRemoved,
                         [&](const QModelIndex&, int first, int last) { removed += last - first + 1; });
        QObject::connect(&model, &QAbstractItemModel::dataChanged,
                         [&](const QModelIndex& from, const QModelIndex& to) { changed += to.row() - from.row() + 1; });
        const QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        model.setMessages(c.after);
        EXPECT_EQ(model.messages(), c.after) << c.what;
        EXPECT_EQ(inserted, c.inserted) << c.what;
        EXPECT_EQ(removed, c.removed) << c.what;
        EXPECT_EQ(changed, c.changed) << c.what;
        // Every change must arrive as row-level signals; a model reset would also discard the
        // view's scroll position and selection.
        EXPECT_EQ(resets.count(), 0) << c.what;
    }
}

} // namespace

namespace {

// Each entry's key doubles as its feedback id, so entries built from the same keys compare equal.
QList<FeedbackInboxItem> entries(const QStringList& keys)
{
    QList<FeedbackInboxItem> items;
    for (const QString& key : keys)
        items.append(FeedbackInboxItem{.key = key, .feedback = Feedback{.id = key}});
    return items;
}

// Unlike the message model, moving c to the top of a,b,c expects all three rows to be removed and
// reinserted. Replacing a with x,y expects one removal and two insertions. A new entry at the top
// is a single insertion, and a filtered-out entry a single removal.
TEST(FeedbackInboxListModelTest, NewEntriesAreInsertedWithoutAReset)
{
    struct Case {
        const char* what;
        QStringList before;
        QStringList after;
        int inserted;
        int removed;
    };
    const Case cases[] = {
        {"a new entry at the top", {"b", "c"}, {"a", "b", "c"}, 1, 0},
        {"an entry moves to the top", {"a", "b", "c"}, {"c", "a", "b"}, 3, 3},
        {"an entry filtered out", {"a", "b", "c"}, {"a", "c"}, 0, 1},
        {"the same entries", {"a", "b"}, {"a", "b"}, 0, 0},
        {"all new", {"a"}, {"x", "y"}, 2, 1},
    };
    for (const Case& c : cases) {
        FeedbackInboxListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        model.setItems(entries(c.before));
        int inserted = 0;
        int removed = 0;
        QObject::connect(&model, &QAbstractItemModel::rowsInserted,
                         [&](const QModelIndex&, int first, int last) { inserted += last - first + 1; });
        QObject::connect(&model, &QAbstractItemModel::rowsRemoved,
                         [&](const QModelIndex&, int first, int last) { removed += last - first + 1; });
        const QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        model.setItems(entries(c.after));
        // The model must end up holding exactly the new entries, in the given order.
        EXPECT_EQ(model.items(), entries(c.after)) << c.what;
        EXPECT_EQ(inserted, c.inserted) << c.what;
        EXPECT_EQ(removed, c.removed) << c.what;
        EXPECT_EQ(resets.count(), 0) << c.what;
    }
}

} // namespace
