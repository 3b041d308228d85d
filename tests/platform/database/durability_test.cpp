/*
 * Checks that writes a helper process reported as acknowledged survive its being killed while it
 * loops. The test reads the helper's output until 40 lines have come, kills it, and keeps only the
 * lines that begin with "ack " as document ids. It then closes its store, runs SQLite's integrity
 * check on the file, and reads back each id, expecting the id d<i> for its field i. A last write
 * and read show that the store still takes writes.
 */
#include "store_test_support.h"

#include <QProcess>

using namespace store_test;

class DurabilityTest : public StoreTest { };

TEST_F(DurabilityTest, AKilledWriterLosesNoAcknowledgedWrite)
{
    await(db().doc("loop/seed").set({{"i", Value(-1)}}));
    QProcess writer;
    writer.start(QStringLiteral(OLVEX_STORE_HELPER), {"write-loop", storePath()});
    QStringList acknowledged;
    QByteArray pending;
    ASSERT_TRUE(olvex_test::processEventsUntil(
        [&] {
            writer.waitForReadyRead(10);
            pending += writer.readAllStandardOutput();
            return pending.count('\n') >= 40;
        },
        30000))
        << writer.readAllStandardError().toStdString();
    writer.kill(); // SIGKILL, in the middle of a write
    ASSERT_TRUE(writer.waitForFinished(10000));
    // Output flushed before the kill is read as well, so no acknowledgement printed by then is
    // left out.
    pending += writer.readAllStandardOutput();
    for (const QByteArray& line : pending.split('\n')) {
        if (line.startsWith("ack "))
            acknowledged << QString::fromUtf8(line.mid(4));
    }
    ASSERT_GE(acknowledged.size(), 40);

    closeStore();
    EXPECT_EQ(rawSql(storePath(), QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));
    for (const QString& id : acknowledged) {
        const DocumentSnapshot snap = await(db().collection("loop").doc(id).get());
        ASSERT_TRUE(snap.exists()) << id.toStdString();
        EXPECT_EQ(QStringLiteral("d%1").arg(snap.get("i").toInteger()), id);
    }
    // The store takes writes again.
    await(db().doc("loop/after").set({{"i", Value(0)}}));
    EXPECT_TRUE(await(db().doc("loop/after").get()).exists());
}
