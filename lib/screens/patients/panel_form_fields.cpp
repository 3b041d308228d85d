/*
 * Builds the labelled fields of the side-panel forms, plus two helpers for buttons and loading.
 * PanelField stacks a label, the control, an optional note and a trailer row, which holds the
 * message and, for PanelTextField, a length counter. Every setter stores its English source text
 * and then calls retranslate, which rebuilds every shown text and the control's accessible name
 * and description from that stored state, so a language change only needs retranslate again.
 * ResponsiveFieldRow switches its two fields between side by side and stacked on each resize.
 * setButtonBusy swaps a button's icon for a timer-driven turning arc, and loadingBar builds a thin
 * indeterminate progress bar.
 */
#include "screens/patients/panel_form_fields.h"

#include "core/localization/app_localizations.h"
#include "core/theme/app_icons.h"
#include "core/theme/app_theme.h"
#include "widgets/labels.h"

#include <QAction>
#include <QBoxLayout>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Space between the two fields of a ResponsiveFieldRow, in both its directions.
constexpr int kFieldGap = 12;
// The ring pixmap is 18 logical pixels square, and a new frame comes every 40 ms; at 30 degrees
// per frame, a full turn takes 12 frames, or 480 ms.
constexpr int kBusyIconSize = 18;
constexpr int kBusyFrameMs = 40;

// An empty, word-wrapped label with the given pixel size and text colour; the transparent
// background lets the panel show through behind it.
QLabel* smallLabel(QWidget* parent, QRgb color, int pixelSize = 12)
{
    auto* label = plainLabel(QString(), parent);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(AppTheme::css(color)));
    label->setWordWrap(true);
    alignToStart(label);
    return label;
}

// Style sheets that select on the dynamic "error" property are only re-applied after unpolish and
// polish, so both calls are needed. The early return skips that repolish when the state is
// unchanged.
void setFailing(QWidget* control, bool failing)
{
    if (control->property("error").toBool() == failing)
        return;
    control->setProperty("error", failing);
    control->style()->unpolish(control);
    control->style()->polish(control);
    control->update();
}

} // namespace

// ---- PanelField -----------------------------------------------------------------

PanelField::PanelField(const QString& key, QString label, QWidget* control, QWidget* parent)
    : QWidget(parent), m_label(std::move(label)), m_control(control)
{
    // Zero margins keep the field flush with the surrounding form; the 6 px spacing separates
    // label, control, note and trailer.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);

    m_labelText = plainLabel(QString(), this);
    // Child names all derive from the key: key-label, key-note and key-error, with key itself on
    // the control.
    m_labelText->setObjectName(key + QStringLiteral("-label"));
    QFont labelFont = m_labelText->font();
    labelFont.setPixelSize(13);
    labelFont.setWeight(QFont::DemiBold);
    m_labelText->setFont(labelFont);
    m_labelText->setWordWrap(true);
    alignToStart(m_labelText);
    // The buddy lets the label's mnemonic move focus to the control.
    m_labelText->setBuddy(control);
    column->addWidget(m_labelText);

    // Reparenting makes this field own the control and delete it with itself.
    control->setParent(this);
    control->setObjectName(key);
    column->addWidget(control);

    m_noteText = smallLabel(this, AppColors::secondaryText);
    m_noteText->setObjectName(key + QStringLiteral("-note"));
    // The note stays hidden until setNote gives it text; retranslate then drives its visibility.
    m_noteText->hide();
    column->addWidget(m_noteText);

    // The message and, for texts with a limit, the counter share one line.
    m_trailer = new QWidget(this);
    auto* trailer = new QHBoxLayout(m_trailer);
    trailer->setContentsMargins(0, 0, 0, 0);
    trailer->setSpacing(8);
    m_messageText = smallLabel(m_trailer, AppColors::error);
    m_messageText->setObjectName(key + QStringLiteral("-error"));
    m_messageText->hide();
    // Stretch 1 lets the message take all free width, which pushes a later counter to the end
    // edge.
    trailer->addWidget(m_messageText, 1);
    column->addWidget(m_trailer);
    // The trailer stays hidden until a message or a counter needs it; retranslate and
    // setMaximumLength decide that afterwards.
    m_trailer->hide();

    // Until this first call the label is empty and the control has no accessible name.
    retranslate();
}

void PanelField::setLabel(QString label)
{
    m_label = std::move(label);
    retranslate();
}

void PanelField::setNote(QString note)
{
    m_note = std::move(note);
    retranslate();
}

void PanelField::setMessage(std::optional<FormMessage> message)
{
    // Setting the same message again returns early, with no repolish and no relayout.
    if (m_message == message)
        return;
    m_message = std::move(message);
    // The error property follows whether a message exists, so the style can redraw the control's
    // border.
    setFailing(m_control, m_message.has_value());
    retranslate();
}

QString PanelField::shownMessage() const
{
    // The message is translated through the localizations that apply to this widget, so the result
    // follows the current interface language.
    return m_message ? m_message->shown(AppLocalizations::of(this)) : QString();
}

void PanelField::changeEvent(QEvent* event)
{
    // A language change rebuilds every text from the stored English sources.
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    // Each label's start edge flips with the direction, so it is aligned again. The counter needs
    // no step here because its layout alignment is AlignTrailing.
    if (event->type() == QEvent::LayoutDirectionChange) {
        for (QLabel* label : {m_labelText, m_noteText, m_messageText})
            alignToStart(label);
    }
    QWidget::changeEvent(event);
}

void PanelField::setAccessibleValue(QString shownValue)
{
    m_accessibleValue = std::move(shownValue);
    retranslate();
}

void PanelField::retranslate()
{
    const AppLocalizations loc = AppLocalizations::of(this);
    const QString label = loc.text(m_label);
    m_labelText->setText(label);
    // Without an accessible value the name is the translated label alone; otherwise it is the
    // label, a colon, a space, then the value.
    m_control->setAccessibleName(m_accessibleValue.isEmpty() ? label
                                                             : label + QStringLiteral(": ") + m_accessibleValue);
    m_noteText->setText(m_note.isEmpty() ? QString() : loc.text(m_note));
    // The note is translated only when set; an empty note hides its label.
    m_noteText->setVisible(!m_note.isEmpty());
    const QString message = shownMessage();
    m_messageText->setText(message);
    m_messageText->setVisible(m_message.has_value());
    // The message also becomes the control's accessible description, so assistive tools read the
    // error along with the control.
    m_control->setAccessibleDescription(message);
    // The trailer shows when there is a message or when any other direct child, the counter, is
    // not explicitly hidden. isHidden is used because isVisible would report false for every child
    // while the trailer itself is hidden.
    bool trailer = m_message.has_value();
    for (QWidget* child : m_trailer->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        trailer = trailer || (child != m_messageText && !child->isHidden());
    m_trailer->setVisible(trailer);
}

// ---- PanelTextField -------------------------------------------------------------

PanelTextField::PanelTextField(const QString& key, QString label, QWidget* parent)
    : PanelField(key, std::move(label), new QLineEdit, parent)
{
    // control() is the QLineEdit created in the initializer list above.
    m_edit = static_cast<QLineEdit*>(control());
    m_edit->setClearButtonEnabled(false);
}

void PanelTextField::setHint(QString hint, bool translate)
{
    // The raw hint and the translate flag are both kept, so retranslateHint can resolve them again
    // on each language change.
    m_hint = std::move(hint);
    m_translateHint = translate;
    retranslateHint();
}

void PanelTextField::setLeadingIcon(const QString& icon)
{
    // The icon takes the hint colour. Each call adds a further action, so two calls show two
    // icons.
    m_edit->addAction(AppIcons::icon(icon, QColor::fromRgb(AppColors::hintText)), QLineEdit::LeadingPosition);
}

void PanelTextField::setTextDirection(Direction direction)
{
    // interface follows the inherited direction with leading alignment. The other two force a
    // direction, and AlignAbsolute keeps left and right from being mirrored.
    switch (direction) {
    case Direction::interface:
        m_edit->unsetLayoutDirection();
        m_edit->setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
        break;
    case Direction::leftToRight:
        m_edit->setLayoutDirection(Qt::LeftToRight);
        m_edit->setAlignment(Qt::AlignLeft | Qt::AlignAbsolute | Qt::AlignVCenter);
        break;
    case Direction::rightToLeft:
        m_edit->setLayoutDirection(Qt::RightToLeft);
        m_edit->setAlignment(Qt::AlignRight | Qt::AlignAbsolute | Qt::AlignVCenter);
        break;
    }
}

void PanelTextField::setMaximumLength(qsizetype maximum)
{
    // The maximum is kept for the counter text and also limits the QLineEdit, cast to int.
    m_maximum = maximum;
    m_edit->setMaxLength(static_cast<int>(maximum));
    // The counter and its textChanged connection are made once, on the first call; later calls
    // only change the maximum and refresh the counter.
    if (!m_counter) {
        m_counter = smallLabel(m_trailer, AppColors::secondaryText);
        m_counter->setObjectName(m_edit->objectName() + QStringLiteral("-counter"));
        m_counter->setWordWrap(false);
        m_counter->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
        // At the end edge of the line, whichever way the field reads.
        static_cast<QBoxLayout*>(m_trailer->layout())->addWidget(m_counter, 0, Qt::AlignTrailing | Qt::AlignTop);
        connect(m_edit, &QLineEdit::textChanged, this, [this] { updateCounter(); });
    }
    // The counter is refreshed for the text already present, and the trailer is shown even without
    // a message. retranslate keeps it shown afterwards, because the counter is a visible
    // non-message child.
    updateCounter();
    m_trailer->show();
}

void PanelTextField::changeEvent(QEvent* event)
{
    // The hint is translated here; the label, note and message are handled by the base class.
    if (event->type() == QEvent::LanguageChange)
        retranslateHint();
    PanelField::changeEvent(event);
}

void PanelTextField::retranslateHint()
{
    m_edit->setPlaceholderText(m_translateHint ? AppLocalizations::of(this).text(m_hint) : m_hint);
}

void PanelTextField::updateCounter()
{
    // Without a counter there is nothing to update, so before setMaximumLength this does nothing.
    if (m_counter)
        m_counter->setText(patient_form::counterText(m_edit->text().size(), m_maximum));
}

// ---- ResponsiveFieldRow ---------------------------------------------------------

ResponsiveFieldRow::ResponsiveFieldRow(QWidget* first, QWidget* second, QWidget* parent) : QWidget(parent)
{
    // The row starts side by side; the first resizeEvent picks the real direction.
    m_layout = new QBoxLayout(QBoxLayout::LeftToRight, this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(kFieldGap);
    first->setParent(this);
    second->setParent(this);
    // Equal stretch gives both fields the same width, and AlignTop lines up fields of different
    // heights at their tops.
    m_layout->addWidget(first, 1, Qt::AlignTop);
    m_layout->addWidget(second, 1, Qt::AlignTop);
}

bool ResponsiveFieldRow::isSideBySide() const
{
    // TopToBottom means stacked.
    return m_layout->direction() == QBoxLayout::LeftToRight;
}

void ResponsiveFieldRow::resizeEvent(QResizeEvent* event)
{
    // LeftToRight follows the widget's direction, so the first field stands
    // at the right in Arabic.
    const QBoxLayout::Direction wanted = width() >= sideBySideWidth ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
    // The direction is set only when it differs, so resizes within one band cause no relayout. For
    // example, 360 px wide lays out side by side, while 359 px stacks.
    if (m_layout->direction() != wanted)
        m_layout->setDirection(wanted);
    QWidget::resizeEvent(event);
}

// ---- busy button ----------------------------------------------------------------

void setButtonBusy(QPushButton* button, bool busy, const QString& icon)
{
    // The timer is found by object name among the button's direct children; its presence is the
    // only record that the ring is turning.
    auto* timer = button->findChild<QTimer*>(QStringLiteral("busy-icon-timer"), Qt::FindDirectChildrenOnly);
    if (!busy) {
        // Stopped and gone at once: a timer left to a later deletion still
        // fires once more and puts a frozen ring back on the button, and a
        // busy state set again before then would find it and start nothing.
        delete timer;
        button->setProperty("busy", false);
        // The icon is restored in the palette's button text colour, or in onPrimary for the filled
        // variant; an empty icon name clears the icon.
        const QColor color = button->palette().color(QPalette::ButtonText);
        const bool filled = button->property("variant").toString() == QLatin1String("filled");
        button->setIcon(icon.isEmpty() ? QIcon()
                                       : AppIcons::icon(icon, filled ? QColor::fromRgb(AppColors::onPrimary) : color));
        return;
    }
    // A second busy call only sets the property again and returns at the check below, so there is
    // never a second timer.
    button->setProperty("busy", true);
    if (timer)
        return;
    timer = new QTimer(button);
    timer->setObjectName(QStringLiteral("busy-icon-timer"));
    timer->setInterval(kBusyFrameMs);
    // The angle sits behind a shared pointer so that the connected copy of draw and the direct
    // call share one counter.
    auto angle = std::make_shared<int>(0);
    const auto draw = [button, angle] {
        const qreal ratio = button->devicePixelRatioF();
        // The pixmap is sized in device pixels and tagged with the ratio, so the ring stays sharp
        // on high-density screens.
        QPixmap pixmap(QSize(kBusyIconSize, kBusyIconSize) * ratio);
        pixmap.setDevicePixelRatio(ratio);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        QPen pen(QColor::fromRgb(AppColors::secondaryText), 2.0);
        pen.setCapStyle(Qt::RoundCap);
        painter.setPen(pen);
        // drawArc takes sixteenths of a degree. The arc spans 270 degrees and starts at minus the
        // angle, so each frame turns it by 30 degrees through 0, 30, …, 330, then 0. The 2 px
        // inset keeps the 2 px pen inside the 18 px pixmap.
        painter.drawArc(QRectF(2, 2, kBusyIconSize - 4, kBusyIconSize - 4), -*angle * 16, 270 * 16);
        painter.end();
        QIcon frame;
        frame.addPixmap(pixmap, QIcon::Normal);
        // The same pixmap is used for the Disabled mode, so a disabled busy button shows the ring
        // rather than the style's greyed version of it.
        frame.addPixmap(pixmap, QIcon::Disabled);
        button->setIcon(frame);
        *angle = (*angle + 30) % 360;
    };
    // With the button as the context object, the connection ends with the button, and the timer, a
    // child of the button, is deleted along with it.
    QObject::connect(timer, &QTimer::timeout, button, draw);
    // Drawing once now shows the ring immediately rather than after the first 40 ms interval.
    draw();
    timer->start();
}

QWidget* loadingBar(const QString& key, QWidget* parent)
{
    auto* bar = new QProgressBar(parent);
    bar->setObjectName(key);
    // A range of 0 to 0 makes the bar indeterminate, with a moving chunk and no value.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedHeight(3);
    // The track is the brand colour tinted at 0.15, and the moving chunk is the full brand colour.
    bar->setStyleSheet(
        QStringLiteral("QProgressBar { border: none; background: %1; }"
                       "QProgressBar::chunk { background: %2; }")
            .arg(AppTheme::tint(AppColors::brandRed, 0.15).name(QColor::HexArgb), AppTheme::css(AppColors::brandRed)));
    return bar;
}
