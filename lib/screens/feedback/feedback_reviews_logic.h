#pragma once

// The decisions of the feedback page that need no widget: labels, colours
// and icons of sentiments, conversation states and media, the relative and
// full times, the avatar's letters, the WhatsApp link, when a case can be
// resolved and how the inbox and the detail share the width.

#include "models/conversation.h"
#include "models/conversation_message.h"
#include "models/feedback.h"
#include "platform/timezone/date_time.h"
#include "models/feedback_inbox.h"

#include <QColor>
#include <QString>
#include <QUrl>

#include <optional>

class AppLocalizations;

namespace feedback_page {

// The page's five signal colours, each a text or icon colour on a light ground.
enum class SignalTone { green, amber, red, grey, blue };

struct SignalColors {
    QColor foreground;
    QColor background;
};

[[nodiscard]] SignalColors signalColors(SignalTone tone);

// A small label's English text (translated where shown), its AppIcons name
// and its tone.
struct LabelStyle {
    QString label;
    QString icon;
    SignalTone tone = SignalTone::grey;
};

[[nodiscard]] LabelStyle sentimentStyle(FeedbackSentiment sentiment);
// "Escalated", "Reply window expired", "Completed", "Closed", "Available for
// additional feedback", "Awaiting patient reply" or "Open".
[[nodiscard]] LabelStyle conversationStatusStyle(const Conversation& conversation);
// The note above an image or voice message; none for any other kind. The tone
// is unused.
[[nodiscard]] std::optional<LabelStyle> messageMediaNote(const ConversationMessage& message);

// How long ago `date` was, as a row shows it: "Now", "5m", "3h", "2d"
// (" د", " س", " ي" in Arabic), and from a week on, or for a date in the
// future, the date on the calendar of `now`'s zone (the clinic's). "—"
// without a date. Whole units, truncated; Western digits.
[[nodiscard]] QString formatMoment(const std::optional<platform::DateTime>& date, const platform::DateTime& now,
                                   const AppLocalizations& loc);
// Date and time on the clinic's clock (a zone the time-zone database knows):
// "5 Jan 2025 · 9:05 AM", in Arabic the localized medium date and time of day
// in Western digits. "Time unavailable" (translated) without a date.
[[nodiscard]] QString formatFullMoment(const std::optional<platform::DateTime>& date, const QString& clinicTimeZone,
                                       const AppLocalizations& loc);

// "?" without a patient; else the first letters of the first two words of
// the entry's name, upper-cased.
[[nodiscard]] QString avatarText(const FeedbackInboxItem& item);

// The click-to-chat link for a phone as stored: none for a missing, blank or
// unusable number.
[[nodiscard]] std::optional<QUrl> whatsAppLink(const std::optional<QString>& phone);

// Whether a text holds Arabic letters (U+0600 to U+06FF), so that it reads
// from the right whatever the interface language.
[[nodiscard]] bool containsArabic(const QString& text);

// Whether the entry's patient has a name; else the entry shows the
// translated "Unknown patient".
[[nodiscard]] bool hasKnownName(const FeedbackInboxItem& item);
// The name as shown: the patient's name as written, else the translated
// "Unknown patient".
[[nodiscard]] QString shownName(const FeedbackInboxItem& item, const AppLocalizations& loc);

// What assistive technology reads for an inbox row: the name, the stored
// sentiment name, "needs attention" and "WhatsApp conversation" as they
// apply, joined with ", ".
[[nodiscard]] QString inboxRowSpokenLabel(const FeedbackInboxItem& item, const AppLocalizations& loc);

// Whether the selected entry offers "Case resolved": its feedback still waits
// for staff. An entry that needs attention only because its conversation is
// escalated does not.
[[nodiscard]] bool offersCaseResolution(const FeedbackInboxItem& item);

// Below this width the page shows the inbox or the detail, not both.
inline constexpr int splitWidth = 820;
// The inbox pane's width beside the detail: 36 % of the width, between 320
// and 390 logical pixels.
[[nodiscard]] int inboxPaneWidth(int availableWidth);

// The widest a message bubble grows.
inline constexpr int maximumBubbleWidth = 560;

} // namespace feedback_page
