// Results of thousands of documents (a clinic's whole patient list) are read
// another way than small ones: the same documents must come, in the same
// order, with the same damaged documents reported.

#include "store_test_support.h"

#include <algorithm>
#include <cmath>
#include <thread>

using namespace store_test;

namespace {

const QString kCollection = QStringLiteral("clinics/c1/patients");
constexpr int kCount = 12000; // enough for several threads to share the decoding

struct Doc {
    QString id;
    std::optional<double> n; // absent for some
    bool integer = true;
    QString group;
};

// Ids in an order of their own (not the order of i), some beyond ASCII.
QString idOf(int i)
{
    const int scrambled = (i * 7919) % kCount;
    return i % 250 == 3 ? QStringLiteral("é%1").arg(scrambled)
                        : QStringLiteral("d%1").arg(scrambled, 5, 10, QChar(u'0'));
}

std::vector<Doc> makeDocs()
{
    std::vector<Doc> docs;
    for (int i = 0; i < kCount; ++i) {
        Doc d{idOf(i), std::nullopt, true, i % 5 == 0 ? QStringLiteral("b") : QStringLiteral("a")};
        if (i % 10 != 7 && i % 50 != 5) {
            // Many ties, and integers tied with doubles of the same value.
            d.integer = i % 3 != 0;
            d.n = double(i % 97) + (d.integer || i % 2 ? 0.0 : 0.5);
        }
        docs.push_back(d);
    }
    return docs;
}

bool idLess(const QString& a, const QString& b)
{
    return a.toUtf8() < b.toUtf8();
}

} // namespace

class LargeQueryTest : public StoreTest {
protected:
    void SetUp() override
    {
        docs = makeDocs();
        for (int start = 0; start < kCount; start += 500) {
            WriteBatch batch = db().batch();
            for (int i = start; i < std::min(kCount, start + 500); ++i) {
                const Doc& d = docs[size_t(i)];
                ValueMap data{{"group", Value(d.group)}, {"text", Value(QStringLiteral("note %1").arg(i))}};
                if (d.n)
                    data.insert("n", d.integer ? Value(qint64(*d.n)) : Value(*d.n));
                batch.set(db().collection(kCollection).doc(d.id), data);
            }
            await(batch.commit());
        }
    }

    // The ids of the documents that pass, by n (then id) or by id alone.
    QStringList expected(const std::function<bool(const Doc&)>& keep, bool byN, bool descending) const
    {
        std::vector<Doc> kept;
        for (const Doc& d : docs) {
            if (keep(d) && (!byN || d.n))
                kept.push_back(d);
        }
        std::sort(kept.begin(), kept.end(), [&](const Doc& a, const Doc& b) {
            if (byN && *a.n != *b.n)
                return *a.n < *b.n;
            return idLess(a.id, b.id);
        });
        QStringList out;
        for (const Doc& d : kept)
            out << d.id;
        if (descending)
            std::reverse(out.begin(), out.end());
        return out;
    }

    // Puts other bytes in place of a document's, behind the store's back.
    void replaceBytes(const QString& id, const QByteArray& bytes)
    {
        rawSql(storePath(), QStringLiteral("UPDATE docs SET data = X'%3' WHERE collection = %1 AND id = '%2'")
                                .arg(collectionNumberSql(kCollection), id, QString::fromLatin1(bytes.toHex())));
    }
    void damage(const QString& id) { replaceBytes(id, QByteArray::fromHex("ff")); }

    std::vector<Doc> docs;
};

TEST_F(LargeQueryTest, ManyDocumentsComeInTheOrderAndWithTheDamageFewDo)
{
    const CollectionReference c = db().collection(kCollection);
    const auto all = [](const Doc&) { return true; };
    const auto inA = [](const Doc& d) { return d.group == QLatin1String("a"); };
    struct Case {
        const char* name;
        Query query;
        QStringList ids;
    };
    const std::vector<Case> cases = {
        {"ordered", c.orderBy("n"), expected(all, true, false)},
        {"ordered, descending", c.orderBy("n", true), expected(all, true, true)},
        {"equality", c.where("group", "a"), expected(inA, false, false)},
        {"equality, ordered by another field", c.where("group", "a").orderBy("n"), expected(inA, true, false)},
        {"equality, descending", c.where("group", "a").orderBy("n", true), expected(inA, true, true)},
        {"whole collection", c, expected(all, false, false)},
    };
    ASSERT_GE(cases[2].ids.size(), 4096 * 2);
    for (const Case& one : cases) {
        const QuerySnapshot once = await(one.query.get());
        EXPECT_EQ(ids(once), one.ids) << one.name;
        EXPECT_TRUE(once.unreadablePaths().isEmpty()) << one.name;
        Recorder<QuerySnapshot> live(one.query.snapshots());
        ASSERT_TRUE(live.waitForCount(1)) << one.name;
        EXPECT_TRUE(live.events.first() == once) << one.name;
    }

    // A damaged document is reported by the queries whose index names it, as
    // when there are few: `withN` by all of them, `withoutN` (no n, group b)
    // by the scan of the whole collection alone.
    const QString withN = docs[1].id; // group a, with n
    ASSERT_TRUE(docs[1].n && docs[1].group == "a");
    const auto noN = std::find_if(docs.begin(), docs.end(), [](const Doc& d) { return !d.n && d.group == "b"; });
    ASSERT_NE(noN, docs.end());
    damage(withN);
    damage(noN->id);
    const auto path = [](const QString& id) { return kCollection + QLatin1Char('/') + id; };
    const auto sortedPaths = [&](QStringList ids) {
        for (QString& id : ids)
            id = path(id);
        std::sort(ids.begin(), ids.end());
        return ids;
    };
    for (const Case& one : cases) {
        const bool whole = QLatin1String(one.name) == QLatin1String("whole collection");
        QStringList wanted = one.ids;
        wanted.removeAll(withN);
        wanted.removeAll(noN->id);
        const QStringList damaged = whole ? sortedPaths({withN, noN->id}) : QStringList{path(withN)};
        const QuerySnapshot once = await(one.query.get());
        EXPECT_EQ(ids(once), wanted) << one.name;
        EXPECT_EQ(once.unreadablePaths(), damaged) << one.name;
        Recorder<QuerySnapshot> live(one.query.snapshots());
        ASSERT_TRUE(live.waitForCount(1)) << one.name;
        EXPECT_EQ(ids(live.events.first()), wanted) << one.name;
        EXPECT_EQ(live.events.first().unreadablePaths(), damaged) << one.name;
    }
}

TEST_F(LargeQueryTest, ALiveResultOfManyDocumentsFollowsEachChange)
{
    const Query byN = db().collection(kCollection).orderBy("n");
    Recorder<QuerySnapshot> live(byN.snapshots());
    ASSERT_TRUE(live.waitForCount(1));
    const DocumentReference moved = db().collection(kCollection).doc(docs[1].id);
    const DocumentReference removed = db().collection(kCollection).doc(docs[2].id);
    const DocumentReference added = db().collection(kCollection).doc(QStringLiteral("new"));
    const std::vector<std::function<void()>> changes = {
        [&] {
            await(moved.update({{"n", Value(-5)}}));
        },
        [&] { await(removed.remove()); },
        [&] {
            await(added.set({{"n", Value(50)}, {"group", Value("a")}}));
        },
        [&] {
            await(moved.update({{"n", Value(1000)}}));
        },
    };
    for (const auto& change : changes) {
        const qsizetype before = live.events.size();
        change();
        ASSERT_TRUE(live.waitForCount(before + 1));
        EXPECT_TRUE(live.events.last() == await(byN.get()));
    }
    EXPECT_EQ(ids(live.events.last()).last(), docs[1].id);
}

TEST_F(LargeQueryTest, DocumentsOfALongResultReadAsWrittenFromAnyThread)
{
    // One document in a valid form other than the writer's own (n as a half
    // float, 2.0, equal to what its index row holds).
    const auto two = std::find_if(docs.begin(), docs.end(), [](const Doc& d) { return d.n && *d.n == 2.0; });
    ASSERT_NE(two, docs.end());
    ASSERT_EQ(two->group.size(), 1);
    replaceBytes(two->id, QByteArray::fromHex("a3"
                                              "6567726f7570"
                                              "61") +
                              two->group.toLatin1() +
                              QByteArray::fromHex("616e"
                                                  "f94000"
                                                  "6474657874"
                                                  "636f6464"));
    const CollectionReference c = db().collection(kCollection);
    const auto all = [](const Doc&) { return true; };
    const std::vector<std::pair<Query, QStringList>> cases = {{c, expected(all, false, false)},
                                                              {c.orderBy("n"), expected(all, true, false)}};
    for (const auto& [query, wanted] : cases) {
        const QuerySnapshot result = await(query.get());
        EXPECT_EQ(ids(result), wanted);

        // Walked field by field before anything decoded them, then decoded,
        // then against each document read alone.
        for (qsizetype k = 0; k < result.size(); ++k) {
            const DocumentSnapshot& doc = result.docs().at(k);
            ValueMap walked;
            doc.forEachField([&walked](const QString& name, const Value& value) { walked.insert(name, value); });
            ASSERT_TRUE(doc.data());
            EXPECT_EQ(walked, *doc.data()) << doc.path().toStdString();
            if (k % 397 == 0 || doc.id() == two->id) {
                EXPECT_TRUE(doc == await(c.doc(doc.id()).get())) << doc.path().toStdString();
            }
        }
        const auto odd = std::find_if(result.docs().cbegin(), result.docs().cend(),
                                      [&](const DocumentSnapshot& d) { return d.id() == two->id; });
        ASSERT_NE(odd, result.docs().cend());
        EXPECT_EQ(odd->get("n"), Value(2.0));
        EXPECT_EQ(odd->get("text"), Value("odd"));
    }

    // A fresh result read by four threads at once: each document is decoded
    // once, and every thread sees those same fields.
    const QuerySnapshot fresh = await(c.orderBy("n").get());
    std::vector<std::vector<const ValueMap*>> seen(4);
    std::vector<std::thread> readers;
    for (auto& mine : seen) {
        readers.emplace_back([&fresh, &mine] {
            for (const DocumentSnapshot& doc : fresh.docs())
                mine.push_back(doc.data() ? &*doc.data() : nullptr);
        });
    }
    for (std::thread& reader : readers)
        reader.join();
    for (const auto& mine : seen) {
        EXPECT_EQ(mine, seen.front());
        EXPECT_EQ(std::count(mine.cbegin(), mine.cend(), nullptr), 0);
    }
}
