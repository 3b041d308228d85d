/*
 * Turns feedback-page data into display decisions without touching a widget. Each function maps a
 * model value (a sentiment, a conversation state, a message's media, a time, a name, a phone or a
 * width) to a label style, a string, a colour pair, a link or a pane width. The page and its inbox
 * list call these functions while painting or rebuilding. LabelStyle carries an English label that
 * callers translate, an icon name and a tone, and signalColors turns that tone into foreground and
 * background colours. No function keeps state, and the relative time depends only on the `now`
 * passed in, so the caller decides which clock it follows.
 */
#include "screens/feedback/feedback_reviews_logic.h"

#include "core/errors.h"
#include "core/localization/app_localizations.h"
#include "core/utils/clinic_clock.h"
#include "core/theme/app_theme.h"
#include "models/patient.h"

#include <QLocale>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <chrono>

using platform::DateTime;

namespace feedback_page {

// Grey and any value outside the enum both reach the grey pair after the switch.
SignalColors signalColors(SignalTone tone)
{
    switch (tone) {
    case SignalTone::green:
        return {QColor::fromRgb(AppColors::signalGreen), QColor::fromRgb(AppColors::signalGreenGround)};
    case SignalTone::amber:
        return {QColor::fromRgb(AppColors::signalAmber), QColor::fromRgb(AppColors::signalAmberGround)};
    case SignalTone::red:
        return {QColor::fromRgb(AppColors::signalRed), QColor::fromRgb(AppColors::signalRedGround)};
    case SignalTone::grey:
        break;
    case SignalTone::blue:
        return {QColor::fromRgb(AppColors::signalBlue), QColor::fromRgb(AppColors::signalBlueGround)};
    }
    return {QColor::fromRgb(AppColors::signalGrey), QColor::fromRgb(AppColors::signalGreyGround)};
}

// Uncertain, and any unlisted value, get the blue "Sentiment unknown" label with the help icon.
LabelStyle sentimentStyle(FeedbackSentiment sentiment)
{
    switch (sentiment) {
    case FeedbackSentiment::positive:
        return {QStringLiteral("Positive"), QStringLiteral("sentiment_satisfied"), SignalTone::green};
    case FeedbackSentiment::neutral:
        return {QStringLiteral("Neutral"), QStringLiteral("sentiment_neutral"), SignalTone::grey};
    case FeedbackSentiment::negative:
        return {QStringLiteral("Negative"), QStringLiteral("sentiment_dissatisfied"), SignalTone::red};
    case FeedbackSentiment::mixed:
        return {QStringLiteral("Mixed"), QStringLiteral("compare_arrows"), SignalTone::amber};
    case FeedbackSentiment::uncertain:
        break;
    }
    return {QStringLiteral("Sentiment unknown"), QStringLiteral("help"), SignalTone::blue};
}

LabelStyle conversationStatusStyle(const Conversation& conversation)
{
    switch (conversation.status) {
    case ConversationStatus::escalated:
        return {QStringLiteral("Escalated"), QStringLiteral("warning"), SignalTone::amber};
    // A closed conversation is labelled by its close reason: "reply_timeout" means the reply
    // window expired, "completed" and "review_sent" both read as Completed, and a missing or other
    // reason reads as plain Closed. All three are grey.
    case ConversationStatus::closed: {
        const QString reason = conversation.closeReason.value_or(QString());
        if (reason == QLatin1String("reply_timeout"))
            return {QStringLiteral("Reply window expired"), QStringLiteral("schedule"), SignalTone::grey};
        if (reason == QLatin1String("completed") || reason == QLatin1String("review_sent"))
            return {QStringLiteral("Completed"), QStringLiteral("check_circle"), SignalTone::grey};
        return {QStringLiteral("Closed"), QStringLiteral("check_circle"), SignalTone::grey};
    }
    // Open conversations fall through to the checks below in priority order: a grace deadline wins
    // over a pending reply, and a conversation with neither is plainly Open.
    case ConversationStatus::open:
        break;
    }
    if (conversation.graceUntil)
        return {QStringLiteral("Available for additional feedback"), QStringLiteral("chat_bubble"), SignalTone::green};
    if (conversation.awaitingReply)
        return {QStringLiteral("Awaiting patient reply"), QStringLiteral("schedule"), SignalTone::green};
    return {QStringLiteral("Open"), QStringLiteral("chat_bubble"), SignalTone::green};
}

// Images get a fixed note. Audio notes follow the transcription status, where a missing or
// unrecognised status counts as still transcribing. Every other media kind yields no note.
std::optional<LabelStyle> messageMediaNote(const ConversationMessage& message)
{
    if (message.mediaKind == QLatin1String("image"))
        return LabelStyle{QStringLiteral("Image — open WhatsApp to review"), QStringLiteral("image")};
    if (message.mediaKind != QLatin1String("audio"))
        return std::nullopt;
    const QString status = message.mediaStatus.value_or(QString());
    if (status == QLatin1String("ready"))
        return LabelStyle{QStringLiteral("Voice message transcript"), QStringLiteral("mic")};
    if (status == QLatin1String("failed"))
        return LabelStyle{QStringLiteral("Voice transcription failed — review in WhatsApp"), QStringLiteral("mic")};
    return LabelStyle{QStringLiteral("Transcribing voice message"), QStringLiteral("mic")};
}

namespace {

// In the digits of the rest of the interface: "5 يناير 2025".
QString arabicMediumDate(const QDate& date, const AppLocalizations& loc)
{
    return loc.qlocale().toString(date, QStringLiteral("d MMM yyyy"));
}

// The date on the wall calendar of the value's own zone.
QString shownDate(const DateTime& date, const AppLocalizations& loc)
{
    const QDate day = date.date();
    return loc.isArabic() ? arabicMediumDate(day, loc) : loc.dayMonthYear(day);
}

} // namespace

QString formatMoment(const std::optional<DateTime>& date, const DateTime& now, const AppLocalizations& loc)
{
    using namespace std::chrono;
    if (!date)
        return QStringLiteral("\u2014");
    // difference gives the time from date to now; a negative value means the date lies in the
    // future, which skips the relative units and goes straight to the calendar date.
    const microseconds elapsed = now.difference(*date);
    if (elapsed >= microseconds::zero()) {
        // Each unit is truncated. For example, 90 minutes elapsed gives minutes 90 and hours 1, so
        // the row shows "1h"; 77 hours gives days 3, so it shows "3d".
        const auto minutes = duration_cast<std::chrono::minutes>(elapsed).count();
        const auto hours = duration_cast<std::chrono::hours>(elapsed).count();
        const auto days = hours / 24;
        const bool arabic = loc.isArabic();
        if (minutes < 1)
            return loc.text(QStringLiteral("Now"));
        if (hours < 1)
            return QString::number(minutes) + (arabic ? QStringLiteral(" \u062F") : QStringLiteral("m"));
        if (days < 1)
            return QString::number(hours) + (arabic ? QStringLiteral(" \u0633") : QStringLiteral("h"));
        // Seven whole days or more leave this block and show the date below.
        if (days < 7)
            return QString::number(days) + (arabic ? QStringLiteral(" \u064A") : QStringLiteral("d"));
    }
    // The clinic's calendar: `now` is the clinic's current time.
    return shownDate(date->toZone(now.zone()), loc);
}

QString formatFullMoment(const std::optional<DateTime>& date, const QString& clinicTimeZone,
                         const AppLocalizations& loc)
{
    if (!date)
        return loc.text(QStringLiteral("Time unavailable"));
    // Converted first, so both the date and the time of day are the clinic's.
    const DateTime local = ClinicClock::local(*date, clinicTimeZone);
    const QString separator = QStringLiteral(" · ");
    if (loc.isArabic()) {
        // Only the hour and minute are kept, so the short format never shows seconds.
        const QString time = loc.qlocale().toString(QTime(local.hour(), local.minute()), QLocale::ShortFormat);
        return arabicMediumDate(local.date(), loc) + separator + time;
    }
    return loc.dayMonthYear(local) + separator + loc.time(local);
}

QString avatarText(const FeedbackInboxItem& item)
{
    if (!item.patient)
        return QStringLiteral("?");
    // Runs of whitespace split the name and empty pieces are dropped. So "  mary   ann smith"
    // gives "MA", a single word gives one letter, and a name with no words gives an empty string.
    const QStringList words = item.displayName().split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    QString letters;
    for (qsizetype i = 0; i < words.size() && i < 2; ++i)
        letters += words.at(i).left(1).toUpper();
    return letters;
}

std::optional<QUrl> whatsAppLink(const std::optional<QString>& phone)
{
    // An absent or whitespace-only phone gives no link before normalization is tried.
    if (!phone || phone->trimmed().isEmpty())
        return std::nullopt;
    QString normalized;
    // A number that normalizePhone rejects with FormatException gives no link instead of passing
    // the exception to the caller.
    try {
        normalized = Patient::normalizePhone(*phone);
    } catch (const FormatException&) {
        return std::nullopt;
    }
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(QStringLiteral("wa.me"));
    // The path is a slash followed by the normalized number without its first character.
    url.setPath(QLatin1Char('/') + normalized.mid(1));
    if (!url.isValid())
        return std::nullopt;
    return url;
}

bool containsArabic(const QString& text)
{
    // One UTF-16 code unit in the range is enough; an empty text returns false.
    return std::any_of(text.cbegin(), text.cend(),
                       [](QChar c) { return c.unicode() >= 0x0600 && c.unicode() <= 0x06FF; });
}

bool hasKnownName(const FeedbackInboxItem& item)
{
    // A patient whose name is only whitespace counts as unknown.
    return item.patient && !item.patient->displayName().trimmed().isEmpty();
}

QString shownName(const FeedbackInboxItem& item, const AppLocalizations& loc)
{
    // A patient's own name is never looked up in the translation tables.
    return hasKnownName(item) ? item.displayName() : loc.text(item.displayName());
}

QString inboxRowSpokenLabel(const FeedbackInboxItem& item, const AppLocalizations& loc)
{
    // The parts always come in this order: name, sentiment, attention, conversation. Only the name
    // is always present.
    QStringList parts{shownName(item, loc)};
    if (item.feedback)
        parts.append(loc.text(feedbackSentimentName(item.feedback->sentiment)));
    if (item.needsAttention())
        parts.append(loc.text(QStringLiteral("needs attention")));
    if (item.conversation)
        parts.append(loc.text(QStringLiteral("WhatsApp conversation")));
    return parts.join(loc.listSeparator());
}

bool offersCaseResolution(const FeedbackInboxItem& item)
{
    // Only the feedback's own state counts, so an entry without feedback never offers resolution.
    return item.feedback && feedbackAwaitsStaff(*item.feedback);
}

int inboxPaneWidth(int availableWidth)
{
    // The product is truncated, then clamped: 1000 gives 360, 800 gives 288 raised to 320, and
    // 1200 gives 432 lowered to 390.
    return std::clamp(static_cast<int>(availableWidth * 0.36), 320, 390);
}

} // namespace feedback_page
