/*
 * Builds the feedback detail pane: a header with the patient's avatar, name and contact, a button
 * that opens a chat link, and sentiment and attention chips; a summary card with stars, selectable
 * summary text and its time; and below them either the conversation thread or a note that none is
 * linked. setEntry stores the inbox item, the data source and the narrow flag, and refresh
 * rebuilds every shown text and visibility from them. refresh runs again when the clinic zone or
 * the language changes. Each refresh hands the conversation to the thread, which decides on its
 * own whether to load again. openWhatsApp is a coroutine that launches the stored link and reports
 * failure through messageRequested only if the pane still exists.
 */
#include "screens/feedback/feedback_detail.h"

#include "core/localization/app_localizations.h"
#include "core/theme/app_fonts.h"
#include "core/theme/app_icons.h"
#include "core/theme/app_theme.h"
#include "platform/launcher/link_launcher.h"
#include "screens/feedback/conversation_thread.h"
#include "screens/feedback/feedback_reviews_logic.h"
#include "widgets/buttons.h"
#include "widgets/divider.h"
#include "widgets/labels.h"
#include "widgets/state_views.h"
#include "widgets/status_badges.h"

#include <QAbstractTextDocumentLayout>
#include <QDebug>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QStackedWidget>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <memory>

using namespace feedback_page;

namespace {

// Read-only text that can be selected and copied, laid out in one direction
// for all its paragraphs. It is as tall as its text up to a few lines and
// scrolls beyond them; when the pane is short it gives way down to two lines,
// so that the conversation below keeps its room.
class SelectableText : public QTextEdit {
public:
    // The height the text asks for is capped at preferredLines lines; leastLines is as low as the
    // layout may squeeze it, with the rest scrolling.
    static constexpr int preferredLines = 5;
    static constexpr int leastLines = 2;

    explicit SelectableText(QWidget* parent) : QTextEdit(parent)
    {
        setReadOnly(true);
        setFrameShape(QFrame::NoFrame);
        setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // The Preferred vertical policy lets a short pane shrink the text from sizeHint down to
        // minimumSizeHint before it takes room from the conversation.
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        setAcceptRichText(false);
        viewport()->setAutoFillBackground(false);
        setStyleSheet(QStringLiteral("QTextEdit { background: transparent; border: none; padding: 0; color: %1; }")
                          .arg(QColor::fromRgb(AppColors::onSurface).name()));
        document()->setDocumentMargin(0);
        // Both size hints depend on the laid-out document, so any change in its size asks the
        // layout again.
        connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
                [this] { updateGeometry(); });
    }

    // Replaces the text only when it or its direction changed, so that a
    // refresh keeps the reader's selection and scroll position.
    void setTextIn(const QString& text, Qt::LayoutDirection direction)
    {
        if (text == m_text && direction == m_direction)
            return;
        m_text = text;
        m_direction = direction;
        // setPlainText resets the selection and the scroll position, which is why unchanged input
        // returns early above.
        setPlainText(text);
        QTextCursor cursor(document());
        cursor.select(QTextCursor::Document);
        QTextBlockFormat format;
        format.setLayoutDirection(direction);
        format.setAlignment(direction == Qt::RightToLeft ? Qt::AlignRight | Qt::AlignAbsolute
                                                         : Qt::AlignLeft | Qt::AlignAbsolute);
        // Merging into a selection of the whole document gives every paragraph the one direction.
        // AlignAbsolute keeps left and right literal instead of swapping them with the direction.
        cursor.mergeBlockFormat(format);
        setAccessibleName(text);
        updateGeometry();
    }

    // The widths are nominal; the Expanding policy gives the text whatever width the card has.
    [[nodiscard]] QSize sizeHint() const override { return {200, heightFor(preferredLines)}; }
    [[nodiscard]] QSize minimumSizeHint() const override { return {40, heightFor(leastLines)}; }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QTextEdit::resizeEvent(event);
        // The text's height follows the width: wrap it anew.
        if (event->oldSize().width() != event->size().width())
            updateGeometry();
    }

private:
    // The text's whole height at the current width, but no more than `lines`.
    [[nodiscard]] int heightFor(int lines) const
    {
        // Measured on a clone, so the shown document's width and layout are left alone.
        const std::unique_ptr<QTextDocument> copy(document()->clone());
        // Widths under 200, as before the first layout, are measured as 200, the width that
        // sizeHint reports.
        copy->setTextWidth(std::max(1, std::max(width(), 200) - 2 * frameWidth()));
        const int whole = static_cast<int>(std::ceil(copy->size().height()));
        const int capped = lines * QFontMetrics(font()).lineSpacing();
        // For example, a document 130 high with an 18-pixel line spacing gives min(130, 5*18) = 90
        // for sizeHint and min(130, 2*18) = 36 for the minimum, plus the frame on both sides.
        return std::min(whole, capped) + 2 * frameWidth();
    }

    QString m_text;
    Qt::LayoutDirection m_direction = Qt::LayoutDirectionAuto;
};

} // namespace

// ---- PatientAvatar ----------------------------------------------------------

PatientAvatar::PatientAvatar(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("feedback-patient-avatar"));
    setFixedSize(38, 38);
}

void PatientAvatar::setEntry(const FeedbackInboxItem& item)
{
    m_text = avatarText(item);
    // Entries needing attention paint amber instead of the brand tint.
    m_attention = item.needsAttention();
    update();
}

void PatientAvatar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const SignalColors amber = signalColors(SignalTone::amber);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_attention ? amber.background : AppTheme::tint(AppColors::brandRed, 0.10));
    painter.drawRoundedRect(rect(), 10, 10);
    painter.setPen(m_attention ? amber.foreground : QColor::fromRgb(AppColors::brandRed));
    painter.setFont(AppFonts::font(AppFonts::inter, 13, 700));
    painter.drawText(rect(), Qt::AlignCenter, m_text);
}

// ---- StarRating -------------------------------------------------------------

StarRating::StarRating(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("feedback-star-rating"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    updateName();
}

void StarRating::setRating(int rating)
{
    m_rating = rating;
    updateName();
    update();
}

int StarRating::filledStars() const
{
    // Ratings outside 0 to 5 still paint: a negative rating fills no star and anything above 5
    // fills all five.
    return std::clamp(m_rating, 0, 5);
}

QSize StarRating::sizeHint() const
{
    // Five cells of 18 pixels; each star is 16 pixels, inset by 1.
    return {5 * 18, 18};
}

void StarRating::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QColor amber = signalColors(SignalTone::amber).foreground;
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    for (int i = 0; i < 5; ++i) {
        // Right to left, the stars count from the right edge; in a widget 90 wide, star 0 sits at
        // x 72.
        const int x = rtl ? width() - (i + 1) * 18 : i * 18;
        const QString icon = i < filledStars() ? QStringLiteral("star_fill") : QStringLiteral("star");
        painter.drawPixmap(QRect(x + 1, 1, 16, 16), AppIcons::pixmap(icon, 16, amber, devicePixelRatioF()));
    }
}

void StarRating::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        updateName();
}

void StarRating::updateName()
{
    // The raw rating is announced, not the clamped star count; only the suffix is translated.
    setAccessibleName(QString::number(m_rating) + AppLocalizations::of(this).text(QStringLiteral(" out of 5 stars")));
}

// ---- FeedbackDetail ---------------------------------------------------------

FeedbackDetail::FeedbackDetail(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("feedback-detail"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // Header: back (narrow), avatar, name and contact, WhatsApp, sentiment, attention.
    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(18, 14, 18, 14);
    row->setSpacing(12);
    m_back = iconButton(QStringLiteral("feedback-detail-back"), QStringLiteral("arrow_back"), {}, header);
    connect(m_back, &QToolButton::clicked, this, &FeedbackDetail::backRequested);
    m_avatar = new PatientAvatar(header);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(2);
    m_name = new ElidedLabel({}, header);
    m_name->setObjectName(QStringLiteral("feedback-detail-name"));
    m_name->setFont(AppFonts::font(AppFonts::inter, 15, 700));
    m_contact = new ElidedLabel({}, header);
    m_contact->setObjectName(QStringLiteral("feedback-detail-contact"));
    m_contact->setFont(AppFonts::font(AppFonts::inter, 13, 400));
    m_contact->setColor(QColor::fromRgb(AppColors::secondaryText));
    lines->addWidget(m_name);
    lines->addWidget(m_contact);
    m_whatsApp = secondaryButton(QStringLiteral("feedback-open-whatsapp"), {}, QStringLiteral("whatsapp"), header);
    const SignalColors green = signalColors(SignalTone::green);
    // While enabled the button uses the green of the signal tone; while disabled, which happens
    // when there is no link, it turns grey with an outline border.
    m_whatsApp->setStyleSheet(QStringLiteral("QPushButton { color: %1; border-color: %1; }"
                                             "QPushButton:disabled { color: %2; border-color: %3; }")
                                  .arg(green.foreground.name(), QColor::fromRgb(AppColors::secondaryText).name(),
                                       QColor::fromRgb(AppColors::outline).name()));
    m_whatsApp->setIcon(AppIcons::icon(QStringLiteral("whatsapp"), green.foreground));
    // The returned task is not awaited here; the coroutine guards itself against the pane being
    // destroyed.
    connect(m_whatsApp, &QPushButton::clicked, this, [this] { openWhatsApp(); });
    m_sentiment = new StatusChip(header);
    m_sentiment->setObjectName(QStringLiteral("feedback-detail-sentiment"));
    m_attention = new StatusChip(header);
    m_attention->setObjectName(QStringLiteral("feedback-detail-attention"));
    row->addWidget(m_back);
    row->addWidget(m_avatar);
    row->addLayout(lines, 1);
    row->addWidget(m_whatsApp);
    row->addWidget(m_sentiment);
    row->addWidget(m_attention);
    layout->addWidget(header);
    layout->addWidget(divider(this));

    // Summary card.
    m_summaryHolder = new QWidget(this);
    auto* cardMargins = new QVBoxLayout(m_summaryHolder);
    cardMargins->setContentsMargins(18, 14, 18, 4);
    m_summaryCard = new QFrame(m_summaryHolder);
    m_summaryCard->setObjectName(QStringLiteral("feedback-summary-card"));
    m_summaryCard->setStyleSheet(QStringLiteral("QFrame#feedback-summary-card { background: %1; border-radius: 12px; }")
                                     .arg(QColor::fromRgb(AppColors::subtleSurface).name()));
    auto* card = new QVBoxLayout(m_summaryCard);
    card->setContentsMargins(16, 12, 16, 12);
    card->setSpacing(8);
    auto* cardHeader = new QHBoxLayout;
    cardHeader->setSpacing(8);
    auto* reviewIcon = new QLabel(m_summaryCard);
    reviewIcon->setPixmap(
        AppIcons::pixmap(QStringLiteral("rate_review"), 18, QColor::fromRgb(AppColors::brandRed), devicePixelRatioF()));
    m_summaryTitle = plainLabel({}, m_summaryCard);
    m_summaryTitle->setFont(AppFonts::font(AppFonts::inter, 13, 700));
    m_stars = new StarRating(m_summaryCard);
    cardHeader->addWidget(reviewIcon);
    cardHeader->addWidget(m_summaryTitle);
    cardHeader->addStretch(1);
    cardHeader->addWidget(m_stars);
    card->addLayout(cardHeader);
    // Kept as a SelectableText, so refresh can cast m_summaryText back to it.
    auto* summaryText = new SelectableText(m_summaryCard);
    summaryText->setObjectName(QStringLiteral("feedback-summary-text"));
    summaryText->setFont(AppFonts::font(AppFonts::inter, 14, 400));
    m_summaryText = summaryText;
    card->addWidget(m_summaryText);
    m_summaryTime = mutedLabel({}, m_summaryCard, 11);
    m_summaryTime->setObjectName(QStringLiteral("feedback-summary-time"));
    card->addWidget(m_summaryTime);
    cardMargins->addWidget(m_summaryCard);
    layout->addWidget(m_summaryHolder);

    // The conversation, or the note that there is none.
    m_body = new QStackedWidget(this);
    m_thread = new ConversationThread(m_body);
    m_noConversation = new EmptyStateView(QStringLiteral("forum"), {}, {}, nullptr, m_body);
    m_noConversation->setObjectName(QStringLiteral("feedback-no-conversation"));
    m_body->addWidget(m_thread);
    m_body->addWidget(m_noConversation);
    layout->addWidget(m_body, 1);
}

FeedbackDetail::~FeedbackDetail() = default;

void FeedbackDetail::setClinicTimeZone(const QString& zone)
{
    // The zone always goes on to the thread, whose delegate ignores an unchanged zone; refresh
    // runs only for a real change while an entry is shown.
    m_thread->setClinicTimeZone(zone);
    if (zone == m_clinicTimeZone)
        return;
    m_clinicTimeZone = zone;
    if (m_item)
        refresh();
}

void FeedbackDetail::setEntry(const FeedbackInboxItem& item, const FeedbackDataSource* source, bool narrow)
{
    m_item = item;
    m_source = source;
    m_narrow = narrow;
    refresh();
}

void FeedbackDetail::refresh()
{
    // Nothing is shown until the first setEntry.
    if (!m_item)
        return;
    const FeedbackInboxItem& item = *m_item;
    const AppLocalizations loc = AppLocalizations::of(this);

    m_back->setVisible(m_narrow);
    setIconButtonTooltip(m_back, loc.text(QStringLiteral("Back to inbox")));
    m_avatar->setEntry(item);
    m_name->setText(shownName(item, loc));
    const std::optional<Patient>& patient = item.patient;
    // A phone or email counts only when it has non-blank text. The phone is preferred over the
    // email, and without either the pane says that the record is unavailable.
    const auto present = [](const std::optional<QString>& value) { return value && !value->trimmed().isEmpty(); };
    if (patient && present(patient->phone))
        m_contact->setText(loc.leftToRightRun(*patient->phone));
    else if (patient && present(patient->email))
        m_contact->setText(*patient->email);
    else
        m_contact->setText(loc.text(QStringLiteral("Patient record unavailable")));

    // The link comes from the phone alone. Without one the button is disabled and openWhatsApp
    // returns at once.
    m_link = feedback_page::whatsAppLink(patient ? patient->phone : std::nullopt);
    m_whatsApp->setText(loc.text(QStringLiteral("WhatsApp")));
    m_whatsApp->setEnabled(m_link.has_value());

    m_sentiment->setVisible(item.feedback.has_value());
    if (item.feedback) {
        const LabelStyle style = sentimentStyle(item.feedback->sentiment);
        const SignalColors colors = signalColors(style.tone);
        m_sentiment->setContent(loc.text(style.label), style.icon, colors.foreground, colors.background);
    }
    // The chip's content is set even while it is hidden.
    m_attention->setVisible(item.needsAttention());
    const SignalColors amber = signalColors(SignalTone::amber);
    m_attention->setContent(loc.text(QStringLiteral("Needs attention")), QStringLiteral("warning"), amber.foreground,
                            amber.background);

    m_summaryHolder->setVisible(item.feedback.has_value());
    if (item.feedback) {
        const Feedback& feedback = *item.feedback;
        m_summaryTitle->setText(loc.text(QStringLiteral("Feedback summary")));
        m_stars->setVisible(feedback.patientRating.has_value());
        // The stars hide without a rating, but setRating still gets 0, so the accessible name
        // stays defined.
        m_stars->setRating(feedback.patientRating.value_or(0));
        // A missing summary and a summary of only whitespace both count as no summary.
        const QString written = feedback.summary.value_or(QString()).trimmed();
        auto* text = static_cast<SelectableText*>(m_summaryText);
        if (written.isEmpty()) {
            // The interface's own text reads in the interface's direction.
            text->setTextIn(loc.text(QStringLiteral("No written summary was provided.")),
                            loc.isArabic() ? Qt::RightToLeft : Qt::LeftToRight);
        } else {
            text->setTextIn(written, containsArabic(written) ? Qt::RightToLeft : Qt::LeftToRight);
        }
        m_summaryTime->setText(
            formatFullMoment(feedback.updatedAt ? feedback.updatedAt : feedback.createdAt, m_clinicTimeZone, loc));
    }

    if (item.conversation) {
        // Called on every refresh. For the same conversation and source the thread updates only
        // its status chip and keeps its messages and scroll position.
        m_thread->setConversation(*item.conversation, m_source);
        m_body->setCurrentWidget(m_thread);
    } else {
        m_noConversation->setTitle(loc.text(QStringLiteral("No conversation linked")));
        m_noConversation->setMessage(
            loc.text(QStringLiteral("The feedback was recorded without a matching WhatsApp conversation.")));
        m_body->setCurrentWidget(m_noConversation);
    }
}

QCoro::Task<void> FeedbackDetail::openWhatsApp()
{
    if (!m_link)
        co_return;
    // The pane may be destroyed while the launch is awaited; `self` is then null and nothing is
    // emitted.
    const QPointer self(this);
    bool opened = false;
    try {
        auto launch = platform::LinkLauncher::launchExternal(*m_link);
        // An exception from starting or awaiting the launch leaves `opened` false, so it is
        // reported like a refused launch.
        opened = co_await std::move(launch);
    } catch (const std::exception& e) {
        qDebug().noquote() << "WhatsApp launch failed: " << e.what();
    }
    if (!self)
        co_return;
    if (!opened)
        emit messageRequested(QStringLiteral("Could not open WhatsApp. Try again."));
}

void FeedbackDetail::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // refresh rebuilds every translated text, since the language decides the labels and the
    // directions.
    if (event->type() == QEvent::LanguageChange)
        refresh();
}
