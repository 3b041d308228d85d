/*
 * Checks the store's value type end to end and on its own. Every kind of value written into one
 * document must read back with the same kind and content after the store is reopened. A zoned
 * date-time must become a UTC timestamp kept to the microsecond, and timestamps must convert to
 * and from microseconds and ISO text. Strict equality must never mix integers with doubles, and
 * compare must order values by kind and then by content. The round-trip table is shared by name:
 * each case's name becomes a field name on write and the trace label on read.
 */
#include "store_test_support.h"

#include "platform/timezone/date_time.h"

#include <cmath>
#include <limits>

using namespace store_test;

namespace {

// One field of the round-trip document. name is both the field name and the SCOPED_TRACE label, so
// names must differ, since each becomes a key of the same document.
struct RoundTrip {
    const char* name;
    Value value;
    // The kind the value must still have after reading. It is checked before equality so that a
    // failure shows which kind came back.
    Value::Type type;
};

const std::vector<RoundTrip>& roundTrips()
{
    // Built once and shared by the write and read loops. The extremes test the encoding's edges:
    // long long min and max, infinity, NaN, 1e300, negative zero, a timestamp one nanosecond
    // before the epoch, and a string with an embedded NUL.
    static const std::vector<RoundTrip> cases = {
        {"null", Value(), Value::Type::Null},
        {"true", Value(true), Value::Type::Bool},
        {"false", Value(false), Value::Type::Bool},
        {"integer", Value(3), Value::Type::Integer},
        {"integerZero", Value(0), Value::Type::Integer},
        {"integerMax", Value(std::numeric_limits<long long>::max()), Value::Type::Integer},
        {"integerMin", Value(std::numeric_limits<long long>::min()), Value::Type::Integer},
        {"doubleWhole", Value(3.0), Value::Type::Double},
        {"doubleNegativeZero", Value(-0.0), Value::Type::Double},
        {"doubleFraction", Value(-0.1), Value::Type::Double},
        {"doubleHuge", Value(1e300), Value::Type::Double},
        {"doubleInfinity", Value(std::numeric_limits<double>::infinity()), Value::Type::Double},
        {"doubleNaN", Value(std::nan("")), Value::Type::Double},
        {"textEmpty", Value(""), Value::Type::String},
        {"textArabic", Value(QStringLiteral("مرحبا \u0000 zero")), Value::Type::String},
        {"timestampBeforeEpoch", Value(Timestamp{-1, 999'999'999}), Value::Type::Timestamp},
        {"timestampNanoseconds", Value(Timestamp{1'741'932'000, 123'456'789}), Value::Type::Timestamp},
        {"listEmpty", Value(ValueList{}), Value::Type::List},
        {"listMixed",
         Value(ValueList{Value(1), Value(1.0), Value("a"), Value(ValueList{Value()}),
                         Value(ValueMap{{"k", Value(true)}})}),
         Value::Type::List},
        {"mapEmpty", Value(ValueMap{}), Value::Type::Map},
        {"mapNested",
         Value(ValueMap{{"monday", Value(ValueMap{{"open", Value("09:00")}, {"closed", Value(false)}})},
                        {"n", Value(2.5)}}),
         Value::Type::Map},
    };
    return cases;
}

} // namespace

class ValueStoreTest : public StoreTest { };

TEST_F(ValueStoreTest, EveryKindReadsBackAsWritten)
{
    ValueMap fields;
    // Every case becomes one field of a single document, so one write and one read cover all
    // kinds.
    for (const RoundTrip& c : roundTrips())
        fields.insert(QString::fromLatin1(c.name), c.value);
    const DocumentReference ref = db().doc(QStringLiteral("values/all"));
    await(ref.set(fields));

    // Read through a fresh core so nothing comes from memory.
    closeStore();
    const DocumentSnapshot snap = await(db().doc(QStringLiteral("values/all")).get());
    ASSERT_TRUE(snap.exists());
    // Equal size means no field was dropped or added on the way through the file.
    EXPECT_EQ(snap.data()->size(), fields.size());
    for (const RoundTrip& c : roundTrips()) {
        SCOPED_TRACE(c.name);
        const Value got = snap.get(QString::fromLatin1(c.name));
        EXPECT_EQ(got.type(), c.type);
        // Uses strict ==, under which NaN equals NaN and an integer never equals a double, so this
        // also confirms the numeric kind.
        EXPECT_TRUE(got == c.value) << got.debugString().toStdString();
    }
    EXPECT_EQ(snap.get(QStringLiteral("integer")).toInteger(), 3);
    // compare treats 0.0 and -0.0 as equal, so the sign of negative zero is checked directly on
    // the read-back double.
    EXPECT_TRUE(std::signbit(snap.get(QStringLiteral("doubleNegativeZero")).toDouble()));
}

TEST_F(ValueStoreTest, DateTimeIsStoredAsTimestampToTheMicrosecond)
{
    // Loaded before the zone below is looked up by name.
    TimeZoneDatabase::initialize();
    // The local time is 09:30:00 with 250 ms and 7 µs. The expected UTC text, 06:30:00.250007Z,
    // puts the zone three hours ahead of UTC on that date.
    const DateTime when =
        DateTime::inZone(TimeZone::named(QStringLiteral("Asia/Amman")), 2025, 3, 14, 9, 30, 0, 250, 7);
    await(db().doc(QStringLiteral("values/dt")).set(ValueMap{{QStringLiteral("at"), Value(when)}}));
    const Value stored = await(db().doc(QStringLiteral("values/dt")).get()).get(QStringLiteral("at"));
    ASSERT_TRUE(stored.isTimestamp());
    // Both sides are whole microseconds since the epoch, so nothing below the microsecond may be
    // lost or added.
    EXPECT_EQ(stored.toTimestamp().toMicrosecondsSinceEpoch(), when.microsecondsSinceEpoch());
    EXPECT_TRUE(stored.toTimestamp().toDateTime().isAtSameMomentAs(when));
    EXPECT_EQ(stored.toTimestamp().toIso8601(), QStringLiteral("2025-03-14T06:30:00.250007Z"));
}

TEST(Timestamp, ConvertsMicrosecondsBothWays)
{
    // Each case ties one microsecond count to its seconds and nanoseconds split, its ISO text, and
    // the round trip back to microseconds. The -1 µs row splits by flooring: seconds -1 plus
    // 999,999,000 ns, never seconds 0 with negative nanoseconds.
    struct Case {
        qint64 us;
        qint64 seconds;
        qint32 nanos;
        const char* iso;
    } cases[] = {
        {0, 0, 0, "1970-01-01T00:00:00.000000Z"},
        {-1, -1, 999'999'000, "1969-12-31T23:59:59.999999Z"},
        {1'741'932'000'123'456, 1'741'932'000, 123'456'000, "2025-03-14T06:00:00.123456Z"},
        {951'782'400'000'000, 951'782'400, 0, "2000-02-29T00:00:00.000000Z"},
    };
    for (const Case& c : cases) {
        const Timestamp t = Timestamp::fromMicrosecondsSinceEpoch(c.us);
        EXPECT_EQ(t.seconds, c.seconds);
        EXPECT_EQ(t.nanoseconds, c.nanos);
        EXPECT_EQ(t.toMicrosecondsSinceEpoch(), c.us);
        EXPECT_EQ(t.toIso8601(), QString::fromLatin1(c.iso));
    }
    // Nanoseconds below the microsecond are dropped, never rounded up.
    EXPECT_EQ((Timestamp{5, 999'999'999}).toMicrosecondsSinceEpoch(), 5'999'999);
}

TEST(Value, StrictEqualityKeepsIntegersAndDoublesApart)
{
    // The same number in two kinds: strict equality keeps them apart, while compare returns 0 for
    // this pair.
    EXPECT_FALSE(Value(3) == Value(3.0));
    // NaN equals itself here, which lets a NaN read back from the store pass a round-trip check.
    EXPECT_TRUE(Value(std::nan("")) == Value(std::nan("")));
    EXPECT_TRUE(Value(ValueList{Value(1)}) == Value(ValueList{Value(1)}));
    // Lists compare element by element with the same strictness, so 1 and 1.0 make the lists
    // differ.
    EXPECT_FALSE(Value(ValueList{Value(1)}) == Value(ValueList{Value(1.0)}));
    EXPECT_EQ(Value(3).toDouble(), 3.0);
    // Converting a non-number to an integer gives 0 rather than failing.
    EXPECT_EQ(Value("x").toInteger(), 0);
    EXPECT_TRUE(Value::serverTimestamp().isSentinel());
    EXPECT_EQ(Value::deleteField().type(), Value::Type::Delete);
    EXPECT_TRUE(Value(nullptr).isNull());
}

TEST(Value, CompareFollowsTheDatabaseTypeOrder)
{
    const double inf = std::numeric_limits<double>::infinity();
    // 2^53 is the point past which doubles skip integers. big + 1 has no exact double, so it shows
    // whether a mixed comparison rounds the integer.
    const qint64 big = qint64{1} << 53;
    // Strictly increasing.
    const std::vector<Value> ordered = {
        Value(),
        Value(false),
        Value(true),
        Value(std::nan("")),
        Value(-inf),
        Value(std::numeric_limits<long long>::min()),
        Value(-1e18),
        Value(-1),
        Value(-0.5),
        Value(0),
        Value(0.5),
        Value(1),
        Value(static_cast<double>(big)),
        Value(static_cast<long long>(big + 1)),
        Value(std::numeric_limits<long long>::max()),
        Value(9223372036854775808.0),
        Value(1e300),
        Value(inf),
        Value(Timestamp{-1, 0}),
        Value(Timestamp{0, 0}),
        Value(Timestamp{0, 1}),
        Value(""),
        Value("A"),
        Value("B"),
        Value("a"),
        Value(QStringLiteral("a\u0000")),
        Value("ab"),
        Value(QStringLiteral("\u00e9")),
        Value(ValueList{}),
        Value(ValueList{Value()}),
        Value(ValueList{Value(1)}),
        Value(ValueList{Value(1), Value(2)}),
        Value(ValueList{Value(2)}),
        Value(ValueMap{}),
        Value(ValueMap{{"a", Value(1)}}),
        Value(ValueMap{{"a", Value(1)}, {"z", Value(0)}}),
        Value(ValueMap{{"a", Value(2)}}),
        Value(ValueMap{{"b", Value(0)}}),
    };
    // Every pair is checked both ways, so the list must be strictly increasing with no two entries
    // equal. Kinds run null, booleans, numbers (NaN lowest, then by value across integers and
    // doubles), timestamps, strings, lists and maps. Strings put upper case before lower case and
    // a prefix before its extensions. Lists go element by element, a shorter list first on a tie,
    // so [1] < [1,2] < [2]. Maps compare by key, then value, in key order.
    for (size_t i = 0; i < ordered.size(); ++i) {
        for (size_t j = 0; j < ordered.size(); ++j) {
            const int c = Value::compare(ordered[i], ordered[j]);
            const int expected = i < j ? -1 : (i > j ? 1 : 0);
            EXPECT_EQ(c, expected) << ordered[i].debugString().toStdString() << " vs "
                                   << ordered[j].debugString().toStdString();
        }
    }
    // Numbers compare by value across kinds.
    EXPECT_EQ(Value::compare(Value(3), Value(3.0)), 0);
    EXPECT_EQ(Value::compare(Value(0.0), Value(-0.0)), 0);
    // 2^53+1 as an integer is above 2^53 as a double, even though converting it to a double would
    // round it down to 2^53.
    EXPECT_EQ(Value::compare(Value(static_cast<long long>(big + 1)), Value(static_cast<double>(big))), 1);
}
