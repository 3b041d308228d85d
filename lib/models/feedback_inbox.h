#pragma once

// The feedback inbox: a patient's follow-up conversation and the feedback the
// automation service extracted from it shown as one entry, ordered by the
// latest activity and narrowed by category, a period of the clinic's calendar
// and a search text. Pure functions over the latest snapshots; nothing here
// keeps state or touches the store.

#include "models/conversation.h"
#include "models/feedback.h"
#include "models/patient.h"
#include "platform/timezone/date_time.h"

#include <QList>
#include <QString>

#include <optional>

struct FeedbackInboxItem {
    // "conversation:<id>" for an entry built from a conversation,
    // "feedback:<id>" for feedback that no conversation claimed.
    QString key{};
    std::optional<Conversation> conversation{};
    std::optional<Feedback> feedback{};
    std::optional<Patient> patient{};

    // The patient's name, trimmed; "Unknown patient" (untranslated) without
    // a patient or a name.
    [[nodiscard]] QString displayName() const;
    // The written summary, trimmed; else the English fallback
    // "WhatsApp follow-up conversation" or "Feedback received".
    [[nodiscard]] QString summary() const;
    // Resolved feedback never needs attention; unresolved feedback that asks
    // for staff, or an escalated conversation, does.
    [[nodiscard]] bool needsAttention() const;
    // The latest of the feedback's and the conversation's dates (the
    // conversation's grace period aside); none without any date.
    [[nodiscard]] std::optional<platform::DateTime> activityAt() const;
    // The date the period filter counts: when the feedback was created, else
    // when the conversation started or was created, else activityAt().
    [[nodiscard]] std::optional<platform::DateTime> referenceDate() const;

    friend bool operator==(const FeedbackInboxItem&, const FeedbackInboxItem&) = default;
};

enum class FeedbackInboxFilter { all, attention, positive, negative, mixed };

enum class FeedbackInboxPeriod { today, thisWeek, thisMonth, all };

// "all", "attention", ... and "today", "thisWeek", "thisMonth", "all": the
// names that keys of the page's controls end in.
QString feedbackInboxFilterName(FeedbackInboxFilter filter);
QString feedbackInboxPeriodName(FeedbackInboxPeriod period);

// Feedback that still waits for staff: not resolved, and flagged for
// attention or escalated (open or assigned).
bool feedbackAwaitsStaff(const Feedback& feedback);

// The inbox entries, latest activity first (undated entries last, ties by
// key). Each conversation takes the newest unclaimed feedback that matches it
// (same follow-up id, or same appointment id and patient); feedback that no
// conversation takes becomes an entry of its own.
QList<FeedbackInboxItem> buildFeedbackInbox(const QList<Conversation>& conversations, const QList<Feedback>& feedback,
                                            const QList<Patient>& patients);

// The entries that fall in the period of the clinic's calendar, belong to
// the category and contain the search text (trimmed, case ignored), in their
// given order. Throws platform::TimeZoneNotFound for a zone the database does
// not know.
QList<FeedbackInboxItem> filterFeedbackInbox(const QList<FeedbackInboxItem>& items, const QString& timeZoneName,
                                             FeedbackInboxFilter filter, FeedbackInboxPeriod period,
                                             const QString& search);

// Whether the entry's reference date lies in the period around `now` on the
// clinic's calendar: from local midnight of the first day up to, not
// including, local midnight after the last. Weeks begin on Sunday. An entry
// without dates falls in `all` only. Throws platform::TimeZoneNotFound for a
// zone the database does not know.
bool matchesFeedbackPeriod(const FeedbackInboxItem& item, FeedbackInboxPeriod period, const QString& timeZoneName,
                           const platform::DateTime& now);
