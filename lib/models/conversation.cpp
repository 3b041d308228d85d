/*
 * Maps a conversation document onto Conversation, one stored key per member. Values pass through
 * the shared Firestore helpers, with member defaults as fallbacks. awaitingReply is true only for
 * a stored bool true.
 */
#include "models/conversation.h"

Conversation Conversation::fromFirestore(const QString& id, const platform::ValueMap& data)
{
    const auto field = [&data](const char* key) { return data.value(QString::fromLatin1(key)); };
    const platform::Value awaiting = field("awaitingReply");
    // "replyDeadlineAt" and "closedAt" are stored too; nothing here shows them.
    return Conversation{
        .id = id,
        .patientId = nullableString(field("patientId")).value_or(QString()),
        .appointmentId = nullableString(field("appointmentId")),
        .followUpId = nullableString(field("followUpId")),
        .channel = nullableString(field("channel")).value_or(QStringLiteral("unknown")),
        .status = enumValue(field("status"), conversationStatusNames, ConversationStatus::open),
        .awaitingReply = awaiting.isBool() && awaiting.toBool(),
        .closeReason = nullableString(field("closeReason")),
        .graceUntil = dateTimeFromFirestore(field("graceUntil")),
        .startedAt = dateTimeFromFirestore(field("startedAt")),
        .createdAt = dateTimeFromFirestore(field("createdAt")),
        .updatedAt = dateTimeFromFirestore(field("updatedAt")),
    };
}
