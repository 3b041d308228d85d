#pragma once

// What both backends check of a write before it is written, and how a server
// timestamp in it takes the commit's time; and a transaction's writes, queued
// and checked as they come. Internal to the backends.

#include "platform/database/firestore.h"
#include "platform/database/store_backend.h"
#include "platform/database/store_errors.h"

#include <QString>

#include <vector>

namespace platform::db_detail {

// Throws "invalid-argument" for a write the store refuses, before anything is written.
void checkWrite(const WriteBatch::Write& write);

// Whether the value is, or its maps hold, a server-timestamp sentinel.
bool holdsServerTimestamp(const Value& value);

// The value with every server-timestamp sentinel replaced by the commit time.
Value resolve(const Value& value, const Timestamp& commitTime);

// A transaction of a backend: its writes are checked as they are queued and
// kept for its end, and every read must come before them. The reads are the
// backend's own.
class QueuedTransaction : public Transaction {
public:
    explicit QueuedTransaction(const StoreBackend* owner) : m_owner(owner) { }

    DocumentSnapshot get(const DocumentReference& ref) final
    {
        checkRef(ref);
        if (!m_writes.empty())
            invalidArgument(QStringLiteral("Every read of a transaction must come before its writes."));
        return read(ref.path());
    }
    void set(const DocumentReference& ref, const ValueMap& data) final { queue(Write::Kind::Set, ref, data); }
    void update(const DocumentReference& ref, const ValueMap& data) final { queue(Write::Kind::Update, ref, data); }
    void remove(const DocumentReference& ref) final { queue(Write::Kind::Delete, ref, {}); }

    using Write = WriteBatch::Write;
    std::vector<Write> m_writes;

protected:
    // The document at a path of this store, within the transaction.
    virtual DocumentSnapshot read(const QString& path) = 0;

private:
    void checkRef(const DocumentReference& ref) const
    {
        if (StoreBackend::coreOf(ref).get() != m_owner)
            invalidArgument(QStringLiteral("The document \"%1\" belongs to another store.").arg(ref.path()));
    }
    void queue(Write::Kind kind, const DocumentReference& ref, const ValueMap& data)
    {
        checkRef(ref);
        Write write{kind, ref.path(), data};
        checkWrite(write);
        m_writes.push_back(std::move(write));
    }

    const StoreBackend* m_owner;
};

} // namespace platform::db_detail
