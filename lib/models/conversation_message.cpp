/*
 * Maps one message document onto ConversationMessage. An unknown sender reads as system and a
 * missing mediaKind as "text", so a plain text message needs no media keys.
 */
#include "models/conversation_message.h"

ConversationMessage ConversationMessage::fromFirestore(const QString& id, const platform::ValueMap& data)
{
    const auto field = [&data](const char* key) { return data.value(QString::fromLatin1(key)); };
    return ConversationMessage{
        .id = id,
        .senderType = enumValue(field("senderType"), messageSenderTypeNames, MessageSenderType::system),
        .text = nullableString(field("text")).value_or(QString()),
        .createdAt = dateTimeFromFirestore(field("createdAt")),
        .mediaKind = nullableString(field("mediaKind")).value_or(QStringLiteral("text")),
        .mediaStatus = nullableString(field("mediaStatus")),
    };
}
