// What the store accepts is what it can read back, and a document it cannot
// read (damaged in the file, or written by an older build without the depth
// limit) never takes its neighbours down with it.

#include "store_test_support.h"

#include <QCborMap>
#include <QCborValue>

using namespace store_test;

namespace {

// A document of `levels` levels: its own map is level 1, each map (or list) inside adds one.
ValueMap nestedDocument(int levels, bool lists = false)
{
    Value inner = Value(1);
    for (int level = levels; level > 1; --level) {
        if (lists)
            inner = Value(ValueList{inner});
        else
            inner = Value(ValueMap{{QStringLiteral("a"), inner}});
    }
    return ValueMap{{QStringLiteral("a"), inner}, {QStringLiteral("n"), Value(2)}};
}

// The stored bytes of a document nested `levels` deep, as an older build wrote them.
QByteArray overDeepCbor(int levels)
{
    QCborValue inner(1);
    for (int level = levels; level > 1; --level) {
        QCborMap map;
        map.insert(QStringLiteral("a"), inner);
        inner = QCborValue(map);
    }
    QCborMap document;
    document.insert(QStringLiteral("a"), inner);
    document.insert(QStringLiteral("n"), 2);
    return QCborValue(document).toCbor();
}

} // namespace

class DamageTest : public StoreTest {
protected:
    // Replaces the stored bytes of a document behind the store's back, as a
    // crash of the disk or an older build would have left them, and records
    // the change as another process's write would.
    void damage(const QString& collection, const QString& id)
    {
        rawSql(storePath(), QStringLiteral("UPDATE docs SET data = x'%1' WHERE collection = %2 AND id = '%3'")
                                .arg(QString::fromLatin1(overDeepCbor(kMaxDocumentDepth + 1).toHex()),
                                     collectionNumberSql(collection), id));
        rawSql(storePath(), logCommitSql({collection + QLatin1Char('/') + id}));
    }
};

TEST_F(DamageTest, DocumentsDeeperThanTheReaderTakesAreRefusedAndNothingIsWritten)
{
    const DocumentReference ref = db().doc(QStringLiteral("c/deep"));
    for (const bool lists : {false, true}) {
        await(ref.set(nestedDocument(kMaxDocumentDepth, lists)));
        EXPECT_EQ(*await(ref.get()).data(), nestedDocument(kMaxDocumentDepth, lists)) << lists;
    }
    await(ref.remove());

    const ValueMap tooDeep = nestedDocument(kMaxDocumentDepth + 1);
    const std::vector<std::pair<const char*, std::function<void()>>> cases = {
        {"set", [&] { await(ref.set(tooDeep)); }},
        {"set of lists", [&] { await(ref.set(nestedDocument(kMaxDocumentDepth + 1, true))); }},
        {"update",
         [&] {
             await(ref.set({{QStringLiteral("x"), Value(1)}}));
             await(ref.update({{QStringLiteral("a"), tooDeep.value(QStringLiteral("a"))}}));
         }},
        {"batch", [&] { await(db().batch().set(db().doc(QStringLiteral("c/other")), tooDeep).commit()); }},
        {"transaction",
         [&] {
             await(db().runTransaction([&](Transaction& tx) { tx.set(db().doc(QStringLiteral("c/other")), tooDeep); }));
         }},
    };
    for (const auto& [name, fn] : cases)
        EXPECT_EQ(errorCode(fn), QStringLiteral("invalid-argument")) << name;
    EXPECT_EQ(*await(ref.get()).data(), (ValueMap{{QStringLiteral("x"), Value(1)}}));
    EXPECT_FALSE(await(db().doc(QStringLiteral("c/other")).get()).exists());
}

TEST_F(DamageTest, ADamagedDocumentIsReportedAndItsNeighboursStillArrive)
{
    for (const char* id : {"a", "b", "c"})
        await(db().doc(QStringLiteral("c/%1").arg(QLatin1String(id))).set({{QStringLiteral("n"), Value(1)}}));
    Recorder<QuerySnapshot> collection(db().collection(QStringLiteral("c")).snapshots());
    Recorder<DocumentSnapshot> neighbour(db().doc(QStringLiteral("c/a")).snapshots());
    Recorder<DocumentSnapshot> itself(db().doc(QStringLiteral("c/b")).snapshots());
    ASSERT_TRUE(collection.waitForCount(1));
    ASSERT_TRUE(neighbour.waitForCount(1));
    ASSERT_TRUE(itself.waitForCount(1));

    damage(QStringLiteral("c"), QStringLiteral("b"));

    // The live query drops it and says so; the neighbour's listener lives on;
    // only the damaged document's own listener ends, with "data-loss".
    ASSERT_TRUE(collection.waitForCount(2));
    EXPECT_EQ(ids(collection.events.last()), (QStringList{"a", "c"}));
    EXPECT_EQ(collection.events.last().unreadablePaths(), QStringList{QStringLiteral("c/b")});
    ASSERT_TRUE(olvex_test::processEventsUntil([&] { return !itself.errors.isEmpty(); }, 5000));
    EXPECT_EQ(itself.errors, QStringList{QStringLiteral("data-loss")});
    EXPECT_TRUE(collection.errors.isEmpty());
    EXPECT_TRUE(neighbour.errors.isEmpty());

    // One-off queries, by scan and by index, behave alike.
    for (const Query& query : {Query(db().collection(QStringLiteral("c"))),
                               db().collection(QStringLiteral("c")).orderBy(QStringLiteral("n"))}) {
        const QuerySnapshot result = await(query.get());
        EXPECT_EQ(ids(result), (QStringList{"a", "c"}));
        EXPECT_EQ(result.unreadablePaths(), QStringList{QStringLiteral("c/b")});
    }
    EXPECT_EQ(errorCode([&] { await(db().doc(QStringLiteral("c/b")).get()); }), QStringLiteral("data-loss"));
    EXPECT_EQ(errorCode([&] {
                  await(db().doc(QStringLiteral("c/b")).update({{QStringLiteral("n"), Value(3)}}));
              }),
              QStringLiteral("data-loss"));

    // Writes of the neighbours carry on and reach the live query.
    await(db().doc(QStringLiteral("c/a")).set({{QStringLiteral("n"), Value(5)}}));
    ASSERT_TRUE(neighbour.waitForCount(2));
    ASSERT_TRUE(olvex_test::processEventsUntil(
        [&] { return collection.events.last().docs().first().get(QStringLiteral("n")) == Value(5); }, 5000));

    // It can be replaced; the query then lists it again and its index is whole.
    await(db().doc(QStringLiteral("c/b")).set({{QStringLiteral("n"), Value(7)}}));
    ASSERT_TRUE(olvex_test::processEventsUntil([&] { return collection.events.last().size() == 3; }, 5000));
    EXPECT_TRUE(collection.events.last().unreadablePaths().isEmpty());
    EXPECT_EQ(ids(await(db().collection(QStringLiteral("c")).where(QStringLiteral("n"), Value(7)).get())),
              QStringList{QStringLiteral("b")});
    EXPECT_TRUE(await(db().collection(QStringLiteral("c")).where(QStringLiteral("n"), Value(1)).get()).isEmpty() ==
                false);

    // And a damaged document can be deleted, with its index rows.
    damage(QStringLiteral("c"), QStringLiteral("b"));
    await(db().doc(QStringLiteral("c/b")).remove());
    EXPECT_FALSE(await(db().doc(QStringLiteral("c/b")).get()).exists());
    EXPECT_TRUE(await(db().collection(QStringLiteral("c")).where(QStringLiteral("n"), Value(7)).get()).isEmpty());
    EXPECT_EQ(rawSql(storePath(), QStringLiteral("SELECT count(*) FROM doc_index WHERE id = 'b'")),
              QStringLiteral("0"));
}
