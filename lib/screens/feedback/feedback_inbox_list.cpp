#include "screens/feedback/feedback_inbox_list.h"

#include "core/theme/app_fonts.h"
#include "core/theme/app_icons.h"
#include "core/theme/app_theme.h"
#include "screens/feedback/feedback_reviews_logic.h"
#include "widgets/painted_text.h"

#include <QAbstractScrollArea>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStyle>

using namespace feedback_page;

// ---- FeedbackInboxListModel -------------------------------------------------

int FeedbackInboxListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_items.size());
}

QVariant FeedbackInboxListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_items.size())
        return {};
    const FeedbackInboxItem& item = m_items.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return shownName(item, m_loc);
    case Qt::AccessibleTextRole:
    case Qt::ToolTipRole:
        return inboxRowSpokenLabel(item, m_loc);
    case RowKeyRole:
        return QStringLiteral("feedback-inbox-") + item.key;
    case EntryKeyRole:
        return item.key;
    case SelectedRole:
        return !m_selectedKey.isEmpty() && item.key == m_selectedKey;
    default:
        return {};
    }
}

void FeedbackInboxListModel::setItems(const QList<FeedbackInboxItem>& items)
{
    // Rows before the first and after the last change of keys stay (a new
    // entry usually arrives at the top), so the view keeps its place and its
    // current row; the rows between are removed and inserted.
    const qsizetype oldSize = m_items.size();
    const qsizetype newSize = items.size();
    const qsizetype shorter = std::min(oldSize, newSize);
    qsizetype prefix = 0;
    while (prefix < shorter && m_items.at(prefix).key == items.at(prefix).key)
        ++prefix;
    qsizetype suffix = 0;
    while (suffix < shorter - prefix && m_items.at(oldSize - 1 - suffix).key == items.at(newSize - 1 - suffix).key)
        ++suffix;
    const auto row = [](qsizetype value) { return static_cast<int>(value); };
    if (oldSize - suffix > prefix) {
        beginRemoveRows({}, row(prefix), row(oldSize - suffix - 1));
        m_items.remove(prefix, oldSize - suffix - prefix);
        endRemoveRows();
    }
    if (newSize - suffix > prefix) {
        beginInsertRows({}, row(prefix), row(newSize - suffix - 1));
        for (qsizetype i = prefix; i < newSize - suffix; ++i)
            m_items.insert(i, items.at(i));
        endInsertRows();
    }
    // Entries that stayed may have changed (a new message, a resolution).
    m_items = items;
    repaintAll();
}

void FeedbackInboxListModel::setSelectedKey(const QString& key)
{
    if (key == m_selectedKey)
        return;
    m_selectedKey = key;
    repaintAll();
}

void FeedbackInboxListModel::setMoment(const platform::DateTime& now, const AppLocalizations& loc)
{
    m_now = now;
    m_loc = loc;
    repaintAll();
}

int FeedbackInboxListModel::rowOf(const QString& key) const
{
    for (qsizetype row = 0; row < m_items.size(); ++row) {
        if (m_items.at(row).key == key)
            return static_cast<int>(row);
    }
    return -1;
}

void FeedbackInboxListModel::repaintAll()
{
    if (!m_items.isEmpty())
        emit dataChanged(index(0), index(static_cast<int>(m_items.size()) - 1));
}

// ---- FeedbackInboxRowDelegate -----------------------------------------------

namespace {

constexpr int kPadding = 14;
constexpr int kAvatar = 38;
constexpr int kLabelHeight = 20;

constexpr int kLabelGap = 6;
constexpr int kTextStart = kPadding + kAvatar + 12;

// One small label of a row's third line.
struct RowLabel {
    QString text;
    QString icon;
    QColor foreground;
    QColor background;
    bool dot = false;
};

QFont labelFont()
{
    return AppFonts::font(AppFonts::inter, 11, 600);
}

int labelLead(const RowLabel& label)
{
    return label.dot ? 11 : (label.icon.isEmpty() ? 0 : 12 + 4);
}

int labelWidth(const RowLabel& label)
{
    return 6 + labelLead(label) + QFontMetrics(labelFont()).horizontalAdvance(label.text) + 6;
}

// The labels that apply to an entry, in their order.
QList<RowLabel> rowLabels(const FeedbackInboxItem& item, const AppLocalizations& loc)
{
    QList<RowLabel> labels;
    const SignalColors amber = signalColors(SignalTone::amber);
    if (item.feedback) {
        const LabelStyle sentiment = sentimentStyle(item.feedback->sentiment);
        const SignalColors colors = signalColors(sentiment.tone);
        labels.append({loc.text(sentiment.label), sentiment.icon, colors.foreground, colors.background});
    }
    if (item.feedback && item.feedback->patientRating)
        labels.append({QString::number(*item.feedback->patientRating) + QStringLiteral("/5"), QStringLiteral("star"),
                       amber.foreground, amber.background});
    if (item.conversation) {
        const SignalColors green = signalColors(SignalTone::green);
        labels.append(
            {loc.text(QStringLiteral("WhatsApp")), QStringLiteral("chat_bubble"), green.foreground, green.background});
    }
    if (item.needsAttention())
        labels.append({loc.text(QStringLiteral("Attention")), {}, amber.foreground, amber.background, true});
    return labels;
}

// The line (0, 1, ...) of each label when they wrap at `width`: a label that
// would run past the end starts the next line, so none is ever cut.
QList<int> labelLines(const QList<RowLabel>& labels, int width)
{
    QList<int> lines;
    int line = 0;
    int x = 0;
    for (const RowLabel& label : labels) {
        const int w = labelWidth(label);
        if (x > 0 && x + w > width) {
            ++line;
            x = 0;
        }
        lines.append(line);
        x += w + kLabelGap;
    }
    return lines;
}

// The width the texts and labels of a row are laid out in, measured as if
// the list's scroll bar were shown so that showing it never changes a row's
// height.
int rowTextWidth(const QStyleOptionViewItem& option)
{
    int row = option.rect.width();
    if (const auto* view = qobject_cast<const QAbstractScrollArea*>(option.widget)) {
        const int bar = view->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, view->verticalScrollBar());
        row = view->width() - 2 * view->frameWidth() - bar;
    }
    return std::max(40, row - kTextStart - kPadding);
}

// Draws a small rounded label (optional icon, then text) starting at x on the
// row's start side and returns its width.
int paintLabel(QPainter* painter, int x, int y, Qt::LayoutDirection direction, const QRect& row, const RowLabel& label)
{
    const QString& text = label.text;
    const QString& icon = label.icon;
    const QColor& foreground = label.foreground;
    const QColor& background = label.background;
    const bool dot = label.dot;
    const QFont font = labelFont();
    const int iconSize = 12;
    const int lead = labelLead(label);
    const int width = labelWidth(label);
    const QRect logical(x, y, width, kLabelHeight);
    const QRect box = QStyle::visualRect(direction, row, logical);

    painter->setPen(Qt::NoPen);
    painter->setBrush(background);
    painter->drawRoundedRect(box, 6, 6);
    const QRect iconRect =
        QStyle::visualRect(direction, row, QRect(x + 6, y + (kLabelHeight - iconSize) / 2, iconSize, iconSize));
    if (dot) {
        painter->setBrush(foreground);
        painter->drawEllipse(QRectF(iconRect).adjusted(3, 3, -3, -3));
    } else if (!icon.isEmpty()) {
        painter->drawPixmap(iconRect,
                            AppIcons::pixmap(icon, iconSize, foreground, painter->device()->devicePixelRatioF()));
    }
    const QRect textRect = QStyle::visualRect(direction, row, QRect(x + 6 + lead, y, width - 12 - lead, kLabelHeight));
    painter->setFont(font);
    painter->setPen(foreground);
    painter->drawText(textRect, Qt::AlignVCenter | Qt::AlignHCenter | Qt::TextSingleLine, text);
    return width;
}

// The summary in at most two lines, the second cut with an ellipsis, at the
// row's start edge. The patient wrote it in a language of their own: it reads
// in its own direction (an English summary keeps its full stop at its end in
// the Arabic interface).
void paintSummary(QPainter* painter, const QRect& rect, const QString& text, Qt::LayoutDirection direction)
{
    const QFont font = AppFonts::font(AppFonts::inter, 13, 400);
    const QFontMetrics metrics(font);
    const Qt::LayoutDirection own = text.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight;
    const QStringList lines = wrappedLines(text, font, rect.width(), own, 2);
    const QColor colour = painter->pen().color();
    for (int i = 0; i < lines.size(); ++i) {
        const QRect lineRect(rect.left(), rect.top() + i * metrics.lineSpacing(), rect.width(), metrics.lineSpacing());
        paintTextLine(painter, lineRect, font, colour, lines.at(i), Qt::AlignLeading | Qt::AlignVCenter, direction);
    }
}

} // namespace

void FeedbackInboxRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                     const QModelIndex& index) const
{
    const auto* model = qobject_cast<const FeedbackInboxListModel*>(index.model());
    if (!model)
        return;
    const FeedbackInboxItem& item = model->itemAt(index.row());
    const AppLocalizations& loc = model->localizations();
    const Qt::LayoutDirection direction = option.direction;
    const QRect row = option.rect;
    const QColor brand = QColor::fromRgb(AppColors::brandRed);
    const bool selected = index.data(FeedbackInboxListModel::SelectedRole).toBool();
    const bool attention = item.needsAttention();

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->fillRect(row, selected ? AppTheme::tint(AppColors::brandRed, 0.07) : QColor::fromRgb(AppColors::surface));
    if (option.state & QStyle::State_MouseOver && !selected)
        painter->fillRect(row, QColor::fromRgba(AppColors::hoverOverlay));
    painter->fillRect(QRect(row.left(), row.bottom(), row.width(), 1), QColor::fromRgb(AppColors::outline));
    if (option.state & QStyle::State_HasFocus) {
        painter->setPen(QPen(brand, 2));
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(row.adjusted(1, 1, -2, -2));
    }

    // Avatar.
    const auto local = [&](const QRect& logical) { return QStyle::visualRect(direction, row, logical); };
    const int top = row.top() + 12;
    const QRect avatar = local(QRect(row.left() + kPadding, top, kAvatar, kAvatar));
    const SignalColors amber = signalColors(SignalTone::amber);
    painter->setPen(Qt::NoPen);
    painter->setBrush(attention ? amber.background : AppTheme::tint(AppColors::brandRed, 0.10));
    painter->drawRoundedRect(avatar, 10, 10);
    painter->setPen(attention ? amber.foreground : brand);
    painter->setFont(AppFonts::font(AppFonts::inter, 13, 700));
    painter->drawText(avatar, Qt::AlignCenter, avatarText(item));

    // First line: the name and, at the end, the relative time.
    const int textLeft = row.left() + kPadding + kAvatar + 12;
    const int textWidth = row.right() - kPadding - textLeft;
    const QFont timeFont = AppFonts::font(AppFonts::inter, 12, 500);
    const QString moment = formatMoment(item.activityAt(), model->now(), loc);
    const int timeWidth = QFontMetrics(timeFont).horizontalAdvance(moment) + 2;
    const QRect timeRect = local(QRect(textLeft + textWidth - timeWidth, top, timeWidth, 20));
    // The name, the time and the summary each read in their own direction
    // ("3 مارس 2025" from the right, an English name from the left).
    paintTextLine(painter, timeRect, timeFont, QColor::fromRgb(AppColors::secondaryText), moment,
                  Qt::AlignTrailing | Qt::AlignVCenter, direction);

    const bool known = hasKnownName(item);
    QFont nameFont = AppFonts::font(AppFonts::inter, 14, known ? 600 : 500);
    nameFont.setItalic(!known);
    const QRect nameRect = local(QRect(textLeft, top, textWidth - timeWidth - 8, 20));
    paintTextLine(painter, nameRect, nameFont,
                  known ? QColor::fromRgb(AppColors::onSurface) : QColor::fromRgb(AppColors::secondaryText),
                  shownName(item, loc), Qt::AlignLeading | Qt::AlignVCenter, direction);

    // Second line: the summary as written, or the translated fallback.
    const bool written = item.feedback && item.feedback->summary && !item.feedback->summary->trimmed().isEmpty();
    const QString summary = written ? item.summary() : loc.text(item.summary());
    painter->setPen(QColor::fromRgb(AppColors::iconForeground));
    paintSummary(painter, local(QRect(textLeft, top + 22, textWidth, 36)), summary, direction);

    // Third line: the labels that apply, wrapping onto further lines.
    const QList<RowLabel> labels = rowLabels(item, loc);
    const QList<int> lines = labelLines(labels, std::min(textWidth, rowTextWidth(option)));
    int x = textLeft;
    for (qsizetype i = 0; i < labels.size(); ++i) {
        if (i > 0 && lines.at(i) != lines.at(i - 1))
            x = textLeft;
        x += paintLabel(painter, x, top + 62 + lines.at(i) * labelLineHeight, direction, row, labels.at(i)) + kLabelGap;
    }
    painter->restore();
}

QSize FeedbackInboxRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const auto* model = qobject_cast<const FeedbackInboxListModel*>(index.model());
    if (!model)
        return {1, rowHeight};
    const QList<int> lines =
        labelLines(rowLabels(model->itemAt(index.row()), model->localizations()), rowTextWidth(option));
    const int extra = lines.isEmpty() ? 0 : lines.last() * labelLineHeight;
    // No wider than the viewport: the list stretches the row to its width.
    return {1, rowHeight + extra};
}

// ---- FeedbackInboxListView --------------------------------------------------

FeedbackInboxListView::FeedbackInboxListView(FeedbackInboxListModel* model, QWidget* parent) : QListView(parent)
{
    setObjectName(QStringLiteral("feedback-inbox-list"));
    setModel(model);
    setItemDelegate(new FeedbackInboxRowDelegate(this));
    // Rows whose labels wrap are taller.
    setUniformItemSizes(false);
    setFrameShape(QFrame::NoFrame);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setMouseTracking(true);
    viewport()->setAttribute(Qt::WA_Hover);
    connect(this, &QListView::clicked, this, [this](const QModelIndex& index) {
        emit entryChosen(index.data(FeedbackInboxListModel::EntryKeyRole).toString());
    });
}

void FeedbackInboxListView::resizeEvent(QResizeEvent* event)
{
    QListView::resizeEvent(event);
    // The list lays its rows out again only when its height changes: at a new
    // width the labels wrap anew.
    if (event->oldSize().width() != event->size().width())
        scheduleDelayedItemsLayout();
}

void FeedbackInboxListView::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    if ((key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) && currentIndex().isValid()) {
        emit entryChosen(currentIndex().data(FeedbackInboxListModel::EntryKeyRole).toString());
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
}
