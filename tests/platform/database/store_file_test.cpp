// The store's file on disk: removed or replaced while open, its permissions,
// and a disk that fills up.

#include "store_test_support.h"

#include <QFileInfo>
#include <QProcess>

#include <sys/stat.h>

using namespace store_test;

namespace {

QString runHelper(const QStringList& args)
{
    QProcess helper;
    helper.start(QStringLiteral(OLVEX_STORE_HELPER), args);
    if (!helper.waitForFinished(60000))
        return QStringLiteral("helper did not finish");
    return helper.exitCode() == 0 ? QString() : QString::fromUtf8(helper.readAllStandardError());
}

} // namespace

class StoreFileTest : public StoreTest { };

TEST_F(StoreFileTest, AFileRemovedWhileOpenFailsWritesAndListenersAndARecreatedStoreIsANewOne)
{
    await(db().doc(QStringLiteral("c/a")).set({{QStringLiteral("n"), Value(1)}}));
    Recorder<QuerySnapshot> query(db().collection(QStringLiteral("c")).snapshots());
    Recorder<DocumentSnapshot> document(db().doc(QStringLiteral("c/a")).snapshots());
    ASSERT_TRUE(query.waitForCount(1));
    ASSERT_TRUE(document.waitForCount(1));
    const Firestore old = db();

    for (const char* suffix : {"", "-wal", "-shm"})
        QFile::remove(storePath() + QLatin1String(suffix));

    // Nothing is acknowledged that nobody could read; the listeners hear of it.
    EXPECT_EQ(errorCode([&] {
                  await(old.doc(QStringLiteral("c/b")).set({{QStringLiteral("n"), Value(2)}}));
              }),
              QStringLiteral("unavailable"));
    EXPECT_EQ(errorCode([&] { await(old.runTransaction([&](Transaction& tx) { (void)tx.get(old.doc("c/a")); })); }),
              QStringLiteral("unavailable"));
    EXPECT_EQ(errorCode([&] { await(old.doc(QStringLiteral("c/a")).get()); }), QStringLiteral("unavailable"));
    ASSERT_TRUE(
        olvex_test::processEventsUntil([&] { return !query.errors.isEmpty() && !document.errors.isEmpty(); }, 5000));
    EXPECT_EQ(query.errors, QStringList{QStringLiteral("unavailable")});
    EXPECT_EQ(document.errors, QStringList{QStringLiteral("unavailable")});
    EXPECT_FALSE(QFileInfo::exists(storePath()));

    // Another process makes a new store at the same path: opening the path
    // now gives that store, while the old handle stays refused.
    ASSERT_EQ(runHelper({"set", storePath(), "c/x", "n", "new"}), QString());
    const Firestore fresh = Firestore::open(storePath());
    EXPECT_FALSE(fresh == old);
    EXPECT_EQ(await(fresh.doc(QStringLiteral("c/x")).get()).get(QStringLiteral("n")), Value("new"));
    EXPECT_FALSE(await(fresh.doc(QStringLiteral("c/a")).get()).exists());
    EXPECT_EQ(errorCode([&] { await(old.doc(QStringLiteral("c/x")).get()); }), QStringLiteral("unavailable"));
}

namespace {

int modeOf(const QString& path)
{
    struct stat info { };
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? static_cast<int>(info.st_mode & 0777) : -1;
}

} // namespace

TEST_F(StoreFileTest, TheStoreAndEverythingBesideItAreForTheOwnerOnly)
{
    // It holds patient records and password hashes. A folder made for it is
    // private too; the umask of a desktop session (022) must not open them up.
    const mode_t previous = ::umask(022);
    const QString folder = m_dir.filePath(QStringLiteral("data/clinic"));
    const QString path = folder + QStringLiteral("/store.olvexdb");
    {
        const Firestore store = Firestore::open(path);
        await(store.doc(QStringLiteral("c/a")).set({{QStringLiteral("n"), Value(1)}}));
        for (const QString& file : {path, path + QStringLiteral("-wal"), path + QStringLiteral("-shm")})
            EXPECT_EQ(modeOf(file), 0600) << file.toStdString();
        EXPECT_EQ(modeOf(folder), 0700);
        EXPECT_EQ(modeOf(m_dir.filePath(QStringLiteral("data"))), 0700);
    }
    // A store made readable by others (by an older version, a copy) is tightened when opened.
    for (const QString& file : {path, path + QStringLiteral("-wal"), path + QStringLiteral("-shm")}) {
        if (QFileInfo::exists(file)) {
            ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0644), 0);
        }
    }
    {
        const Firestore store = Firestore::open(path);
        EXPECT_TRUE(await(store.doc(QStringLiteral("c/a")).get()).exists());
        for (const QString& file : {path, path + QStringLiteral("-wal"), path + QStringLiteral("-shm")}) {
            if (QFileInfo::exists(file)) {
                EXPECT_EQ(modeOf(file), 0600) << file.toStdString();
            }
        }
    }
    ::umask(previous);
}

TEST_F(StoreFileTest, AFullDiskSaysSoWritesNothingHalfAndLeavesTheStoreReadable)
{
    // A second process whose files may not grow past a limit: its writes fail
    // as on a full disk, with the file, log and shared memory already there.
    for (const char* id : {"a", "b", "c"})
        await(db().doc(QStringLiteral("c/%1").arg(QLatin1String(id))).set({{QStringLiteral("n"), Value(1)}}));
    Recorder<QuerySnapshot> listener(db().collection(QStringLiteral("c")).snapshots());
    ASSERT_TRUE(listener.waitForCount(1));
    const qint64 limit = QFileInfo(storePath()).size() + 64 * 1024;

    QProcess helper;
    helper.start(QStringLiteral(OLVEX_STORE_HELPER), {"fill", storePath(), QString::number(limit)});
    ASSERT_TRUE(helper.waitForFinished(60000));
    if (helper.exitCode() == 3)
        GTEST_SKIP() << "this system does not let a process limit the size of its files";
    ASSERT_EQ(helper.exitCode(), 0) << helper.readAllStandardError().toStdString();
    const QStringList lines = QString::fromUtf8(helper.readAllStandardOutput()).split('\n');
    ASSERT_GE(lines.size(), 3);
    const int written = lines.at(0).section(' ', 1).toInt();
    EXPECT_TRUE(lines.at(1).startsWith(QStringLiteral("write resource-exhausted The disk is full")))
        << lines.at(1).toStdString();
    EXPECT_EQ(lines.at(2), QStringLiteral("read ok 3")); // the full process still reads

    // Every acknowledged write is there and the refused one is not, in part or whole.
    EXPECT_EQ(await(db().collection(QStringLiteral("fill")).get()).size(), written);
    EXPECT_FALSE(await(db().doc(QStringLiteral("fill/f%1").arg(written)).get()).exists());
    EXPECT_EQ(await(db().collection(QStringLiteral("c")).get()).size(), 3);
    EXPECT_TRUE(listener.errors.isEmpty());
    closeStore();
    EXPECT_EQ(rawSql(storePath(), QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));
}

TEST_F(StoreFileTest, ReadsAloneNoticeAFileRemovedWhileOpenWithinAMoment)
{
    await(db().doc(QStringLiteral("c/a")).set({{QStringLiteral("n"), Value(1)}}));
    EXPECT_TRUE(await(db().doc(QStringLiteral("c/a")).get()).exists());
    for (const char* suffix : {"", "-wal", "-shm"})
        QFile::remove(storePath() + QLatin1String(suffix));
    // No write looks first; a read looks again 50 ms after its last look at most.
    EXPECT_TRUE(olvex_test::processEventsUntil([&] {
        return errorCode([&] { await(db().doc(QStringLiteral("c/a")).get()); }) == QStringLiteral("unavailable");
    }));
    EXPECT_EQ(errorCode([&] { await(db().collection(QStringLiteral("c")).get()); }), QStringLiteral("unavailable"));
}
