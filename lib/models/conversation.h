#pragma once

// One follow-up conversation with a patient over a messaging channel,
// written by the follow-up automation service; this application only reads it.

#include "core/firebase/firestore_helpers.h"
#include "platform/database/value.h"
#include "platform/timezone/date_time.h"

#include <QString>

#include <array>
#include <optional>

enum class ConversationStatus { open, closed, escalated };

inline constexpr std::array<EnumName<ConversationStatus>, 3> conversationStatusNames{{
    {ConversationStatus::open, "open"},
    {ConversationStatus::closed, "closed"},
    {ConversationStatus::escalated, "escalated"},
}};

struct Conversation {
    QString id{};
    QString patientId{};
    std::optional<QString> appointmentId{};
    std::optional<QString> followUpId{};
    QString channel = QStringLiteral("unknown");
    ConversationStatus status = ConversationStatus::open;
    bool awaitingReply = false;
    std::optional<QString> closeReason{};
    std::optional<platform::DateTime> graceUntil{};
    std::optional<platform::DateTime> startedAt{};
    std::optional<platform::DateTime> createdAt{};
    std::optional<platform::DateTime> updatedAt{};

    // Never fails: missing keys, values of another kind and unknown names
    // read as the defaults.
    static Conversation fromFirestore(const QString& id, const platform::ValueMap& data);

    friend bool operator==(const Conversation&, const Conversation&) = default;
};
