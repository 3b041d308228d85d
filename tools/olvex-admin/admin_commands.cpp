/*
 * Runs the administrator's command-line tool. runCommand parses the arguments, answers help, and
 * passes the CommandLine to dispatch, which picks a handler by the first word. Each handler limits
 * its options with allowStoreOptionsAnd, checks its words and opens the store through openStore.
 * openStore resolves --store or --database, or else the environment the application reads.
 * Handlers await the store's reads, writes and transactions and return an exit status. UsageError,
 * CommandError and account or database exceptions thrown from any of them reach runCommand, which
 * prints them and returns 2 for usage mistakes and 1 for every other failure.
 */
#include "admin_commands.h"

#include "json_value.h"
#include "terminal.h"

#include "platform/auth/account_admin.h"
#include "platform/auth/account_store.h"
#include "platform/cloud/cloud_app.h"
#include "platform/timezone/date_time.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QRegularExpression>

#include <cstdio>
#include <exception>

namespace olvex_admin {

using platform::AccountAdmin;
using platform::AuthException;
using platform::DatabaseException;
using platform::DocumentSnapshot;
using platform::Firestore;
using platform::QuerySnapshot;
using platform::Transaction;
using platform::Value;
using platform::ValueList;
using platform::ValueMap;

namespace {

// Printed to standard output for --help or help, and to standard error when no command word is
// given. It is the only description of the command forms and options the handlers below accept.
const QString kUsage = QStringLiteral(R"(usage: olvex-admin [--store FILE | --database URL] COMMAND ...

The store is the embedded store file FILE, or the clinic's database server
that URL names (a PostgreSQL connection address such as
"postgresql://clinic_desk@db.example/olvex"; its password comes from ~/.pgpass
or the file PGPASSFILE names, never from the address). With neither, the
store the application uses: the server of the cloud option databaseUrl
(OLVEX_CLOUD_DATABASE_URL) when one is set, else <project id>.olvexdb in the
folder named by OLVEX_STORE_DIR (else the application's data folder).

Documents (JSON values; integers and doubles stay apart: 3 and 3.0;
{"$timestamp": "2025-03-14T06:00:00.000000Z"}; in written maps
{"$serverTimestamp": true} and {"$delete": true}):
  doc get PATH
  doc set PATH JSON
  doc update PATH JSON
  doc delete PATH
  query COLLECTION [--where FIELD=JSON]... [--order FIELD [--desc]]
                   [--from JSON] [--before JSON]   (range on the order field)
  watch PATH                          one JSON line per change, until stopped

Accounts (passwords and reset codes are read from standard input, never from
the command line):
  user add --email E [--uid U] [--display-name N]
  user disable --email E
  user enable --email E
  user set-password --email E
  user reset                          completes a reset with the code of its mail
                                      (first line the code, then the password)
  user unlock --email E               ends a lock-out after failed sign-ins

Clinics:
  clinic add --id C --name N [--name-ar N] [--timezone ZONE] [--type TYPE] [--phone P]
  member add --clinic C --user UID --role owner|admin|staff|doctor [--assign]
  seed-demo [--password-file F]

Stores:
  migrate                             on a server: creates or upgrades the
                                      store's tables and shows the schema
                                      version before and after. A store file
                                      is created, or checked and brought up to
                                      date, whenever it is opened; migrate
                                      opens it and shows its schema version
                                      before and after.
  copy --clinic C (--from-store FILE | --from-database URL)
                  (--to-store FILE | --to-database URL)
                                      copies one clinic between stores (a file
                                      to a server and back): the clinic's
                                      document and every document beneath it,
                                      and for each member the profile
                                      (users/UID), the account and its e-mail
                                      address, so the members sign in and work
                                      on the target. Values and times are kept
                                      as stored. Sessions, reset codes and
                                      sign-in lock-outs are not copied: members
                                      sign in again on the target. Refused,
                                      with nothing written, when the target
                                      holds any document of the clinic, or a
                                      profile or account of a member that
                                      differs from the source's. Written in
                                      batches, then read back and compared; a
                                      failed copy removes what it wrote. The
                                      source is not changed. Stop the
                                      application on the source's computers
                                      first.
)");

// The only values clinic add accepts for --type; general is used when --type is absent.
const QStringList kClinicTypes{QStringLiteral("general"),    QStringLiteral("dental"),    QStringLiteral("veterinary"),
                               QStringLiteral("laboratory"), QStringLiteral("radiology"), QStringLiteral("other")};
// The only roles member add accepts; the chosen one is stored as given in the member document.
const QStringList kRoles{QStringLiteral("owner"), QStringLiteral("admin"), QStringLiteral("staff"),
                         QStringLiteral("doctor")};

// Splits a slash path and refuses an empty path or any empty segment, so "a//b" and "a/" fail here
// and never reach the store. The segment count decides the kind of path: odd counts are
// collections, even counts are documents.
QStringList pathSegments(const QString& path)
{
    if (path.isEmpty())
        throw UsageError(QStringLiteral("The path is empty"));
    const QStringList segments = path.split(QLatin1Char('/'));
    for (const QString& segment : segments) {
        if (segment.isEmpty())
            throw UsageError(QStringLiteral("\"%1\" has an empty segment").arg(path));
    }
    // Account records are reached through the user commands only, so that
    // no hash or token is ever printed.
    if (segments.first() == QLatin1String(platform::auth_detail::kReservedCollection))
        throw UsageError(QStringLiteral("\"%1\" holds the sign-in accounts; use the user commands").arg(path));
    // Every path command goes through here, so the accounts collection can't be read, written or
    // watched by path.
    return segments;
}

// Turns a JSON parse failure into a UsageError naming the argument, so malformed JSON ends with
// status 2 and the hint to run --help.
Value parseArgument(const QString& text, const QString& what)
{
    try {
        return parseJson(text);
    } catch (const JsonParseError& e) {
        throw UsageError(QStringLiteral("Malformed JSON for %1: %2").arg(what, QString::fromStdString(e.what())));
    }
}

// doc set and doc update need a map; a scalar or a list is refused before the store is opened.
ValueMap parseObjectArgument(const QString& text)
{
    const Value value = parseArgument(text, QStringLiteral("the document"));
    if (!value.isMap())
        throw UsageError(QStringLiteral("The document must be a JSON object"));
    return value.toMap();
}

// Builds one line of watch output for a document. id, path and exists always appear.
QString documentLine(const DocumentSnapshot& snap)
{
    ValueMap line{{QStringLiteral("id"), snap.id()},
                  {QStringLiteral("path"), snap.path()},
                  {QStringLiteral("exists"), snap.exists()}};
    // A missing document has no data to dereference, so data is written as null instead.
    line.insert(QStringLiteral("data"), snap.exists() ? Value(*snap.data()) : Value());
    return toJson(line);
}

// Each document appears with its id and its data, or an empty map when it has none. The size is
// passed as long long so it becomes an integer value, not a double.
QString queryLine(const QString& path, const QuerySnapshot& snap)
{
    ValueList docs;
    for (const DocumentSnapshot& doc : snap.docs())
        docs.append(ValueMap{{QStringLiteral("id"), doc.id()}, {QStringLiteral("data"), doc.dataOrEmpty()}});
    return toJson(ValueMap{{QStringLiteral("path"), path},
                           {QStringLiteral("size"), static_cast<long long>(snap.size())},
                           {QStringLiteral("docs"), docs}});
}

// Rethrows the captured error to recover its type. Database errors print as "[code] message",
// other standard exceptions as their text, and anything else as a fixed phrase.
QString describe(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const DatabaseException& e) {
        return QStringLiteral("[%1] %2").arg(e.code(), e.message());
    } catch (const std::exception& e) {
        return QString::fromStdString(e.what());
    } catch (...) {
        return QStringLiteral("unknown failure");
    }
}

// ---- documents ---------------------------------------------------------------

QCoro::Task<int> docCommand(CommandLine line)
{
    // doc takes an action and a path. The path is checked as a document path (even segment count)
    // before the action is looked at, so a bad path is reported even when the action is unknown.
    allowStoreOptionsAnd(line);
    const QStringList& w = line.words();
    if (w.size() < 3)
        throw UsageError(QStringLiteral("doc needs an action and a path"));
    const QString action = w.at(1);
    const QString path = w.at(2);
    checkDocumentPath(path);
    if (action == QLatin1String("get")) {
        if (w.size() != 3)
            throw UsageError(QStringLiteral("doc get takes one path"));
        // get and delete open with mustExist true, so a missing store file is reported rather than
        // created. set and update pass false and may create it.
        const auto ref = openStore(line, true).doc(path);
        auto read = ref.get();
        const DocumentSnapshot snap = co_await std::move(read);
        // A missing document prints a message and ends with status 1; nothing is written to
        // standard output.
        if (!snap.exists()) {
            printError(QStringLiteral("No document at %1").arg(path));
            co_return 1;
        }
        printLine(toJson(*snap.data()));
        co_return 0;
    }
    if (action == QLatin1String("delete")) {
        if (w.size() != 3)
            throw UsageError(QStringLiteral("doc delete takes one path"));
        auto removal = openStore(line, true).doc(path).remove();
        co_await std::move(removal);
        co_return 0;
    }
    if (action == QLatin1String("set") || action == QLatin1String("update")) {
        if (w.size() != 4)
            throw UsageError(QStringLiteral("doc %1 takes a path and one JSON object").arg(action));
        // The JSON is parsed before the store is opened, so a malformed document never opens or
        // creates a store file.
        const ValueMap data = parseObjectArgument(w.at(3));
        const auto ref = openStore(line, false).doc(path);
        if (action == QLatin1String("set")) {
            auto write = ref.set(data);
            co_await std::move(write);
            co_return 0;
        }
        // The update's failure is kept and examined after the try. Only the not-found code becomes
        // a message with status 1; any other database error is thrown again for runCommand to
        // report.
        std::optional<DatabaseException> failure;
        try {
            auto write = ref.update(data);
            co_await std::move(write);
        } catch (const DatabaseException& e) {
            failure = e;
        }
        if (failure && failure->code() == QLatin1String("not-found")) {
            printError(QStringLiteral("No document at %1; nothing was written").arg(path));
            co_return 1;
        }
        if (failure)
            throw *failure;
        co_return 0;
    }
    throw UsageError(QStringLiteral("Unknown doc action \"%1\"").arg(action));
}

QCoro::Task<int> queryCommand(CommandLine line)
{
    allowStoreOptionsAnd(line, {QStringLiteral("--where"), QStringLiteral("--from"), QStringLiteral("--before"),
                                QStringLiteral("--order"), QStringLiteral("--desc")});
    if (line.words().size() != 2)
        throw UsageError(QStringLiteral("query takes one collection path"));
    const QString path = line.words().at(1);
    checkCollectionPath(path);
    QList<QPair<QString, Value>> equalities;
    // Each --where is split at its first "=": status="open" gives the field status and the JSON
    // string open, and any later "=" stays in the JSON. eq <= 0 refuses both a missing "=" and an
    // empty field name.
    for (const QString& where : line.values(QStringLiteral("--where"))) {
        const qsizetype eq = where.indexOf(QLatin1Char('='));
        if (eq <= 0)
            throw UsageError(QStringLiteral("--where takes FIELD=JSON"));
        equalities.append({where.left(eq), parseArgument(where.mid(eq + 1), QStringLiteral("--where"))});
    }
    const QString order = line.value(QStringLiteral("--order"));
    // --order given with an empty value is refused here; when --order is absent, order is empty
    // and no ordering is applied.
    if (line.has(QStringLiteral("--order")) && order.isEmpty())
        throw UsageError(QStringLiteral("--order needs a field"));
    const bool ranged = line.has(QStringLiteral("--from")) || line.has(QStringLiteral("--before"));
    // --from, --before and --desc all refer to the --order field, so without one they are refused
    // rather than silently ignored.
    if ((ranged || line.has(QStringLiteral("--desc"))) && order.isEmpty())
        throw UsageError(QStringLiteral("--from, --before and --desc apply to the --order field"));
    std::optional<Value> from;
    std::optional<Value> before;
    if (line.has(QStringLiteral("--from")))
        from = parseArgument(line.value(QStringLiteral("--from")), QStringLiteral("--from"));
    if (line.has(QStringLiteral("--before")))
        before = parseArgument(line.value(QStringLiteral("--before")), QStringLiteral("--before"));

    // Each builder call returns a new query that replaces the old one. The equalities come first,
    // then the inclusive lower bound and the exclusive upper bound on the order field, then the
    // order itself, descending when --desc is given.
    platform::Query query = openStore(line, true).collection(path);
    for (const auto& [field, value] : equalities)
        query = query.where(field, value);
    if (from)
        query = query.whereAtOrAbove(order, *from);
    if (before)
        query = query.whereStrictlyBelow(order, *before);
    if (!order.isEmpty())
        query = query.orderBy(order, line.has(QStringLiteral("--desc")));
    auto read = query.get();
    const QuerySnapshot result = co_await std::move(read);
    // Each document prints as one JSON line of its id and data; an empty result prints nothing and
    // still ends with status 0.
    for (const DocumentSnapshot& doc : result.docs())
        printLine(toJson(ValueMap{{QStringLiteral("id"), doc.id()}, {QStringLiteral("data"), doc.dataOrEmpty()}}));
    co_return 0;
}

QCoro::Task<int> watchCommand(CommandLine line)
{
    allowStoreOptionsAnd(line);
    if (line.words().size() != 2)
        throw UsageError(QStringLiteral("watch takes one document or collection path"));
    const QString path = line.words().at(1);
    // An even segment count names a document and an odd one a collection; pathSegments also
    // refuses empty segments and the accounts collection here.
    const bool isDocument = pathSegments(path).size() % 2 == 0;
    const Firestore store = openStore(line, true);
    // The local event loop keeps the command running while snapshots arrive. Only the error
    // handler quits it, so a watch without errors runs until the process is stopped, and status is
    // set to 1 only when an error arrives.
    QEventLoop loop;
    int status = 0;
    // The handler captures the loop and status by reference; both outlive it because loop.exec()
    // returns only after quit.
    auto onError = [&loop, &status](std::exception_ptr error) {
        printError(describe(error));
        status = 1;
        loop.quit();
    };
    // The subscription lives in a local that stays in scope while loop.exec() runs, so listening
    // continues as long as the loop does.
    platform::Subscription subscription;
    if (isDocument) {
        subscription = store.doc(path).snapshots().listen(
            [](const DocumentSnapshot& snap) { printLine(documentLine(snap)); }, onError);
    } else {
        subscription = store.collection(path).snapshots().listen(
            [path](const QuerySnapshot& snap) { printLine(queryLine(path, snap)); }, onError);
    }
    loop.exec();
    co_return status;
}

// ---- accounts ----------------------------------------------------------------

QString requirePassword(const QString& prompt)
{
    // A read that yields no password becomes a CommandError carrying the reason readPassword put
    // into error, which ends the command with status 1.
    QString error;
    const std::optional<QString> password = readPassword(prompt, true, &error);
    if (!password)
        throw CommandError(error);
    return *password;
}

void requireEmail(const QString& email)
{
    // The address is checked in its normalized form, while the message shows the text as it was
    // typed.
    if (!platform::auth_detail::isValidEmail(platform::auth_detail::normalizeEmail(email)))
        throw UsageError(QStringLiteral("\"%1\" is no valid e-mail address").arg(email));
}

// Creates users/{uid} for a new account, or brings its e-mail and name up to
// date; runs in the transaction that creates the account.
void writeProfile(Transaction& tx, const Firestore& store, const platform::AccountInfo& account)
{
    // users/{uid} is read inside the same transaction, so the choice between update and set is
    // based on what the transaction sees when it commits the account.
    const auto ref = store.doc(QStringLiteral("users/") + account.uid);
    const DocumentSnapshot existing = tx.get(ref);
    ValueMap fields{{QStringLiteral("uid"), account.uid},
                    {QStringLiteral("email"), account.email},
                    {QStringLiteral("updatedAt"), Value::serverTimestamp()}};
    // An empty display name is left out rather than written, so it never clears a name an existing
    // profile already has.
    if (!account.displayName.isEmpty())
        fields.insert(QStringLiteral("displayName"), account.displayName);
    // An existing profile is updated, which keeps its active flag and createdAt. Only a new
    // profile gets active true and a createdAt.
    if (existing.exists()) {
        tx.update(ref, fields);
        return;
    }
    fields.insert(QStringLiteral("active"), true);
    fields.insert(QStringLiteral("createdAt"), Value::serverTimestamp());
    tx.set(ref, fields);
}

QCoro::Task<int> userCommand(CommandLine line)
{
    const QStringList& w = line.words();
    // user takes exactly one action word; everything else comes from options or from standard
    // input.
    if (w.size() != 2)
        throw UsageError(QStringLiteral("user needs one action: add, disable, enable, set-password, reset or unlock"));
    const QString action = w.at(1);
    const bool adding = action == QLatin1String("add");
    if (!adding && action != QLatin1String("disable") && action != QLatin1String("enable") &&
        action != QLatin1String("set-password") && action != QLatin1String("reset") &&
        action != QLatin1String("unlock"))
        throw UsageError(QStringLiteral("Unknown user action \"%1\"").arg(action));
    // Only add may create a missing store file; every other action needs an existing store.
    auto open = [&line, adding] { return openStore(line, !adding); };
    if (action == QLatin1String("add")) {
        allowStoreOptionsAnd(line,
                             {QStringLiteral("--email"), QStringLiteral("--uid"), QStringLiteral("--display-name")});
        const QString email = line.required(QStringLiteral("--email"));
        requireEmail(email);
        // --uid is trimmed and checked only when given; without it an empty uid is passed on to
        // createAccount.
        const QString uid = line.value(QStringLiteral("--uid")).trimmed();
        if (line.has(QStringLiteral("--uid")) && !platform::auth_detail::isValidUid(uid))
            throw UsageError(QStringLiteral("--uid takes 1 to 128 letters, digits, \"-\" or \"_\""));
        // The store is opened before the password prompt, so a wrong store choice fails before any
        // password is typed.
        const Firestore store = open();
        const AccountAdmin admin(store);
        const QString password = requirePassword(QStringLiteral("Password for %1: ").arg(email));
        // The callback captures the store by value because createAccount calls it later with the
        // account as created.
        AccountAdmin::AlongsideWrites profile = [store](Transaction& tx, const platform::AccountInfo& created) {
            writeProfile(tx, store, created);
        };
        auto creation =
            admin.createAccount(email, password, uid, line.value(QStringLiteral("--display-name")), profile);
        const platform::AccountInfo account = co_await std::move(creation);
        printLine(QStringLiteral("Created the account %1 (uid %2).").arg(account.email, account.uid));
        co_return 0;
    }
    if (action == QLatin1String("disable") || action == QLatin1String("enable")) {
        allowStoreOptionsAnd(line, {QStringLiteral("--email")});
        const QString email = line.required(QStringLiteral("--email"));
        requireEmail(email);
        const bool disable = action == QLatin1String("disable");
        const AccountAdmin admin(open());
        auto change = admin.setDisabled(email, disable);
        const platform::AccountInfo account = co_await std::move(change);
        printLine(
            QStringLiteral("%1 the account %2 (uid %3).")
                .arg(disable ? QStringLiteral("Disabled") : QStringLiteral("Enabled"), account.email, account.uid));
        co_return 0;
    }
    if (action == QLatin1String("set-password")) {
        allowStoreOptionsAnd(line, {QStringLiteral("--email")});
        const QString email = line.required(QStringLiteral("--email"));
        requireEmail(email);
        const AccountAdmin admin(open());
        // The account is looked up before the prompt, so no new password is asked for an address
        // without an account.
        auto lookup = admin.findAccount(email);
        if (!(co_await std::move(lookup)))
            throw CommandError(QStringLiteral("There is no account for %1").arg(email));
        const QString password = requirePassword(QStringLiteral("New password for %1: ").arg(email));
        auto change = admin.setPassword(email, password);
        const platform::AccountInfo account = co_await std::move(change);
        printLine(QStringLiteral("Changed the password of %1; its sessions have ended.").arg(account.email));
        co_return 0;
    }
    if (action == QLatin1String("reset")) {
        // A code on the command line would stay in the shell's history and
        // show in the process list, so it is read like the password.
        if (line.has(QStringLiteral("--token")))
            throw UsageError(QStringLiteral("the reset code is read from standard input, not from --token"));
        // No --email is taken; the account comes back from completePasswordReset and its address
        // is what the message shows.
        allowStoreOptionsAnd(line);
        const AccountAdmin admin(open());
        QString error;
        const std::optional<QString> code = readSecret(QStringLiteral("Reset code from the e-mail: "), &error);
        if (!code)
            throw CommandError(error);
        // Whitespace around the code, such as a pasted line break, is trimmed before the code is
        // used.
        const QString token = code->trimmed();
        const QString password = requirePassword(QStringLiteral("New password: "));
        auto reset = admin.completePasswordReset(token, password);
        const platform::AccountInfo account = co_await std::move(reset);
        printLine(QStringLiteral("Changed the password of %1; its sessions have ended.").arg(account.email));
        co_return 0;
    }
    if (action == QLatin1String("unlock")) {
        allowStoreOptionsAnd(line, {QStringLiteral("--email")});
        const QString email = line.required(QStringLiteral("--email"));
        requireEmail(email);
        const AccountAdmin admin(open());
        auto clearing = admin.clearSignInFailures(email);
        // clearSignInFailures reports whether there was anything to clear; both outcomes end with
        // status 0.
        const bool cleared = co_await std::move(clearing);
        printLine(cleared ? QStringLiteral("Cleared the failed sign-ins of %1; it can sign in again.").arg(email)
                          : QStringLiteral("%1 had no failed sign-ins to clear.").arg(email));
        co_return 0;
    }
    throw UsageError(QStringLiteral("Unknown user action \"%1\"").arg(action));
}

// ---- clinics -----------------------------------------------------------------

ValueMap defaultWorkingHours()
{
    // Days are keyed "1" to "7", each enabled, not all day, and open 08:00 to 18:00; clinic add
    // stores this as every new clinic's hours.
    ValueMap hours;
    for (int day = 1; day <= 7; ++day) {
        hours.insert(QString::number(day), ValueMap{{QStringLiteral("enabled"), true},
                                                    {QStringLiteral("allDay"), false},
                                                    {QStringLiteral("open"), QStringLiteral("08:00")},
                                                    {QStringLiteral("close"), QStringLiteral("18:00")}});
    }
    return hours;
}

QCoro::Task<int> clinicCommand(CommandLine line)
{
    if (line.words().size() != 2 || line.words().at(1) != QLatin1String("add"))
        throw UsageError(QStringLiteral("clinic takes the action add"));
    allowStoreOptionsAnd(line, {QStringLiteral("--id"), QStringLiteral("--name"), QStringLiteral("--name-ar"),
                                QStringLiteral("--timezone"), QStringLiteral("--type"), QStringLiteral("--phone")});
    // --id must pass requireId because it becomes the document id under clinics. --name-ar, --type
    // and --timezone are trimmed, while --name is stored as given.
    const QString id = line.required(QStringLiteral("--id"));
    requireId(QStringLiteral("--id"), id);
    const QString name = line.required(QStringLiteral("--name"));
    const QString nameAr = line.value(QStringLiteral("--name-ar")).trimmed();
    const QString type =
        line.has(QStringLiteral("--type")) ? line.value(QStringLiteral("--type")).trimmed() : QStringLiteral("general");
    if (!kClinicTypes.contains(type))
        throw UsageError(QStringLiteral("--type takes one of %1").arg(kClinicTypes.join(QStringLiteral(", "))));
    const QString zone = line.has(QStringLiteral("--timezone")) ? line.value(QStringLiteral("--timezone")).trimmed()
                                                                : QStringLiteral("Asia/Amman");
    // The time zone database is initialized before the lookup; a zone it doesn't contain is
    // refused as a usage mistake with status 2.
    platform::TimeZoneDatabase::initialize();
    if (!platform::TimeZoneDatabase::contains(zone))
        throw UsageError(QStringLiteral("\"%1\" is no IANA time zone (such as Asia/Amman)").arg(zone));
    const QString phone = line.value(QStringLiteral("--phone")).trimmed();
    // Matches an optional leading "+" followed by one or more digits, whitespace characters,
    // parentheses, dots or hyphens. When --phone is absent the check is skipped and phone stays
    // out of the document.
    static const QRegularExpression phonePattern(QStringLiteral("^\\+?[0-9\\s().-]+$"));
    if (line.has(QStringLiteral("--phone")) && !phonePattern.match(phone).hasMatch())
        throw UsageError(QStringLiteral("--phone takes digits with an optional leading +"));

    // The new clinic gets fixed defaults for tone, language, follow-up time and working hours, and
    // server timestamps for createdAt and updatedAt.
    ValueMap clinic{{QStringLiteral("name"), name},
                    {QStringLiteral("clinicType"), type},
                    {QStringLiteral("communicationTone"), QStringLiteral("warm")},
                    {QStringLiteral("communicationLanguage"), QStringLiteral("ar")},
                    {QStringLiteral("timezone"), zone},
                    {QStringLiteral("followUpTimeLocal"), QStringLiteral("16:00")},
                    {QStringLiteral("workingHours"), defaultWorkingHours()},
                    {QStringLiteral("active"), true},
                    {QStringLiteral("createdAt"), Value::serverTimestamp()},
                    {QStringLiteral("updatedAt"), Value::serverTimestamp()}};
    if (!nameAr.isEmpty())
        clinic.insert(QStringLiteral("nameAr"), nameAr);
    if (!phone.isEmpty())
        clinic.insert(QStringLiteral("phone"), phone);
    const Firestore store = openStore(line, false);
    const auto ref = store.doc(QStringLiteral("clinics/") + id);
    // The flag is held through a shared pointer because the transaction lambda captures by value;
    // the command reads the same flag after the await to learn whether the set happened.
    const auto created = std::make_shared<bool>(false);
    // The existence check and the set run in one transaction, so an existing clinic is left
    // untouched and reported with status 1.
    auto transaction = store.runTransaction([ref, clinic, created](Transaction& tx) {
        *created = !tx.get(ref).exists();
        if (*created)
            tx.set(ref, clinic);
    });
    co_await std::move(transaction);
    if (!*created)
        throw CommandError(QStringLiteral("The clinic %1 exists already; nothing was changed").arg(id));
    printLine(QStringLiteral("Created the clinic %1 (%2).").arg(id, name));
    co_return 0;
}

QCoro::Task<int> memberCommand(CommandLine line)
{
    if (line.words().size() != 2 || line.words().at(1) != QLatin1String("add"))
        throw UsageError(QStringLiteral("member takes the action add"));
    allowStoreOptionsAnd(line, {QStringLiteral("--clinic"), QStringLiteral("--user"), QStringLiteral("--role"),
                                QStringLiteral("--assign")});
    // Both ids must pass requireId because they become path segments of clinics/C/members/UID and
    // users/UID.
    const QString clinicId = line.required(QStringLiteral("--clinic"));
    requireId(QStringLiteral("--clinic"), clinicId);
    const QString uid = line.required(QStringLiteral("--user"));
    requireId(QStringLiteral("--user"), uid);
    const QString role = line.required(QStringLiteral("--role"));
    if (!kRoles.contains(role))
        throw UsageError(QStringLiteral("--role takes one of %1").arg(kRoles.join(QStringLiteral(", "))));
    const bool assign = line.has(QStringLiteral("--assign"));

    // The store must already exist, since both the clinic and the user profile have to be found in
    // it.
    const Firestore store = openStore(line, true);
    const auto clinicRef = store.doc(QStringLiteral("clinics/") + clinicId);
    const auto userRef = store.doc(QStringLiteral("users/") + uid);
    const auto memberRef = store.doc(QStringLiteral("clinics/%1/members/%2").arg(clinicId, uid));
    // An empty outcome means success. Each problem is returned before any write is queued, so a
    // failed check leaves the transaction with nothing to commit.
    const auto outcome = std::make_shared<QString>();
    auto transaction = store.runTransaction([=](Transaction& tx) {
        *outcome = [&]() -> QString {
            // The clinic is checked first, so a command naming both a missing clinic and a missing
            // user reports the clinic.
            if (!tx.get(clinicRef).exists())
                return QStringLiteral("There is no clinic %1").arg(clinicId);
            if (!tx.get(userRef).exists())
                return QStringLiteral("There is no user profile users/%1; create it with \"user add\"").arg(uid);
            const bool existing = tx.get(memberRef).exists();
            ValueMap member{{QStringLiteral("role"), role},
                            {QStringLiteral("active"), true},
                            {QStringLiteral("userId"), uid},
                            {QStringLiteral("updatedAt"), Value::serverTimestamp()}};
            // An existing member is updated and keeps its createdAt, so member add can also change
            // a role or set active back to true.
            if (existing) {
                tx.update(memberRef, member);
            } else {
                member.insert(QStringLiteral("createdAt"), Value::serverTimestamp());
                tx.set(memberRef, member);
            }
            // --assign also points the user's clinicId and defaultClinicId at this clinic, in the
            // same transaction as the membership write.
            if (assign)
                tx.update(userRef, ValueMap{{QStringLiteral("clinicId"), clinicId},
                                            {QStringLiteral("defaultClinicId"), clinicId},
                                            {QStringLiteral("updatedAt"), Value::serverTimestamp()}});
            return {};
        }();
    });
    co_await std::move(transaction);
    // The outcome is read only after the transaction has finished; a problem becomes a
    // CommandError, which ends the command with status 1.
    const QString problem = *outcome;
    if (!problem.isEmpty())
        throw CommandError(problem + QStringLiteral("; nothing was changed"));
    printLine(QStringLiteral("%1 is now %2 of %3%4.")
                  .arg(uid, role, clinicId, assign ? QStringLiteral(" (assigned as the user's clinic)") : QString()));
    co_return 0;
}

QCoro::Task<int> seedDemoCommand(CommandLine line)
{
    allowStoreOptionsAnd(line, {QStringLiteral("--password-file")});
    if (line.words().size() != 1)
        throw UsageError(QStringLiteral("seed-demo takes no words"));
    // seed-demo may create the store file; the work and the exit status come from seedDemo.
    auto seeding = seedDemo(openStore(line, false), line);
    co_return co_await std::move(seeding);
}

QCoro::Task<int> dispatch(CommandLine line)
{
    using Command = QCoro::Task<int> (*)(CommandLine);
    // Maps each command name to its handler; the first word of the line picks one, and the line is
    // moved into it.
    static const std::pair<QLatin1StringView, Command> commands[] = {
        {QLatin1StringView("doc"), docCommand},
        {QLatin1StringView("query"), queryCommand},
        {QLatin1StringView("watch"), watchCommand},
        {QLatin1StringView("user"), userCommand},
        {QLatin1StringView("clinic"), clinicCommand},
        {QLatin1StringView("member"), memberCommand},
        {QLatin1StringView("seed-demo"), seedDemoCommand},
        {QLatin1StringView("migrate"), migrateCommand},
        {QLatin1StringView("copy"), copyCommand},
    };
    const QString command = line.words().first();
    for (const auto& [name, run] : commands) {
        if (command == name) {
            auto task = run(std::move(line));
            co_return co_await std::move(task);
        }
    }
    // A first word that isn't in the table is a usage mistake and ends with status 2.
    throw UsageError(QStringLiteral("Unknown command \"%1\"").arg(command));
}

} // namespace

// own is taken by value, so adding the two store options never changes the caller's set; allowOnly
// then checks the line against the combined set.
void allowStoreOptionsAnd(const CommandLine& line, QSet<QString> own)
{
    own << QStringLiteral("--store") << QStringLiteral("--database");
    line.allowOnly(own);
}

void requireId(const QString& option, const QString& id)
{
    // Allows 1 to 128 characters from letters, digits, "_" and "-", so an id can never hold a "/"
    // that would add path segments.
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_-]{1,128}$"));
    if (!pattern.match(id).hasMatch())
        throw UsageError(QStringLiteral("%1 takes 1 to 128 letters, digits, \"-\" or \"_\"").arg(option));
}

void checkDocumentPath(const QString& path)
{
    // clinics/c1 has two segments and passes; clinics/c1/members has three and is refused here.
    if (pathSegments(path).size() % 2 != 0)
        throw UsageError(QStringLiteral("\"%1\" is no document path (collection/id/...)").arg(path));
}

void checkCollectionPath(const QString& path)
{
    // The reverse of checkDocumentPath: clinics and clinics/c1/members pass, clinics/c1 is
    // refused.
    if (pathSegments(path).size() % 2 != 1)
        throw UsageError(
            QStringLiteral("\"%1\" is no collection path (collection or collection/id/collection)").arg(path));
}

// Resolves one pair of file and server options whose names are passed in. Giving both is refused,
// and so is an empty value for whichever is given. With neither, the StoreChoice is returned
// without a file or url set, for the caller to fill.
StoreChoice storeChoice(const CommandLine& line, const QString& fileOption, const QString& serverOption)
{
    const bool file = line.has(fileOption);
    const bool server = line.has(serverOption);
    if (file && server)
        throw UsageError(QStringLiteral("Give %1 FILE or %2 URL, not both").arg(fileOption, serverOption));
    StoreChoice choice;
    if (server) {
        // The server address is trimmed but the file name is not, so a file name with spaces at
        // its ends is kept as typed.
        choice.url = line.value(serverOption).trimmed();
        choice.fromCommandLine = true;
        if (choice.url.isEmpty())
            throw UsageError(QStringLiteral("%1 needs a database address").arg(serverOption));
        return choice;
    }
    if (file) {
        choice.file = line.value(fileOption);
        choice.fromCommandLine = true;
        if (choice.file.isEmpty())
            throw UsageError(QStringLiteral("%1 needs a file").arg(fileOption));
        return choice;
    }
    return choice;
}

StoreChoice storeChoice(const CommandLine& line)
{
    StoreChoice choice = storeChoice(line, QStringLiteral("--store"), QStringLiteral("--database"));
    if (choice.fromCommandLine)
        return choice;
    // As the application chooses: the clinic's server when one is configured.
    const platform::CloudOptions options = platform::CloudOptions::fromEnvironment();
    // A databaseUrl that is only whitespace counts as unset, so the store file for the project id
    // is used instead.
    if (!options.databaseUrl.trimmed().isEmpty())
        choice.url = options.databaseUrl.trimmed();
    else
        choice.file = platform::CloudApp::storeFilePathFor(options.projectId);
    return choice;
}

QString StoreChoice::describe() const
{
    // A server is shown through describeServer rather than as the raw address; a file is shown as
    // its path.
    return isServer() ? Firestore::describeServer(url) : file;
}

Firestore openStore(const StoreChoice& choice, bool mustExist)
{
    // For a server, mustExist plays no part; connect's own failures decide.
    if (choice.isServer()) {
        try {
            return Firestore::connect(choice.url);
        } catch (const DatabaseException& e) {
            // An address given on the command line that cannot be used is a
            // mistake in the command line. Its messages never hold the password.
            if (choice.fromCommandLine && e.code() == QLatin1String("invalid-argument"))
                throw UsageError(e.message());
            throw;
        }
    }
    // With mustExist false a missing file is opened anyway, and opening it creates the store.
    if (mustExist && !QFileInfo::exists(choice.file))
        throw CommandError(QStringLiteral("There is no store at %1").arg(choice.file));
    // A missing folder is made by the store, readable by its owner only.
    return Firestore::open(choice.file);
}

Firestore openStore(const CommandLine& line, bool mustExist)
{
    return openStore(storeChoice(line), mustExist);
}

QCoro::Task<int> runCommand(QStringList arguments)
{
    try {
        // --desc, --assign and --help are passed to the parser by name; they are the options the
        // commands only test with has().
        const CommandLine line = CommandLine::parse(
            arguments, {QStringLiteral("--desc"), QStringLiteral("--assign"), QStringLiteral("--help")});
        // Help is answered before any command is checked, so --help works with any other words; it
        // goes to standard output with status 0.
        if (line.has(QStringLiteral("--help")) ||
            (!line.words().isEmpty() && line.words().first() == QLatin1String("help"))) {
            printLine(kUsage.trimmed());
            co_return 0;
        }
        // With no command word the usage goes to standard error instead, and the status is 2.
        if (line.words().isEmpty()) {
            const QByteArray usage = kUsage.toUtf8();
            std::fwrite(usage.constData(), 1, static_cast<size_t>(usage.size()), stderr);
            co_return 2;
        }
        auto command = dispatch(line);
        co_return co_await std::move(command);
    } catch (const UsageError& e) {
        printError(e.message());
        printError(QStringLiteral("run \"olvex-admin --help\" for the commands"));
        co_return 2;
    } catch (const CommandError& e) {
        printError(e.message());
    } catch (const AuthException& e) {
        // Account and database errors show their code in brackets ahead of the message.
        printError(QStringLiteral("[%1] %2").arg(e.code(), e.message()));
    } catch (const DatabaseException& e) {
        printError(QStringLiteral("[%1] %2").arg(e.code(), e.message()));
    } catch (const std::exception& e) {
        printError(QString::fromStdString(e.what()));
    }
    co_return 1;
}

} // namespace olvex_admin
