// The check that lets a long result go undecoded must accept only bytes the
// decoder reads: a document it passes is never found damaged later.

#include "platform/database/document_codec.h"
#include "platform/database/firestore.h"

#include <gtest/gtest.h>

#include <limits>

using namespace platform;
using namespace platform::db_detail;

namespace {

ValueMap richDocument()
{
    return ValueMap{
        {"absent", Value()},
        {"active", true},
        {"big", Value(std::numeric_limits<qint64>::max())},
        {"createdAt", Value(Timestamp{1700000000, 123456789})},
        {"half", 1.5},
        {"list", Value(ValueList{Value(1), Value("two"), Value(ValueList{}), Value(ValueMap{{"x", Value(false)}})})},
        {"map", Value(ValueMap{{"", Value("empty key")}, {"deep", Value(ValueMap{{"n", Value(-3)}})}})},
        {"min", Value(std::numeric_limits<qint64>::min())},
        {"name", Value(QStringLiteral("أحمد 🙂 Haddad, a name longer than thirty-two bytes"))},
        {"negative", Value(-24)},
    };
}

std::vector<QByteArray> names(std::initializer_list<const char*> list)
{
    std::vector<QByteArray> out;
    for (const char* n : list)
        out.emplace_back(n);
    return out;
}

} // namespace

TEST(DocumentCodec, APlainDocumentIsCheckedAndPickedWithoutDecodingTheRest)
{
    const ValueMap doc = richDocument();
    const QByteArray bytes = encodeDocument(doc);
    EXPECT_TRUE(isPlainDocument(bytes));
    EXPECT_EQ(decodeDocument(bytes), doc);

    ValueMap picked;
    ASSERT_TRUE(pickPlainFields(bytes, names({"map", "createdAt", "missing"}), picked));
    EXPECT_EQ(picked, (ValueMap{{"createdAt", doc.value("createdAt")}, {"map", doc.value("map")}}));

    ValueMap walked;
    StoredDocument stored(bytes);
    stored.forEachField([&walked](const QString& name, const Value& value) { walked.insert(name, value); });
    EXPECT_EQ(walked, doc);
    ASSERT_TRUE(stored.fields());
    EXPECT_EQ(*stored.fields(), doc);
}

TEST(DocumentCodec, BytesTheCheckPassesAlwaysDecode)
{
    const QByteArray bytes = encodeDocument(richDocument());
    // Every cut is refused.
    for (qsizetype size = 0; size < bytes.size(); ++size) {
        ValueMap picked;
        EXPECT_FALSE(isPlainDocument(bytes.first(size))) << size;
        EXPECT_FALSE(pickPlainFields(bytes.first(size), names({"name"}), picked)) << size;
    }
    // A changed byte anywhere is either refused or still a document.
    const unsigned char replacements[] = {0x00, 0x17, 0x18, 0x1F, 0x3B, 0x5F, 0x7F, 0x9F, 0xBF, 0xC1, 0xF4, 0xF9, 0xFF};
    int accepted = 0;
    for (qsizetype at = 0; at < bytes.size(); ++at) {
        for (const unsigned char r : replacements) {
            QByteArray changed = bytes;
            changed[at] = static_cast<char>(r);
            ValueMap picked;
            const bool plain = isPlainDocument(changed);
            EXPECT_EQ(pickPlainFields(changed, names({"list", "name"}), picked), plain) << at << " " << int(r);
            if (!plain)
                continue;
            ++accepted;
            EXPECT_NO_THROW(decodeDocument(changed)) << at << " " << int(r);
        }
    }
    EXPECT_GT(accepted, 0); // some changes (inside texts and numbers) leave a document
}

TEST(DocumentCodec, OtherValidFormsAreLeftToTheDecoder)
{
    // A half float, and a text in chunks of indefinite length: valid
    // documents, though not in the writer's own form.
    const QByteArray halfFloat = QByteArray::fromHex("a1616ef93e00");
    const QByteArray chunkedText = QByteArray::fromHex("a16174"
                                                       "7f"
                                                       "626162"
                                                       "626364"
                                                       "ff");
    for (const QByteArray& bytes : {halfFloat, chunkedText}) {
        EXPECT_FALSE(isPlainDocument(bytes));
        EXPECT_NO_THROW(decodeDocument(bytes));
    }
    EXPECT_EQ(decodeDocument(halfFloat), (ValueMap{{"n", 1.5}}));
    EXPECT_EQ(decodeDocument(chunkedText), (ValueMap{{"t", "abcd"}}));
}

TEST(DocumentCodec, ChangedPathsReadBackInTheirOrderAndCutsNeverMakeOtherPaths)
{
    // Runs in one collection share its path; a collection comes back after
    // another one, and a subcollection's path is not its parent's.
    const QStringList paths = {QStringLiteral("clinics/c1/appointments/a1"),
                               QStringLiteral("clinics/c1/appointments/a2"),
                               QStringLiteral("clinics/c1/patients/p1"),
                               QStringLiteral("clinics/c1/patients/p1/visits/v1"),
                               QStringLiteral("clinics/c1/appointments/") + QString(200, QChar(0x0633)),
                               QStringLiteral("c/d")};
    const QByteArray bytes = encodeChangedPaths(paths);
    EXPECT_EQ(decodeChangedPaths(bytes), paths);
    EXPECT_EQ(decodeChangedPaths(QByteArray()), QStringList());
    // Cut between two collections' runs, the bytes still hold the runs
    // before; anywhere else they are refused.
    int refused = 0;
    for (qsizetype cut = 1; cut < bytes.size(); ++cut) {
        const std::optional<QStringList> got = decodeChangedPaths(QByteArrayView(bytes).first(cut));
        if (!got) {
            ++refused;
            continue;
        }
        EXPECT_LT(got->size(), paths.size()) << cut;
        EXPECT_EQ(*got, paths.first(got->size())) << cut;
    }
    EXPECT_EQ(refused, bytes.size() - 1 - 4) << "cuts between the five runs"; // 5 runs: 4 inner boundaries
}
