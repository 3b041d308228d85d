/*
 * Brings the server's tables to a known state on each connection, inside one transaction. Under a
 * schema lock it checks for the meta table. If the table exists, it reads back the stored format
 * and version and refuses tables from another program or from a newer version. If not, it creates
 * the whole schema and records the format and kSchemaVersion. It sets m_schemaVersionFound for
 * migrateAndReport and rolls back on any failure.
 */
#include "platform/database/postgres/pg_engine.h"

namespace platform::db_detail::pg {

namespace {

// Stored as the "format" row of olvex_meta; any other value there, including none at all, marks
// the tables as another program's.
constexpr char kFormatName[] = "olvex-document-store";

// The schema, made in one transaction. The commit clock function takes one
// lock that every writer of the store takes, so commits that use it follow
// each other and each one's time is later than the one before, whatever the
// clocks of the clients say.
constexpr char kCreateSchema[] = R"SQL(
CREATE TABLE olvex_meta(key text PRIMARY KEY, value text NOT NULL);
CREATE TABLE olvex_documents(
  collection bytea NOT NULL,
  id bytea NOT NULL,
  data bytea NOT NULL,
  PRIMARY KEY (collection, id));
CREATE TABLE olvex_field_index(
  collection bytea NOT NULL,
  field bytea NOT NULL,
  key bytea NOT NULL,
  id bytea NOT NULL,
  PRIMARY KEY (collection, field, key, id));
CREATE INDEX olvex_field_index_by_document ON olvex_field_index(collection, id);
CREATE SEQUENCE olvex_commit_clock;
CREATE FUNCTION olvex_next_commit_time() RETURNS bigint LANGUAGE plpgsql AS $$
DECLARE
  t bigint;
BEGIN
  PERFORM pg_advisory_xact_lock(7318270533911301201);
  SELECT greatest(last_value + 1, floor(extract(epoch FROM clock_timestamp()) * 1000000)::bigint)
    INTO t FROM olvex_commit_clock;
  PERFORM setval('olvex_commit_clock', t);
  RETURN t;
END $$;
CREATE FUNCTION olvex_notify_document() RETURNS trigger LANGUAGE plpgsql AS $$
DECLARE
  p text;
BEGIN
  IF TG_OP = 'TRUNCATE' THEN
    PERFORM pg_notify('olvex_documents', '*');
    RETURN NULL;
  END IF;
  IF TG_OP <> 'INSERT' THEN
    p := encode(OLD.collection, 'hex') || '/' || encode(OLD.id, 'hex');
    PERFORM pg_notify('olvex_documents', CASE WHEN octet_length(p) < 7900 THEN p ELSE '*' END);
  END IF;
  IF TG_OP <> 'DELETE' THEN
    p := encode(NEW.collection, 'hex') || '/' || encode(NEW.id, 'hex');
    PERFORM pg_notify('olvex_documents', CASE WHEN octet_length(p) < 7900 THEN p ELSE '*' END);
  END IF;
  RETURN NULL;
END $$;
CREATE TRIGGER olvex_documents_changed AFTER INSERT OR UPDATE OR DELETE ON olvex_documents
  FOR EACH ROW EXECUTE FUNCTION olvex_notify_document();
CREATE TRIGGER olvex_documents_emptied AFTER TRUNCATE ON olvex_documents
  FOR EACH STATEMENT EXECUTE FUNCTION olvex_notify_document();
)SQL";

// Taken while the schema is looked at or made, so two first clients never make it twice.
constexpr char kLockSchema[] = "SELECT pg_advisory_xact_lock(7318270533911301200)";
} // namespace

// --- Schema ------------------------------------------------------------------------

void PgEngine::prepareSchema()
{
    const QString what = QStringLiteral("The store's tables could not be prepared");
    // The schema lock below is transaction-scoped, so it is held from here until the COMMIT or the
    // rollback.
    m_conn.exec("BEGIN", what);
    try {
        m_conn.exec(kLockSchema, what);
        // to_regclass yields null for a missing relation, so this always returns one row, read as
        // 't' or 'f' in libpq's text form.
        Result present = m_conn.exec("SELECT to_regclass('olvex_meta') IS NOT NULL", what);
        if (PQgetvalue(present.get(), 0, 0)[0] == 't') {
            QString format;
            qint64 version = 0;
            Result meta =
                m_conn.exec("SELECT key, value FROM olvex_meta WHERE key IN ('format', 'schemaVersion')", what);
            // Only the two keys are selected, so any row that is not "format" is "schemaVersion";
            // a missing version row leaves the version at 0.
            for (int row = 0; row < meta.rows(); ++row) {
                const QString key = QString::fromUtf8(PQgetvalue(meta.get(), row, 0));
                const QString value = QString::fromUtf8(PQgetvalue(meta.get(), row, 1));
                if (key == QLatin1String("format"))
                    format = value;
                else
                    version = value.toLongLong();
            }
            if (format != QLatin1String(kFormatName))
                throw DatabaseException(
                    QStringLiteral("data-loss"),
                    QStringLiteral("The database %1 holds tables of another program.").arg(m_description));
            // For example, a stored version of 2 against kSchemaVersion 1 is refused, while an
            // equal or older one passes.
            if (version > kSchemaVersion)
                throw DatabaseException(
                    QStringLiteral("failed-precondition"),
                    QStringLiteral("The database %1 was prepared by a newer version of Olvex (schema %2).")
                        .arg(m_description)
                        .arg(version));
            // Version 1 is the first; later versions upgrade here, step by step.
            m_schemaVersionFound = version;
        } else {
            // A result of 0 tells migrateAndReport that this connection created the tables.
            m_schemaVersionFound = 0;
            m_conn.exec(kCreateSchema, what);
            // Both values are compile-time constants, so building the statement by concatenation
            // inserts only known text, e.g. ('schemaVersion', '1').
            const QByteArray insert = "INSERT INTO olvex_meta(key, value) VALUES ('format', '" +
                                      QByteArray(kFormatName) + "'), ('schemaVersion', '" +
                                      QByteArray::number(kSchemaVersion) + "')";
            m_conn.exec(insert.constData(), what);
        }
        // Committing releases the schema lock; a second first client waiting on it then finds the
        // meta table and skips creation.
        m_conn.exec("COMMIT", what);
    } catch (const ServerError& e) {
        rollback();
        // These are PostgreSQL's duplicate-table and duplicate-function codes, raised when
        // olvex_meta is absent but other objects of the schema's names already exist.
        if (e.sqlState() == "42P07" || e.sqlState() == "42723")
            throw DatabaseException(
                QStringLiteral("data-loss"),
                QStringLiteral("The database %1 holds tables of another program.").arg(m_description));
        // Other server errors pass up unchanged; connect() then closes the connection.
        throw;
    } catch (...) {
        rollback();
        throw;
    }
}

} // namespace platform::db_detail::pg
