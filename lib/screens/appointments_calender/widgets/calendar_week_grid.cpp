/*
 * Draws the week calendar: a header of seven day cells, and a grid of a time column and seven day
 * columns, with appointment cards inside. The calendar_grid functions give every width and
 * position, so the header cells and the grid columns line up. CalendarWeekGrid splits the filtered
 * appointments by day. Each CalendarDayColumn lays its day into lanes, keeps the cards it can
 * reuse by appointment id and deletes the rest later. Taps go back through the grid's Callbacks.
 * Left and Right move the keyboard focus between days. Up and Down move it between the free
 * half-hour slots or the cards of one day.
 */
#include "screens/appointments_calender/widgets/calendar_week_grid.h"

#include "core/localization/app_localizations.h"
#include "core/theme/app_fonts.h"
#include "core/theme/app_icons.h"
#include "core/theme/app_theme.h"
#include "core/utils/app_date_format.h"
#include "screens/appointments_calender/models/booking_rules.h"
#include "widgets/accessible_button.h"
#include "widgets/status_badges.h"

#include <QAbstractButton>
#include <QEvent>
#include <QHash>
#include <QAccessible>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QStyle>
#include <QTimer>
#include <QToolTip>

#include <algorithm>
#include <array>
#include <cmath>

using platform::DateTime;

namespace {

// Slot j starts at j * 30 minutes and is half an hour row tall, so slot 16 starts at 8:00.
constexpr int kSlotsPerDay = 48;
constexpr int kHoursPerDay = 24;
// Tooltips of cards wait this long in all (the application's wait plus ours).
constexpr int kCardTooltipWaitMs = 700;

QColor brand()
{
    return QColor::fromRgb(AppColors::brandRed);
}
QColor tinted(const QColor& color, double alpha)
{
    QColor c = color;
    c.setAlphaF(static_cast<float>(alpha));
    return c;
}
const QColor kWeekendShade = QColor::fromRgb(AppColors::weekendShade);
const QColor kHourLine = QColor::fromRgb(AppColors::outline);
const QColor kHalfHourLine = QColor::fromRgb(AppColors::halfHourLine);
const QColor kMuted = QColor::fromRgb(AppColors::gridMutedText);
const QColor kText = QColor::fromRgb(AppColors::onSurface);
const QColor kCancelledCard = QColor::fromRgb(AppColors::cancelledCard);
const QColor kCardBorder = QColor::fromRgb(AppColors::cardBorder);

// Fonts in logical pixels, fractional sizes through points (96 dpi: 0.75).
// Made once per size and weight: every card paints with the same few fonts.
QFont fontOf(double pixelSize, int weight)
{
    static QHash<int, QFont> cache;
    // The key joins the size in tenths of a pixel with the weight. Example: 12.5 px at weight 700
    // gives 125 * 1000 + 700 = 125700. The cache is never emptied.
    const int key = static_cast<int>(std::round(pixelSize * 10)) * 1000 + weight;
    auto it = cache.constFind(key);
    if (it != cache.constEnd())
        return *it;
    QFont font = AppFonts::font(AppFonts::inter, static_cast<int>(std::round(pixelSize)), weight);
    // Set after the pixel size so that fractional sizes survive: 12.5 px becomes 9.375 pt.
    font.setPointSizeF(pixelSize * 0.75);
    cache.insert(key, font);
    return font;
}

// Rendering an SVG icon is expensive; a card draws the same few icons, so
// they are rendered once per colour, size and pixel ratio.
QPixmap cachedIcon(const QString& name, int size, const QColor& color, qreal ratio)
{
    // Function-static and never cleared; it grows by one entry for each new name, size, colour and
    // ratio.
    static QHash<QString, QPixmap> cache;
    // The pixel ratio is part of the key, so a pixmap drawn for one screen density is never reused
    // on another.
    const QString key = name + QLatin1Char('|') + QString::number(size) + QLatin1Char('|') +
                        color.name(QColor::HexArgb) + QLatin1Char('|') + QString::number(ratio);
    auto it = cache.constFind(key);
    if (it != cache.constEnd())
        return *it;
    QPixmap pixmap = AppIcons::pixmap(name, size, color, ratio);
    cache.insert(key, pixmap);
    return pixmap;
}

// Lines of a text in a width, at most maxLines, the last one cut with an
// ellipsis when text remains. Lines break at spaces only, so "Al-Tamimi"
// stays whole; a single word wider than the line is cut where it must be.
QStringList wrapLines(const QString& text, const QFont& font, double width, int maxLines)
{
    // Empty text, no width or no lines allowed give an empty list.
    QStringList lines;
    if (text.isEmpty() || width <= 0 || maxLines <= 0)
        return lines;
    const QFontMetricsF metrics(font);
    // Most names fit on one line: no layout needed.
    if (metrics.horizontalAdvance(text) <= width)
        return QStringList{text};
    // simplified() folds runs of whitespace into one space, so splitting yields no empty words.
    const QStringList words = text.simplified().split(QLatin1Char(' '));
    int next = 0;
    while (next < words.size()) {
        // The last allowed line takes every remaining word and is elided if they are too wide.
        // Example: with maxLines 2, line one is filled greedily and line two gets all the rest.
        if (lines.size() == maxLines - 1) {
            const QString rest = words.mid(next).join(QLatin1Char(' '));
            lines.append(metrics.horizontalAdvance(rest) <= width ? rest
                                                                  : metrics.elidedText(rest, Qt::ElideRight, width));
            break;
        }
        // A line's first word is always taken, even when it alone is too wide, so the loop always
        // moves on; it is elided below.
        QString line = words.at(next++);
        while (next < words.size()) {
            const QString longer = line + QLatin1Char(' ') + words.at(next);
            if (metrics.horizontalAdvance(longer) > width)
                break;
            line = longer;
            ++next;
        }
        // Only a line holding one over-long word can fail the width check here.
        lines.append(metrics.horizontalAdvance(line) <= width ? line : metrics.elidedText(line, Qt::ElideRight, width));
    }
    return lines;
}

QString hourLabel(int hour)
{
    // Example: 0 gives "12 AM", 12 gives "12 PM", 13 gives "1 PM".
    const int h12 = hour % 12 == 0 ? 12 : hour % 12;
    return QString::number(h12) + (hour < 12 ? QStringLiteral(" AM") : QStringLiteral(" PM"));
}

// Text in its own direction inside a rectangle, aligned to the card's start
// side: a Latin name in an Arabic card keeps its hyphen and its ellipsis at
// its own end.
void drawDirected(QPainter& p, const QRectF& r, const QString& text, Qt::Alignment alignment)
{
    // AlignAbsolute keeps left and right as given, so the painter's layout direction does not
    // mirror them a second time.
    QTextOption option(alignment | Qt::AlignAbsolute);
    option.setWrapMode(QTextOption::NoWrap);
    // The direction comes from the text itself, not from the widget, so mixed-script names keep
    // their own reading order.
    option.setTextDirection(text.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
    p.drawText(r, text, option);
}

// Scrolls every scroll area around the widget so that the rectangle (widget
// coordinates) is in view: the focused card or slot never stays hidden.
void reveal(QWidget* widget, const QRect& rect)
{
    // Walks every ancestor, so nested scroll areas each scroll. Areas whose content does not
    // contain the widget are skipped.
    for (QWidget* w = widget->parentWidget(); w != nullptr; w = w->parentWidget()) {
        auto* area = qobject_cast<QScrollArea*>(w);
        if (area == nullptr || area->widget() == nullptr || !area->widget()->isAncestorOf(widget))
            continue;
        const QPoint centre = widget->mapTo(area->widget(), rect.center());
        // Margins of half the rectangle plus 4 and 8 pixels bring the whole rectangle into view
        // with a little room around it.
        area->ensureVisible(centre.x(), centre.y(), rect.width() / 2 + 4, rect.height() / 2 + 8);
    }
}

// The keyboard focus: a 2-wide brand-coloured outline.
void drawFocusRing(QPainter& p, const QRectF& r, double radius)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(brand(), 2));
    // Inset by 1 so the 2-wide pen falls inside the widget and is not cut at its edges.
    p.drawRoundedRect(r.adjusted(1, 1, -1, -1), radius, radius);
    p.restore();
}

bool isActivationKey(const QKeyEvent* event)
{
    // Shared by the card, the header cell and the day column. The chip handles Enter itself and
    // leaves Space to QAbstractButton.
    return event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space;
}

// The "+N" pill of a card: a button of its own, after its card in the Tab
// order, that opens the overlap list on a click, Enter or Space.
class MoreChip : public QAbstractButton {
public:
    MoreChip(int count, std::function<void()> onTap, QWidget* parent)
        : QAbstractButton(parent), m_count(count), m_onTap(std::move(onTap))
    {
        setCursor(Qt::PointingHandCursor);
        // TabFocus: the chip gets focus from the keyboard only, never from a click.
        setFocusPolicy(Qt::TabFocus);
        connect(this, &QAbstractButton::clicked, this, [this]() {
            if (m_onTap) {
                // A copy is called, so the running function survives even if the tap leads to
                // setCount() replacing m_onTap.
                auto fn = m_onTap;
                fn();
            }
        });
        retranslate();
    }
    // "+2" reads so in Arabic too.
    [[nodiscard]] QString label() const { return leftToRightIsolated(QStringLiteral("+") + QString::number(m_count)); }
    void setCount(int count, std::function<void()> onTap)
    {
        // The callback is always replaced. Size and paint change only when the count does.
        m_onTap = std::move(onTap);
        if (count != m_count) {
            m_count = count;
            retranslate();
            updateGeometry();
            update();
        }
    }
    [[nodiscard]] QSize sizeHint() const override
    {
        const QFontMetrics metrics(fontOf(11, 700));
        // 12 pixels of padding around the label, 18 pixels tall; the same as chipSize().
        return {metrics.horizontalAdvance(label()) + 12, 18};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The pill itself is brand-filled, so focus shows as a ring in the on-surface colour
        // instead.
        p.setPen(hasFocus() ? QPen(QColor::fromRgb(AppColors::onSurface), 2) : QPen(Qt::NoPen));
        p.setBrush(brand());
        // A radius of half the height minus the 1-pixel inset gives fully round ends.
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), height() / 2.0 - 1, height() / 2.0 - 1);
        p.setPen(QColor::fromRgb(AppColors::onPrimary));
        p.setFont(fontOf(11, 700));
        p.drawText(rect(), Qt::AlignCenter, label());
    }
    void keyPressEvent(QKeyEvent* event) override
    {
        // Auto-repeat is ignored, so holding Enter opens the list once.
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !event->isAutoRepeat()) {
            event->accept();
            click();
            return;
        }
        QAbstractButton::keyPressEvent(event);
    }
    void changeEvent(QEvent* event) override
    {
        if (event->type() == QEvent::LanguageChange)
            retranslate();
        QAbstractButton::changeEvent(event);
    }

private:
    void retranslate()
    {
        const AppLocalizations loc = AppLocalizations::of(this);
        // The accessible name is the count phrase followed by the tooltip text.
        setToolTip(loc.text(QStringLiteral("Show all overlapping appointments")));
        setAccessibleName(
            loc.format(QStringLiteral("+{count} more at this time"), {{QStringLiteral("count"), m_count}}) +
            QStringLiteral(", ") + toolTip());
    }

    int m_count;
    std::function<void()> m_onTap;
};

// The current-time line: a dot and a line in the brand colour.
class NowIndicator : public QWidget {
public:
    explicit NowIndicator(QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("calendar-now-indicator"));
        // Clicks on the line fall through to the day column, so the slot under it can still be
        // booked.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAccessibleName(AppLocalizations::of(this).text(QStringLiteral("Current time")));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(brand());
        // The dot leads from the start edge, next to the time column.
        if (layoutDirection() == Qt::RightToLeft) {
            // The 8x8 dot sits at the start edge. The 2-pixel bar runs through its middle (y 3 to
            // 5) over the rest of the width.
            p.drawEllipse(QRectF(width() - 8, 0, 8, 8));
            p.drawRect(QRectF(0, 3, width() - 8, 2));
        } else {
            p.drawEllipse(QRectF(0, 0, 8, 8));
            p.drawRect(QRectF(8, 3, width() - 8, 2));
        }
    }
    void changeEvent(QEvent* event) override
    {
        if (event->type() == QEvent::LanguageChange)
            setAccessibleName(AppLocalizations::of(this).text(QStringLiteral("Current time")));
        QWidget::changeEvent(event);
    }
};

} // namespace

// ---- measures -----------------------------------------------------------------

namespace calendar_grid {

double areaWidth(double available)
{
    // The grid is laid out at least minimumAreaWidth wide, however little space is given.
    return std::max<double>(minimumAreaWidth, available);
}
double dayWidth(double area)
{
    // Seven equal, possibly fractional, day widths after the time column.
    return (area - timeColumnWidth) / 7.0;
}
double usableWidth(double day)
{
    // 8 pixels of each day stay free of cards.
    return day - 8;
}
int maxLanes(double day)
{
    // Floor of (usable + laneGap) / 104, at least 1, so even a very narrow day still shows one
    // lane.
    return std::max(1, static_cast<int>(std::floor((usableWidth(day) + laneGap) / 104.0)));
}

QRectF cardRect(const CalendarPlacement& placement, double usable, double hour)
{
    const int s = placement.appointment.startMinutes;
    const int e = placement.appointment.endMinutes();
    const double top0 = (s + 480) / 60.0 * hour;
    const double top = top0 + 2;
    // Height is the duration in rows minus 4 (2 pixels above and below), cut off at the end of the
    // day, and at least 28. Example at 64 per hour: 30 minutes gives 32 - 4 = 28; 15 minutes gives
    // 12, raised to 28.
    const double height = std::max(28.0, std::min((e - s) / 60.0 * hour, kHoursPerDay * hour - top0) - 4);
    const int lanes = std::max(1, placement.laneCount);
    // The usable width, less the gaps between lanes, is split evenly. Each lane's left edge is
    // shifted by one laneGap.
    const double w = (usable - (lanes - 1) * laneGap) / lanes;
    const double left = placement.lane * (w + laneGap) + laneGap;
    return {left, top, w, height};
}

std::pair<int, int> columnSpan(double area, int i, Qt::LayoutDirection direction)
{
    const double d = dayWidth(area);
    // Both edges are rounded from the same formula, so column i ends exactly where column i + 1
    // begins, with no gap or overlap.
    const int x = static_cast<int>(std::round(timeColumnWidth + i * d));
    const int x1 = static_cast<int>(std::round(timeColumnWidth + (i + 1) * d));
    if (direction != Qt::RightToLeft)
        return {x, x1 - x};
    const int total = static_cast<int>(std::round(area));
    // Right-to-left mirrors the span across the whole area, so day 0 sits at the right, next to
    // the mirrored time column.
    return {total - x1, x1 - x};
}

QRect timeColumnRect(double area, int height, Qt::LayoutDirection direction)
{
    const int total = static_cast<int>(std::round(area));
    const int x = direction == Qt::RightToLeft ? total - timeColumnWidth : 0;
    return {x, 0, timeColumnWidth, height};
}

DateTime dayOfWeek(const DateTime& weekStart, int i)
{
    const QDate d = weekStart.date().addDays(i);
    // Built from the date parts as local midnight, not by adding 24-hour steps.
    return DateTime::local(d.year(), d.month(), d.day());
}

} // namespace calendar_grid

// ---- card ---------------------------------------------------------------------

namespace {

// Rectangles in left-to-right card coordinates. paintEvent() and placeChip() both read them
// through mirrored(), so the drawn content and the chip widget agree.
struct CardLayout {
    bool compact = false;
    bool wide = false;
    bool narrowWithMore = false;
    bool showReason = false;
    QRectF badge; // compact icon or full badge
    QRectF time;  // the time text (non-compact)
    QRectF chip;  // the "+N" pill
    QRectF name;
    QStringList nameLines;
    QRectF reason;
    double nameLineHeight = 0;
};

constexpr double kPadStart = 10; // the 4-wide accent bar and a gap
constexpr double kPadEnd = 6;
constexpr double kPadTop = 5;

QSize chipSize(int count)
{
    const QFontMetrics metrics(fontOf(11, 700));
    // Measures "+N" the way MoreChip::label() shows it, but without the direction isolation.
    return {metrics.horizontalAdvance(QStringLiteral("+") + QString::number(count)) + 12, 18};
}

double badgeWidth(const QString& label)
{
    // 6 padding, 13 icon, 4 gap, the label, then 6 padding: the same parts paintEvent() uses to
    // draw the wide badge.
    return 6 + 13 + 4 + QFontMetricsF(fontOf(12, 600)).horizontalAdvance(label) + 6;
}

} // namespace

CalendarAppointmentCard::CalendarAppointmentCard(AppointmentData appointment, std::function<void()> onTap,
                                                 bool highlighted, int hiddenCount,
                                                 std::function<void()> onShowOverlapping, QWidget* parent)
    : QWidget(parent), m_appointment(std::move(appointment)), m_onTap(std::move(onTap)), m_highlighted(highlighted),
      m_hiddenCount(std::max(0, hiddenCount)), m_onShowOverlapping(std::move(onShowOverlapping))
{
    // Names carry the appointment id. They are cleared on removal, so a lookup by name skips cards
    // that are waiting for deletion.
    setObjectName(QStringLiteral("calendar-card-") + m_appointment.id);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::TabFocus);
    accessible_button::mark(this);
    // A chip exists only while appointments are hidden. setContent() adds or removes it later.
    if (m_hiddenCount > 0) {
        m_chip = new MoreChip(m_hiddenCount, m_onShowOverlapping, this);
        m_chip->setObjectName(QStringLiteral("calendar-more-") + m_appointment.id);
    }
    retranslate();
}

bool CalendarAppointmentCard::isCompact() const
{
    // Under 56 pixels tall the card shows one row: icon, name and chip. Over 190 wide it shows the
    // full status badge. Under 150 wide with hidden appointments the chip moves to its own line.
    return height() < 56;
}
bool CalendarAppointmentCard::isWide() const
{
    return width() >= 190;
}
bool CalendarAppointmentCard::isNarrowWithMore() const
{
    return m_hiddenCount >= 1 && width() < 150;
}
bool CalendarAppointmentCard::showsReason() const
{
    // A reason needs 78 pixels, or 96 when the chip takes a line of its own.
    return height() >= (isNarrowWithMore() ? 96 : 78) && !m_appointment.reason.isEmpty();
}

QString CalendarAppointmentCard::tooltipText() const
{
    const AppLocalizations loc = AppLocalizations::of(this);
    // Tooltip lines: the name, then time and status, then the reason and the "+N" phrase when
    // present.
    QStringList lines{m_appointment.patientName, loc.timeLabel(m_appointment.displayTime()) + QStringLiteral(" · ") +
                                                     loc.text(AppointmentStatusStyle::of(m_appointment.status).label)};
    if (!m_appointment.reason.isEmpty())
        lines.append(m_appointment.reason);
    if (m_hiddenCount > 0)
        lines.append(
            loc.format(QStringLiteral("+{count} more at this time"), {{QStringLiteral("count"), m_hiddenCount}}));
    return lines.join(QLatin1Char('\n'));
}

void CalendarAppointmentCard::retranslate()
{
    const AppLocalizations loc = AppLocalizations::of(this);
    QString label = m_appointment.patientName + QStringLiteral(", ") + loc.timeLabel(m_appointment.displayTime()) +
                    QStringLiteral(", ") + loc.text(AppointmentStatusStyle::of(m_appointment.status).label);
    if (m_hiddenCount > 0)
        label += QStringLiteral(", ") +
                 loc.format(QStringLiteral("+{count} more at this time"), {{QStringLiteral("count"), m_hiddenCount}});
    setAccessibleName(label);
    // Kept as plain text; event() shows it escaped, never as markup.
    setToolTip(tooltipText());
}

namespace {

// Computes every rectangle from the card's current size. placeChip() and paintEvent() both call
// it, so the chip widget and the painted text never disagree.
CardLayout layoutCard(const CalendarAppointmentCard& card, const AppLocalizations& loc)
{
    CardLayout l;
    const AppointmentData& a = card.appointment();
    const double w = card.width();
    const double h = card.height();
    l.compact = card.isCompact();
    l.wide = card.isWide();
    l.narrowWithMore = card.isNarrowWithMore();
    l.showReason = card.showsReason();
    const double left = kPadStart;
    const double right = w - kPadEnd;
    const QSize chip = card.hiddenCount() > 0 ? chipSize(card.hiddenCount()) : QSize();
    const QFont nameFont = fontOf(l.compact ? 12.5 : 13.5, 700);
    // 1.25 times the font size: 13.5 px gives 16.875 pixels per line.
    l.nameLineHeight = (l.compact ? 12.5 : 13.5) * 1.25;

    if (l.compact) {
        const double cy = h / 2.0;
        // Compact: the icon, the name and the chip share one row, centred vertically. The name is
        // elided into the room between them.
        l.badge = QRectF(left, cy - 7.5, 15, 15);
        double end = right;
        if (chip.isValid()) {
            l.chip = QRectF(right - chip.width(), cy - chip.height() / 2.0, chip.width(), chip.height());
            end = l.chip.left() - 4;
        }
        l.name = QRectF(l.badge.right() + 4, cy - l.nameLineHeight / 2.0, std::max(0.0, end - l.badge.right() - 4),
                        l.nameLineHeight);
        l.nameLines = QStringList{QFontMetricsF(nameFont).elidedText(a.patientName, Qt::ElideRight, l.name.width())};
        return l;
    }

    // (a) time, chip, badge.
    const double rowTop = kPadTop;
    const double rowHeight = 18;
    double end = right;
    if (l.wide) {
        const double bw = badgeWidth(loc.text(AppointmentStatusStyle::of(a.status).label));
        // Wide cards get the full 20-tall badge at the end of the top row; narrower ones get the
        // 15-pixel icon alone.
        l.badge = QRectF(end - bw, rowTop - 1, bw, 20);
    } else {
        l.badge = QRectF(end - 15, rowTop + 1.5, 15, 15);
    }
    end = l.badge.left() - 4;
    // For narrow cards with hidden appointments the chip leaves the top row and goes below the
    // name.
    if (chip.isValid() && !l.narrowWithMore) {
        l.chip = QRectF(end - chip.width(), rowTop, chip.width(), chip.height());
        end = l.chip.left() - 4;
    }
    l.time = QRectF(left, rowTop, std::max(0.0, end - left), rowHeight);

    // (b) the name.
    const double nameTop = rowTop + rowHeight + 2;
    // Up to four name lines, or two when the reason is shown under them.
    l.nameLines = wrapLines(a.patientName, nameFont, std::max(0.0, right - left), l.showReason ? 2 : 4);
    double bottom = nameTop;
    // Clipped at the card's bottom: only the lines that fit are drawn. A chip
    // on a line of its own keeps its room, so it is never cut.
    const double chipLine = chip.isValid() && l.narrowWithMore ? 3 + chip.height() : 0;
    int fitting = 0;
    for (int i = 0; i < l.nameLines.size(); ++i) {
        if (nameTop + (i + 1) * l.nameLineHeight + chipLine > h - 2 && i > 0)
            break;
        ++fitting;
    }
    // Wrapping again with only the lines that fit makes the last kept line carry the rest with an
    // ellipsis, instead of stopping mid-name.
    if (fitting < l.nameLines.size() && fitting > 0) {
        // The last line shown ends with an ellipsis when lines were left out.
        const QStringList all = wrapLines(a.patientName, nameFont, std::max(0.0, right - left), fitting);
        l.nameLines = all;
    }
    l.nameLines = l.nameLines.mid(0, fitting);
    bottom = nameTop + fitting * l.nameLineHeight;
    l.name = QRectF(left, nameTop, right - left, bottom - nameTop);

    // (c) the reason, (d) the chip on a line of its own.
    if (l.showReason) {
        l.reason = QRectF(left, bottom + 1, right - left, 16);
        bottom = l.reason.bottom();
    }
    // The chip sits just under the text but moves up to stay inside the card: its top is at most h
    // - 2 - chip height.
    if (chip.isValid() && l.narrowWithMore)
        l.chip = QRectF(left - 4, std::min(bottom + 3, h - 2 - chip.height()), chip.width(), chip.height());
    return l;
}

QRectF mirrored(const QWidget& widget, const QRectF& r)
{
    if (widget.layoutDirection() != Qt::RightToLeft)
        return r;
    // Reflects the x position across the card's width for right-to-left cards.
    return {widget.width() - r.right(), r.top(), r.width(), r.height()};
}

} // namespace

namespace {

// What a card shows of its appointment.
bool sameContent(const AppointmentData& a, const AppointmentData& b)
{
    // Compares only what the card shows. The callbacks are never compared, because setContent()
    // always replaces them.
    return a.id == b.id && a.patientName == b.patientName && a.status == b.status && a.reason == b.reason &&
           a.time == b.time && a.start == b.start && a.end == b.end && a.startMinutes == b.startMinutes;
}

} // namespace

void CalendarAppointmentCard::setContent(AppointmentData appointment, std::function<void()> onTap, bool highlighted,
                                         int hiddenCount, std::function<void()> onShowOverlapping)
{
    // Negative counts become 0.
    hiddenCount = std::max(0, hiddenCount);
    const bool changed =
        !sameContent(appointment, m_appointment) || highlighted != m_highlighted || hiddenCount != m_hiddenCount;
    m_appointment = std::move(appointment);
    m_onTap = std::move(onTap);
    m_highlighted = highlighted;
    m_hiddenCount = hiddenCount;
    m_onShowOverlapping = std::move(onShowOverlapping);
    setObjectName(QStringLiteral("calendar-card-") + m_appointment.id);
    // Three cases: make a chip, update the one there, or remove it when nothing is hidden.
    if (m_hiddenCount > 0 && m_chip == nullptr) {
        m_chip = new MoreChip(m_hiddenCount, m_onShowOverlapping, this);
        m_chip->show();
    } else if (m_hiddenCount > 0) {
        static_cast<MoreChip*>(m_chip)->setCount(m_hiddenCount, m_onShowOverlapping);
    } else if (m_chip != nullptr) {
        // It may be the sender of the tap that led here.
        m_chip->hide();
        m_chip->setObjectName(QString());
        // deleteLater() rather than delete, so a chip whose click led here is not destroyed while
        // its signal is still running.
        m_chip->deleteLater();
        m_chip = nullptr;
    }
    if (m_chip != nullptr)
        m_chip->setObjectName(QStringLiteral("calendar-more-") + m_appointment.id);
    // Unchanged content skips the texts, chip placement and repaint; the new callbacks above are
    // stored either way.
    if (!changed)
        return;
    retranslate();
    placeChip();
    update();
}

void CalendarAppointmentCard::placeChip()
{
    if (m_chip == nullptr)
        return;
    const CardLayout l = layoutCard(*this, AppLocalizations::of(this));
    // The chip geometry follows the same layout, mirrored, and snapped to whole pixels.
    m_chip->setGeometry(mirrored(*this, l.chip).toAlignedRect());
    // A chip below the card's bottom is clipped with the rest of the content.
    m_chip->setVisible(true);
}

void CalendarAppointmentCard::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeChip();
}

void CalendarAppointmentCard::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange) {
        retranslate();
        placeChip();
    } else if (event->type() == QEvent::LayoutDirectionChange) {
        // A change of direction moves the chip to the other side.
        placeChip();
    }
    QWidget::changeEvent(event);
}

bool CalendarAppointmentCard::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        // User data: shown escaped, line by line, never interpreted as markup.
        auto* help = static_cast<QHelpEvent*>(event);
        const QPoint global = help->globalPos();
        // The card waits the difference beyond the application's own wait. Example: with a 500 ms
        // theme wait it adds 200 ms; it never waits a negative time.
        const int extraWait = std::max(0, kCardTooltipWaitMs - AppTheme::tooltipWaitMs);
        const QPointer self(this);
        // The timer is owned by the card and the QPointer is checked, so nothing shows once the
        // card is gone or the pointer has left it.
        QTimer::singleShot(extraWait, this, [self, global]() {
            if (!self || !self->underMouse())
                return;
            QStringList escaped;
            for (const QString& line : self->tooltipText().split(QLatin1Char('\n')))
                escaped.append(line.toHtmlEscaped());
            QToolTip::showText(
                global, QStringLiteral("<qt>") + escaped.join(QStringLiteral("<br>")) + QStringLiteral("</qt>"), self);
        });
        // Consumed, so QWidget's own tooltip handling does not also show toolTip().
        return true;
    }
    return QWidget::event(event);
}

void CalendarAppointmentCard::activate()
{
    if (m_onTap) {
        auto fn = m_onTap; // the callback may replace this card
        fn();
    }
}

void CalendarAppointmentCard::keyPressEvent(QKeyEvent* event)
{
    if (isActivationKey(event) && !event->isAutoRepeat()) {
        activate();
        return;
    }
    // Arrows go on to the day column and the grid.
    event->ignore();
}

void CalendarAppointmentCard::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    // The whole card is scrolled into view when it gains focus.
    reveal(this, rect());
    update();
}

void CalendarAppointmentCard::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    update();
}

void CalendarAppointmentCard::enterEvent(QEnterEvent* event)
{
    m_hovered = true;
    update();
    QWidget::enterEvent(event);
}

void CalendarAppointmentCard::leaveEvent(QEvent* event)
{
    m_hovered = false;
    update();
    QWidget::leaveEvent(event);
}

void CalendarAppointmentCard::mouseReleaseEvent(QMouseEvent* event)
{
    // Only a release inside the card counts, so pressing and dragging off it cancels the tap.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onTap) {
        activate();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void CalendarAppointmentCard::paintEvent(QPaintEvent*)
{
    const AppLocalizations loc = AppLocalizations::of(this);
    const AppointmentStatusStyle& style = AppointmentStatusStyle::of(m_appointment.status);
    // Cancelled cards get the grey fill, muted text and strike-through below.
    const bool cancelled = m_appointment.status == QLatin1String("cancelled");
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const CardLayout l = layoutCard(*this, loc);
    const qreal ratio = devicePixelRatioF();

    QPainter p(this);
    // Text reads in the card's own direction ("9:00 ص" from the right); the
    // alignments below are already the visual ones.
    p.setLayoutDirection(layoutDirection());
    p.setRenderHint(QPainter::Antialiasing);
    // Inset by 0.75 so the 1.5-wide highlight pen is not cut at the widget edge.
    const QRectF frame = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
    QPainterPath path;
    path.addRoundedRect(frame, 8, 8);
    if (m_highlighted) {
        // A soft raised shadow.
        for (int i = 3; i >= 1; --i) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor::fromRgba(AppColors::hoverOverlay));
            // Three rounded rectangles, each larger and lower than the last, are drawn before the
            // fill, so only their edges show below the card.
            p.drawRoundedRect(frame.adjusted(-i * 0.5, i * 0.5, i * 0.5, i * 1.0), 8, 8);
        }
    }
    QColor fill = cancelled ? kCancelledCard : QColor::fromRgb(AppColors::surface);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawPath(path);
    // A 5% brand tint over the fill while the pointer is on the card.
    if (m_hovered) {
        p.setBrush(tinted(brand(), 0.05));
        p.drawPath(path);
    }
    // The accent bar along the start edge.
    p.save();
    // Clipped to the rounded path, so the accent bar's corners follow the card's radius.
    p.setClipPath(path);
    p.setBrush(style.accent);
    p.drawRect(rtl ? QRectF(width() - 4, 0, 4, height()) : QRectF(0, 0, 4, height()));
    p.restore();
    p.setBrush(Qt::NoBrush);
    p.setPen(m_highlighted ? QPen(brand(), 1.5) : QPen(kCardBorder, 1));
    p.drawPath(path);

    p.setClipPath(path);
    // Visual alignment: the start side is the right in right-to-left, and AlignAbsolute stops it
    // from being mirrored again.
    const Qt::Alignment textAlign = Qt::AlignVCenter | Qt::AlignAbsolute | (rtl ? Qt::AlignRight : Qt::AlignLeft);

    // Badge.
    const QString statusLabel = loc.text(style.label);
    // Compact and narrow cards draw only the status icon; wide ones draw the pill with icon and
    // label.
    if (l.compact || !l.wide) {
        const QRectF r = mirrored(*this, l.badge);
        p.drawPixmap(r.topLeft(), cachedIcon(style.icon, 15, style.foreground, ratio));
    } else {
        const QRectF r = mirrored(*this, l.badge);
        p.setPen(Qt::NoPen);
        p.setBrush(style.background);
        p.drawRoundedRect(r, 6, 6);
        const QRectF icon =
            rtl ? QRectF(r.right() - 6 - 13, r.top() + 3.5, 13, 13) : QRectF(r.left() + 6, r.top() + 3.5, 13, 13);
        p.drawPixmap(icon.topLeft(), cachedIcon(style.icon, 13, style.foreground, ratio));
        p.setPen(style.foreground);
        p.setFont(fontOf(12, 600));
        // The label gets the badge width less padding, icon and gap, on the side away from the
        // icon.
        const QRectF text = rtl ? QRectF(r.left() + 6, r.top(), r.width() - 6 - 13 - 4 - 6, r.height())
                                : QRectF(icon.right() + 4, r.top(), r.width() - 6 - 13 - 4 - 6, r.height());
        p.drawText(text, textAlign, statusLabel);
    }

    // Time.
    if (!l.compact && l.time.width() > 0) {
        QFont timeFont = fontOf(12, 600);
        // Cancelled appointments have their time struck through.
        timeFont.setStrikeOut(cancelled);
        p.setFont(timeFont);
        p.setPen(cancelled ? kMuted : QColor::fromRgb(AppColors::cardDetailText));
        const QRectF r = mirrored(*this, l.time);
        p.save();
        // The time is clipped to its own rectangle, so a long label stops before the chip and the
        // badge.
        p.setClipRect(r, Qt::IntersectClip);
        p.drawText(r, textAlign | Qt::TextSingleLine, loc.timeLabel(m_appointment.displayTime()));
        p.restore();
    }

    // Name.
    QFont nameFont = fontOf(l.compact ? 12.5 : 13.5, 700);
    nameFont.setStrikeOut(cancelled);
    p.setFont(nameFont);
    p.setPen(cancelled ? kMuted : kText);
    for (int i = 0; i < l.nameLines.size(); ++i) {
        const QRectF line(l.name.left(), l.name.top() + i * l.nameLineHeight, l.name.width(), l.nameLineHeight);
        // Each line is laid out in its own text direction, inside the mirrored line rectangle.
        drawDirected(p, mirrored(*this, line), l.nameLines.at(i), textAlign);
    }

    // Reason.
    if (l.showReason) {
        const QFont reasonFont = fontOf(12, 400);
        p.setFont(reasonFont);
        p.setPen(QColor::fromRgb(AppColors::signalGrey));
        const QRectF r = mirrored(*this, l.reason);
        drawDirected(p, r, QFontMetricsF(reasonFont).elidedText(m_appointment.reason, Qt::ElideRight, r.width()),
                     textAlign);
    }
    if (hasFocus()) {
        // The focus ring is drawn without the card clip, so its full outline shows.
        p.setClipping(false);
        drawFocusRing(p, QRectF(rect()), 8);
    }
}

// ---- header -------------------------------------------------------------------

CalendarDayHeaderCell::CalendarDayHeaderCell(int index, std::function<void()> onTap, QWidget* parent)
    : QWidget(parent), m_index(index), m_onTap(std::move(onTap))
{
    // Index 0 to 6 is the position in the week shown.
    setObjectName(QStringLiteral("day-header-") + QString::number(index));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    accessible_button::mark(this, true);
}

void CalendarDayHeaderCell::activate()
{
    if (m_onTap) {
        auto fn = m_onTap;
        fn();
    }
}

void CalendarDayHeaderCell::keyPressEvent(QKeyEvent* event)
{
    if (isActivationKey(event) && !event->isAutoRepeat()) {
        activate();
        return;
    }
    QWidget::keyPressEvent(event);
}

void CalendarDayHeaderCell::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    reveal(this, rect());
    update();
}

void CalendarDayHeaderCell::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    update();
}

void CalendarDayHeaderCell::setDay(const DateTime& date, bool today, bool selected, int count)
{
    m_date = date;
    m_today = today;
    m_selected = selected;
    m_count = count;
    accessible_button::setSelected(this, selected);
    retranslate();
    update();
}

void CalendarDayHeaderCell::retranslate()
{
    const AppLocalizations loc = AppLocalizations::of(this);
    // The tooltip uses the short date; the accessible name below uses the long date and adds the
    // count.
    setToolTip(loc.text(QStringLiteral("View appointments for")) + QLatin1Char(' ') + loc.shortDate(m_date));
    QString countPhrase;
    // 0 gives "no appointments" and 1 the singular word. Other counts take the plural: Arabic uses
    // a word of its own, English adds "s".
    if (m_count == 0)
        countPhrase = loc.text(QStringLiteral("no appointments"));
    else if (loc.isArabic())
        countPhrase = QString::number(m_count) + QLatin1Char(' ') +
                      (m_count == 1 ? QStringLiteral("موعد") : QStringLiteral("مواعيد"));
    else
        countPhrase = QString::number(m_count) + QStringLiteral(" appointment") +
                      (m_count == 1 ? QString() : QStringLiteral("s"));
    setAccessibleName(loc.text(QStringLiteral("Show appointments for")) + QLatin1Char(' ') + loc.longDate(m_date) +
                      QStringLiteral(", ") + countPhrase);
}

void CalendarDayHeaderCell::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(event);
}

void CalendarDayHeaderCell::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onTap) {
        activate();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void CalendarDayHeaderCell::paintEvent(QPaintEvent*)
{
    const AppLocalizations loc = AppLocalizations::of(this);
    QPainter p(this);
    p.setLayoutDirection(layoutDirection());
    p.setRenderHint(QPainter::Antialiasing);
    // The last two positions of the week are shaded as weekend, whatever weekdays they are.
    const bool weekend = m_index >= 5;
    if (m_today)
        p.fillRect(rect(), tinted(brand(), 0.06));
    else if (weekend)
        p.fillRect(rect(), kWeekendShade);
    // A faint line between the cells, on the side of the previous day.
    const bool rtlCell = layoutDirection() == Qt::RightToLeft;
    p.fillRect(QRectF(rtlCell ? width() - 1 : 0, 0, 1, height()), kHalfHourLine);

    const QString weekday = loc.shortWeekday(m_date).toUpper();
    const QString day = QString::number(m_date.day());
    const QFont weekdayFont = fontOf(11, 600);
    const QFontMetricsF wm(weekdayFont);
    const double weekdayWidth = wm.horizontalAdvance(weekday);
    // The block is at least 30 wide so the date circle fits under the weekday.
    const double block = std::max(30.0, weekdayWidth);
    QSize chip;
    const QFont chipFont = fontOf(11, 700);
    if (m_count > 0)
        chip = QSize(static_cast<int>(QFontMetricsF(chipFont).horizontalAdvance(QString::number(m_count))) + 12, 18);
    // The block and the optional count pill, 6 apart, are centred together. Example: width 120,
    // block 30, pill 19: total 55, so x0 is 32.5.
    const double total = block + (chip.isValid() ? 6 + chip.width() : 0);
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const double x0 = (width() - total) / 2.0;
    // Right-to-left mirrors the block, and the pill goes to its left.
    const double blockLeft = rtl ? width() - x0 - block : x0;
    // Stacks a 14-tall weekday, a 2-pixel gap and the 30-pixel circle, centred vertically.
    const double top = (height() - (14 + 2 + 30)) / 2.0;

    p.setFont(weekdayFont);
    p.setPen(m_today ? brand() : kMuted);
    p.drawText(QRectF(blockLeft, top, block, 14), Qt::AlignCenter, weekday);
    const QRectF circle(blockLeft + (block - 30) / 2.0, top + 16, 30, 30);
    if (m_today) {
        p.setPen(Qt::NoPen);
        p.setBrush(brand());
        p.drawEllipse(circle);
        p.setPen(QColor::fromRgb(AppColors::onPrimary));
        p.setFont(fontOf(14, 700));
    } else {
        p.setPen(kText);
        p.setFont(fontOf(14, 500));
    }
    p.drawText(circle, Qt::AlignCenter, day);
    if (chip.isValid()) {
        const double chipLeft = rtl ? blockLeft - 6 - chip.width() : blockLeft + block + 6;
        const QRectF r(chipLeft, circle.center().y() - chip.height() / 2.0, chip.width(), chip.height());
        p.setPen(Qt::NoPen);
        p.setBrush(tinted(brand(), 0.12));
        p.drawRoundedRect(r, 9, 9);
        p.setPen(brand());
        p.setFont(chipFont);
        p.drawText(r, Qt::AlignCenter, QString::number(m_count));
    }
    // The selected day gets a 3-pixel brand underline.
    if (m_selected)
        p.fillRect(QRectF(0, height() - 3, width(), 3), brand());
    if (hasFocus())
        drawFocusRing(p, QRectF(rect()).adjusted(2, 2, -2, -2), 6);
}

CalendarDayHeader::CalendarDayHeader(std::function<void(int)> onDayTapped, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("calendar-day-header"));
    // Each cell captures its own index, and a missing callback is ignored.
    for (int i = 0; i < 7; ++i)
        m_cells.append(new CalendarDayHeaderCell(
            i,
            [onDayTapped, i]() {
                if (onDayTapped)
                    onDayTapped(i);
            },
            this));
    setFixedHeight(calendar_grid::headerHeight);
}

void CalendarDayHeader::setWeek(const DateTime& weekStart, const DateTime& clinicTime,
                                const std::optional<QDate>& selectedDay, const QList<AppointmentData>& filtered,
                                double area)
{
    m_areaWidth = area;
    // As wide as the grid area, so the cells line up with the grid's columns through the same
    // columnSpan().
    setFixedWidth(static_cast<int>(std::round(area)));
    layoutCells();
    // One pass over the list counts the week's days.
    std::array<int, 7> counts{};
    for (const AppointmentData& a : filtered) {
        // Undated and cancelled appointments are not counted, and days outside this week are
        // skipped.
        if (!a.date || a.status == QLatin1String("cancelled"))
            continue;
        const int i = a.dayIndexForWeek(weekStart);
        if (i >= 0 && i < 7)
            ++counts[static_cast<size_t>(i)];
    }
    for (int i = 0; i < 7; ++i) {
        const DateTime date = calendar_grid::dayOfWeek(weekStart, i);
        const bool today = AppDateFormat::isSameDay(date, clinicTime);
        const bool selected = selectedDay && *selectedDay == date.date();
        m_cells[i]->setDay(date, today, selected, counts[static_cast<size_t>(i)]);
    }
}

void CalendarDayHeader::layoutCells()
{
    for (int i = 0; i < 7; ++i) {
        const auto [x, w] = calendar_grid::columnSpan(m_areaWidth, i, layoutDirection());
        // One pixel short of the header, so the header's bottom line stays visible.
        m_cells[i]->setGeometry(x, 0, w, calendar_grid::headerHeight - 1);
    }
}

void CalendarDayHeader::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LayoutDirectionChange)
        layoutCells();
    QWidget::changeEvent(event);
}

void CalendarDayHeader::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), QColor::fromRgb(AppColors::surface));
    p.fillRect(QRectF(0, height() - 1, width(), 1), kHourLine);
}

// ---- grid ---------------------------------------------------------------------

CalendarWeekGrid::CalendarWeekGrid(Callbacks callbacks, QWidget* parent)
    : QWidget(parent), m_callbacks(std::move(callbacks))
{
    setObjectName(QStringLiteral("calendar-week-grid"));
    for (int i = 0; i < 7; ++i) {
        // Columns keep a pointer to the grid's Callbacks and read it when a tap happens, so later
        // changes to the struct reach them.
        auto* column = new CalendarDayColumn(i, &m_callbacks, this);
        column->setObjectName(QStringLiteral("calendar-day-column-") + QString::number(i));
        m_columns.append(column);
    }
}

CalendarWeekGrid::~CalendarWeekGrid() = default;

QList<CalendarAppointmentCard*> CalendarWeekGrid::cards() const
{
    QList<CalendarAppointmentCard*> all;
    for (const CalendarDayColumn* column : m_columns)
        all.append(column->cards());
    return all;
}

void CalendarWeekGrid::setWeek(const DateTime& weekStart, const DateTime& clinicTime,
                               const QList<AppointmentData>& filtered, const std::optional<QString>& highlightedId,
                               double area, double hour)
{
    m_weekStart = weekStart;
    m_clinicTime = clinicTime;
    m_areaWidth = area;
    m_hourHeight = hour;
    // The height is rounded up, so all 24 hours fit.
    setFixedSize(static_cast<int>(std::round(area)), static_cast<int>(std::ceil(kHoursPerDay * hour)));
    layoutColumns();
    // One pass over the list sorts the week's appointments into their columns.
    std::array<QList<AppointmentData>, 7> perDay;
    for (const AppointmentData& a : filtered) {
        const int i = a.dayIndexForWeek(weekStart);
        // The filtered list may hold other weeks; only indices 0 to 6 are kept. Cancelled
        // appointments stay here, unlike in the header counts.
        if (i >= 0 && i < 7)
            perDay[static_cast<size_t>(i)].append(a);
    }
    for (int i = 0; i < 7; ++i)
        m_columns[i]->setDay(calendar_grid::dayOfWeek(weekStart, i), clinicTime, perDay[static_cast<size_t>(i)],
                             highlightedId, hour);
}

void CalendarWeekGrid::setClinicTime(const DateTime& clinicTime)
{
    m_clinicTime = clinicTime;
    // Updates the clock only; no cards are rebuilt.
    for (CalendarDayColumn* column : m_columns)
        column->setClinicTime(clinicTime);
}

void CalendarWeekGrid::layoutColumns()
{
    for (int i = 0; i < 7; ++i) {
        const auto [x, w] = calendar_grid::columnSpan(m_areaWidth, i, layoutDirection());
        m_columns[i]->setGeometry(x, 0, w, height());
    }
}

void CalendarWeekGrid::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    if (key != Qt::Key_Left && key != Qt::Key_Right) {
        QWidget::keyPressEvent(event);
        return;
    }
    // The day of the focused card or slot; Left and Right are visual, so in
    // right-to-left Left is the next day.
    QWidget* focus = focusWidget();
    int from = -1;
    for (int i = 0; i < m_columns.size(); ++i) {
        // The focused column is the one that has focus itself (a slot) or holds the focused card.
        if (focus != nullptr && (focus == m_columns[i] || m_columns[i]->isAncestorOf(focus)))
            from = i;
    }
    if (from < 0) {
        QWidget::keyPressEvent(event);
        return;
    }
    // Forward means Right in left-to-right and Left in right-to-left.
    const bool forward = (key == Qt::Key_Right) != (layoutDirection() == Qt::RightToLeft);
    // The focused slot's top, or the card's top mapped into its column. Columns share the same y
    // axis, so this height carries over to any day.
    const double y = focus == m_columns[from] ? m_columns[from]->focusedSlot() * m_hourHeight / 2.0
                                              : focus->mapTo(m_columns[from], QPoint(0, 0)).y();
    // Tries each following day in turn until one takes focus, so a day with nothing focusable is
    // skipped.
    for (int j = from + (forward ? 1 : -1); j >= 0 && j < m_columns.size(); j += forward ? 1 : -1) {
        if (m_columns[j]->focusNear(y))
            break;
    }
    // Accepted even when no day took the focus, so the key goes no further.
    event->accept();
}

void CalendarWeekGrid::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        update();
    else if (event->type() == QEvent::LayoutDirectionChange)
        layoutColumns();
    QWidget::changeEvent(event);
}

void CalendarWeekGrid::paintEvent(QPaintEvent* event)
{
    const AppLocalizations loc = AppLocalizations::of(this);
    QPainter p(this);
    p.setLayoutDirection(layoutDirection());
    const QRect clip = event->rect();
    // The time column: at the left edge, or mirrored at the right edge with
    // its labels against the grid.
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const QRect column = calendar_grid::timeColumnRect(m_areaWidth, height(), layoutDirection());
    // Only the band of the time column that needs painting is filled.
    p.fillRect(QRect(column.left(), clip.top(), column.width(), clip.height()), QColor::fromRgb(AppColors::surface));
    p.setFont(fontOf(11, 500));
    p.setPen(kMuted);
    for (int h = 0; h < kHoursPerDay; ++h) {
        // Labels keep 8 pixels from the grid side, in either direction.
        const QRectF row = rtl ? QRectF(column.left() + 8, h * m_hourHeight, column.width() - 8, m_hourHeight)
                               : QRectF(column.left(), h * m_hourHeight, column.width() - 8, m_hourHeight);
        if (!row.intersects(clip))
            continue;
        // Each label sits 4 pixels below its hour line, aligned towards the grid.
        p.drawText(row.adjusted(0, 4, 0, 0), (rtl ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignTop | Qt::AlignAbsolute,
                   loc.timeLabel(hourLabel(h)));
    }
}

// ---- day column ---------------------------------------------------------------

CalendarDayColumn::CalendarDayColumn(int index, const CalendarWeekGrid::Callbacks* callbacks, QWidget* parent)
    : QWidget(parent), m_index(index), m_callbacks(callbacks)
{
    // Tracking lets the hovered slot follow the pointer without a button pressed.
    setMouseTracking(true);
    accessible_button::mark(this);
}

void CalendarDayColumn::updateFocusability()
{
    // A day without a free slot is not a stop of the tab chain; its cards are.
    const bool bookable = isBookable(kSlotsPerDay - 1);
    // The last slot decides: past days have no free slot and future days have all of them. Today's
    // slots only get freer as the day goes on, so if slot 47 is taken none is free.
    setFocusPolicy(bookable ? Qt::TabFocus : Qt::NoFocus);
    // A remembered slot that has passed moves on to the next free one, or to none.
    if (m_focusSlot >= 0 && !isBookable(m_focusSlot))
        setFocusSlot(bookable ? nearestBookableSlot(m_focusSlot) : -1);
    // A column that just lost its last free slot passes the focus on.
    if (!bookable && hasFocus())
        focusNextChild();
}

int CalendarDayColumn::nearestBookableSlot(int slot) const
{
    slot = std::clamp(slot, 0, kSlotsPerDay - 1);
    // Searches only forward. Example: today at 10:15, nearestBookableSlot(16) gives 21 (10:30); -1
    // when nothing is free.
    for (int j = slot; j < kSlotsPerDay; ++j)
        if (isBookable(j))
            return j;
    return -1;
}

QString CalendarDayColumn::slotLabel(int slot) const
{
    const AppLocalizations loc = AppLocalizations::of(this);
    return loc.format(QStringLiteral("New appointment at {time} on {date}"),
                      {{QStringLiteral("time"), loc.timeLabel(slotLabelForMinutes(slot * 30))},
                       {QStringLiteral("date"), loc.shortDate(m_date)}});
}

void CalendarDayColumn::setFocusSlot(int slot)
{
    m_focusSlot = slot;
    // The accessible name follows the slot, so a screen reader announces each move.
    setAccessibleName(slot >= 0 ? slotLabel(slot) : QString());
    if (slot >= 0 && hasFocus()) {
        const double half = m_hourHeight / 2.0;
        // Scrolls the focused half-hour band into view.
        reveal(this, QRect(0, static_cast<int>(slot * half), width(), static_cast<int>(std::ceil(half))));
        if (QAccessible::isActive()) {
            // The focus stays on this widget, so only a name change tells assistive tools that the
            // slot moved.
            QAccessibleEvent event(this, QAccessible::NameChanged);
            QAccessible::updateAccessibility(&event);
        }
    }
    update();
}

bool CalendarDayColumn::focusNear(double y)
{
    const CalendarAppointmentCard* nearest = nullptr;
    double best = 0;
    for (CalendarAppointmentCard* card : std::as_const(m_cards)) {
        // Distance from each card's top to the height looked for.
        const double distance = std::abs(card->y() - y);
        if (nearest == nullptr || distance < best) {
            nearest = card;
            best = distance;
        }
    }
    const double half = m_hourHeight / 2.0;
    // Slot chosen only with no card here, or the nearest card more than half an hour off and the
    // slot closer. Example, half 32, y 320: card at 330 wins; card at 400, slot 10 at 320 wins.
    const int slot = nearestBookableSlot(static_cast<int>(y / half));
    // A card at that time wins; else a free slot closer than every card.
    if (slot >= 0 && (nearest == nullptr || (best > half && std::abs(slot * half - y) < best))) {
        setFocusSlot(slot);
        setFocus(Qt::OtherFocusReason);
        return true;
    }
    if (nearest != nullptr) {
        // nearest is declared const only for the search; the card itself is not const.
        const_cast<CalendarAppointmentCard*>(nearest)->setFocus(Qt::OtherFocusReason);
        return true;
    }
    return false;
}

void CalendarDayColumn::activate()
{
    // Without a focused slot it takes the first free slot from 8:00 on.
    const int slot = m_focusSlot >= 0 ? m_focusSlot : nearestBookableSlot(16);
    // Checked again, because the slot may have passed since it was focused.
    if (slot >= 0 && isBookable(slot) && m_callbacks->onSlotTapped)
        m_callbacks->onSlotTapped(m_date, slotLabelForMinutes(slot * 30));
}

void CalendarDayColumn::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    if (m_focusSlot < 0 || !isBookable(m_focusSlot)) {
        // The working morning first, else the first free slot of the day.
        int slot = nearestBookableSlot(16);
        // Falls back to the whole day, but the search is forward, so it still finds slots after
        // 8:00 only.
        if (slot < 0)
            slot = nearestBookableSlot(0);
        setFocusSlot(slot);
    } else {
        setFocusSlot(m_focusSlot);
    }
}

void CalendarDayColumn::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    update();
}

void CalendarDayColumn::keyPressEvent(QKeyEvent* event)
{
    QWidget* focus = focusWidget();
    const int key = event->key();
    if (focus == this) {
        if (isActivationKey(event) && !event->isAutoRepeat()) {
            activate();
            return;
        }
        // Up and Down skip slots that are not free. The focus stays put when none is left in that
        // direction.
        if ((key == Qt::Key_Up || key == Qt::Key_Down) && m_focusSlot >= 0) {
            const int step = key == Qt::Key_Up ? -1 : 1;
            for (int j = m_focusSlot + step; j >= 0 && j < kSlotsPerDay; j += step) {
                if (isBookable(j)) {
                    setFocusSlot(j);
                    break;
                }
            }
            // Consumed even when the focus did not move.
            return;
        }
    } else if (key == Qt::Key_Up || key == Qt::Key_Down) {
        // Between the cards of the day, in the order they stand.
        QList<CalendarAppointmentCard*> ordered = m_cards;
        // Top first, then left, so lanes that start together go from left to right.
        std::stable_sort(ordered.begin(), ordered.end(), [](const QWidget* a, const QWidget* b) {
            return a->y() != b->y() ? a->y() < b->y() : a->x() < b->x();
        });
        const auto it = std::find(ordered.begin(), ordered.end(), focus);
        if (it != ordered.end()) {
            if (key == Qt::Key_Up && it != ordered.begin())
                (*(it - 1))->setFocus(Qt::OtherFocusReason);
            else if (key == Qt::Key_Down && it + 1 != ordered.end())
                (*(it + 1))->setFocus(Qt::OtherFocusReason);
            // At the first or last card the key is consumed without moving.
            return;
        }
    }
    // Every other key, Left and Right among them, goes on to the grid.
    event->ignore();
}

bool CalendarDayColumn::isToday() const
{
    return AppDateFormat::isSameDay(m_date, m_clinicTime);
}

void CalendarDayColumn::setDay(const DateTime& date, const DateTime& clinicTime,
                               const QList<AppointmentData>& appointments, const std::optional<QString>& highlightedId,
                               double hour)
{
    // Compared as moments in time, before m_clinicTime is overwritten.
    const bool clockChanged = !clinicTime.isAtSameMomentAs(m_clinicTime);
    m_date = date;
    m_clinicTime = clinicTime;
    m_hourHeight = hour;
    const double usable = calendar_grid::usableWidth(width());
    // The number of lanes depends on the column's current width.
    m_placements = layoutDayAppointments(appointments, calendar_grid::maxLanes(width()));

    // A card of an appointment still shown is kept and updated in place (it
    // keeps the keyboard focus); the others go after the event has been
    // handled, since one may be the sender of the tap that led here.
    const bool dayChanged = !date.isAtSameMomentAs(m_shownDate) || hour != m_shownHour || clockChanged;
    m_shownDate = date;
    m_shownHour = hour;
    // take() removes each reused card, so the cards left here are the ones to delete.
    QHash<QString, CalendarAppointmentCard*> previous;
    previous.reserve(m_cards.size());
    for (CalendarAppointmentCard* card : std::as_const(m_cards))
        previous.insert(card->appointment().id, card);
    m_cards.clear();
    m_cards.reserve(m_placements.size());
    for (const CalendarPlacement& placement : std::as_const(m_placements)) {
        const AppointmentData appointment = placement.appointment;
        // Copies are captured, so each callback keeps its own data after m_placements is replaced.
        const QList<AppointmentData> cluster = placement.cluster;
        const auto* callbacks = m_callbacks;
        const int hidden = static_cast<int>(placement.hiddenAppointments.size());
        std::function<void()> onShowOverlapping;
        if (hidden > 0)
            onShowOverlapping = [callbacks, date, cluster]() {
                if (callbacks->onShowOverlapping)
                    callbacks->onShowOverlapping(date, cluster);
            };
        std::function<void()> onTap = [callbacks, appointment]() {
            if (callbacks->onCardTapped)
                callbacks->onCardTapped(appointment);
        };
        const bool highlighted = highlightedId && *highlightedId == appointment.id;
        // The same id reuses the card and its keyboard focus; a new id gets a new card.
        CalendarAppointmentCard* card = previous.take(appointment.id);
        if (card != nullptr) {
            card->setContent(appointment, std::move(onTap), highlighted, hidden, std::move(onShowOverlapping));
        } else {
            card = new CalendarAppointmentCard(appointment, std::move(onTap), highlighted, hidden,
                                               std::move(onShowOverlapping), this);
            card->show();
        }
        // Every card is placed again, as lanes and the hour height may have changed.
        card->setGeometry(calendar_grid::cardRect(placement, usable, hour).toRect());
        // Tab goes from the day's free slots to its cards, in order.
        QWidget::setTabOrder(m_cards.isEmpty() ? static_cast<QWidget*>(this) : m_cards.last(), card);
        m_cards.append(card);
    }
    // Cards left over are hidden at once and deleted later.
    for (CalendarAppointmentCard* card : std::as_const(previous)) {
        card->hide();
        card->setObjectName(QString());
        card->deleteLater();
    }
    updateFocusability();
    placeNowIndicator();
    // Cards repaint themselves when they change; the column only when its
    // day or hours did.
    if (dayChanged)
        update();
}

void CalendarDayColumn::setClinicTime(const DateTime& clinicTime)
{
    m_clinicTime = clinicTime;
    // A new clock time can turn slots into the past and move or hide the now line.
    updateFocusability();
    placeNowIndicator();
    update();
}

void CalendarDayColumn::placeNowIndicator()
{
    // Minutes since midnight in clinic time.
    const int m = m_clinicTime.hour() * 60 + m_clinicTime.minute();
    if (!isToday() || m < 0 || m > 1440) {
        if (m_nowIndicator)
            m_nowIndicator->hide();
        return;
    }
    if (m_nowIndicator == nullptr)
        m_nowIndicator = new NowIndicator(this);
    // The 8-tall line widget is centred on its time. Example: 9:30 at 64 per hour gives 570 / 60 *
    // 64 = 608, so its top is at 604.
    m_nowIndicator->setGeometry(0, static_cast<int>(std::round(m / 60.0 * m_hourHeight - 4)), width(), 8);
    m_nowIndicator->show();
    // Kept above the cards.
    m_nowIndicator->raise();
}

bool CalendarDayColumn::isBookable(int slot) const
{
    const QDate day = m_date.date();
    const QDate nowDay = m_clinicTime.date();
    // Other days: later days are wholly free and earlier ones wholly taken.
    if (day != nowDay)
        return day > nowDay;
    const int nowSeconds = m_clinicTime.hour() * 3600 + m_clinicTime.minute() * 60 + m_clinicTime.second();
    // A slot is free only if it starts strictly after now, to the second. Example: at 10:00:00,
    // slot 20 (36000 s) is not free and slot 21 is.
    return slot * 30 * 60 > nowSeconds;
}

int CalendarDayColumn::slotAt(const QPoint& point) const
{
    if (m_hourHeight <= 0 || point.y() < 0)
        return -1;
    // Half-hour rows, counted down from the top; anything past slot 47 gives -1.
    const int slot = static_cast<int>(point.y() / (m_hourHeight / 2.0));
    return slot >= 0 && slot < kSlotsPerDay ? slot : -1;
}

void CalendarDayColumn::mouseMoveEvent(QMouseEvent* event)
{
    int slot = slotAt(event->position().toPoint());
    // Only free slots react to hover.
    if (slot >= 0 && !isBookable(slot))
        slot = -1;
    if (slot != m_hoveredSlot) {
        m_hoveredSlot = slot;
        // The hand cursor and the tooltip change only when the hovered slot changes.
        setCursor(slot >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
        if (slot >= 0) {
            const AppLocalizations loc = AppLocalizations::of(this);
            setToolTip(loc.format(QStringLiteral("New appointment at {time} on {date}"),
                                  {{QStringLiteral("time"), loc.timeLabel(slotLabelForMinutes(slot * 30))},
                                   {QStringLiteral("date"), loc.shortDate(m_date)}}));
        } else {
            setToolTip(QString());
        }
        update();
    }
    QWidget::mouseMoveEvent(event);
}

void CalendarDayColumn::leaveEvent(QEvent* event)
{
    if (m_hoveredSlot != -1) {
        m_hoveredSlot = -1;
        update();
    }
    QWidget::leaveEvent(event);
}

void CalendarDayColumn::mouseReleaseEvent(QMouseEvent* event)
{
    const int slot = slotAt(event->position().toPoint());
    // A left release on a free slot asks for a new appointment at that slot's start time.
    if (event->button() == Qt::LeftButton && slot >= 0 && isBookable(slot) && m_callbacks->onSlotTapped) {
        m_callbacks->onSlotTapped(m_date, slotLabelForMinutes(slot * 30));
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void CalendarDayColumn::paintEvent(QPaintEvent* event)
{
    QPainter p(this);
    const QRect clip = event->rect();
    QColor background = QColor::fromRgb(AppColors::surface);
    // Weekend shading uses the position in the week, as in the header.
    if (m_index >= 5)
        background = kWeekendShade;
    p.fillRect(clip, background);
    // Today gets a light brand tint over its background.
    if (isToday())
        p.fillRect(clip, tinted(brand(), 0.04));
    const double half = m_hourHeight / 2.0;
    if (m_hoveredSlot >= 0)
        p.fillRect(QRectF(0, m_hoveredSlot * half, width(), half), tinted(brand(), 0.07));
    // Only the lines inside the clip are drawn: even slots get the hour colour and odd ones the
    // half-hour colour.
    const int first = std::max(0, static_cast<int>(clip.top() / half));
    const int last = std::min(kSlotsPerDay - 1, static_cast<int>(clip.bottom() / half));
    for (int j = first; j <= last; ++j)
        p.fillRect(QRectF(0, j * half, width(), 1), j % 2 == 0 ? kHourLine : kHalfHourLine);
    // The line on the side of the previous day (and of the time column).
    const double edge = layoutDirection() == Qt::RightToLeft ? width() - 1 : 0;
    // The line at the column's start edge separates it from the day before or from the time
    // column.
    p.fillRect(QRectF(edge, clip.top(), 1, clip.height()), kHourLine);
    // The focused slot's ring shows only while the column itself has focus.
    if (hasFocus() && m_focusSlot >= 0)
        drawFocusRing(p, QRectF(2, m_focusSlot * half + 1, width() - 4, half - 1), 4);
}
