// A second process on a store file, for the tests of cross-process behaviour:
//   store_helper set <file> <document path> <field> <text>
//   store_helper write-loop <file>                 (prints "ack <id>" after each acknowledged write)
//   store_helper complete <file> <records> <tag>   (completes records/r0.. in transactions)
//   store_helper fill <file> <bytes>               (writes with files limited to <bytes>, as on a full
//                                                   disk, until a write fails; then reads; prints both)
#include "platform/database/firestore.h"
#include "support/await.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdio>
#include <exception>

#include <sys/resource.h>

using namespace platform;

// The exit status tells the parent test what happened. It is 2 for missing arguments, an unknown
// mode or a wrong argument count. It is 3 when the file size limit cannot be set. It is 1, with
// the exception's text on stderr, when opening or any write outside fill's loop throws. It is 0
// otherwise.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3)
        return 2;
    try {
        const QString mode = args.at(1);
        // The limit is set before the store is opened, so it also covers anything the open writes.
        if (mode == QLatin1String("fill") && args.size() == 4) {
            // Past the limit a write fails as on a full disk (EFBIG rather than ENOSPC).
            std::signal(SIGXFSZ, SIG_IGN);
            const rlim_t limit = args.at(3).toULongLong();
            // Both the soft and the hard limit are set to the given byte count.
            const rlimit files{limit, limit};
            if (::setrlimit(RLIMIT_FSIZE, &files) != 0)
                return 3;
        }
        Firestore db = Firestore::open(args.at(2));
        if (mode == QLatin1String("set") && args.size() == 6) {
            olvex_test::await(db.doc(args.at(3)).set(ValueMap{{args.at(4), Value(args.at(5))}}));
            return 0;
        }
        if (mode == QLatin1String("write-loop")) {
            // The loop never ends by itself; the parent stops the process. An id is printed only
            // after its write's await has returned, so every printed id was acknowledged.
            for (qint64 i = 0;; ++i) {
                const QString id = QStringLiteral("d%1").arg(i);
                olvex_test::await(db.collection(QStringLiteral("loop"))
                                      .doc(id)
                                      .set(ValueMap{{QStringLiteral("i"), Value(i)},
                                                    {QStringLiteral("text"), Value(QString(200, QLatin1Char('x')))}}));
                std::printf("ack %s\n", id.toUtf8().constData());
                // stdout to a pipe is buffered; flushing lets the parent see each ack as it
                // happens.
                std::fflush(stdout);
            }
        }
        if (mode == QLatin1String("fill") && args.size() == 4) {
            QString failure;
            int written = 0;
            // Stops at the first refused write or after 10000 writes, each of 2000 characters.
            for (int i = 0; i < 10000 && failure.isEmpty(); ++i) {
                try {
                    olvex_test::await(
                        db.doc(QStringLiteral("fill/f%1").arg(i))
                            .set(ValueMap{{QStringLiteral("text"), Value(QString(2000, QLatin1Char('x')))}}));
                    ++written;
                } catch (const DatabaseException& e) {
                    failure = QStringLiteral("write %1 %2").arg(e.code(), e.message());
                }
            }
            // Prints "wrote N", then the failure line, which is empty when no write failed. Writes
            // are numbered from 0 and counted only on success, so the refused one is fN: after f0
            // to f4 succeed, written is 5 and f5 is the one that failed.
            std::printf("wrote %d\n%s\n", written, failure.toUtf8().constData());
            try {
                // Reads collection c, which the parent test filled before starting this process,
                // to show that reads still work after the failure.
                const QuerySnapshot all = olvex_test::await(db.collection(QStringLiteral("c")).get());
                std::printf("read ok %lld\n", static_cast<long long>(all.size()));
            } catch (const DatabaseException& e) {
                std::printf("read %s %s\n", e.code().toUtf8().constData(), e.message().toUtf8().constData());
            }
            return 0;
        }
        if (mode == QLatin1String("complete") && args.size() == 5) {
            const int records = args.at(3).toInt();
            const QString tag = args.at(4);
            int completed = 0;
            for (int i = 0; i < records; ++i) {
                const DocumentReference record = db.doc(QStringLiteral("records/r%1").arg(i));
                const DocumentReference event = db.doc(QStringLiteral("events/r%1_%2").arg(i).arg(tag));
                // Reads the record inside the transaction. When it is already completed, the
                // transaction writes nothing and yields false. Otherwise it completes the record
                // under this tag and, in the same commit, adds an event named by record index and
                // tag.
                const bool wrote = olvex_test::await(db.runTransaction<bool>([&](Transaction& tx) {
                    const DocumentSnapshot snap = tx.get(record);
                    if (snap.get(QStringLiteral("status")).toString() == QLatin1String("completed"))
                        return false;
                    tx.update(record, ValueMap{{QStringLiteral("status"), Value("completed")},
                                               {QStringLiteral("completedBy"), Value(tag)}});
                    tx.set(event, ValueMap{{QStringLiteral("record"), Value(record.id())}});
                    return true;
                }));
                completed += wrote ? 1 : 0;
            }
            std::printf("completed %d\n", completed);
            return 0;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    // Reached for an unknown mode, or a known mode with the wrong number of arguments.
    return 2;
}
