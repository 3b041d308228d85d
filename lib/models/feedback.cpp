/*
 * Names the sentiment and escalation enums through their tables and reads a feedback document into
 * Feedback. The rating gets special handling: it stays none only for a null stored value. Any
 * other value goes through intValue and is clamped into int range.
 */
#include "models/feedback.h"

#include <algorithm>
#include <limits>

QString feedbackSentimentName(FeedbackSentiment sentiment)
{
    return enumName(sentiment, feedbackSentimentNames);
}

QString escalationStatusName(EscalationStatus status)
{
    return enumName(status, escalationStatusNames);
}

Feedback Feedback::fromFirestore(const QString& id, const platform::ValueMap& data)
{
    const auto field = [&data](const char* key) { return data.value(QString::fromLatin1(key)); };

    std::optional<int> rating;
    const platform::Value storedRating = field("patientRating");
    // Any non-null value yields a rating. Where intValue falls back, the rating is 0 rather than
    // none.
    if (!storedRating.isNull()) {
        const qint64 value = intValue(storedRating, 0);
        // The clamp keeps the narrowing cast from wrapping: a stored 2^40 becomes 2147483647.
        rating = static_cast<int>(
            std::clamp<qint64>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
    }

    const platform::Value attention = field("requiresStaffAttention");
    return Feedback{
        .id = id,
        .followUpId = nullableString(field("followUpId")).value_or(QString()),
        .appointmentId = nullableString(field("appointmentId")).value_or(QString()),
        .patientId = nullableString(field("patientId")).value_or(QString()),
        .sentiment = enumValue(field("sentiment"), feedbackSentimentNames, FeedbackSentiment::uncertain),
        .patientRating = rating,
        .summary = nullableString(field("summary")),
        .requiresStaffAttention = attention.isBool() && attention.toBool(),
        .escalationStatus = enumValue(field("escalationStatus"), escalationStatusNames, EscalationStatus::none),
        .createdAt = dateTimeFromFirestore(field("createdAt")),
        .updatedAt = dateTimeFromFirestore(field("updatedAt")),
    };
}
