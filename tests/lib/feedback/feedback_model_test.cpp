/*
 * Checks how the Firestore record readers for feedback, conversations, messages and patients turn
 * loosely typed document maps into typed fields. Table-driven cases fix the conversion rules:
 * numbers from text or fractions, booleans and enumerations read strictly, strings trimmed, and
 * defaults for missing values. A seeded random-document generator then runs every reader over
 * thousands of maps built from known and unknown keys. It checks that no reader throws and that a
 * few invariants hold on every result.
 */
#include "models/conversation.h"
#include "models/conversation_message.h"
#include "models/feedback.h"
#include "models/patient.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

using platform::Timestamp;
using platform::Value;
using platform::ValueList;
using platform::ValueMap;

namespace {

TEST(FeedbackRecordTest, RatingReadsAsTheStoredNumberOrNone)
{
    // One row per stored form of patientRating: a label for failure messages, the stored value
    // (empty means the key is absent), and the expected reading.
    struct Case {
        const char* what;
        std::optional<Value> stored;
        std::optional<int> rating;
    };
    // Traced rules: absent or null gives no rating. " 4 " is trimmed to 4. 4.8 is truncated to 4.
    // Text that is not a number, a bool, or NaN reads as 0, not as absent. 2^40 is clamped to the
    // largest int.
    const Case cases[] = {
        {"missing", std::nullopt, std::nullopt},
        {"null", Value(), std::nullopt},
        {"integer", Value(5), 5},
        {"text", Value(QStringLiteral(" 4 ")), 4},
        {"fraction", Value(4.8), 4},
        {"not a number", Value(QStringLiteral("good")), 0},
        {"bool", Value(true), 0},
        {"NaN", Value(std::nan("")), 0},
        {"beyond int", Value(qint64(1) << 40), std::numeric_limits<int>::max()},
    };
    for (const Case& c : cases) {
        ValueMap data;
        // The key is inserted only when the row has a value, which keeps "missing" apart from
        // "null" (a stored null Value).
        if (c.stored)
            data.insert(QStringLiteral("patientRating"), *c.stored);
        EXPECT_EQ(Feedback::fromFirestore(QStringLiteral("f"), data).patientRating, c.rating) << c.what;
    }
}

TEST(FeedbackRecordTest, EnumerationsAndFlagsReadStrictly)
{
    // Each value here is near-valid: "true" as text for a flag, a capitalised sentiment, padded
    // enum and id strings, a whitespace-only summary, and a timestamp with 999999999 nanoseconds.
    const Feedback f = Feedback::fromFirestore(QStringLiteral("f1"),
                                               {{QStringLiteral("requiresStaffAttention"), QStringLiteral("true")},
                                                {QStringLiteral("sentiment"), QStringLiteral("Positive")},
                                                {QStringLiteral("escalationStatus"), QStringLiteral("  open ")},
                                                {QStringLiteral("patientId"), QStringLiteral(" p1 ")},
                                                {QStringLiteral("summary"), QStringLiteral("   ")},
                                                {QStringLiteral("updatedAt"), Timestamp{1700000000, 999999999}}});
    EXPECT_EQ(f.id, QStringLiteral("f1"));
    // Only a real bool sets the flag; the text "true" leaves it false.
    EXPECT_FALSE(f.requiresStaffAttention);
    // Sentiment matching is case-sensitive, so "Positive" reads as uncertain. Escalation status,
    // by contrast, is trimmed before matching.
    EXPECT_EQ(f.sentiment, FeedbackSentiment::uncertain);
    EXPECT_EQ(f.escalationStatus, EscalationStatus::open);
    EXPECT_EQ(f.patientId, QStringLiteral("p1"));
    EXPECT_EQ(f.followUpId, QString());
    // A summary that is only whitespace reads as absent, not as an empty string.
    EXPECT_FALSE(f.summary);
    ASSERT_TRUE(f.updatedAt);
    // 999999999 ns becomes 999999 µs, so the value is truncated; rounding would have carried into
    // the next second.
    EXPECT_EQ(f.updatedAt->microsecondsSinceEpoch(), 1700000000999999LL);

    const Feedback g =
        Feedback::fromFirestore(QStringLiteral("f2"), {{QStringLiteral("requiresStaffAttention"), true},
                                                       {QStringLiteral("sentiment"), QStringLiteral("mixed")},
                                                       {QStringLiteral("escalationStatus"), 3}});
    EXPECT_TRUE(g.requiresStaffAttention);
    EXPECT_EQ(g.sentiment, FeedbackSentiment::mixed);
    // A number stored for escalationStatus is not used as an index; it reads as none.
    EXPECT_EQ(g.escalationStatus, EscalationStatus::none);

    // Round trip over the whole name table, so every sentiment keeps its stored name.
    for (const auto& entry : feedbackSentimentNames)
        EXPECT_EQ(feedbackSentimentName(entry.value), QLatin1String(entry.name));
    EXPECT_EQ(escalationStatusName(EscalationStatus::resolved), QStringLiteral("resolved"));
}

TEST(ConversationRecordTest, DefaultsForMissingAndMistypedValues)
{
    // Integer 1 for awaitingReply, padded status and closeReason, an unparseable closedAt, and an
    // ISO-8601 startedAt string.
    const Conversation c = Conversation::fromFirestore(
        QStringLiteral("c1"), {{QStringLiteral("awaitingReply"), 1},
                               {QStringLiteral("status"), QStringLiteral("escalated ")},
                               {QStringLiteral("closeReason"), QStringLiteral(" timeout ")},
                               {QStringLiteral("replyDeadlineAt"), Timestamp{1, 0}},
                               {QStringLiteral("closedAt"), QStringLiteral("yesterday")},
                               {QStringLiteral("startedAt"), QStringLiteral("2025-03-14T06:00:00Z")}});
    EXPECT_EQ(c.channel, QStringLiteral("unknown"));
    // As with the feedback flag, only a real bool counts, so 1 reads as false.
    EXPECT_FALSE(c.awaitingReply);
    EXPECT_EQ(c.status, ConversationStatus::escalated);
    EXPECT_EQ(c.closeReason, QStringLiteral("timeout"));
    EXPECT_EQ(c.patientId, QString());
    ASSERT_TRUE(c.startedAt);
    // A text date in ISO form is accepted for startedAt, and it is compared in UTC.
    EXPECT_EQ(c.startedAt->toUtc(), platform::DateTime::utc(2025, 3, 14, 6));

    const Conversation d =
        Conversation::fromFirestore(QStringLiteral("c2"), {{QStringLiteral("awaitingReply"), true},
                                                           {QStringLiteral("channel"), QStringLiteral("whatsapp")},
                                                           {QStringLiteral("status"), QStringLiteral("archived")}});
    EXPECT_TRUE(d.awaitingReply);
    EXPECT_EQ(d.channel, QStringLiteral("whatsapp"));
    // "archived" is not a known status, so it falls back to open.
    EXPECT_EQ(d.status, ConversationStatus::open);
}

TEST(ConversationMessageRecordTest, DefaultsForMissingValues)
{
    // An empty map shows every default at once: system sender, empty text, "text" media, and no
    // status or time.
    const ConversationMessage m = ConversationMessage::fromFirestore(QStringLiteral("m1"), {});
    EXPECT_EQ(m.id, QStringLiteral("m1"));
    EXPECT_EQ(m.senderType, MessageSenderType::system);
    EXPECT_EQ(m.text, QString());
    EXPECT_EQ(m.mediaKind, QStringLiteral("text"));
    EXPECT_FALSE(m.mediaStatus);
    EXPECT_FALSE(m.createdAt);

    const ConversationMessage n = ConversationMessage::fromFirestore(
        QStringLiteral("m2"), {{QStringLiteral("senderType"), QStringLiteral("patient")},
                               {QStringLiteral("text"), QStringLiteral(" <b>hi</b> ")},
                               {QStringLiteral("mediaKind"), QStringLiteral("audio")},
                               {QStringLiteral("mediaStatus"), QStringLiteral("ready")},
                               {QStringLiteral("createdAt"), qint64(1700000000000)}});
    EXPECT_EQ(n.senderType, MessageSenderType::patient);
    // Trimming removes the outer spaces but keeps markup, so the tags stay in the text.
    EXPECT_EQ(n.text, QStringLiteral("<b>hi</b>"));
    EXPECT_EQ(n.mediaKind, QStringLiteral("audio"));
    EXPECT_EQ(n.mediaStatus, QStringLiteral("ready"));
    ASSERT_TRUE(n.createdAt);
    EXPECT_EQ(n.createdAt->millisecondsSinceEpoch(), 1700000000000LL);
}

// Whatever the automation service (or an older or newer version of it) writes:
// random documents over the known keys and a few unknown ones, with values of
// every kind, never make a reader fail.
class RandomDocuments {
public:
    // Seeded Mersenne Twister, so a given seed always yields the same sequence of documents.
    explicit RandomDocuments(unsigned seed) : m_random(seed) { }

    ValueMap document()
    {
        // Keys cover all four record types, plus "extra" and the empty string, so readers also
        // meet keys they don't know.
        static const char* const keys[] = {"followUpId",
                                           "appointmentId",
                                           "patientId",
                                           "sentiment",
                                           "patientRating",
                                           "summary",
                                           "requiresStaffAttention",
                                           "escalationStatus",
                                           "createdAt",
                                           "updatedAt",
                                           "resolvedBy",
                                           "resolvedAt",
                                           "channel",
                                           "status",
                                           "awaitingReply",
                                           "closeReason",
                                           "graceUntil",
                                           "startedAt",
                                           "replyDeadlineAt",
                                           "closedAt",
                                           "senderType",
                                           "text",
                                           "mediaKind",
                                           "mediaStatus",
                                           "firstName",
                                           "lastName",
                                           "searchName",
                                           "phone",
                                           "phoneNormalized",
                                           "email",
                                           "active",
                                           "nameAr",
                                           "animalName",
                                           "animalType",
                                           "extra",
                                           ""};
        ValueMap data;
        // Between 0 and 20 inserts per document, so empty documents are generated too.
        const int count = pick(0, 20);
        for (int i = 0; i < count; ++i)
            data.insert(QString::fromLatin1(keys[pick(0, std::size(keys) - 1)]), value(2));
        return data;
    }

private:
    int pick(std::size_t low, std::size_t high)
    {
        // Both bounds are inclusive. The size_t parameters let std::size results be passed
        // directly.
        return static_cast<int>(std::uniform_int_distribution<std::size_t>(low, high)(m_random));
    }

    Value value(int depth)
    {
        static const char* const texts[] = {"",
                                            " ",
                                            "positive",
                                            "Positive",
                                            " negative ",
                                            "open",
                                            "resolved",
                                            "closed",
                                            "escalated",
                                            "agent",
                                            "staff",
                                            "patient",
                                            "system",
                                            "image",
                                            "true",
                                            "false",
                                            "12",
                                            "0x1F",
                                            "-9999999999999999999999",
                                            "2025-03-14",
                                            "2025-03-14T06:00:00+03:00",
                                            "9999-12-31T23:59:59Z",
                                            "not a date",
                                            "+962791234567",
                                            "\u0661\u0662",
                                            "\xF0\x9F\x98\x80"};
        // At depth 0 only cases 0–7 (scalars) can be drawn, which ends the recursion. Cases 4 and
        // 5 both produce text, so strings are drawn twice as often as other scalar kinds.
        switch (pick(0, depth > 0 ? 9 : 7)) {
        case 0:
            return Value();
        case 1:
            return Value(pick(0, 1) == 1);
        case 2: {
            // Includes both ends of qint64, to exercise overflow when converting to int or to a
            // time.
            const qint64 ints[] = {
                0, 1, -1, 4, 1700000000000LL, std::numeric_limits<qint64>::max(), std::numeric_limits<qint64>::min()};
            return Value(ints[pick(0, std::size(ints) - 1)]);
        }
        case 3: {
            // NaN and both infinities go to every numeric reader, for example the int conversion
            // of patientRating.
            const double doubles[] = {0.0,
                                      4.8,
                                      -2.9,
                                      1e300,
                                      -1e300,
                                      std::nan(""),
                                      std::numeric_limits<double>::infinity(),
                                      -std::numeric_limits<double>::infinity()};
            return Value(doubles[pick(0, std::size(doubles) - 1)]);
        }
        case 4:
        case 5:
            return Value(QString::fromUtf8(texts[pick(0, std::size(texts) - 1)]));
        case 6: {
            // Includes timestamps at both ends of qint64 seconds, well outside any range a date
            // type can show.
            const Timestamp stamps[] = {{0, 0},
                                        {1700000000, 999999999},
                                        {-62135596800LL, 0},
                                        {std::numeric_limits<qint64>::max(), 999999999},
                                        {std::numeric_limits<qint64>::min(), 0}};
            return Value(stamps[pick(0, std::size(stamps) - 1)]);
        }
        case 7:
            // One repeated character, from 0 to 200 long, including the empty string.
            return Value(QString(pick(0, 200), QChar(0x0628)));
        case 8: {
            ValueList list;
            // Zero to three elements, each drawn one level shallower.
            for (int i = pick(0, 3); i > 0; --i)
                list.append(value(depth - 1));
            return Value(list);
        }
        default: {
            ValueMap map;
            for (int i = pick(0, 3); i > 0; --i)
                map.insert(QStringLiteral("k%1").arg(i), value(depth - 1));
            return Value(map);
        }
        }
    }

    std::mt19937 m_random;
};

TEST(RecordReadersTest, NeverFailOnRandomDocuments)
{
    // Fixed seed, so a failure at document i can be reproduced by rerunning the test.
    RandomDocuments documents(20250314);
    for (int i = 0; i < 3000; ++i) {
        const ValueMap data = documents.document();
        Feedback feedback;
        Conversation conversation;
        ConversationMessage message;
        Patient patient;
        // All four readers read the same map, as a document with foreign keys would arrive. The
        // two derived Patient accessors are called too, so their formatting is covered as well.
        ASSERT_NO_THROW({
            feedback = Feedback::fromFirestore(QStringLiteral("f"), data);
            conversation = Conversation::fromFirestore(QStringLiteral("c"), data);
            message = ConversationMessage::fromFirestore(QStringLiteral("m"), data);
            patient = Patient::fromFirestore(QStringLiteral("p"), data);
            (void)patient.displayName();
            (void)patient.whatsAppUri();
        }) << "document "
           << i;
        // Channel and mediaKind always get a non-empty default, whatever was stored.
        EXPECT_FALSE(conversation.channel.isEmpty());
        EXPECT_FALSE(message.mediaKind.isEmpty());
        EXPECT_EQ(message.text, message.text.trimmed());
        // A rating is present exactly when the key is present and non-null. This matches the table
        // above, where non-numeric values read as 0 rather than as absent.
        EXPECT_EQ(feedback.patientRating.has_value(), data.contains(QStringLiteral("patientRating")) &&
                                                          !data.value(QStringLiteral("patientRating")).isNull());
    }
}

} // namespace
