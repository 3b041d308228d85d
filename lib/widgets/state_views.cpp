#include "widgets/state_views.h"

#include "core/localization/app_localizations.h"
#include "core/theme/app_fonts.h"
#include "core/theme/app_icons.h"
#include "core/theme/app_theme.h"

#include <QAbstractButton>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int kIconSize = 28;
constexpr int kCircleSize = 56;
constexpr QRgb kCircleColor = AppColors::signalGreyGround;
constexpr QRgb kIconColor = AppColors::signalGrey;

QLabel* makeCentredLabel(QWidget* parent, const QString& key, const QFont& font, const QColor& color)
{
    auto* label = new QLabel(parent);
    label->setObjectName(key);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(color.name(QColor::HexRgb)));
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    label->setWordWrap(true);
    return label;
}

} // namespace

EmptyStateView::EmptyStateView(QString icon, QString title, QString message, QAbstractButton* action, QWidget* parent)
    : QWidget(parent), m_icon(std::move(icon)), m_action(action)
{
    setObjectName(QStringLiteral("empty-state"));
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(24, 24, 24, 24);

    auto* column = new QWidget(this);
    column->setObjectName(QStringLiteral("empty-state-content"));
    column->setMaximumWidth(maximumContentWidth);
    column->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_iconLabel = new QLabel(column);
    m_iconLabel->setObjectName(QStringLiteral("empty-state-icon"));
    m_iconLabel->setFixedSize(kCircleSize, kCircleSize);
    m_iconLabel->setAlignment(Qt::AlignCenter);
    m_iconLabel->setStyleSheet(QStringLiteral("background: %1; border-radius: %2px;")
                                   .arg(QColor::fromRgb(kCircleColor).name(QColor::HexRgb))
                                   .arg(kCircleSize / 2));
    layout->addWidget(m_iconLabel, 0, Qt::AlignHCenter);
    layout->addSpacing(16);

    m_titleLabel = makeCentredLabel(column, QStringLiteral("empty-state-title"),
                                    AppFonts::font(AppFonts::inter, 17, 700), QColor::fromRgb(AppColors::onSurface));
    m_titleLabel->setText(title);
    layout->addWidget(m_titleLabel);
    layout->addSpacing(6);

    m_messageLabel = makeCentredLabel(column, QStringLiteral("empty-state-message"),
                                      AppFonts::font(AppFonts::inter, 14), QColor::fromRgb(AppColors::mutedText));
    m_messageLabel->setText(message);
    layout->addWidget(m_messageLabel);

    if (action != nullptr) {
        layout->addSpacing(20);
        action->setParent(column);
        layout->addWidget(action, 0, Qt::AlignHCenter);
    }

    outer->addStretch(1);
    outer->addWidget(column, 100, Qt::AlignVCenter);
    outer->addStretch(1);
    updateIcon();
}

void EmptyStateView::setTitle(const QString& title)
{
    m_titleLabel->setText(title);
}

void EmptyStateView::setMessage(const QString& message)
{
    m_messageLabel->setText(message);
}

QString EmptyStateView::title() const
{
    return m_titleLabel->text();
}

QString EmptyStateView::message() const
{
    return m_messageLabel->text();
}

void EmptyStateView::updateIcon()
{
    m_iconLabel->setPixmap(AppIcons::pixmap(m_icon, kIconSize, QColor::fromRgb(kIconColor), devicePixelRatioF()));
}

bool EmptyStateView::event(QEvent* event)
{
    if (event->type() == QEvent::Polish)
        updateIcon();
    return QWidget::event(event);
}

ErrorStateView::ErrorStateView(QString title, QString message, std::function<void()> onRetry, QWidget* parent)
    : EmptyStateView(QStringLiteral("cloud_off"), {}, {}, new QPushButton, parent), m_titleKey(std::move(title)),
      m_messageKey(std::move(message)), m_onRetry(std::move(onRetry))
{
    setObjectName(QStringLiteral("error-state"));
    m_retry = static_cast<QPushButton*>(action());
    m_retry->setObjectName(QStringLiteral("error-state-retry"));
    setButtonVariant(m_retry, ButtonVariant::outlined);
    m_retry->setIcon(AppIcons::icon(QStringLiteral("refresh"), QColor::fromRgb(AppColors::onSurface)));
    m_retry->setIconSize(QSize(18, 18));
    m_retry->setCursor(Qt::PointingHandCursor);
    connect(m_retry, &QPushButton::clicked, this, [this] {
        if (m_onRetry)
            m_onRetry();
    });
    retranslate();
}

void ErrorStateView::retranslate()
{
    const AppLocalizations l10n = AppLocalizations::of(this);
    setTitle(l10n.text(m_titleKey));
    setMessage(l10n.text(m_messageKey));
    m_retry->setText(l10n.text(QStringLiteral("Try again")));
}

void ErrorStateView::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::ParentChange)
        retranslate();
    EmptyStateView::changeEvent(event);
}

bool ErrorStateView::event(QEvent* event)
{
    if (event->type() == QEvent::Polish)
        retranslate();
    return EmptyStateView::event(event);
}
