#pragma once

// A patient's feedback after a completed visit, written by the follow-up
// automation service. Only the case resolution writes back to it.

#include "core/firebase/firestore_helpers.h"
#include "platform/database/value.h"
#include "platform/timezone/date_time.h"

#include <QString>

#include <array>
#include <optional>

enum class FeedbackSentiment { positive, neutral, negative, mixed, uncertain };

enum class EscalationStatus { none, open, assigned, resolved };

inline constexpr std::array<EnumName<FeedbackSentiment>, 5> feedbackSentimentNames{{
    {FeedbackSentiment::positive, "positive"},
    {FeedbackSentiment::neutral, "neutral"},
    {FeedbackSentiment::negative, "negative"},
    {FeedbackSentiment::mixed, "mixed"},
    {FeedbackSentiment::uncertain, "uncertain"},
}};

inline constexpr std::array<EnumName<EscalationStatus>, 4> escalationStatusNames{{
    {EscalationStatus::none, "none"},
    {EscalationStatus::open, "open"},
    {EscalationStatus::assigned, "assigned"},
    {EscalationStatus::resolved, "resolved"},
}};

// The stored names ("positive", "resolved", ...).
QString feedbackSentimentName(FeedbackSentiment sentiment);
QString escalationStatusName(EscalationStatus status);

struct Feedback {
    QString id{};
    QString followUpId{};
    QString appointmentId{};
    QString patientId{};
    FeedbackSentiment sentiment = FeedbackSentiment::uncertain;
    std::optional<int> patientRating{};
    std::optional<QString> summary{};
    bool requiresStaffAttention = false;
    EscalationStatus escalationStatus = EscalationStatus::none;
    std::optional<platform::DateTime> createdAt{};
    std::optional<platform::DateTime> updatedAt{};

    // Never fails: missing keys, values of another kind and unknown names
    // read as the defaults.
    static Feedback fromFirestore(const QString& id, const platform::ValueMap& data);

    friend bool operator==(const Feedback&, const Feedback&) = default;
};
