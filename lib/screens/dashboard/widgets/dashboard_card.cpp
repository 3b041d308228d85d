/*
 * Builds the dashboard's card frames and tinted icon squares, and the analytics card that stacks a
 * bold title, a muted subtitle and a caller-supplied content widget. The frames are styled by an
 * object-name selector, so the look applies to the frame and not to its children. AnalyticsCard
 * takes over the content widget at construction. Callers then set the texts through setTexts,
 * which can be called again whenever the language changes.
 */
#include "screens/dashboard/widgets/dashboard_card.h"

#include "core/theme/app_fonts.h"
#include "core/theme/app_icons.h"
#include "core/theme/app_theme.h"
#include "widgets/labels.h"

#include <QLabel>
#include <QVBoxLayout>

namespace dashboard {

namespace {

// The card look for a frame of that key; its children keep their own.
void styleAsCard(QFrame* frame, const QString& key)
{
    frame->setObjectName(key);
    // The selector is limited to the object name `key`, so the border and background stay on this
    // frame. Without that, every child QFrame (and each QLabel, which is a QFrame) would draw its
    // own border.
    frame->setStyleSheet(QStringLiteral("QFrame#%1 { background: %2; border: 1px solid %3; border-radius: %4px; }")
                             .arg(key, AppTheme::css(AppColors::surface), AppTheme::css(AppColors::outline))
                             .arg(cardRadius));
}

} // namespace

QFrame* card(const QString& key, QWidget* parent)
{
    auto* frame = new QFrame(parent);
    styleAsCard(frame, key);
    return frame;
}

QLabel* tintedIcon(const QString& icon, int squareSize, int iconSize, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QStringLiteral("dashboard-tinted-square"));
    label->setFixedSize(squareSize, squareSize);
    label->setAlignment(Qt::AlignCenter);
    // The corner radius is a quarter of the side, e.g. a 40 px square gets 10 px corners.
    label->setStyleSheet(QStringLiteral("QLabel { background: %1; border-radius: %2px; }")
                             .arg(AppTheme::css(AppTheme::tint(AppColors::brandRed, 0.09)))
                             .arg(squareSize / 4));
    // An empty icon name leaves a bare tinted square, for example one that carries a rank as text.
    // Without a parent the pixmap is made at ratio 1.0.
    if (!icon.isEmpty())
        label->setPixmap(AppIcons::pixmap(icon, iconSize, QColor::fromRgb(AppColors::brandRed),
                                          parent ? parent->devicePixelRatioF() : 1.0));
    return label;
}

AnalyticsCard::AnalyticsCard(const QString& key, QWidget* content, QWidget* parent) : QFrame(parent)
{
    styleAsCard(this, key);
    auto* layout = new QVBoxLayout(this);
    // The top margin is two pixels less than the others.
    layout->setContentsMargins(cardPadding, cardPadding - 2, cardPadding, cardPadding);
    layout->setSpacing(2);
    m_title = plainLabel(QString(), this);
    m_title->setObjectName(key + QStringLiteral("-title"));
    m_title->setFont(AppFonts::font(AppFonts::inter, 16, 700));
    m_subtitle = mutedLabel(QString(), this, 12);
    m_subtitle->setObjectName(key + QStringLiteral("-subtitle"));
    layout->addWidget(m_title);
    layout->addWidget(m_subtitle);
    layout->addSpacing(12);
    // The card becomes the content's parent, so a content widget made without a parent is owned
    // and deleted by the card.
    content->setParent(this);
    layout->addWidget(content);
}

void AnalyticsCard::setTexts(const QString& title, const QString& subtitle)
{
    m_title->setText(title);
    m_subtitle->setText(subtitle);
    // The labels are realigned after each text change, since the text may have changed direction.
    alignToStart(m_title);
    alignToStart(m_subtitle);
}

} // namespace dashboard
