/*
 * The top bar's attention bell is a tool button that watches the clinic's feedback and the
 * member's read markers and keeps the unread attention cases in m_list. It shows them in a
 * drop-down menu whose rows are made once and then refilled. The stream callbacks set the flags
 * and snapshots, recomputeList rebuilds m_list through staff_attention, and refresh derives the
 * icon, tooltip, accessible name, badge and menu from state(). Choosing a case or "Mark all as
 * read" runs markRead, which writes markers, drops the cases locally and, for a single case, opens
 * the feedback page. Arrivals pass through SoundGate together with the member's sound switch, and
 * bindSoundPreference rebinds that switch for each account.
 */
#include "widgets/staff_attention/staff_attention_notifications.h"

#include "core/errors.h"
#include "core/localization/app_localizations.h"
#include "core/notifications/notification_sound_settings.h"
#include "core/theme/app_fonts.h"
#include "core/theme/app_icons.h"
#include "core/theme/app_theme.h"
#include "repositories/feedback_repository.h"
#include "widgets/labels.h"
#include "widgets/painted_text.h"

#include <QAction>
#include <QDebug>
#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QWidgetAction>

#include <algorithm>
#include <exception>

using staff_attention::BellIcon;
using staff_attention::BellState;
using staff_attention::MenuContent;

namespace {

constexpr int kBellSize = 40;
constexpr int kBellIconSize = 24;
// openMenu makes the menu min(window width − kMenuWindowMargin, kMenuMaxWidth) wide. For example,
// a 300 px window gives a 268 px menu and a 1000 px window gives 360 px.
constexpr int kMenuMaxWidth = 360;
constexpr int kMenuWindowMargin = 32;
constexpr int kSummaryMaxLines = 3;

const QString kSavingFailed = QStringLiteral("Could not save read status. Try again.");

QColor color(QRgb rgb)
{
    return QColor::fromRgb(rgb);
}

// Amber: the colour of "needs attention" (text on its light ground).
QColor amberText()
{
    return color(AppColors::signalAmber);
}
QColor amberGround()
{
    return color(AppColors::signalAmberGround);
}

// A menu action's text is read as a mnemonic: a summary's "&" stays as written.
QString actionText(const QString& text)
{
    // Example: "R&D" becomes "R&&D", which shows as "R&D" with no mnemonic underline.
    QString escaped = text;
    escaped.replace(QLatin1Char('&'), QStringLiteral("&&"));
    return escaped;
}

// A round mark: an icon in a colour on a tinted disc.
class RoundMark final : public QWidget {
public:
    RoundMark(QString icon, int diameter, int iconSize, QWidget* parent)
        : QWidget(parent), m_icon(std::move(icon)), m_iconSize(iconSize)
    {
        setFixedSize(diameter, diameter);
        // Mouse events pass through to the menu, which tracks the pointer and chooses the action
        // itself.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(AppTheme::tint(AppColors::brandRed, 0.1));
        p.drawEllipse(rect());
        const QPixmap pixmap = AppIcons::pixmap(m_icon, m_iconSize, color(AppColors::brandRed), devicePixelRatioF());
        // The icon is centred on the disc. For the header's 36 px mark with a 20 px icon, the
        // offset is 8.
        const int offset = (width() - m_iconSize) / 2;
        p.drawPixmap(QRect(offset, offset, m_iconSize, m_iconSize), pixmap);
    }

private:
    QString m_icon;
    int m_iconSize;
};

} // namespace

namespace staff_attention {

// The menu's header: bell mark, title, subtitle and the amber count chip.
// It cannot be chosen.
class MenuHeader final : public QWidget {
public:
    explicit MenuHeader(QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("staff-attention-menu-header"));
        // Together with its disabled action, this keeps the header from being highlighted or
        // chosen.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(16, 10, 16, 10);
        layout->setSpacing(12);
        layout->addWidget(new RoundMark(QStringLiteral("notifications_active"), 36, 20, this), 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        m_title = new ElidedLabel(QString(), this);
        m_title->setObjectName(QStringLiteral("staff-attention-menu-title"));
        m_title->setFont(AppFonts::font(AppFonts::plusJakartaSans, 15, 700));
        m_title->setColor(color(AppColors::onSurface));
        texts->addWidget(m_title);
        m_subtitle = new ElidedLabel(QString(), this);
        m_subtitle->setObjectName(QStringLiteral("staff-attention-menu-subtitle"));
        m_subtitle->setFont(AppFonts::font(AppFonts::inter, 12, 400));
        m_subtitle->setColor(color(AppColors::secondaryText));
        texts->addWidget(m_subtitle);
        layout->addLayout(texts, 1);
        m_chip = new QLabel(this);
        m_chip->setObjectName(QStringLiteral("staff-attention-menu-count"));
        m_chip->setTextFormat(Qt::PlainText);
        m_chip->setAlignment(Qt::AlignCenter);
        m_chip->setFont(AppFonts::font(AppFonts::inter, 12, 700));
        m_chip->setMinimumWidth(24);
        m_chip->setStyleSheet(
            QStringLiteral("QLabel { color: %1; background: %2; border-radius: 10px; padding: 2px 8px; }")
                .arg(amberText().name(), amberGround().name()));
        // Stays hidden until setCount receives a number.
        m_chip->hide();
        layout->addWidget(m_chip, 0, Qt::AlignVCenter);
    }

    void setTexts(const QString& title, const QString& subtitle)
    {
        m_title->setText(title);
        m_subtitle->setText(subtitle);
    }

    void setCount(std::optional<qsizetype> count)
    {
        // When the chip is hidden its old text stays, but it is not shown.
        m_chip->setVisible(count.has_value());
        if (count)
            m_chip->setText(QString::number(*count));
    }

private:
    ElidedLabel* m_title = nullptr;
    ElidedLabel* m_subtitle = nullptr;
    QLabel* m_chip = nullptr;
};

// One case of the menu: a priority mark, "Needs follow-up", a chevron in the
// reading direction and, under them, the case's summary (at most three lines,
// read in the summary's own direction). It is drawn by itself; the menu
// handles pointer and keys for its action, and the row shows the menu's
// current action as highlighted.
class CaseRow final : public QWidget {
public:
    CaseRow(QMenu* menu, QWidget* parent) : QWidget(parent), m_menu(menu)
    {
        // The menu, not the row, receives the pointer, so QMenu can track the row's action as
        // active and trigger it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

    void setAction(QAction* action) { m_action = action; }

    void setCase(const QString& feedbackId, const QString& title, const QString& summary, bool summaryRightToLeft)
    {
        // Keyed by feedback id. updateGeometry is needed because a new summary can change the
        // number of lines and so the row's height.
        setObjectName(QStringLiteral("staff-attention-case-") + feedbackId);
        m_title = title;
        m_summary = summary;
        m_summaryDirection = summaryRightToLeft ? Qt::RightToLeft : Qt::LeftToRight;
        updateGeometry();
        update();
    }

    // The width the menu gives the row, for its height.
    void setRowWidth(int width)
    {
        // Skipping an unchanged width avoids a relayout of the menu on each opening.
        if (width == m_rowWidth)
            return;
        m_rowWidth = width;
        updateGeometry();
    }

    [[nodiscard]] const QString& title() const { return m_title; }
    [[nodiscard]] const QString& summary() const { return m_summary; }
    [[nodiscard]] Qt::LayoutDirection summaryDirection() const { return m_summaryDirection; }
    [[nodiscard]] QStringList summaryLines() const
    {
        // Uses m_rowWidth rather than width(), so the height is known before the menu lays the row
        // out. For example, a 358 px row gives text 358 − 16 − 30 − 12 − 16 = 284 px wide.
        return wrappedLines(m_summary, summaryFont(), textWidth(m_rowWidth), m_summaryDirection, kSummaryMaxLines);
    }

    [[nodiscard]] QSize sizeHint() const override
    {
        // Height = 10 + title height + 3 + lines × line spacing + 10, with at least one line. It
        // is never below 50 (2 × 10 + 30), so the mark always fits.
        const int lines = std::max<qsizetype>(1, summaryLines().size());
        const int height = kPadV + QFontMetrics(titleFont()).height() + kGap +
                           lines * QFontMetrics(summaryFont()).lineSpacing() + kPadV;
        return {m_rowWidth, std::max(height, kPadV * 2 + kMark)};
    }
    [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The row is highlighted when it carries the menu's active action; repaintRows makes the
        // change show on hover and when the pointer leaves.
        if (m_menu && m_action && m_menu->activeAction() == m_action)
            p.fillRect(rect(), AppTheme::tint(AppColors::brandRed, 0.08));

        const bool rtl = isRightToLeft();
        const auto visual = [this, rtl](QRect r) {
            // Mirrors a left-to-right rect about the row's width. For example, in a 358 px row the
            // mark at left 16, width 30 (right 45) moves to left 358 − 45 − 1 = 312, which puts it
            // 16 px from the right edge.
            return rtl ? QRect(width() - r.right() - 1, r.top(), r.width(), r.height()) : r;
        };

        // The priority mark.
        const QRect mark = visual(QRect(kPadH, kPadV, kMark, kMark));
        p.setPen(Qt::NoPen);
        p.setBrush(AppTheme::tint(AppColors::brandRed, 0.1));
        p.drawEllipse(mark);
        const int iconOffset = (kMark - kMarkIcon) / 2;
        p.drawPixmap(QRect(mark.left() + iconOffset, mark.top() + iconOffset, kMarkIcon, kMarkIcon),
                     AppIcons::pixmap(QStringLiteral("priority_high"), kMarkIcon, color(AppColors::brandRed),
                                      devicePixelRatioF()));

        // The label and the chevron on the first line.
        const QFontMetrics titleMetrics(titleFont());
        const int textStart = kPadH + kMark + kMarkGap;
        const int lineHeight = titleMetrics.height();
        // The chevron is centred vertically on the title line and sits kPadH from the end edge.
        const QRect chevron =
            visual(QRect(width() - kPadH - kChevron, kPadV + (lineHeight - kChevron) / 2, kChevron, kChevron));
        p.drawPixmap(chevron, AppIcons::pixmap(rtl ? QStringLiteral("chevron_left") : QStringLiteral("chevron_right"),
                                               kChevron, color(AppColors::secondaryText), devicePixelRatioF()));
        const QRect titleRect =
            visual(QRect(textStart, kPadV, width() - textStart - kPadH - kChevron - kMarkGap, lineHeight));
        p.setFont(titleFont());
        p.setPen(color(AppColors::onSurface));
        // The rect is already mirrored, so AlignAbsolute stops Qt from swapping left and right a
        // second time.
        p.drawText(titleRect, Qt::AlignVCenter | (rtl ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignAbsolute,
                   titleMetrics.elidedText(m_title, Qt::ElideRight, titleRect.width()));

        // The summary, in its own direction.
        const QFontMetrics summaryMetrics(summaryFont());
        const int summaryWidth = textWidth(width());
        const bool summaryRtl = m_summaryDirection == Qt::RightToLeft;
        p.setFont(summaryFont());
        p.setPen(color(AppColors::secondaryText));
        int y = kPadV + lineHeight + kGap;
        for (const QString& line :
             wrappedLines(m_summary, summaryFont(), summaryWidth, m_summaryDirection, kSummaryMaxLines)) {
            const QRect lineRect = visual(QRect(textStart, y, summaryWidth, summaryMetrics.lineSpacing()));
            // The summary's direction is forced independently of the interface's. An Arabic
            // summary is right-aligned and read right to left even in a left-to-right window.
            p.drawText(lineRect,
                       Qt::AlignVCenter | Qt::AlignAbsolute | (summaryRtl ? Qt::AlignRight : Qt::AlignLeft) |
                           (summaryRtl ? Qt::TextForceRightToLeft : Qt::TextForceLeftToRight),
                       line);
            y += summaryMetrics.lineSpacing();
        }
    }

private:
    static constexpr int kPadH = 16;
    static constexpr int kPadV = 10;
    static constexpr int kMark = 30;
    static constexpr int kMarkIcon = 18;
    static constexpr int kMarkGap = 12;
    static constexpr int kChevron = 18;
    static constexpr int kGap = 3;

    static QFont titleFont() { return AppFonts::font(AppFonts::inter, 13, 600); }
    static QFont summaryFont() { return AppFonts::font(AppFonts::inter, 13, 400); }
    static int textWidth(int rowWidth) { return rowWidth - kPadH - kMark - kMarkGap - kPadH; }

    QPointer<QMenu> m_menu;
    QPointer<QAction> m_action;
    QString m_title;
    QString m_summary;
    Qt::LayoutDirection m_summaryDirection = Qt::LeftToRight;
    // Holds the full menu width until openMenu passes the real one.
    int m_rowWidth = kMenuMaxWidth;
};

// A one-line row of the menu drawn like the case rows, so that icons and
// texts line up: "Mark all as read", "View all cases needing follow-up" and
// the status line (which has no icon and cannot be chosen).
class ActionRow final : public QWidget {
public:
    ActionRow(QMenu* menu, QWidget* parent) : QWidget(parent), m_menu(menu)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

    void setAction(QAction* action) { m_action = action; }

    void setContent(const QString& icon, const QString& text, bool muted = false)
    {
        m_icon = icon;
        m_text = text;
        m_muted = muted;
        update();
    }

    [[nodiscard]] const QString& text() const { return m_text; }

    [[nodiscard]] QSize sizeHint() const override { return {kMenuMaxWidth, 40}; }
    // Rows are 40 px high; the minimum width of 0 lets the fixed-width menu narrow them.
    [[nodiscard]] QSize minimumSizeHint() const override { return {0, 40}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        // The status row and a disabled "Mark all as read" are never highlighted.
        const bool enabled = m_action && m_action->isEnabled();
        if (enabled && m_menu && m_menu->activeAction() == m_action)
            p.fillRect(rect(), AppTheme::tint(AppColors::brandRed, 0.08));
        const bool rtl = isRightToLeft();
        const auto visual = [this, rtl](QRect r) {
            return rtl ? QRect(width() - r.right() - 1, r.top(), r.width(), r.height()) : r;
        };
        const QColor foreground =
            color(m_muted ? AppColors::secondaryText : (enabled ? AppColors::onSurface : AppColors::hintText));
        int textStart = kPadH;
        // The status row has no icon, so its text starts at the padding. Rows with an icon start
        // their text at 58 px, in line with the case texts, and the 20 px icon is inset 5 px
        // within the 30 px mark column.
        if (!m_icon.isEmpty()) {
            // The icon stands where the case rows have their mark.
            const int offset = (kMark - kIcon) / 2;
            const QRect icon = visual(QRect(kPadH + offset, (height() - kIcon) / 2, kIcon, kIcon));
            p.drawPixmap(icon, AppIcons::pixmap(m_icon, kIcon, enabled ? color(AppColors::iconForeground) : foreground,
                                                devicePixelRatioF()));
            textStart = kPadH + kMark + kMarkGap;
        }
        const QFont font = AppFonts::font(AppFonts::inter, 14, m_muted ? 400 : 500);
        const QRect textRect = visual(QRect(textStart, 0, width() - textStart - kPadH, height()));
        p.setFont(font);
        p.setPen(foreground);
        p.drawText(textRect, Qt::AlignVCenter | Qt::AlignAbsolute | (rtl ? Qt::AlignRight : Qt::AlignLeft),
                   QFontMetrics(font).elidedText(m_text, Qt::ElideRight, textRect.width()));
    }

private:
    static constexpr int kPadH = 16;
    static constexpr int kMark = 30;
    static constexpr int kIcon = 20;
    static constexpr int kMarkGap = 12;

    QPointer<QMenu> m_menu;
    QPointer<QAction> m_action;
    QString m_icon;
    QString m_text;
    bool m_muted = false;
};

} // namespace staff_attention

using staff_attention::ActionRow;
using staff_attention::CaseRow;
using staff_attention::MenuHeader;

StaffAttentionNotifications::StaffAttentionNotifications(QString clinicId, OpenFeedback onOpenFeedback,
                                                         QString actorUid, platform::Firestore firestore,
                                                         ShowMessage showMessage, NotificationSoundPlayer& player,
                                                         QWidget* parent)
    : QToolButton(parent), m_clinicId(std::move(clinicId)), m_onOpenFeedback(std::move(onOpenFeedback)),
      m_actorUid(std::move(actorUid)), m_firestore(std::move(firestore)), m_showMessage(std::move(showMessage)),
      m_player(&player)
{
    setObjectName(QStringLiteral("staff-attention-notifications"));
    setAutoRaise(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setFixedSize(kBellSize, kBellSize);
    setIconSize(QSize(kBellIconSize, kBellIconSize));

    m_badge = new QLabel(this);
    m_badge->setObjectName(QStringLiteral("staff-attention-badge"));
    m_badge->setTextFormat(Qt::PlainText);
    m_badge->setAlignment(Qt::AlignCenter);
    // Clicks fall through the badge to the bell underneath.
    m_badge->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_badge->setFont(AppFonts::font(AppFonts::inter, 10, 700));
    m_badge->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border-radius: 8px; padding: 0px 4px; }")
                               .arg(color(AppColors::onPrimary).name(), color(AppColors::brandRed).name()));
    m_badge->hide();

    // The menu: every part made once, shown, hidden and filled as the state
    // changes.
    m_menu = new QMenu(this);
    m_menu->setObjectName(QStringLiteral("staff-attention-menu"));
    m_header = new MenuHeader(m_menu);
    auto* headerAction = new QWidgetAction(m_menu);
    headerAction->setObjectName(QStringLiteral("staff-attention-menu-header"));
    headerAction->setDefaultWidget(m_header);
    // A disabled action with empty data cannot be triggered, and choose would ignore it anyway.
    headerAction->setEnabled(false);
    m_menu->addAction(headerAction);
    m_menu->addSeparator();
    m_status = addActionRow(QStringLiteral("staff-attention-menu-status"), QString(), &m_statusRow);
    // The status row only informs. Its action has no data, so choose ignores it as well.
    m_status->setEnabled(false);
    m_markAll = addActionRow(QStringLiteral("staff-attention-mark-all"), QStringLiteral("mark-all"), &m_markAllRow);
    // One row per possible listed case, all made up front; refreshMenu shows, fills and hides
    // them.
    for (qsizetype i = 0; i < staff_attention::maxListedCases; ++i) {
        auto* row = new CaseRow(m_menu, m_menu);
        auto* action = new QWidgetAction(m_menu);
        action->setDefaultWidget(row);
        row->setAction(action);
        m_menu->addAction(action);
        m_caseActions.append(action);
        m_caseRows.append(row);
    }
    // Kept so that refreshMenu can hide the divider together with the case rows.
    m_listDivider = m_menu->addSeparator();
    m_viewAll = addActionRow(QStringLiteral("staff-attention-view-all"), QStringLiteral("all"), &m_viewAllRow);

    // The rows draw the menu's current action themselves.
    connect(m_menu, &QMenu::hovered, this, &StaffAttentionNotifications::repaintRows);
    // Watches the menu for Leave (see eventFilter).
    m_menu->installEventFilter(this);
    connect(m_menu, &QMenu::triggered, this, &StaffAttentionNotifications::choose);
    // The menu opens from clicked rather than as the button's own menu, so openMenu can size, fill
    // and place it first.
    connect(this, &QToolButton::clicked, this, &StaffAttentionNotifications::openMenu);

    // Set before the streams start, because observeFeedback compares the first snapshot with it.
    m_appStartedAt = platform::Clock::now().toUtc();
    bindSoundPreference();
    m_player->prepare();
    loadStream();
    // Gives the initial icon, tooltip and menu before any stream answers.
    refresh();
}

// The key names both the row and its action. The value becomes the action's data, which choose
// dispatches on: "mark-all", "all", or empty for the status row.
QWidgetAction* StaffAttentionNotifications::addActionRow(const QString& key, const QString& value, ActionRow** row)
{
    *row = new ActionRow(m_menu, m_menu);
    (*row)->setObjectName(key);
    auto* action = new QWidgetAction(m_menu);
    action->setObjectName(key);
    action->setData(value);
    action->setDefaultWidget(*row);
    (*row)->setAction(action);
    m_menu->addAction(action);
    return action;
}

void StaffAttentionNotifications::repaintRows()
{
    // The header and every row were made as direct children of the menu, so each one repaints and
    // picks up the new active action.
    for (QWidget* row : m_menu->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        row->update();
}

bool StaffAttentionNotifications::eventFilter(QObject* watched, QEvent* event)
{
    // The pointer left the menu: no row is current any more.
    if (watched == m_menu && event->type() == QEvent::Leave)
        repaintRows();
    // Never swallows the event; the menu goes on handling it.
    return QToolButton::eventFilter(watched, event);
}

StaffAttentionNotifications::~StaffAttentionNotifications()
{
    // Stop listening before the members go.
    m_readsSubscription.cancel();
    m_feedbackSubscription.cancel();
    // The sound switch's changed signal no longer reaches onSoundPreferenceChanged.
    disconnect(m_soundPreferenceConnection);
}

void StaffAttentionNotifications::setAccount(const QString& clinicId, const QString& actorUid)
{
    // The same account keeps its streams and reads; any change restarts everything for the new
    // pair.
    if (clinicId == m_clinicId && actorUid == m_actorUid)
        return;
    m_clinicId = clinicId;
    m_actorUid = actorUid;
    loadStream();
    bindSoundPreference();
    refresh();
}

staff_attention::BellIcon StaffAttentionNotifications::bellIcon() const
{
    return staff_attention::bellIcon(state());
}

// ---- data ----------------------------------------------------------------------

void StaffAttentionNotifications::loadStream()
{
    // Everything from the previous account is cleared first, so its markers, seen versions and
    // cases cannot mix with the new ones. recomputeList then empties the list.
    m_readsSubscription.cancel();
    m_feedbackSubscription.cancel();
    m_readVersions.clear();
    m_seenVersions.clear();
    m_readsLoaded = false;
    m_readsFailed = false;
    m_hasObservedFeedback = false;
    m_feedback.clear();
    m_hasFeedback = false;
    m_feedbackFailed = false;
    // Without a store, markRead returns at once, which also covers a store that fails to be made
    // below.
    m_readStore.reset();
    recomputeList();

    // The callbacks may run after the bell has been destroyed; each one checks self first.
    const QPointer self(this);
    try {
        m_readStore.emplace(m_clinicId, m_actorUid, m_firestore);
        m_readsSubscription = m_readStore->watchReads().listen(
            [self](const staff_attention::ReadVersions& reads) {
                if (!self)
                    return;
                self->m_readVersions = reads;
                self->m_readsLoaded = true;
                // A later successful batch clears an earlier read-marker error.
                self->m_readsFailed = false;
                self->recomputeList();
                self->refresh();
            },
            [self](const std::exception_ptr& error) {
                if (!self)
                    return;
                qDebug().noquote() << QStringLiteral("Read markers failed: ") + errorText(error);
                // The list and the known markers stay as they were; menuContent reports the
                // failure.
                self->m_readsFailed = true;
                self->refresh();
            });
        // Only the subscription is kept; the repository is local to this call.
        const FeedbackRepository feedback(m_clinicId, m_actorUid, m_firestore);
        m_feedbackSubscription = feedback.watchFeedback().listen(
            [self](const QList<Feedback>& items) {
                if (self)
                    self->onFeedback(items);
            },
            [self](const std::exception_ptr& error) {
                if (self)
                    self->onFeedbackError(error);
            });
    } catch (...) {
        // A clinic or member the repositories refuse: the bell says it cannot
        // load its alerts rather than taking the workspace down.
        onFeedbackError(std::current_exception());
    }
}

void StaffAttentionNotifications::onFeedback(const QList<Feedback>& feedback)
{
    m_feedback = feedback;
    m_hasFeedback = true;
    m_feedbackFailed = false;

    // Compared against the previous snapshot's versions before they are replaced.
    const staff_attention::Observation observation =
        staff_attention::observeFeedback(feedback, m_seenVersions, m_hasObservedFeedback, m_appStartedAt);
    m_seenVersions = observation.seenVersions;
    m_hasObservedFeedback = true;
    recomputeList();
    // The bell and the menu are brought up to date before any sound plays.
    refresh();
    // Without a bound preference the switch is taken as on.
    if (observation.arrived && m_sound.caseArrived(m_soundPreference ? m_soundPreference->value() : true))
        playNotificationSound();
}

void StaffAttentionNotifications::onFeedbackError(const std::exception_ptr& error)
{
    qDebug().noquote() << QStringLiteral("Follow-up alerts failed: ") + errorText(error);
    m_feedbackFailed = true;
    // Seen versions and m_hasObservedFeedback are kept. After a recovery, the next snapshot is
    // compared with the last one seen, not with the start time.
    m_feedback.clear();
    recomputeList();
    refresh();
}

void StaffAttentionNotifications::recomputeList()
{
    m_list = staff_attention::unreadAttentionCases(m_feedback, m_readVersions, m_readsLoaded);
}

// ---- sound ---------------------------------------------------------------------

void StaffAttentionNotifications::bindSoundPreference()
{
    disconnect(m_soundPreferenceConnection);
    // The switch is keyed by member and clinic, so each account has its own.
    m_soundPreference = NotificationSoundSettings::listenable(m_actorUid, m_clinicId);
    m_soundPreferenceConnection = connect(m_soundPreference.data(), &BoolNotifier::changed, this,
                                          &StaffAttentionNotifications::onSoundPreferenceChanged);
    // Sound owed to the previous member is dropped, and the switch is unknown again until this
    // load ends.
    m_sound.reset();
    // Each binding gets a new generation, so a load started for an earlier account is ignored when
    // it finishes.
    ++m_soundPreferenceGeneration;
    // The task is not awaited; it finishes on its own.
    loadSoundPreference();
}

QCoro::Task<void> StaffAttentionNotifications::loadSoundPreference()
{
    const QPointer self(this);
    const quint64 generation = m_soundPreferenceGeneration;
    try {
        QCoro::Task<void> loading = NotificationSoundSettings::load(m_actorUid, m_clinicId);
        co_await std::move(loading);
    } catch (...) {
        // The switch keeps the value it holds (on unless changed in this run).
        qDebug().noquote() << QStringLiteral("Notification sound preference load failed: ") +
                                  errorText(std::current_exception());
    }
    // Example: member A's load finishing after a switch to B carries generation 1 against 2, so it
    // does not mark B's switch as loaded.
    if (!self || generation != m_soundPreferenceGeneration)
        co_return;
    // Reached after both a successful and a failed load; either way the switch now counts as
    // known.
    if (m_sound.preferenceLoaded(m_soundPreference ? m_soundPreference->value() : true))
        playNotificationSound();
}

void StaffAttentionNotifications::onSoundPreferenceChanged(bool enabled)
{
    // Only a sound still owed can play; SoundGate decides.
    if (m_sound.preferenceChanged(enabled))
        playNotificationSound();
}

void StaffAttentionNotifications::playNotificationSound()
{
    // Not waited for; the player reports its own failures.
    m_player->play();
}

// ---- marking -------------------------------------------------------------------

QCoro::Task<void> StaffAttentionNotifications::markRead(QList<Feedback> cases, bool open)
{
    // One marking runs at a time, and a choice made meanwhile is dropped. With no store, nothing
    // is written and the feedback page is not opened either.
    if (m_marking || !m_readStore)
        co_return;
    m_marking = true;
    // Disables "Mark all as read" while the write runs.
    refresh();

    const QPointer self(this);
    // A copy: the bell may be bound to another member while this one writes.
    const NotificationReadRepository store = *m_readStore;
    bool failed = false;
    try {
        QCoro::Task<void> writing = store.markRead(cases);
        co_await std::move(writing);
    } catch (...) {
        failed = true;
        qDebug().noquote() << QStringLiteral("Marking alerts as read failed: ") + errorText(std::current_exception());
    }
    // The bell may have gone during the write; none of its members may be touched then.
    if (!self)
        co_return;
    // On failure the cases stay listed, and the message goes out only when a ShowMessage callback
    // was given.
    if (!failed) {
        // Out of the list at once, before the markers come back.
        m_readVersions = staff_attention::withCasesRead(m_readVersions, cases);
        recomputeList();
    } else if (m_showMessage) {
        m_showMessage(kSavingFailed);
    }
    m_marking = false;
    refresh();
    // The page opens after the write whether it succeeded or failed.
    if (open && m_onOpenFeedback)
        m_onOpenFeedback();
}

// ---- controls ------------------------------------------------------------------

BellState StaffAttentionNotifications::state() const
{
    // A snapshot of the flags and the list size; every icon, badge, chip and menu decision is
    // taken from it.
    return BellState{.hasFeedback = m_hasFeedback,
                     .feedbackFailed = m_feedbackFailed,
                     .readsLoaded = m_readsLoaded,
                     .readsFailed = m_readsFailed,
                     .listed = m_list.size()};
}

void StaffAttentionNotifications::refresh()
{
    const AppLocalizations loc = AppLocalizations::of(this);
    const BellState current = state();
    const QColor iconColor = color(AppColors::iconForeground);
    // The icon choice is made by staff_attention::bellIcon.
    switch (staff_attention::bellIcon(current)) {
    case BellIcon::unavailable:
        setIcon(AppIcons::icon(QStringLiteral("notifications_off"), iconColor));
        break;
    case BellIcon::ringing:
        setIcon(AppIcons::icon(QStringLiteral("notifications_active"), iconColor));
        break;
    case BellIcon::quiet:
        setIcon(AppIcons::icon(QStringLiteral("notifications"), iconColor));
        break;
    }
    // The tooltip also begins the accessible name below.
    const QString tooltip = loc.text(m_feedbackFailed ? QStringLiteral("Could not load follow-up alerts")
                                                      : QStringLiteral("Alerts for patients who need follow-up"));
    setToolTip(tooltip);

    const std::optional<qsizetype> badge = staff_attention::badgeCount(current);
    if (badge) {
        m_badge->setText(QString::number(*badge));
        // The count in words of the page's own texts: "Follow-up alerts: 3".
        const QString count = QString::number(*badge);
        m_badge->setAccessibleName(loc.text(QStringLiteral("Follow-up alerts")) + QStringLiteral(": ") + count);
        // Example: with 3 cases the button reads "Alerts for patients who need follow-up (3)".
        setAccessibleName(tooltip + QStringLiteral(" (") + count + QLatin1Char(')'));
    } else if (staff_attention::menuContent(current) == MenuContent::empty) {
        // Without a badge but with an empty list, screen readers hear that nothing is new.
        setAccessibleName(tooltip + QStringLiteral(". ") + loc.text(QStringLiteral("No new alerts")));
    } else {
        setAccessibleName(tooltip);
    }
    m_badge->setVisible(badge.has_value());
    placeBadge();
    refreshMenu();
}

void StaffAttentionNotifications::placeBadge()
{
    // adjustSize first, so the size hint reflects the new text.
    m_badge->adjustSize();
    const int height = 16;
    // At least as wide as it is high, so a single digit sits in a circle.
    const int width = std::max(height, m_badge->sizeHint().width());
    m_badge->resize(width, height);
    // Over the bell's top end corner.
    const int x = isRightToLeft() ? kBellSize / 2 - 2 - width : kBellSize / 2 + 2;
    // Kept inside the button. A 24 px badge in right-to-left would start at −6 and is clamped to
    // 0.
    m_badge->move(std::clamp(x, 0, std::max(0, this->width() - width)), 3);
}

void StaffAttentionNotifications::refreshMenu()
{
    const AppLocalizations loc = AppLocalizations::of(this);
    const BellState current = state();
    const MenuContent content = staff_attention::menuContent(current);
    const bool rtl = isRightToLeft();

    // The texts are set on each call, so a language change reaches the header.
    m_header->setTexts(loc.text(QStringLiteral("Follow-up alerts")),
                       loc.text(QStringLiteral("Cases that need the team’s attention")));
    m_header->setCount(staff_attention::headerCount(current));

    QString statusText;
    switch (content) {
    case MenuContent::failed:
        statusText = loc.text(QStringLiteral("Could not load alerts. Try again later."));
        break;
    case MenuContent::loading:
        statusText = loc.text(QStringLiteral("Loading alerts…"));
        break;
    case MenuContent::empty:
        statusText = loc.text(QStringLiteral("No new alerts"));
        break;
    case MenuContent::cases:
        break;
    }
    // The status row stands in for the cases whenever the state is failed, loading or empty.
    const bool showsCases = content == MenuContent::cases;
    m_status->setVisible(!showsCases);
    // The action's text mirrors the row's, so assistive technology reads the same words; the row
    // draws its own copy.
    m_status->setText(actionText(statusText));
    m_statusRow->setContent(QString(), statusText, true);

    const QString markAll = loc.text(QStringLiteral("Mark all as read"));
    m_markAll->setVisible(showsCases);
    m_markAll->setText(actionText(markAll));
    // Re-enabled once markRead sets m_marking back to false and refreshes.
    m_markAll->setEnabled(!m_marking);
    m_markAllRow->setContent(QStringLiteral("done_all"), markAll);

    const QString title = loc.text(QStringLiteral("Needs follow-up"));
    // Rows beyond m_list are hidden. With more than five cases only the five newest are shown,
    // while "Mark all as read" passes the whole of m_list.
    for (qsizetype i = 0; i < m_caseActions.size(); ++i) {
        QWidgetAction* action = m_caseActions.at(i);
        CaseRow* row = m_caseRows.at(i);
        const bool shown = showsCases && i < m_list.size();
        action->setVisible(shown);
        if (!shown)
            continue;
        const Feedback& item = m_list.at(i);
        // A blank summary falls back to the general text. Its direction check also treats a blank
        // one as left to right.
        const std::optional<QString> summary = staff_attention::shownSummary(item.summary);
        const QString text =
            summary ? *summary : loc.text(QStringLiteral("A patient needs follow-up from the clinic team"));
        row->setCase(item.id, title, text, staff_attention::summaryIsRightToLeft(item.summary));
        action->setObjectName(QStringLiteral("staff-attention-case-") + item.id);
        // The id in the data is what choose marks, and then opens the page for.
        action->setData(item.id);
        // What assistive technology reads for the row.
        action->setText(actionText(title + QStringLiteral(": ") + text));
    }
    m_listDivider->setVisible(showsCases);
    const QString viewAll = loc.text(QStringLiteral("View all cases needing follow-up"));
    m_viewAll->setVisible(showsCases);
    m_viewAll->setText(actionText(viewAll));
    // The arrow points in the reading direction.
    m_viewAllRow->setContent(rtl ? QStringLiteral("arrow_back") : QStringLiteral("arrow_forward"), viewAll);
}

void StaffAttentionNotifications::openMenu()
{
    QWidget* const window = this->window();
    // The width never goes negative on a very narrow window.
    const int width = std::max(0, std::min(window->width() - kMenuWindowMargin, kMenuMaxWidth));
    // The menu is a separate popup window, so it receives the bell's direction explicitly.
    m_menu->setLayoutDirection(layoutDirection());
    m_menu->setFixedWidth(width);
    for (CaseRow* row : std::as_const(m_caseRows))
        row->setRowWidth(width - 2);
    // Filled before adjustSize, so the menu's size matches the visible rows.
    refreshMenu();
    m_menu->adjustSize();
    // Under the bell, its end edge at the bell's end edge.
    const QPoint below = isRightToLeft() ? mapToGlobal(QPoint(0, height() + 4))
                                         : mapToGlobal(QPoint(this->width() - width, height() + 4));
    m_menu->popup(below);
}

void StaffAttentionNotifications::choose(QAction* action)
{
    const QString value = action->data().toString();
    // Empty data belongs to the header and the status row, which are not choices.
    if (value.isEmpty())
        return;
    // "View all" opens the page without marking anything.
    if (value == QLatin1String("all")) {
        if (m_onOpenFeedback)
            m_onOpenFeedback();
        return;
    }
    if (value == QLatin1String("mark-all")) {
        // Marks every listed case, including those beyond the visible rows, and stays on the
        // current page.
        markRead(m_list);
        return;
    }
    // A single case is marked and then its page opens; an id that has already left the list marks
    // nothing but still opens it.
    markRead(staff_attention::casesWithId(m_list, value), true);
}

void StaffAttentionNotifications::changeEvent(QEvent* event)
{
    // Retranslates the texts and re-mirrors the chevrons, arrows and badge position.
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::LayoutDirectionChange)
        refresh();
    QToolButton::changeEvent(event);
}

void StaffAttentionNotifications::resizeEvent(QResizeEvent* event)
{
    QToolButton::resizeEvent(event);
    // The badge's clamp depends on the button's width.
    placeBadge();
}
