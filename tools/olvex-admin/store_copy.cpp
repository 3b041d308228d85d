// olvex-admin migrate and copy: preparing a server's tables, and moving one
// clinic between stores (a store file and a database server, either way).

#include "admin_commands.h"
#include "terminal.h"

#include "platform/auth/account_store.h"

#include <QFileInfo>
#include <QHash>

#include <optional>

namespace olvex_admin {

using platform::DatabaseException;
using platform::DocumentSnapshot;
using platform::Firestore;
using platform::QuerySnapshot;
using platform::ValueMap;

namespace {

// Writes per batch: under the store's limit of 500.
constexpr qsizetype kBatchWrites = 400;
// Paths named in a message before "and N more".
constexpr qsizetype kPathsShown = 10;

struct StoredDocument {
    QString path;
    ValueMap data;
};

QString someOf(const QStringList& paths)
{
    QString shown = paths.mid(0, kPathsShown).join(QStringLiteral(", "));
    if (paths.size() > kPathsShown)
        shown += QStringLiteral(" and %1 more").arg(paths.size() - kPathsShown);
    return shown;
}

QString failureText(const DatabaseException& e)
{
    return QStringLiteral("[%1] %2").arg(e.code(), e.message());
}

// The document of a clinic and every document beneath it, the clinic's own
// document last. Throws CommandError for documents that cannot be read.
QCoro::Task<QList<StoredDocument>> readClinicTree(Firestore store, QString clinicPath)
{
    QList<StoredDocument> docs;
    QStringList damaged;
    auto listing = store.collectionPathsUnder(clinicPath);
    const QStringList collections = co_await std::move(listing);
    for (const QString& collection : collections) {
        auto read = store.collection(collection).get();
        const QuerySnapshot snap = co_await std::move(read);
        damaged += snap.unreadablePaths();
        for (const DocumentSnapshot& doc : snap.docs())
            docs.append({doc.path(), doc.dataOrEmpty()});
    }
    if (!damaged.isEmpty())
        throw CommandError(QStringLiteral("%1 document(s) of the clinic cannot be read (damaged): %2; nothing was "
                                          "copied")
                               .arg(damaged.size())
                               .arg(someOf(damaged)));
    auto readClinic = store.doc(clinicPath).get();
    const DocumentSnapshot clinic = co_await std::move(readClinic);
    if (clinic.exists())
        docs.append({clinicPath, *clinic.data()});
    co_return docs;
}

// What a member needs to sign in on the target, beside the membership: the
// profile, the account and the account's e-mail address.
struct MemberDocuments {
    QList<StoredDocument> docs;
    int profiles = 0;
    int accounts = 0;
};

QCoro::Task<MemberDocuments> readMemberDocuments(Firestore store, QStringList uids)
{
    MemberDocuments found;
    for (const QString& uid : uids) {
        auto readProfile = store.doc(QStringLiteral("users/") + uid).get();
        const DocumentSnapshot profile = co_await std::move(readProfile);
        if (profile.exists()) {
            found.docs.append({profile.path(), *profile.data()});
            ++found.profiles;
        }
        auto readAccount = platform::auth_detail::accountRef(store, uid).get();
        const DocumentSnapshot accountSnap = co_await std::move(readAccount);
        const std::optional<platform::auth_detail::Account> account =
            platform::auth_detail::Account::fromSnapshot(accountSnap);
        if (!account)
            continue;
        found.docs.append({accountSnap.path(), *accountSnap.data()});
        ++found.accounts;
        auto readIndex =
            platform::auth_detail::emailIndexRef(store, platform::auth_detail::normalizeEmail(account->email)).get();
        const DocumentSnapshot index = co_await std::move(readIndex);
        // Only an address that leads to this account: another would sign in
        // to someone else on the target.
        if (index.exists() && index.get(QStringLiteral("uid")).toString() == uid)
            found.docs.append({index.path(), *index.data()});
    }
    co_return found;
}

// Writes the documents in batches. Throws the first failure; `written` holds
// the paths of the batches that were committed.
QCoro::Task<void> writeAll(Firestore store, QList<StoredDocument> docs, std::shared_ptr<QStringList> written)
{
    for (qsizetype start = 0; start < docs.size(); start += kBatchWrites) {
        platform::WriteBatch batch = store.batch();
        QStringList paths;
        for (qsizetype i = start; i < std::min(docs.size(), start + kBatchWrites); ++i) {
            batch.set(store.doc(docs.at(i).path), docs.at(i).data);
            paths.append(docs.at(i).path);
        }
        auto commit = batch.commit();
        co_await std::move(commit);
        *written += paths;
    }
}

// Removes the documents again, in batches; a second and third try for a
// connection that comes back. Answers the failure of the last try, if any.
QCoro::Task<std::optional<DatabaseException>> removeAll(Firestore store, QStringList paths)
{
    std::optional<DatabaseException> failure;
    for (int attempt = 0; attempt < 3; ++attempt) {
        failure.reset();
        try {
            for (qsizetype start = 0; start < paths.size(); start += kBatchWrites) {
                platform::WriteBatch batch = store.batch();
                for (qsizetype i = start; i < std::min(paths.size(), start + kBatchWrites); ++i)
                    batch.remove(store.doc(paths.at(i)));
                auto commit = batch.commit();
                co_await std::move(commit);
            }
        } catch (const DatabaseException& e) {
            failure = e;
        }
        if (!failure)
            break;
    }
    co_return failure;
}

// The documents of `expected` that the store does not hold as they are there.
QCoro::Task<QStringList> differences(Firestore store, QList<StoredDocument> expected)
{
    QStringList differing;
    for (const StoredDocument& doc : expected) {
        auto read = store.doc(doc.path).get();
        const DocumentSnapshot snap = co_await std::move(read);
        if (!snap.exists() || *snap.data() != doc.data)
            differing.append(doc.path);
    }
    co_return differing;
}

// "WHERE: schema before: none|version N; after: version M (created THING |
// upgraded THING | already up to date)."
void printSchemaStep(const QString& where, qint64 before, qint64 after, const QString& thing)
{
    const QString was = before == 0 ? QStringLiteral("none") : QStringLiteral("version %1").arg(before);
    const QString what = before == 0       ? QStringLiteral("created ") + thing
                         : before == after ? QStringLiteral("already up to date")
                                           : QStringLiteral("upgraded ") + thing;
    printLine(QStringLiteral("%1: schema before: %2; after: version %3 (%4).").arg(where, was).arg(after).arg(what));
}

} // namespace

QCoro::Task<int> migrateCommand(CommandLine line)
{
    allowStoreOptionsAnd(line);
    if (line.words().size() != 1)
        throw UsageError(QStringLiteral("migrate takes no words"));
    const StoreChoice choice = storeChoice(line);
    if (choice.isServer()) {
        Firestore::ServerSchema schema;
        try {
            schema = Firestore::migrateServer(choice.url);
        } catch (const DatabaseException& e) {
            if (choice.fromCommandLine && e.code() == QLatin1String("invalid-argument"))
                throw UsageError(e.message());
            throw;
        }
        printSchemaStep(choice.describe(), schema.before, schema.after, QStringLiteral("the tables"));
        co_return 0;
    }
    // A missing folder is made by the store, readable by its owner only.
    const Firestore::FileSchema schema = Firestore::migrateFile(choice.file);
    printSchemaStep(schema.filePath, schema.before, schema.after, QStringLiteral("the store file"));
    co_return 0;
}

QCoro::Task<int> copyCommand(CommandLine line)
{
    line.allowOnly({QStringLiteral("--clinic"), QStringLiteral("--from-store"), QStringLiteral("--from-database"),
                    QStringLiteral("--to-store"), QStringLiteral("--to-database")});
    if (line.words().size() != 1)
        throw UsageError(QStringLiteral("copy takes no words; name the clinic with --clinic"));
    const QString clinicId = line.required(QStringLiteral("--clinic"));
    requireId(QStringLiteral("--clinic"), clinicId);
    const StoreChoice from = storeChoice(line, QStringLiteral("--from-store"), QStringLiteral("--from-database"));
    const StoreChoice to = storeChoice(line, QStringLiteral("--to-store"), QStringLiteral("--to-database"));
    if (!from.fromCommandLine)
        throw UsageError(QStringLiteral("copy needs its source: --from-store FILE or --from-database URL"));
    if (!to.fromCommandLine)
        throw UsageError(QStringLiteral("copy needs its target: --to-store FILE or --to-database URL"));
    if (from.isServer() == to.isServer() &&
        (from.isServer() ? from.describe() == to.describe()
                         : QFileInfo(from.file).absoluteFilePath() == QFileInfo(to.file).absoluteFilePath()))
        throw UsageError(QStringLiteral("The source and the target are the same store"));

    // Everything is read from the source before the target is touched.
    const Firestore source = openStore(from, true);
    const QString clinicPath = QStringLiteral("clinics/") + clinicId;
    auto readTree = readClinicTree(source, clinicPath);
    const QList<StoredDocument> clinicDocs = co_await std::move(readTree);
    if (clinicDocs.isEmpty() || clinicDocs.last().path != clinicPath)
        throw CommandError(
            QStringLiteral("There is no clinic %1 in %2; nothing was copied").arg(clinicId, from.describe()));
    QStringList uids;
    const QString membersPrefix = clinicPath + QStringLiteral("/members/");
    for (const StoredDocument& doc : clinicDocs) {
        if (doc.path.startsWith(membersPrefix) && !doc.path.mid(membersPrefix.size()).contains(QLatin1Char('/')))
            uids.append(doc.path.mid(membersPrefix.size()));
    }
    auto readMembers = readMemberDocuments(source, uids);
    const MemberDocuments members = co_await std::move(readMembers);

    const Firestore target = openStore(to, false);
    if (target == source || target.location() == source.location())
        throw UsageError(QStringLiteral("The source and the target are the same store"));

    // Nothing of the clinic may be there already: the copy would mix with it.
    auto readExisting = readClinicTree(target, clinicPath);
    const QList<StoredDocument> existing = co_await std::move(readExisting);
    if (!existing.isEmpty())
        throw CommandError(
            QStringLiteral("%1 already holds %2 document(s) of the clinic %3 (such as %4); nothing was copied")
                .arg(to.describe())
                .arg(existing.size())
                .arg(clinicId, someOf({existing.first().path})));
    // A member of several clinics has one profile and one account: the same
    // ones stay as they are, different ones are a conflict to settle first.
    QList<StoredDocument> toWrite;
    QStringList conflicts;
    int alreadyThere = 0;
    for (const StoredDocument& doc : members.docs) {
        auto read = target.doc(doc.path).get();
        const DocumentSnapshot there = co_await std::move(read);
        if (!there.exists())
            toWrite.append(doc);
        else if (*there.data() == doc.data)
            ++alreadyThere;
        else
            conflicts.append(doc.path);
    }
    if (!conflicts.isEmpty())
        throw CommandError(QStringLiteral("%1 already holds other versions of %2 member document(s) (%3); nothing "
                                          "was copied")
                               .arg(to.describe())
                               .arg(conflicts.size())
                               .arg(someOf(conflicts)));
    // The clinic's own document goes last, so that a copy cut short is never
    // a clinic the application would open.
    QList<StoredDocument> ordered = clinicDocs.mid(0, clinicDocs.size() - 1);
    ordered += toWrite;
    ordered.append(clinicDocs.last());

    auto written = std::make_shared<QStringList>();
    std::optional<DatabaseException> failure;
    try {
        auto writing = writeAll(target, ordered, written);
        co_await std::move(writing);
    } catch (const DatabaseException& e) {
        failure = e;
    }
    if (failure) {
        auto removing = removeAll(target, *written);
        const std::optional<DatabaseException> undo = co_await std::move(removing);
        QString message = QStringLiteral("The copy to %1 failed after %2 of %3 document(s): %4. ")
                              .arg(to.describe())
                              .arg(written->size())
                              .arg(ordered.size())
                              .arg(failureText(*failure));
        if (!undo)
            message += QStringLiteral("What it had written was removed again; nothing was copied.");
        else
            message += QStringLiteral("Removing what it had written failed too (%1): the target still holds %2 (the "
                                      "clinic's document is not among them).")
                           .arg(failureText(*undo), someOf(*written));
        throw CommandError(message);
    }

    // Read back and compare: the same documents, the same values.
    auto readCopy = readClinicTree(target, clinicPath);
    const QList<StoredDocument> copied = co_await std::move(readCopy);
    QHash<QString, const ValueMap*> expected;
    for (const StoredDocument& doc : clinicDocs)
        expected.insert(doc.path, &doc.data);
    QStringList differing;
    for (const StoredDocument& doc : copied) {
        const auto it = expected.constFind(doc.path);
        if (it == expected.cend() || **it != doc.data)
            differing.append(doc.path);
    }
    auto checkMembers = differences(target, members.docs);
    differing += co_await std::move(checkMembers);
    if (copied.size() != clinicDocs.size() || !differing.isEmpty())
        throw CommandError(QStringLiteral("The copy was written, but reading it back from %1 found %2 of %3 "
                                          "document(s) of the clinic and %4 that differ (%5); it was left in place")
                               .arg(to.describe())
                               .arg(copied.size())
                               .arg(clinicDocs.size())
                               .arg(differing.size())
                               .arg(someOf(differing)));

    printLine(QStringLiteral("Copied the clinic %1 from %2 to %3: %4 document(s) of the clinic, %5 member(s) with "
                             "%6 profile(s) and %7 account(s)%8.")
                  .arg(clinicId, from.describe(), to.describe())
                  .arg(clinicDocs.size())
                  .arg(uids.size())
                  .arg(members.profiles)
                  .arg(members.accounts)
                  .arg(alreadyThere > 0
                           ? QStringLiteral(" (%1 of their documents were there already, the same)").arg(alreadyThere)
                           : QString()));
    printLine(QStringLiteral("Verified: the target holds the same %1 document(s). Members sign in again there; the "
                             "source was not changed.")
                  .arg(clinicDocs.size() + members.docs.size()));
    co_return 0;
}

} // namespace olvex_admin
