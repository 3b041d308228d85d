#pragma once

// One message of a follow-up conversation, written by the follow-up
// automation service; this application only reads it.

#include "core/firebase/firestore_helpers.h"
#include "platform/database/value.h"
#include "platform/timezone/date_time.h"

#include <QString>

#include <array>
#include <optional>

enum class MessageSenderType { patient, agent, staff, system };

inline constexpr std::array<EnumName<MessageSenderType>, 4> messageSenderTypeNames{{
    {MessageSenderType::patient, "patient"},
    {MessageSenderType::agent, "agent"},
    {MessageSenderType::staff, "staff"},
    {MessageSenderType::system, "system"},
}};

struct ConversationMessage {
    QString id{};
    MessageSenderType senderType = MessageSenderType::system;
    QString text{};
    std::optional<platform::DateTime> createdAt{};
    QString mediaKind = QStringLiteral("text"); // "text", "image", "audio", ...
    std::optional<QString> mediaStatus{};       // "ready", "failed", ...

    // Never fails: missing keys, values of another kind and unknown names
    // read as the defaults.
    static ConversationMessage fromFirestore(const QString& id, const platform::ValueMap& data);

    friend bool operator==(const ConversationMessage&, const ConversationMessage&) = default;
};
