/*
 * Builds the feedback and reviews page and keeps it in step with three live streams (feedback,
 * conversations and patients) from a FeedbackDataSource. Each stream update, toolbar change,
 * selection, timer tick or language change ends in rebuild(). rebuild reads the shared filter,
 * period, query and selected key, derives the inbox, fills the overview tiles and the resolve
 * action, and hands the visible entries to FeedbackWorkspace, which places the list and the detail
 * by its own width. Resolving a case is a coroutine: a confirmation dialog, then a write, guarded
 * by flags that rebuild respects.
 */
#include "screens/feedback/feedback_reviews_page.h"

#include "core/errors.h"
#include "core/localization/app_localizations.h"
#include "core/theme/app_fonts.h"
#include "core/theme/app_icons.h"
#include "core/theme/app_theme.h"
#include "core/utils/clinic_clock.h"
#include "platform/timezone/date_time.h"
#include "repositories/clinic_settings_repository.h"
#include "repositories/feedback_resolution_repository.h"
#include "screens/feedback/feedback_detail.h"
#include "screens/feedback/feedback_inbox_list.h"
#include "screens/feedback/feedback_reviews_logic.h"
#include "screens/feedback/flow_layout.h"
#include "widgets/choice_box.h"
#include "widgets/app_dialog.h"
#include "widgets/buttons.h"
#include "widgets/divider.h"
#include "widgets/labels.h"
#include "widgets/page_scroll_area.h"
#include "widgets/progress_spinner.h"
#include "widgets/state_views.h"
#include "widgets/status_badges.h"

#include <QAction>
#include <QComboBox>
#include <QDebug>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

using namespace feedback_page;

namespace {

// This order is the order of the chips in m_chips, which rebuild and retranslate index in parallel
// with this array.
constexpr FeedbackInboxFilter kFilters[] = {FeedbackInboxFilter::all, FeedbackInboxFilter::attention,
                                            FeedbackInboxFilter::positive, FeedbackInboxFilter::negative,
                                            FeedbackInboxFilter::mixed};
// The combo box items are added in this order, and retranslate sets their texts by the same index.
constexpr FeedbackInboxPeriod kPeriods[] = {FeedbackInboxPeriod::today, FeedbackInboxPeriod::thisWeek,
                                            FeedbackInboxPeriod::thisMonth, FeedbackInboxPeriod::all};

// English keys, translated where shown; a value outside the enum gives an empty string.
QString filterLabel(FeedbackInboxFilter filter)
{
    switch (filter) {
    case FeedbackInboxFilter::all:
        return QStringLiteral("All");
    case FeedbackInboxFilter::attention:
        return QStringLiteral("Needs attention");
    case FeedbackInboxFilter::positive:
        return QStringLiteral("Positive");
    case FeedbackInboxFilter::negative:
        return QStringLiteral("Negative");
    case FeedbackInboxFilter::mixed:
        return QStringLiteral("Mixed");
    }
    return {};
}

QString periodLabel(FeedbackInboxPeriod period)
{
    switch (period) {
    case FeedbackInboxPeriod::today:
        return QStringLiteral("Today");
    case FeedbackInboxPeriod::thisWeek:
        return QStringLiteral("This week");
    case FeedbackInboxPeriod::thisMonth:
        return QStringLiteral("This month");
    case FeedbackInboxPeriod::all:
        return QStringLiteral("All dates");
    }
    return {};
}

// A white panel with a thin border and rounded corners.
QFrame* panel(const QString& key, QWidget* parent)
{
    auto* frame = new QFrame(parent);
    frame->setObjectName(key);
    // The selector names this frame, so the border and rounding apply to it alone and not to
    // frames placed inside it.
    frame->setStyleSheet(
        QStringLiteral("QFrame#%1 { background: %2; border: 1px solid %3; border-radius: 14px; }")
            .arg(key, QColor::fromRgb(AppColors::surface).name(), QColor::fromRgb(AppColors::outline).name()));
    return frame;
}

} // namespace

// ---- MetricTile -------------------------------------------------------------

// One figure of the overview strip: an icon in a tinted square, the count in
// bold tabular figures and the label.
class MetricTile : public QFrame {
public:
    MetricTile(const QString& key, const QString& icon, QWidget* parent) : QFrame(parent), m_icon(icon)
    {
        setObjectName(key);
        // Tiles never narrow below 200 pixels, so a narrow overview strip has to place them on
        // further lines.
        setMinimumWidth(200);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(14, 12, 18, 12);
        row->setSpacing(12);
        m_square = new QLabel(this);
        m_square->setFixedSize(38, 38);
        m_square->setAlignment(Qt::AlignCenter);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(0);
        m_count = plainLabel({}, this);
        m_count->setObjectName(key + QStringLiteral("-count"));
        m_count->setFont(AppFonts::font(AppFonts::inter, 20, 700));
        m_label = mutedLabel({}, this, 12);
        texts->addWidget(m_count);
        texts->addWidget(m_label);
        row->addWidget(m_square);
        row->addLayout(texts, 1);
        setStyleSheet(
            QStringLiteral("QFrame#%1 { background: %2; border: 1px solid %3; border-radius: 14px; }")
                .arg(key, QColor::fromRgb(AppColors::surface).name(), QColor::fromRgb(AppColors::outline).name()));
    }

    // Called on every rebuild. The icon pixmap is redrawn in the tone's foreground at the widget's
    // device pixel ratio, and the accessible name reads, for example, "Needs attention: 3".
    void setContent(qsizetype count, const QString& label, SignalTone tone)
    {
        const SignalColors colors = signalColors(tone);
        m_count->setText(QString::number(count));
        m_label->setText(label);
        m_square->setPixmap(AppIcons::pixmap(m_icon, 20, colors.foreground, devicePixelRatioF()));
        m_square->setStyleSheet(QStringLiteral("background: %1; border-radius: 10px;").arg(colors.background.name()));
        setAccessibleName(label + QStringLiteral(": ") + QString::number(count));
        // Kept only so that tone() can report the last tone applied.
        m_tone = tone;
    }
    [[nodiscard]] QString countText() const { return m_count->text(); }
    [[nodiscard]] SignalTone tone() const { return m_tone; }

private:
    QString m_icon;
    QLabel* m_square = nullptr;
    QLabel* m_count = nullptr;
    QLabel* m_label = nullptr;
    SignalTone m_tone = SignalTone::grey;
};

// ---- FeedbackWorkspace ------------------------------------------------------

// The white panel of the inbox and the detail, laid out by its own width:
// side by side from 820 logical pixels, one at a time below.
class FeedbackWorkspace : public QFrame {
public:
    explicit FeedbackWorkspace(QWidget* parent) : QFrame(parent)
    {
        setObjectName(QStringLiteral("feedback-workspace"));
        setStyleSheet(QStringLiteral("QFrame#feedback-workspace { background: %1; border: 1px solid %2; "
                                     "border-radius: 14px; }")
                          .arg(QColor::fromRgb(AppColors::surface).name(), QColor::fromRgb(AppColors::outline).name()));
        auto* row = new QHBoxLayout(this);
        // A 1-pixel margin keeps the panes inside the frame's 1-pixel border.
        row->setContentsMargins(1, 1, 1, 1);
        row->setSpacing(0);

        // Inbox pane: a header strip over the rows or the no-match view.
        m_inboxPane = new QWidget(this);
        m_inboxPane->setObjectName(QStringLiteral("feedback-inbox-pane"));
        auto* pane = new QVBoxLayout(m_inboxPane);
        pane->setContentsMargins(0, 0, 0, 0);
        pane->setSpacing(0);
        auto* strip = new QWidget(m_inboxPane);
        auto* stripRow = new QHBoxLayout(strip);
        stripRow->setContentsMargins(16, 12, 16, 12);
        m_inboxTitle = plainLabel({}, strip);
        m_inboxTitle->setFont(AppFonts::font(AppFonts::inter, 14, 700));
        m_count = mutedLabel({}, strip, 12);
        m_count->setObjectName(QStringLiteral("feedback-inbox-count"));
        stripRow->addWidget(m_inboxTitle);
        stripRow->addStretch(1);
        stripRow->addWidget(m_count);
        pane->addWidget(strip);
        pane->addWidget(divider(m_inboxPane));
        m_inboxStack = new QStackedWidget(m_inboxPane);
        // The workspace, not the view, is the model's parent.
        m_model = new FeedbackInboxListModel(this);
        m_list = new FeedbackInboxListView(m_model, m_inboxStack);
        m_clearFilters = textButton(QStringLiteral("feedback-clear-filters"), {}, {}, nullptr);
        m_noMatch = new EmptyStateView(QStringLiteral("search_off"), {}, {}, m_clearFilters, m_inboxStack);
        m_noMatch->setObjectName(QStringLiteral("feedback-inbox-empty"));
        m_inboxStack->addWidget(m_list);
        m_inboxStack->addWidget(m_noMatch);
        pane->addWidget(m_inboxStack, 1);

        m_divider = divider(this, Qt::Vertical);

        m_detailStack = new QStackedWidget(this);
        m_detail = new FeedbackDetail(m_detailStack);
        m_noSelection = new EmptyStateView(QStringLiteral("mark_chat_read"), {}, {}, nullptr, m_detailStack);
        m_noSelection->setObjectName(QStringLiteral("feedback-no-selection"));
        m_detailStack->addWidget(m_detail);
        m_detailStack->addWidget(m_noSelection);

        row->addWidget(m_inboxPane);
        row->addWidget(m_divider);
        row->addWidget(m_detailStack, 1);
    }

    void setContent(const QList<FeedbackInboxItem>& visible, const std::optional<FeedbackInboxItem>& selected,
                    const FeedbackDataSource* source, bool filterActive, const QString& clinicTimeZone,
                    const AppLocalizations& loc)
    {
        // Stored for applyLayout, which runs again on every resize without new content.
        m_selected = selected;
        m_source = source;
        // Every time of the page on the clinic's clock, as its periods are.
        m_model->setMoment(ClinicClock::now(clinicTimeZone), loc);
        m_detail->setClinicTimeZone(clinicTimeZone);
        m_model->setItems(visible);
        // Applied after setItems so that it refers to the new rows; an empty key means no row
        // shows selected.
        m_model->setSelectedKey(selected ? selected->key : QString());
        if (selected) {
            const int row = m_model->rowOf(selected->key);
            // The current index moves only when it differs, so a rebuild with the same selection
            // leaves the view alone. A key missing from the model (row -1) changes nothing.
            if (row >= 0 && m_list->currentIndex().row() != row)
                m_list->setCurrentIndex(m_model->index(row));
        }
        m_count->setText(QString::number(visible.size()));
        // With no visible entries the no-match view replaces the list. Its clear button appears
        // only while a filter, period or query narrows the inbox.
        m_inboxStack->setCurrentWidget(visible.isEmpty() ? static_cast<QWidget*>(m_noMatch) : m_list);
        m_clearFilters->setVisible(filterActive);
        retranslate(loc);
        // Last, because it reads m_selected and m_source, which are set above.
        applyLayout();
    }

    void retranslate(const AppLocalizations& loc)
    {
        m_inboxTitle->setText(loc.text(QStringLiteral("Inbox")));
        m_list->setAccessibleName(loc.text(QStringLiteral("Inbox")));
        m_noMatch->setTitle(loc.text(QStringLiteral("No matching feedback")));
        m_noMatch->setMessage(loc.text(QStringLiteral("Try a different search or filter.")));
        m_clearFilters->setText(loc.text(QStringLiteral("Clear filters")));
        m_noSelection->setTitle(loc.text(QStringLiteral("Select a conversation")));
        m_noSelection->setMessage(
            loc.text(QStringLiteral("Choose an item from the inbox to review feedback and replies.")));
    }

    // The same 820-pixel threshold that picks the layout is also passed to the detail as its
    // narrow flag.
    [[nodiscard]] bool isNarrow() const { return width() < splitWidth; }
    [[nodiscard]] FeedbackInboxListView* list() const { return m_list; }
    [[nodiscard]] FeedbackInboxListModel* model() const { return m_model; }
    [[nodiscard]] FeedbackDetail* detail() const { return m_detail; }
    [[nodiscard]] QPushButton* clearFiltersButton() const { return m_clearFilters; }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QFrame::resizeEvent(event);
        applyLayout();
    }

private:
    void applyLayout()
    {
        const bool narrow = isNarrow();
        // The detail gets the narrow flag again on each pass, since a resize across the threshold
        // changes it without new content.
        if (m_selected)
            m_detail->setEntry(*m_selected, m_source, narrow);
        m_detailStack->setCurrentWidget(m_selected ? static_cast<QWidget*>(m_detail) : m_noSelection);
        // Explicit minimums, so that the panes' contents never hold the
        // window wider than it is: the width alone decides the layout.
        m_detailStack->setMinimumWidth(1);
        // In narrow mode exactly one pane shows: the inbox when nothing is selected, the detail
        // when something is. The limits are reset because wide mode's setFixedWidth pinned both
        // the minimum and the maximum width.
        if (narrow) {
            m_inboxPane->setMinimumWidth(1);
            m_inboxPane->setMaximumWidth(QWIDGETSIZE_MAX);
            m_inboxPane->setVisible(!m_selected);
            m_divider->setVisible(false);
            m_detailStack->setVisible(m_selected.has_value());
        } else {
            // For example, a 1000-pixel workspace gives the inbox 360 pixels and the detail the
            // rest.
            m_inboxPane->setFixedWidth(inboxPaneWidth(width()));
            m_inboxPane->setVisible(true);
            m_divider->setVisible(true);
            m_detailStack->setVisible(true);
        }
    }

    QWidget* m_inboxPane = nullptr;
    QLabel* m_inboxTitle = nullptr;
    QLabel* m_count = nullptr;
    QStackedWidget* m_inboxStack = nullptr;
    FeedbackInboxListModel* m_model = nullptr;
    FeedbackInboxListView* m_list = nullptr;
    EmptyStateView* m_noMatch = nullptr;
    QPushButton* m_clearFilters = nullptr;
    QFrame* m_divider = nullptr;
    QStackedWidget* m_detailStack = nullptr;
    FeedbackDetail* m_detail = nullptr;
    EmptyStateView* m_noSelection = nullptr;
    std::optional<FeedbackInboxItem> m_selected;
    // Not owned: it is the page's source, passed on to the detail.
    const FeedbackDataSource* m_source = nullptr;
};

// ---- FeedbackReviewsPage ----------------------------------------------------

FeedbackReviewsPage::FeedbackReviewsPage(const WorkspaceContext& context, WorkspaceNavigator& navigator,
                                         bool attentionOnly, QWidget* parent)
    : QWidget(parent), m_context(context), m_navigator(navigator), m_attentionOnly(attentionOnly)
{
    // This constructor owns its repository, built for the context's clinic and actor. The other
    // constructor borrows a source that must stay alive as long as the page.
    m_ownSource = std::make_unique<FeedbackRepository>(context.clinicId, context.actorUid, context.firestore);
    m_source = m_ownSource.get();
    build();
}

FeedbackReviewsPage::FeedbackReviewsPage(const WorkspaceContext& context, WorkspaceNavigator& navigator,
                                         bool attentionOnly, const FeedbackDataSource& source, QWidget* parent)
    : QWidget(parent), m_context(context), m_navigator(navigator), m_attentionOnly(attentionOnly), m_source(&source)
{
    build();
}

FeedbackReviewsPage::~FeedbackReviewsPage() = default;

void FeedbackReviewsPage::build()
{
    // The name records which variant this is; the attention-only page becomes
    // "feedback-reviews-true".
    setObjectName(QStringLiteral("feedback-reviews-") +
                  (m_attentionOnly ? QStringLiteral("true") : QStringLiteral("false")));
    // The attention-only page starts on the attention filter across all dates, and the toolbar can
    // still change both.
    if (m_attentionOnly) {
        m_filter = FeedbackInboxFilter::attention;
        m_period = FeedbackInboxPeriod::all;
    }
    // Starts from the default zone, so adoptClinicTimeZone has a zone to keep if the navigator's
    // is unusable.
    m_clinicTimeZone = ClinicClock::defaultTimeZone();
    adoptClinicTimeZone();
    // A zone change re-adopts the zone and rebuilds, since periods and relative times depend on
    // it.
    connect(&m_navigator, &WorkspaceNavigator::clinicTimeZoneChanged, this, [this] {
        adoptClinicTimeZone();
        rebuild();
    });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 20);
    layout->setSpacing(16);

    // Header.
    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(4);
    m_title = plainLabel({}, this);
    AppTheme::light().headlineLarge().applyTo(m_title);
    m_subtitle = mutedLabel({}, this, 14);
    titles->addWidget(m_title);
    titles->addWidget(m_subtitle);
    header->addLayout(titles, 1);
    m_liveBadge = new StatusChip(this);
    m_liveBadge->setObjectName(QStringLiteral("feedback-live-badge"));
    header->addWidget(m_liveBadge, 0, Qt::AlignVCenter);
    m_refresh = iconButton(QStringLiteral("feedback-refresh"), QStringLiteral("refresh"), {}, this);
    // Refresh reloads all three streams, not just the view.
    connect(m_refresh, &QToolButton::clicked, this, &FeedbackReviewsPage::retry);
    header->addWidget(m_refresh, 0, Qt::AlignVCenter);
    layout->addLayout(header);

    m_body = new QStackedWidget(this);
    // The body takes the height the window leaves it: its lists and the
    // thread scroll, so the page never asks the window to grow past the
    // screen (the workspace opens at 1280 x 720).
    m_body->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);
    layout->addWidget(m_body, 1);

    // Error view.
    m_error = new ErrorStateView(
        QStringLiteral("Feedback couldn't be loaded"), QStringLiteral("Check your connection and try again."),
        [this] { retry(); }, m_body);
    m_error->setObjectName(QStringLiteral("feedback-error"));
    // The body stack holds, in order, the error view, the skeleton and the scrolled content;
    // rebuild picks one.
    m_body->addWidget(m_error);

    // Loading skeleton: where the tiles, the toolbar and the workspace go.
    m_skeleton = new QWidget(m_body);
    m_skeleton->setObjectName(QStringLiteral("feedback-skeleton"));
    {
        auto* column = new QVBoxLayout(m_skeleton);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(16);
        const QString grey = QStringLiteral("background: %1; border-radius: 14px;")
                                 .arg(QColor::fromRgb(AppColors::subtleSurface).name());
        auto* tiles = new QHBoxLayout;
        tiles->setSpacing(12);
        // One grey block for each of the three overview tiles.
        for (int i = 0; i < 3; ++i) {
            auto* block = new QFrame(m_skeleton);
            block->setFixedHeight(64);
            block->setStyleSheet(grey);
            tiles->addWidget(block);
        }
        column->addLayout(tiles);
        auto* bar = new QFrame(m_skeleton);
        bar->setFixedHeight(48);
        bar->setStyleSheet(grey);
        column->addWidget(bar);
        auto* waiting = panel(QStringLiteral("feedback-skeleton-panel"), m_skeleton);
        auto* centre = new QVBoxLayout(waiting);
        centre->addWidget(new ProgressSpinner(32, QColor::fromRgb(AppColors::brandRed), waiting), 0, Qt::AlignCenter);
        column->addWidget(waiting, 1);
    }
    m_body->addWidget(m_skeleton);

    // Content.
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("feedback-content"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);

    auto* overview = new QWidget(content);
    auto* tiles = new FlowLayout(overview, 12, 12);
    m_conversationsTile =
        new MetricTile(QStringLiteral("feedback-overview-conversations"), QStringLiteral("forum"), overview);
    m_attentionTile =
        new MetricTile(QStringLiteral("feedback-overview-attention"), QStringLiteral("warning"), overview);
    m_positiveTile =
        new MetricTile(QStringLiteral("feedback-overview-positive"), QStringLiteral("sentiment_satisfied"), overview);
    for (MetricTile* tile : {m_conversationsTile, m_attentionTile, m_positiveTile})
        tiles->addWidget(tile);
    column->addWidget(overview);

    auto* toolbar = new QWidget(content);
    auto* groups = new FlowLayout(toolbar, 16, 10);
    // Period selector: the field with its label above and its helper below.
    auto* periodGroup = new QWidget(toolbar);
    periodGroup->setMaximumWidth(180);
    auto* periodColumn = new QVBoxLayout(periodGroup);
    periodColumn->setContentsMargins(0, 0, 0, 0);
    periodColumn->setSpacing(3);
    auto* periodTitle = new QHBoxLayout;
    periodTitle->setSpacing(4);
    auto* periodIcon = new QLabel(periodGroup);
    periodIcon->setPixmap(AppIcons::pixmap(QStringLiteral("date_range"), 14, QColor::fromRgb(AppColors::secondaryText),
                                           devicePixelRatioF()));
    m_periodLabel = mutedLabel({}, periodGroup, 12);
    periodTitle->addWidget(periodIcon);
    periodTitle->addWidget(m_periodLabel, 1);
    m_periodField = new ChoiceBox(periodGroup);
    m_periodField->setMinimumWidth(160);
    for (FeedbackInboxPeriod period : kPeriods) {
        // Each item's data is the period's enum value. The activated handler reads it back, and
        // rebuild finds it again with findData.
        m_periodField->addItem({}, static_cast<int>(period));
    }
    m_periodLabel->setBuddy(m_periodField);
    // activated fires only on a user's choice, so rebuild's own setCurrentIndex does not call
    // setPeriod again.
    connect(m_periodField, &QComboBox::activated, this,
            [this](int index) { setPeriod(static_cast<FeedbackInboxPeriod>(m_periodField->itemData(index).toInt())); });
    m_periodHelper = mutedLabel({}, periodGroup, 11);
    periodColumn->addLayout(periodTitle);
    periodColumn->addWidget(m_periodField);
    periodColumn->addWidget(m_periodHelper);
    groups->addWidget(periodGroup);

    // Search field.
    m_search = new QLineEdit(toolbar);
    m_search->setObjectName(QStringLiteral("feedback-search"));
    m_search->setMinimumWidth(200);
    m_search->setMaximumWidth(390);
    m_search->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The built-in clear button is off. The trailing action below replaces it and shows only while
    // a query is set.
    m_search->setClearButtonEnabled(false);
    m_search->addAction(AppIcons::icon(QStringLiteral("search"), QColor::fromRgb(AppColors::hintText)),
                        QLineEdit::LeadingPosition);
    m_clearSearch =
        m_search->addAction(AppIcons::icon(QStringLiteral("close"), QColor::fromRgb(AppColors::iconForeground)),
                            QLineEdit::TrailingPosition);
    m_clearSearch->setObjectName(QStringLiteral("feedback-search-clear"));
    m_clearSearch->setVisible(false);
    // Clearing the text emits textChanged, which rebuilds; focus then returns to the field.
    connect(m_clearSearch, &QAction::triggered, this, [this] {
        m_search->clear();
        m_search->setFocus();
    });
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString& text) {
        // The query is trimmed, so an edit that only adds or removes surrounding spaces causes no
        // rebuild.
        const QString query = text.trimmed();
        if (query == m_query)
            return;
        m_query = query;
        rebuild();
    });
    // Lets eventFilter see Escape in the field.
    m_search->installEventFilter(this);
    groups->addWidget(m_search);

    // Category chips.
    auto* chips = new QWidget(toolbar);
    auto* chipRow = new QHBoxLayout(chips);
    chipRow->setContentsMargins(0, 0, 0, 0);
    chipRow->setSpacing(8);
    const QString brand = QColor::fromRgb(AppColors::brandRed).name();
    const QString chipStyle =
        QStringLiteral("QPushButton { border: 1px solid %1; border-radius: 15px; padding: 4px 14px; background: %2;"
                       " color: %3; min-height: 22px; }"
                       "QPushButton:checked { background: %4; border-color: %5; color: %5; font-weight: 600; }"
                       "QPushButton:focus { border: 2px solid %5; }")
            .arg(QColor::fromRgb(AppColors::outline).name(), QColor::fromRgb(AppColors::surface).name(),
                 QColor::fromRgb(AppColors::onSurface).name(),
                 AppTheme::tint(AppColors::brandRed, 0.10).name(QColor::HexArgb), brand);
    for (FeedbackInboxFilter filter : kFilters) {
        auto* chip = new QPushButton(chips);
        chip->setObjectName(QStringLiteral("feedback-filter-") + feedbackInboxFilterName(filter));
        // Checkable only for the checked style. rebuild sets every chip's checked state from
        // m_filter, so clicking the active chip again leaves it checked.
        chip->setCheckable(true);
        chip->setStyleSheet(chipStyle);
        chip->setCursor(Qt::PointingHandCursor);
        connect(chip, &QPushButton::clicked, this, [this, filter] { setFilter(filter); });
        chipRow->addWidget(chip);
        m_chips.append(chip);
    }
    groups->addWidget(chips);
    column->addWidget(toolbar);

    // The case-resolution action, at the end.
    auto* resolveRow = new QHBoxLayout;
    resolveRow->addStretch(1);
    m_resolveBusy = new ProgressSpinner(18, QColor::fromRgb(AppColors::brandRed), content);
    m_resolveBusy->setObjectName(QStringLiteral("resolve-feedback-case-busy"));
    m_resolveBusy->setFixedSize(18, 18);
    m_resolveBusy->hide();
    m_resolve = textButton(QStringLiteral("resolve-feedback-case"), {}, QStringLiteral("task_alt"), content);
    // The click is ignored when there is no resolvable feedback or while a resolution runs.
    connect(m_resolve, &QPushButton::clicked, this, [this] {
        if (m_resolvable && !m_resolving)
            resolveCase(*m_resolvable);
    });
    resolveRow->addWidget(m_resolveBusy, 0, Qt::AlignVCenter);
    resolveRow->addWidget(m_resolve);
    column->addLayout(resolveRow);

    m_workspaceStack = new QStackedWidget(content);
    m_workspace = new FeedbackWorkspace(m_workspaceStack);
    connect(m_workspace->list(), &FeedbackInboxListView::entryChosen, this,
            [this](const QString& key) { select(key); });
    connect(m_workspace->clearFiltersButton(), &QPushButton::clicked, this, &FeedbackReviewsPage::clearFilters);
    // Back from the detail clears the selection, which in a narrow workspace shows the inbox
    // again.
    connect(m_workspace->detail(), &FeedbackDetail::backRequested, this, [this] { select(std::nullopt); });
    connect(m_workspace->detail(), &FeedbackDetail::messageRequested, this,
            [this](const QString& message) { m_navigator.showMessage(message); });
    // Shown instead of the workspace when the inbox holds no entries at all, before any filter is
    // applied.
    m_allEmpty = panel(QStringLiteral("feedback-all-empty"), m_workspaceStack);
    {
        auto* inner = new QVBoxLayout(m_allEmpty);
        m_allEmptyView = new EmptyStateView(QStringLiteral("reviews"), {}, {}, nullptr, m_allEmpty);
        inner->addWidget(m_allEmptyView);
    }
    m_workspaceStack->addWidget(m_workspace);
    m_workspaceStack->addWidget(m_allEmpty);
    column->addWidget(m_workspaceStack, 1);
    // Below the height a case needs (its conversation at least a few
    // messages high), the overview and the toolbar scroll away instead.
    m_content = new PageScrollArea(content, QStringLiteral("feedback-content-scroll"), m_body);
    m_body->addWidget(m_content);

    // Relative times and period bounds follow the clock.
    m_refreshTimer = new QTimer(this);
    m_refreshTimer->setObjectName(QStringLiteral("feedback-refresh-timer"));
    // Each tick runs a full rebuild, so relative times and period bounds move with the clock even
    // without new data.
    m_refreshTimer->setInterval(refreshIntervalMs);
    connect(m_refreshTimer, &QTimer::timeout, this, &FeedbackReviewsPage::rebuild);
    m_refreshTimer->start();

    // Texts are set once every widget exists. loadStreams then starts the data, and its rebuild
    // shows the skeleton until each stream has delivered.
    retranslate();
    loadStreams();
}

void FeedbackReviewsPage::adoptClinicTimeZone()
{
    // The shell hands over a zone the database knows; anything else keeps
    // the zone in use (the workspace's one rule).
    m_clinicTimeZone = ClinicClock::adoptedZone(m_navigator.clinicTimeZone(), m_clinicTimeZone);
}

void FeedbackReviewsPage::loadStreams()
{
    // The previous subscriptions are dropped before new ones start. Lists and errors are cleared
    // too, so rebuild shows the skeleton until each stream delivers again.
    m_feedbackSubscription = {};
    m_conversationsSubscription = {};
    m_patientsSubscription = {};
    m_feedback.reset();
    m_conversations.reset();
    m_patients.reset();
    m_feedbackError = nullptr;
    m_conversationsError = nullptr;
    m_patientsError = nullptr;

    // Each stream stores its latest full list and rebuilds; its error callback records the failure
    // for that stream only.
    m_feedbackSubscription = m_source->watchFeedback().listen(
        [this](const QList<Feedback>& items) {
            m_feedback = items;
            rebuild();
        },
        [this](const std::exception_ptr& error) { showFailure("feedback", error); });
    m_conversationsSubscription = m_source->watchConversations().listen(
        [this](const QList<Conversation>& items) {
            m_conversations = items;
            rebuild();
        },
        [this](const std::exception_ptr& error) { showFailure("conversations", error); });
    m_patientsSubscription = m_source->watchPatients().listen(
        [this](const QList<Patient>& items) {
            m_patients = items;
            rebuild();
        },
        [this](const std::exception_ptr& error) { showFailure("patients", error); });
    rebuild();
}

void FeedbackReviewsPage::showFailure(const char* stream, const std::exception_ptr& error)
{
    // Any name other than "feedback" or "conversations" records a patients failure.
    const std::string_view name(stream);
    if (name == "feedback")
        m_feedbackError = error;
    else if (name == "conversations")
        m_conversationsError = error;
    else
        m_patientsError = error;
    qDebug().noquote() << "Feedback workspace failed: " + errorText(error);
    // One stored error is enough for rebuild to show the error view until retry reloads
    // everything.
    rebuild();
}

void FeedbackReviewsPage::retry()
{
    loadStreams();
}

void FeedbackReviewsPage::rebuild()
{
    // The toolbar shows the state even while the lists load.
    m_periodField->setObjectName(QStringLiteral("feedback-period-") + feedbackInboxPeriodName(m_period));
    m_periodField->setCurrentIndex(m_periodField->findData(static_cast<int>(m_period)));
    for (qsizetype i = 0; i < m_chips.size(); ++i)
        m_chips.at(i)->setChecked(kFilters[i] == m_filter);
    m_clearSearch->setVisible(!m_query.isEmpty());

    // Precedence: any stream error shows the error view even if other streams have data; after
    // that, any missing list shows the skeleton.
    if (m_feedbackError || m_conversationsError || m_patientsError) {
        m_body->setCurrentWidget(m_error);
        return;
    }
    if (!m_feedback || !m_conversations || !m_patients) {
        m_body->setCurrentWidget(m_skeleton);
        return;
    }
    const AppLocalizations loc = AppLocalizations::of(this);
    // The three lists are joined into entries, then filtered twice. visible applies the chip,
    // period and query. overview applies only the period, so the tiles count the whole period
    // whatever the chip or search.
    const QList<FeedbackInboxItem> inbox = buildFeedbackInbox(*m_conversations, *m_feedback, *m_patients);
    const QList<FeedbackInboxItem> visible = filterFeedbackInbox(inbox, m_clinicTimeZone, m_filter, m_period, m_query);
    const QList<FeedbackInboxItem> overview =
        filterFeedbackInbox(inbox, m_clinicTimeZone, FeedbackInboxFilter::all, m_period, {});
    // The selection holds only while its entry is visible. m_selectedKey itself is kept, so a
    // selection hidden by a filter returns once the filter is relaxed.
    std::optional<FeedbackInboxItem> selected;
    if (m_selectedKey) {
        const auto found = std::find_if(visible.cbegin(), visible.cend(),
                                        [this](const FeedbackInboxItem& item) { return item.key == *m_selectedKey; });
        if (found != visible.cend())
            selected = *found;
    }
    // Any narrowing counts, including a period other than all dates; it decides whether the
    // no-match view offers Clear filters.
    const bool filterActive =
        !m_query.isEmpty() || m_filter != FeedbackInboxFilter::all || m_period != FeedbackInboxPeriod::all;

    // Overview.
    const auto count = [&overview](const auto& pred) {
        return std::count_if(overview.cbegin(), overview.cend(), pred);
    };
    const qsizetype conversations = count([](const FeedbackInboxItem& i) { return i.conversation.has_value(); });
    const qsizetype attention = count([](const FeedbackInboxItem& i) { return i.needsAttention(); });
    const qsizetype positive = count(
        [](const FeedbackInboxItem& i) { return i.feedback && i.feedback->sentiment == FeedbackSentiment::positive; });
    m_conversationsTile->setContent(conversations, loc.text(QStringLiteral("Conversations")), SignalTone::blue);
    // The attention tile is amber while any entry needs attention and green at zero.
    m_attentionTile->setContent(attention, loc.text(QStringLiteral("Needs attention")),
                                attention > 0 ? SignalTone::amber : SignalTone::green);
    m_positiveTile->setContent(positive, loc.text(QStringLiteral("Positive")), SignalTone::green);

    updateResolveAction(selected);

    // With no entries at all the all-empty panel shows, and the workspace keeps its previous
    // content.
    if (inbox.isEmpty()) {
        m_workspaceStack->setCurrentWidget(m_allEmpty);
    } else {
        m_workspaceStack->setCurrentWidget(m_workspace);
        m_workspace->setContent(visible, selected, m_source, filterActive, m_clinicTimeZone, loc);
    }
    m_body->setCurrentWidget(m_content);
}

void FeedbackReviewsPage::updateResolveAction(const std::optional<FeedbackInboxItem>& selected)
{
    // During a resolution the feedback being resolved is kept, whatever is selected now. Otherwise
    // it follows the selection whenever that entry offers resolution.
    if (!m_resolving)
        m_resolvable = selected && offersCaseResolution(*selected) ? selected->feedback : std::nullopt;
    // While a resolution runs the action stays in view, disabled, so that a
    // second transaction cannot start; the spinner turns only once the user
    // has confirmed and the write is under way, not while the question waits.
    m_resolve->setVisible(m_resolvable.has_value());
    m_resolve->setEnabled(!m_resolving);
    m_resolveBusy->setVisible(m_resolving && m_resolveWriting);
}

void FeedbackReviewsPage::setFilter(FeedbackInboxFilter filter)
{
    m_filter = filter;
    rebuild();
}

void FeedbackReviewsPage::setPeriod(FeedbackInboxPeriod period)
{
    m_period = period;
    rebuild();
}

void FeedbackReviewsPage::select(const std::optional<QString>& key)
{
    // An empty key clears the selection; in a narrow workspace that brings the inbox back.
    m_selectedKey = key;
    rebuild();
    // A chosen case is read from its conversation: when the window is too low
    // for the whole page, the overview and the toolbar scroll away for it.
    m_content->keepToEnd(key.has_value());
}

void FeedbackReviewsPage::clearFilters()
{
    m_filter = FeedbackInboxFilter::all;
    m_period = FeedbackInboxPeriod::all;
    m_query.clear();
    // The blocker keeps the field's clearing from reaching the textChanged handler; m_query is
    // already cleared above, and the rebuild below covers the change.
    const QSignalBlocker blocker(m_search);
    m_search->clear();
    rebuild();
}

void FeedbackReviewsPage::showNeedsAttention()
{
    // Works like clearFilters, but with the attention filter, and it also drops the selection so
    // the detail returns to its empty view.
    m_filter = FeedbackInboxFilter::attention;
    m_period = FeedbackInboxPeriod::all;
    m_query.clear();
    m_selectedKey.reset();
    const QSignalBlocker blocker(m_search);
    m_search->clear();
    rebuild();
}

// feedback is taken by value, so the coroutine frame keeps its own copy across the suspensions
// below.
QCoro::Task<void> FeedbackReviewsPage::resolveCase(Feedback feedback)
{
    // A second call while one runs returns at once; the button handler checks the same flag.
    if (m_resolving)
        co_return;
    m_resolving = true;
    // Passing none keeps m_resolvable because m_resolving is now set, so the action stays visible
    // but disabled.
    updateResolveAction(std::nullopt);
    // Tracks whether the page is destroyed while the dialog or the write is awaited; after each
    // co_await, members are touched only if it is still set.
    const QPointer self(this);
    const AppLocalizations loc = AppLocalizations::of(this);

    auto* dialog = new AppDialog(this, QStringLiteral("resolve-case-dialog"));
    dialog->setTitle(loc.text(QStringLiteral("Confirm case resolution")));
    {
        auto* layout = new QVBoxLayout(dialog);
        layout->setContentsMargins(24, 22, 24, 18);
        layout->setSpacing(14);
        layout->addWidget(titleLabel(loc.text(QStringLiteral("Confirm case resolution")), dialog));
        auto* body = plainLabel(loc.text(QStringLiteral("Has the patient been contacted and this case handled? This is "
                                                        "separate from marking the notification as read.")),
                                dialog);
        AppTheme::light().dialogBody().applyTo(body);
        body->setWordWrap(true);
        alignToStart(body);
        body->setMaximumWidth(440);
        layout->addWidget(body);
        auto* actions = new QHBoxLayout;
        actions->addStretch(1);
        auto* cancel =
            textButton(QStringLiteral("resolve-case-cancel"), loc.text(QStringLiteral("Cancel")), {}, dialog);
        auto* confirm = primaryButton(QStringLiteral("resolve-case-confirm"),
                                      loc.text(QStringLiteral("Yes, resolve case")), {}, dialog);
        connect(cancel, &QPushButton::clicked, dialog, &AppDialog::reject);
        connect(confirm, &QPushButton::clicked, dialog, &AppDialog::accept);
        actions->addWidget(cancel);
        actions->addWidget(confirm);
        layout->addLayout(actions);
    }
    auto asking = runDialog(dialog);
    const int answer = co_await std::move(asking);
    // The page may be gone once the dialog ends; if so, return without touching members.
    if (!self)
        co_return;
    // Cancel, or any other close without accepting, restores the action without a write.
    if (answer != AppDialog::Accepted) {
        m_resolving = false;
        rebuild();
        co_return;
    }

    // Only now, as the write begins, does the spinner show.
    m_resolveWriting = true;
    updateResolveAction(std::nullopt);
    bool failed = false;
    try {
        // Built for each call from the page context, separately from the data source the streams
        // use.
        const FeedbackResolutionRepository repository(m_context.clinicId, m_context.actorUid, m_context.firestore);
        auto resolving = repository.resolve(feedback);
        co_await std::move(resolving);
    } catch (...) {
        // Whatever the cause, the staff member reviews the case again.
        failed = true;
    }
    // Checked again, since the page can be destroyed during the write.
    if (!self)
        co_return;
    m_resolving = false;
    m_resolveWriting = false;
    // The flags drop before rebuild, so the action follows the current selection again.
    rebuild();
    if (failed)
        m_navigator.showMessage(
            QStringLiteral("Could not resolve the case. Review the latest messages and try again."));
}

void FeedbackReviewsPage::retranslate()
{
    const AppLocalizations loc = AppLocalizations::of(this);
    m_title->setText(loc.text(QStringLiteral("Feedback & reviews")));
    // Reached by Tab to scroll a page too low for the whole case with the keys.
    m_content->setAccessibleName(m_title->text());
    m_subtitle->setText(loc.text(QStringLiteral("Review patient feedback and WhatsApp follow-up replies")));
    const SignalColors green = signalColors(SignalTone::green);
    m_liveBadge->setContent(loc.text(QStringLiteral("WhatsApp · live")), QStringLiteral("chat_bubble"),
                            green.foreground, green.background);
    setIconButtonTooltip(m_refresh, loc.text(QStringLiteral("Refresh feedback")));
    m_periodLabel->setText(loc.text(QStringLiteral("Date range")));
    m_periodHelper->setText(loc.text(QStringLiteral("Clinic local time")));
    m_periodField->setAccessibleName(loc.text(QStringLiteral("Date range")));
    // Item texts are set by index, matching the kPeriods order in which the items were added.
    for (int i = 0; i < m_periodField->count(); ++i)
        m_periodField->setItemText(i, loc.text(periodLabel(kPeriods[i])));
    m_search->setPlaceholderText(loc.text(QStringLiteral("Search patient, phone, or feedback")));
    m_search->setAccessibleName(loc.text(QStringLiteral("Search patient, phone, or feedback")));
    m_clearSearch->setToolTip(loc.text(QStringLiteral("Clear search")));
    m_clearSearch->setText(loc.text(QStringLiteral("Clear search")));
    for (qsizetype i = 0; i < m_chips.size(); ++i)
        m_chips.at(i)->setText(loc.text(filterLabel(kFilters[i])));
    m_resolve->setText(loc.text(QStringLiteral("Case resolved")));
    m_allEmptyView->setTitle(loc.text(QStringLiteral("No feedback yet")));
    m_allEmptyView->setMessage(loc.text(
        QStringLiteral("WhatsApp follow-up conversations and patient feedback will appear here automatically.")));
    // The workspace's texts change too, even while it is hidden behind the all-empty panel.
    m_workspace->retranslate(loc);
}

void FeedbackReviewsPage::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // A language change redoes the fixed texts and then rebuilds, which redoes the tile labels,
    // relative times and workspace texts.
    if (event->type() == QEvent::LanguageChange) {
        retranslate();
        rebuild();
    }
}

bool FeedbackReviewsPage::eventFilter(QObject* watched, QEvent* event)
{
    // Escape in the search field clears it, as its clear button does.
    if (watched == m_search && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape && !m_search->text().isEmpty()) {
        // Clearing emits textChanged, which rebuilds. When the field is already empty, Escape is
        // not consumed here and goes on to normal handling.
        m_search->clear();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
