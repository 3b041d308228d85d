/*
 * Lays out and paints the messages of one conversation as chat bubbles, keeps the list at its
 * newest message while the reader is at the bottom, and switches the thread between loading,
 * error, empty and list pages as snapshots arrive from a watched stream. The local bubbleGeometry
 * computes every rectangle of a message from its row. The delegate's paint, sizeHint and
 * updateEditorGeometry all call it with the same localization and clinic zone, so the painted
 * text, the measured height and the selectable editor line up. sizeHint caches heights per message
 * id and drops them when the row width, the language or the zone changes. MessageListView supplies
 * the row width, measured as if a scroll bar were shown, and tracks whether it follows the newest
 * message. ConversationThread owns the model and the subscription, and runs loadMessages for a new
 * conversation or source, or when the error page asks to retry.
 */
#include "screens/feedback/conversation_thread.h"

#include "core/errors.h"
#include "core/localization/app_localizations.h"
#include "core/theme/app_fonts.h"
#include "core/theme/app_icons.h"
#include "core/theme/app_theme.h"
#include "widgets/painted_text.h"
#include "repositories/feedback_repository.h"
#include "screens/feedback/conversation_message_model.h"
#include "screens/feedback/feedback_reviews_logic.h"
#include "widgets/labels.h"
#include "widgets/progress_spinner.h"
#include "widgets/state_views.h"
#include "widgets/status_badges.h"

#include <QDebug>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTextLayout>
#include <QVBoxLayout>

#include <cmath>
#include <exception>

using namespace feedback_page;

namespace {

constexpr int kSideMargin = 16;  // between the list's edges and the bubbles
constexpr int kOppositeGap = 48; // a bubble leaves this much room on the other side
constexpr int kRowGap = 8;       // between two messages
// Inner padding of a bubble: kPadX left and right of its content, kPadY above the sender and below
// the time; kLineGap goes between each of the stacked parts.
constexpr int kPadX = 12;
constexpr int kPadY = 9;
constexpr int kLineGap = 4;

// The fonts each part of a message is measured and painted with; measure, bubbleGeometry,
// oneLineMessageHeight, paint and createEditor must use the same ones, or text clips against its
// rectangle.
QFont senderFont()
{
    return AppFonts::font(AppFonts::inter, 11, 600);
}
QFont mediaFont()
{
    return AppFonts::font(AppFonts::inter, 12, 500);
}
QFont textFont()
{
    return AppFonts::font(AppFonts::inter, 14, 400);
}
QFont timeFont()
{
    return AppFonts::font(AppFonts::inter, 11, 400);
}
QFont systemFont()
{
    QFont font = AppFonts::font(AppFonts::inter, 12, 400);
    font.setItalic(true);
    return font;
}

// Returns the untranslated caption; callers pass it through loc.text. System messages get an empty
// caption because they are drawn without a bubble or sender line.
QString senderLabel(MessageSenderType sender)
{
    switch (sender) {
    case MessageSenderType::patient:
        return QStringLiteral("Patient");
    case MessageSenderType::agent:
        return QStringLiteral("Automated assistant");
    case MessageSenderType::staff:
        return QStringLiteral("Clinic staff");
    case MessageSenderType::system:
        break;
    }
    return {};
}

// Any Arabic in the text makes it right-to-left and right-aligned, otherwise left-to-right and
// left-aligned. A non-empty `centred` overrides only the alignment. measure uses the same wrapping
// as the drawing, so the measured line count matches the painted one.
QTextOption textOptionFor(const QString& text, Qt::Alignment centred = {})
{
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    const bool rtl = containsArabic(text);
    option.setTextDirection(rtl ? Qt::RightToLeft : Qt::LeftToRight);
    option.setAlignment(centred ? centred : (rtl ? Qt::AlignRight : Qt::AlignLeft));
    return option;
}

// The size a text takes when wrapped at `width`: its natural width (at most
// `width`) and its height.
QSize measure(const QString& text, const QFont& font, int width)
{
    // Empty text takes no room, so bubbleGeometry can tell from an empty size that it should leave
    // out the text line and its gap.
    if (text.isEmpty())
        return {0, 0};
    QTextLayout layout(text, font);
    layout.setTextOption(textOptionFor(text));
    layout.beginLayout();
    qreal height = 0;
    qreal natural = 0;
    // Each line is offered the full width. Its natural width is what its glyphs actually use, so a
    // short message yields a narrow bubble. For example, lines of natural width 90.2 and 140.7 at
    // width 200 give a width of 141, and their heights are summed and rounded up.
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, height));
        height += line.height();
        natural = std::max(natural, line.naturalTextWidth());
    }
    layout.endLayout();
    return {std::min(width, static_cast<int>(std::ceil(natural))), static_cast<int>(std::ceil(height))};
}

// Where the parts of one message go inside its row.
struct BubbleGeometry {
    QRect bubble;
    QRect sender;
    QRect media;
    QRect text;
    QRect time;
    int rowHeight = 0;
};

// rowHeight depends only on the row's width, so sizeHint can pass a row of height 0. paint and
// updateEditorGeometry call this again with the real row to place the parts.
BubbleGeometry bubbleGeometry(const ConversationMessage& message, const QRect& row, const AppLocalizations& loc,
                              const QString& clinicTimeZone)
{
    BubbleGeometry g;
    if (message.senderType == MessageSenderType::system) {
        // System notes keep the side margin and the opposite gap on both sides but are never
        // narrower than 80. For example, a row 400 wide gives 400 - 2*(16+48) = 272.
        const int width = std::max(80, row.width() - 2 * (kSideMargin + kOppositeGap));
        const QSize size = measure(message.text, systemFont(), width);
        // At least one line high, so a note with empty text still takes a visible row.
        const int height = std::max(size.height(), QFontMetrics(systemFont()).height());
        // Centred on its measured width. The note starts kRowGap below the row top and the row
        // adds another kRowGap below it.
        g.text = QRect(row.left() + (row.width() - size.width()) / 2, row.top() + kRowGap, size.width(), height);
        g.rowHeight = height + 2 * kRowGap;
        return g;
    }
    // The widest bubble leaves the side margin on both sides and kOppositeGap on the far side,
    // held between 120 and maximumBubbleWidth. For example, a 500-wide row gives 500 - 32 - 48 =
    // 420 before the upper bound applies.
    const int maxBubble = std::clamp(row.width() - 2 * kSideMargin - kOppositeGap, 120, maximumBubbleWidth);
    // What remains inside the horizontal padding; the text wraps at this width and every other
    // part is capped at it.
    const int contentMax = maxBubble - 2 * kPadX;

    const QString sender = loc.text(senderLabel(message.senderType));
    const QSize senderSize(QFontMetrics(senderFont()).horizontalAdvance(sender), QFontMetrics(senderFont()).height());
    const std::optional<LabelStyle> note = messageMediaNote(message);
    QSize mediaSize;
    if (note) {
        const QString noteText = loc.text(note->label);
        // The 18 pays for the 14-pixel icon and the 4-pixel gap that paint puts before the label.
        // The height is at least 16, so the icon fits.
        mediaSize = QSize(std::min(contentMax, 18 + QFontMetrics(mediaFont()).horizontalAdvance(noteText)),
                          std::max(16, QFontMetrics(mediaFont()).height()));
    }
    const QSize textSize = measure(message.text, textFont(), contentMax);
    const QString time = formatFullMoment(message.createdAt, clinicTimeZone, loc);
    const QSize timeSize(QFontMetrics(timeFont()).horizontalAdvance(time), QFontMetrics(timeFont()).height());

    // The bubble is as wide as its widest part. For example, sender 80, text 150 and time 130 give
    // content 150 and a bubble 174 wide.
    const int content =
        std::min(contentMax, std::max({senderSize.width(), mediaSize.width(), textSize.width(), timeSize.width()}));
    // Height stacks padding, sender, the optional note, the optional text and the time, each after
    // a kLineGap. The placement below walks the same order, so the two must change together.
    int height = kPadY + senderSize.height();
    if (note)
        height += kLineGap + mediaSize.height();
    if (!textSize.isEmpty())
        height += kLineGap + textSize.height();
    height += kLineGap + timeSize.height() + kPadY;

    const int width = content + 2 * kPadX;
    const bool patient = message.senderType == MessageSenderType::patient;
    // Patient messages at the left edge, the clinic's at the right, whatever
    // the interface direction.
    const int left = patient ? row.left() + kSideMargin : row.right() - kSideMargin - width + 1;
    // The bubble starts half a row gap below the row top and rowHeight adds a whole kRowGap,
    // leaving the other half below it. QRect::right() is left + width - 1, so the + 1 above puts
    // the clinic bubble's last pixel exactly kSideMargin inside the row.
    g.bubble = QRect(left, row.top() + kRowGap / 2, width, height);
    int y = g.bubble.top() + kPadY;
    const int x = g.bubble.left() + kPadX;
    g.sender = QRect(x, y, content, senderSize.height());
    y += senderSize.height();
    if (note) {
        y += kLineGap;
        g.media = QRect(x, y, content, mediaSize.height());
        y += mediaSize.height();
    }
    if (!textSize.isEmpty()) {
        y += kLineGap;
        g.text = QRect(x, y, content, textSize.height());
        y += textSize.height();
    }
    y += kLineGap;
    g.time = QRect(x, y, content, timeSize.height());
    // For example, padding 9, sender 15, gap 4, text 20, gap 4, time 15 and padding 9 give 76, and
    // the row is 76 + 8 = 84.
    g.rowHeight = height + kRowGap;
    return g;
}

// A rounded rectangle whose lower corner on the bubble's own edge is tighter.
QPainterPath bubblePath(const QRectF& r, bool patient)
{
    // Every corner has radius `big` except the bottom corner on the sender's side (left for the
    // patient, right for the clinic), which gets `small`.
    constexpr qreal big = 13;
    constexpr qreal small = 4;
    const qreal bottomLeft = patient ? small : big;
    const qreal bottomRight = patient ? big : small;
    QPainterPath path;
    // The outline runs clockwise from the top edge. Each arcTo starts where the previous line
    // ended; angles are in degrees counted from three o'clock, and negative sweeps turn clockwise.
    path.moveTo(r.left() + big, r.top());
    path.lineTo(r.right() - big, r.top());
    path.arcTo(r.right() - 2 * big, r.top(), 2 * big, 2 * big, 90, -90);
    path.lineTo(r.right(), r.bottom() - bottomRight);
    path.arcTo(r.right() - 2 * bottomRight, r.bottom() - 2 * bottomRight, 2 * bottomRight, 2 * bottomRight, 0, -90);
    path.lineTo(r.left() + bottomLeft, r.bottom());
    path.arcTo(r.left(), r.bottom() - 2 * bottomLeft, 2 * bottomLeft, 2 * bottomLeft, 270, -90);
    path.lineTo(r.left(), r.top() + big);
    path.arcTo(r.left(), r.top(), 2 * big, 2 * big, 180, -90);
    path.closeSubpath();
    return path;
}

// The row a message is laid out in: as wide as its height was measured for
// (the viewport is wider while the list has no scroll bar), centred.
QRect rowRect(const QStyleOptionViewItem& option)
{
    // Only a MessageListView knows the measured row width; in any other view the message fills the
    // option rect.
    const auto* view = qobject_cast<const MessageListView*>(option.widget);
    const int extra = view ? option.rect.width() - view->rowWidth() : 0;
    // `extra` is the room the hidden scroll bar leaves. For example, an option rect 416 wide with
    // rowWidth 400 insets the row by 8 on each side.
    if (extra <= 0)
        return option.rect;
    return {option.rect.left() + extra / 2, option.rect.top(), view->rowWidth(), option.rect.height()};
}

// The row of a message of one line: the unit of the thread's least height.
int oneLineMessageHeight()
{
    // Mirrors bubbleGeometry's stacking for a message with one text line and no media note, so it
    // has to follow any change there.
    return kPadY + QFontMetrics(senderFont()).height() + kLineGap + QFontMetrics(textFont()).height() + kLineGap +
           QFontMetrics(timeFont()).height() + kPadY + kRowGap;
}

// Returns null for an index of another model or out of range, so each delegate method just returns
// when its row no longer exists.
const ConversationMessage* messageOf(const QModelIndex& index)
{
    const auto* model = qobject_cast<const ConversationMessageModel*>(index.model());
    if (!model || index.row() < 0 || index.row() >= model->rowCount())
        return nullptr;
    return &model->messageAt(index.row());
}

} // namespace

// ---- MessageBubbleDelegate --------------------------------------------------

void MessageBubbleDelegate::setClinicTimeZone(const QString& zone)
{
    // An unchanged zone keeps the cache. A new zone drops the heights, because they were measured
    // with the old zone's time text.
    if (zone == m_clinicTimeZone)
        return;
    m_clinicTimeZone = zone;
    m_heights.clear();
}

void MessageBubbleDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const ConversationMessage* message = messageOf(index);
    if (!message)
        return;
    const AppLocalizations loc = AppLocalizations::of(option.widget);
    // Geometry is computed again for each paint from the painted row; only heights are cached, in
    // sizeHint.
    const BubbleGeometry g = bubbleGeometry(*message, rowRect(option), loc, m_clinicTimeZone);
    const QColor grey = QColor::fromRgb(AppColors::secondaryText);

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (message->senderType == MessageSenderType::system) {
        // The note between two rules that share its row.
        const int middle = g.text.center().y();
        painter->setPen(QPen(QColor::fromRgb(AppColors::outline), 1));
        // The rules span the option rect, not the centred measured row, so they reach the
        // viewport's side margins.
        const int left = option.rect.left() + kSideMargin;
        const int right = option.rect.right() - kSideMargin;
        // Each rule stops 12 pixels short of the note and is drawn only if it would keep a
        // positive length, so a note that fills the row gets no rules.
        if (g.text.left() - 12 > left)
            painter->drawLine(left, middle, g.text.left() - 12, middle);
        if (g.text.right() + 12 < right)
            painter->drawLine(g.text.right() + 12, middle, right, middle);
        painter->setFont(systemFont());
        painter->setPen(grey);
        painter->drawText(QRectF(g.text), message->text, textOptionFor(message->text, Qt::AlignHCenter));
        // Restoring before the early return keeps the painter's state balanced with the save
        // above.
        painter->restore();
        return;
    }

    const bool patient = message->senderType == MessageSenderType::patient;
    const QColor brand = QColor::fromRgb(AppColors::brandRed);
    const SignalColors green = signalColors(SignalTone::green);
    const QColor ground =
        patient ? QColor::fromRgb(AppColors::subtleSurface) : AppTheme::tint(AppColors::brandRed, 0.06);
    const QColor border = patient ? QColor::fromRgb(AppColors::outline) : AppTheme::tint(AppColors::brandRed, 0.18);
    painter->setPen(QPen(border, 1));
    painter->setBrush(ground);
    // The half-pixel inset puts the 1-pixel pen on whole pixels, inside the bubble rect.
    painter->drawPath(bubblePath(QRectF(g.bubble).adjusted(0.5, 0.5, -0.5, -0.5), patient));
    // The focus ring is drawn 1.5 pixels outside the bubble with a 2-pixel pen. The half row gap
    // above and below the bubble leaves room for it.
    if (option.state & QStyle::State_HasFocus) {
        painter->setPen(QPen(brand, 2));
        painter->setBrush(Qt::NoBrush);
        painter->drawPath(bubblePath(QRectF(g.bubble).adjusted(-1.5, -1.5, 1.5, 1.5), patient));
    }

    // Sender, media note, text and time run in the bubble's own direction:
    // the interface's for the labels, the text's own for the message.
    const Qt::Alignment start = loc.isArabic() ? Qt::AlignRight : Qt::AlignLeft;
    painter->setFont(senderFont());
    painter->setPen(patient ? green.foreground : brand);
    painter->drawText(g.sender, start | Qt::AlignVCenter | Qt::TextSingleLine,
                      loc.text(senderLabel(message->senderType)));

    if (const std::optional<LabelStyle> note = messageMediaNote(*message)) {
        const int iconSize = 14;
        const bool rtl = loc.isArabic();
        // The icon sits at the start edge of the media rect in the interface direction and is
        // centred vertically. The label takes the rest after a 4-pixel gap and is elided when it
        // does not fit.
        const QRect icon(rtl ? g.media.right() - iconSize + 1 : g.media.left(),
                         g.media.top() + (g.media.height() - iconSize) / 2, iconSize, iconSize);
        painter->drawPixmap(icon, AppIcons::pixmap(note->icon, iconSize, grey, painter->device()->devicePixelRatioF()));
        const QRect noteRect = g.media.adjusted(rtl ? 0 : iconSize + 4, 0, rtl ? -(iconSize + 4) : 0, 0);
        painter->setFont(mediaFont());
        painter->setPen(grey);
        painter->drawText(
            noteRect, start | Qt::AlignVCenter | Qt::TextSingleLine,
            QFontMetrics(mediaFont()).elidedText(loc.text(note->label), Qt::ElideRight, noteRect.width()));
    }

    // A message without text has a null text rect, so only its sender, note and time are painted.
    if (!g.text.isEmpty()) {
        painter->setFont(textFont());
        painter->setPen(QColor::fromRgb(AppColors::onSurface));
        painter->drawText(QRectF(g.text), message->text, textOptionFor(message->text));
    }

    // The date reads in its own direction ("12 مارس 2025 · 8:20 ص" from the
    // right), whatever the direction the list paints in.
    paintTextLine(painter, g.time, timeFont(), grey, formatFullMoment(message->createdAt, m_clinicTimeZone, loc),
                  Qt::AlignLeading | Qt::AlignVCenter, loc.isArabic() ? Qt::RightToLeft : Qt::LeftToRight);
    painter->restore();
}

QSize MessageBubbleDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const ConversationMessage* message = messageOf(index);
    if (!message)
        return {};
    const auto* view = qobject_cast<const MessageListView*>(option.widget);
    // Heights are measured at the view's rowWidth, not the viewport width, so they stay the same
    // whether or not the scroll bar shows.
    const int width = view ? view->rowWidth() : option.rect.width();
    const AppLocalizations loc = AppLocalizations::of(option.widget);
    // A new width or language drops every cached height, because wrapping and the sender labels
    // change with them.
    if (width != m_measuredWidth || loc.languageCode() != m_measuredLanguage) {
        m_heights.clear();
        m_measuredWidth = width;
        m_measuredLanguage = loc.languageCode();
    }
    // No wider than the viewport: the list stretches every row to its width.
    const auto found = m_heights.constFind(message->id);
    // A hit also needs the cached message to equal the current one, so a message changed under the
    // same id is measured again. Entries for messages that left the model stay until the next
    // clear.
    if (found != m_heights.constEnd() && found->message == *message)
        return {1, found->height};
    // Measured in a row at the origin with zero height, since only the width affects rowHeight.
    const int height = bubbleGeometry(*message, QRect(0, 0, width, 0), loc, m_clinicTimeZone).rowHeight;
    m_heights.insert(message->id, Measured{*message, height});
    return {1, height};
}

QWidget* MessageBubbleDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                             const QModelIndex& index) const
{
    const ConversationMessage* message = messageOf(index);
    // An empty text gets no editor, so the edit triggers do nothing on such a message.
    if (!message || message->text.isEmpty())
        return nullptr;
    // The text made selectable in place: a read-only label over the painted one.
    auto* label = new QLabel(parent);
    label->setObjectName(QStringLiteral("message-text-selection"));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    label->setFocusPolicy(Qt::StrongFocus);
    label->setFont(message->senderType == MessageSenderType::system ? systemFont() : textFont());
    label->setAutoFillBackground(false);
    // Transparent, so the painted bubble shows through behind the selectable copy of the text.
    label->setAttribute(Qt::WA_TranslucentBackground);
    return label;
}

void MessageBubbleDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    const ConversationMessage* message = messageOf(index);
    auto* label = qobject_cast<QLabel*>(editor);
    if (!message || !label)
        return;
    label->setText(message->text);
    // Direction and alignment follow the text's own script, as textOptionFor does, so the
    // selectable copy lines up with the painted text beneath it.
    const bool rtl = containsArabic(message->text);
    label->setLayoutDirection(rtl ? Qt::RightToLeft : Qt::LeftToRight);
    label->setAlignment((rtl ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignTop);
    label->setAccessibleName(message->text);
}

void MessageBubbleDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                                 const QModelIndex& index) const
{
    const ConversationMessage* message = messageOf(index);
    if (!message)
        return;
    // The editor covers exactly the painted text rect, taken from the same geometry as paint; for
    // a system message that is the centred note.
    editor->setGeometry(
        bubbleGeometry(*message, rowRect(option), AppLocalizations::of(option.widget), m_clinicTimeZone).text);
}

// ---- MessageListView --------------------------------------------------------

MessageListView::MessageListView(QWidget* parent) : QListView(parent)
{
    setFrameShape(QFrame::NoFrame);
    // Per-pixel scrolling lets the variable-height bubbles move smoothly and lets the value land
    // on any pixel of the range.
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // These triggers open the read-only label from createEditor; setModelData is empty, so nothing
    // is ever written back to the model.
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                    QAbstractItemView::SelectedClicked);
    setResizeMode(QListView::Adjust);
    setItemDelegate(new MessageBubbleDelegate(this));
    // The list itself has no selection look: the focus ring marks the
    // message that keyboard actions apply to.
    setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    verticalScrollBar()->setSingleStep(24);

    QScrollBar* bar = verticalScrollBar();
    // Following means being within 2 pixels of the maximum. Any change of the value, whether by
    // the reader or by code, updates it.
    connect(bar, &QScrollBar::valueChanged, this,
            [this, bar](int value) { m_followNewest = value >= bar->maximum() - 2; });
    // New messages and new widths change the range: keep to the bottom while
    // following, and leave the value alone while the reader is further up.
    connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int, int maximum) {
        // When new rows or a new width grow the range while following, the value is pinned to the
        // new maximum. That emits valueChanged at the maximum, so following stays on.
        if (m_followNewest)
            bar->setValue(maximum);
    });
}

int MessageListView::rowWidth() const
{
    // Measured as if the scroll bar were shown, so that showing or hiding it
    // never changes the heights that decide whether it is shown.
    const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, verticalScrollBar());
    // For example, a 420-wide view with no frame and a 12-pixel scroll bar extent gives rows 408
    // wide; the width is never less than 1.
    return std::max(1, width() - 2 * frameWidth() - bar);
}

void MessageListView::resizeEvent(QResizeEvent* event)
{
    QListView::resizeEvent(event);
    // The list lays its rows out again only when its height changes: a new
    // width wraps the messages anew.
    if (event->oldSize().width() != event->size().width())
        scheduleDelayedItemsLayout();
}

void MessageListView::updateGeometries()
{
    QListView::updateGeometries();
    // A thread shorter than the pane stands at its bottom, the newest message
    // at the bottom edge: the space left over goes above the first message.
    const int free = std::max(0, height() - 2 * frameWidth() - contentsSize().height());
    if (free != m_freeAbove) {
        m_freeAbove = free;
        setViewportMargins(0, free, 0, 0);
    }
}

void MessageListView::showNewest()
{
    // Following is set first, so the rangeChanged from the layout also pins the bar. doItemsLayout
    // lays the rows out now, so the maximum is final before the value is set.
    m_followNewest = true;
    doItemsLayout();
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

// ---- ConversationThread -----------------------------------------------------

ConversationThread::ConversationThread(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("conversation-thread"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* header = new QWidget(this);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(18, 12, 18, 12);
    headerRow->setSpacing(10);
    m_title = plainLabel({}, header);
    m_title->setFont(AppFonts::font(AppFonts::inter, 15, 700));
    m_status = new StatusChip(header);
    m_status->setObjectName(QStringLiteral("conversation-status"));
    m_automation = mutedLabel({}, header, 12);
    headerRow->addWidget(m_title);
    headerRow->addWidget(m_status);
    headerRow->addStretch(1);
    headerRow->addWidget(m_automation);
    layout->addWidget(header);

    m_body = new QStackedWidget(this);
    m_error = new ErrorStateView(
        QStringLiteral("Messages couldn't be loaded"), QStringLiteral("Check your connection and try again."),
        [this] { loadMessages(); }, m_body);
    m_loading = new QWidget(m_body);
    auto* loadingLayout = new QVBoxLayout(m_loading);
    loadingLayout->addStretch(1);
    loadingLayout->addWidget(new ProgressSpinner(28, QColor::fromRgb(AppColors::brandRed), m_loading), 0,
                             Qt::AlignCenter);
    loadingLayout->addStretch(1);
    m_empty = new EmptyStateView(QStringLiteral("mark_chat_unread"), {}, {}, nullptr, m_body);
    m_model = new ConversationMessageModel(this);
    m_list = new MessageListView(m_body);
    m_list->setModel(m_model);
    // Pages are chosen by widget, never by index, so their order in the stack does not matter.
    for (QWidget* page :
         {static_cast<QWidget*>(m_error), m_loading, static_cast<QWidget*>(m_empty), static_cast<QWidget*>(m_list)})
        m_body->addWidget(page);
    // Room for about three messages, whatever else the pane holds; the
    // detail's other parts give way first.
    m_body->setMinimumHeight(minimumMessages * oneLineMessageHeight());
    m_body->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    layout->addWidget(m_body, 1);
    // retranslate fills every translated text and the status chip; it runs once here and again on
    // each language change.
    retranslate();
}

ConversationThread::~ConversationThread() = default;

QSize ConversationThread::sizeHint() const
{
    // No more than the least: the thread takes the height the others leave.
    return minimumSizeHint();
}

void ConversationThread::setClinicTimeZone(const QString& zone)
{
    // The cast holds because MessageListView installs a MessageBubbleDelegate in its constructor.
    // The repaint shows the times in the new zone.
    static_cast<MessageBubbleDelegate*>(m_list->itemDelegate())->setClinicTimeZone(zone);
    m_list->viewport()->update();
}

void ConversationThread::setConversation(const Conversation& conversation, const FeedbackDataSource* source)
{
    m_conversation = conversation;
    const LabelStyle status = conversationStatusStyle(conversation);
    const SignalColors colors = signalColors(status.tone);
    // The chip is updated before the id check, so a new status on the same conversation still
    // shows.
    m_status->setContent(AppLocalizations::of(this).text(status.label), status.icon, colors.foreground,
                         colors.background);
    // The same id and the same source keep the subscription, the model and the scroll position.
    if (conversation.id == m_conversationId && source == m_source)
        return;
    m_conversationId = conversation.id;
    m_source = source;
    m_list->setObjectName(QStringLiteral("message-list-") + conversation.id);
    loadMessages();
}

void ConversationThread::loadMessages()
{
    // The old subscription is replaced and the list emptied before the loading page shows, so a
    // previous conversation's messages never appear under the new one.
    m_subscription = {};
    m_model->setMessages({});
    m_body->setCurrentWidget(m_loading);
    // Without a source or a conversation id the thread stays on the loading page.
    if (!m_source || m_conversationId.isEmpty())
        return;
    platform::Stream<QList<ConversationMessage>> stream;
    // A watch that throws at once shows the error page; later failures arrive through the error
    // callback below.
    try {
        stream = m_source->watchMessages(m_conversationId);
    } catch (const std::exception& e) {
        qDebug().noquote() << "Messages load failed: " << e.what();
        m_body->setCurrentWidget(m_error);
        return;
    }
    // `first` is copied into a mutable lambda, so each subscription jumps to the newest message
    // once, on its first non-empty snapshot. Later snapshots leave scrolling to the view's
    // following.
    bool first = true;
    m_subscription = stream.listen(
        [this, first](const QList<ConversationMessage>& messages) mutable {
            m_model->setMessages(messages);
            // An empty snapshot shows the empty page, which is also what the model holds then.
            m_body->setCurrentWidget(messages.isEmpty() ? static_cast<QWidget*>(m_empty) : m_list);
            if (first && !messages.isEmpty()) {
                first = false;
                m_list->showNewest();
            }
        },
        [this](const std::exception_ptr& error) {
            qDebug().noquote() << "Messages load failed: " << errorText(error);
            m_body->setCurrentWidget(m_error);
        });
}

void ConversationThread::retranslate()
{
    const AppLocalizations loc = AppLocalizations::of(this);
    m_title->setText(loc.text(QStringLiteral("Conversation")));
    m_list->setAccessibleName(loc.text(QStringLiteral("Conversation")));
    m_automation->setText(loc.text(QStringLiteral("Replies are managed by automation")));
    m_empty->setTitle(loc.text(QStringLiteral("No replies yet")));
    m_empty->setMessage(loc.text(QStringLiteral("Patient replies from WhatsApp will appear here when received.")));
    // The chip is rebuilt from the stored conversation, so its label follows the new language.
    const LabelStyle status = conversationStatusStyle(m_conversation);
    const SignalColors colors = signalColors(status.tone);
    m_status->setContent(loc.text(status.label), status.icon, colors.foreground, colors.background);
    m_list->viewport()->update();
    // The layout asks sizeHint again; sizeHint sees the new language, drops the cached heights and
    // measures the new sender labels and times.
    m_list->doItemsLayout();
}

void ConversationThread::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        retranslate();
}
