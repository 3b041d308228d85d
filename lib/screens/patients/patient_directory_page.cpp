/*
 * Shows the clinic's patients as a searchable table. listen subscribes to the repository's stream
 * of prepared patient lists; onPatients and onError feed the model or record the error, and
 * updateListArea then picks one of five stacked views: loading, error, empty, no match or table.
 * The table is a QListView whose rows PatientRowDelegate paints over the column geometry from
 * columnsFor, and DirectoryHeader places its labels over the same geometry, so header and rows
 * line up. Below compactWidth, updateCompact drops the e-mail column and moves the e-mail under
 * the name. A click or Enter opens the patient through the navigator, and each new-patient button
 * opens the form drawer.
 */
#include "screens/patients/patient_directory_page.h"

#include "core/errors.h"
#include "core/localization/app_localizations.h"
#include "core/theme/app_fonts.h"
#include "core/theme/app_icons.h"
#include "core/theme/app_theme.h"
#include "repositories/patient_repository.h"
#include "screens/patients/patient_directory_model.h"
#include "screens/patients/patient_form_drawer.h"
#include "widgets/buttons.h"
#include "widgets/labels.h"
#include "widgets/painted_text.h"
#include "widgets/progress_spinner.h"
#include "widgets/state_views.h"
#include "widgets/status_badges.h"

#include <QAction>
#include <QDebug>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>

namespace patient_directory_detail {

namespace {

// Padding and fixed column widths in logical pixels. Row height is twice kRowVerticalPadding plus
// kLineHeight per line, so one line gives 44 px and three lines give 84 px.
constexpr int kRowPadding = 16; // start and end padding inside the box
constexpr int kColumnGap = 12;
constexpr int kStatusWidth = 100;
constexpr int kChevronWidth = 28;
constexpr int kLineHeight = 20;
constexpr int kRowVerticalPadding = 12;
constexpr int kHeaderHeight = 40;

// The columns of a row and of the header, left to right in a left-to-right
// layout; mirrored for right to left by the callers.
struct Columns {
    QRect patient;
    QRect phone;
    QRect email; // empty when compact
    QRect status;
    QRect chevron;
};

// Splits the width left after the fixed columns and gaps into shares: wide mode uses 3 for the
// patient, 2 for the phone and the rest for the e-mail. For example, at 1010 px the inner width is
// 978, so flexible is 978 − 100 − 28 − 48 = 802 and unit is 100. That gives patient 300, phone 200
// and e-mail 302, because the e-mail absorbs the rounding. Compact mode uses 5 shares and 3 gaps
// and leaves the e-mail empty. The chevron is pinned to the inner right edge.
Columns columnsFor(const QRect& bounds, bool compact)
{
    Columns c;
    const QRect inner = bounds.adjusted(kRowPadding, 0, -kRowPadding, 0);
    const int shares = compact ? 5 : 8;
    const int gaps = compact ? 3 : 4;
    // Clamped at zero, so a very narrow row gives empty flexible columns instead of negative
    // widths.
    const int flexible = std::max(0, inner.width() - kStatusWidth - kChevronWidth - gaps * kColumnGap);
    const int unit = flexible / shares;
    int x = inner.left();
    auto take = [&](int width) {
        const QRect r(x, inner.top(), width, inner.height());
        x += width + kColumnGap;
        return r;
    };
    c.patient = take(unit * 3);
    c.phone = take(unit * 2);
    if (!compact)
        c.email = take(flexible - unit * 5);
    c.status = take(kStatusWidth);
    c.chevron = QRect(inner.right() - kChevronWidth + 1, inner.top(), kChevronWidth, inner.height());
    return c;
}

// Mirrors the rect within bounds for right-to-left layouts and returns it unchanged for
// left-to-right.
QRect visual(const QWidget* widget, const QRect& bounds, const QRect& rect)
{
    return QStyle::visualRect(widget->layoutDirection(), bounds, rect);
}

} // namespace

// The header band: "Patient", "Phone", "Email" (wide only), "Status", laid
// out over the same columns as the rows.
class DirectoryHeader : public QWidget {
public:
    // WA_StyledBackground lets the style sheet paint this plain QWidget's background and bottom
    // border.
    explicit DirectoryHeader(QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("patient-directory-header"));
        setFixedHeight(kHeaderHeight);
        setAttribute(Qt::WA_StyledBackground, true);
        setStyleSheet(
            QStringLiteral("#patient-directory-header { background: %1; border-bottom: 1px solid %2; }")
                .arg(QColor::fromRgb(AppColors::subtleSurface).name(), QColor::fromRgb(AppColors::outline).name()));
        // The loop order fixes the indices: 0 Patient, 1 Phone, 2 Email, 3 Status. setCompact and
        // place rely on that order.
        for (const char* key : {"Patient", "Phone", "Email", "Status"}) {
            auto* label = mutedLabel(QString(), this, 12);
            label->setObjectName(QStringLiteral("patient-directory-column-") + QString::fromLatin1(key).toLower());
            QFont font = label->font();
            font.setWeight(QFont::DemiBold);
            label->setFont(font);
            // The English key is kept beside its label so retranslate can translate it again.
            m_labels.append({QString::fromLatin1(key), label});
        }
        retranslate();
    }

    void setCompact(bool compact)
    {
        m_compact = compact;
        // Index 2 is the Email label, hidden in compact mode.
        m_labels[2].second->setVisible(!compact);
        place();
    }

    void retranslate()
    {
        const AppLocalizations loc = AppLocalizations::of(this);
        for (auto& [key, label] : m_labels)
            label->setText(loc.text(key));
    }

    // The rows' viewport: the header lines up with it (a scroll bar takes
    // width from the rows, not from the header).
    void followRows(QWidget* viewport)
    {
        m_viewport = viewport;
        // Watching the viewport lets the header re-place its labels when a scroll bar appears and
        // narrows the rows.
        viewport->installEventFilter(this);
        place();
    }

protected:
    void resizeEvent(QResizeEvent*) override { place(); }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_viewport && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
            place();
        return QWidget::eventFilter(watched, event);
    }
    void changeEvent(QEvent* event) override
    {
        if (event->type() == QEvent::LanguageChange)
            retranslate();
        if (event->type() == QEvent::LayoutDirectionChange)
            place();
        QWidget::changeEvent(event);
    }

private:
    void place()
    {
        // Columns are computed over the viewport's width when there is one, so they match the
        // rows, and then mirrored within the header's own rect.
        const QRect bounds(0, 0, m_viewport ? m_viewport->width() : width(), height());
        const Columns c = columnsFor(bounds, m_compact);
        const QRect rects[] = {c.patient, c.phone, c.email, c.status};
        for (int i = 0; i < 4; ++i) {
            // In compact mode the e-mail rect is empty, so that label keeps its old geometry while
            // hidden.
            if (rects[i].isEmpty())
                continue;
            QLabel* label = m_labels[i].second;
            label->setAlignment(Qt::AlignVCenter | Qt::AlignLeading);
            label->setGeometry(visual(this, rect(), rects[i]));
        }
    }

    QList<std::pair<QString, QLabel*>> m_labels;
    bool m_compact = false;
    // A QPointer becomes null if the viewport is destroyed, and place then falls back to the
    // header's own width.
    QPointer<QWidget> m_viewport;
};

// Paints one patient row over the columns; the status chip is the real
// PatientStatusBadge, drawn into the row, so its look stays the badge's own.
class PatientRowDelegate : public QStyledItemDelegate {
public:
    // The two badges are parentless delegate members; WA_DontShowOnScreen lets paint render them
    // without them ever appearing on screen.
    explicit PatientRowDelegate(QWidget* view)
        : QStyledItemDelegate(view), m_view(view), m_activeBadge(true, nullptr), m_inactiveBadge(false, nullptr)
    {
        for (PatientStatusBadge* badge : {&m_activeBadge, &m_inactiveBadge}) {
            badge->setObjectName(QStringLiteral("patient-row-badge-template"));
            badge->setAttribute(Qt::WA_DontShowOnScreen);
        }
    }

    void setCompact(bool compact) { m_compact = compact; }
    void setLines(int lines) { m_lines = lines; }

    // Re-reads the badges' translated labels.
    void retranslate(QWidget* scope)
    {
        // Called with the page on each retranslate: each badge moves under scope, re-sets its own
        // active state, resizes to its new text and is hidden so it never shows as a child widget.
        for (PatientStatusBadge* badge : {&m_activeBadge, &m_inactiveBadge}) {
            badge->setParent(scope);
            badge->setActive(badge->isActive());
            badge->adjustSize();
            badge->hide();
        }
    }

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override
    {
        // Width 0 lets the view stretch rows to its width. Height comes from the page's line
        // count; for example, 2 lines give 24 + 40 = 64 px.
        return {0, kRowVerticalPadding * 2 + kLineHeight * m_lines};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const auto* model = static_cast<const PatientDirectoryModel*>(index.model());
        const Patient& patient = model->patientAt(index.row());
        const QRect row = option.rect;
        painter->save();

        painter->fillRect(row, QColor::fromRgb(AppColors::surface));
        // The hover and selected overlay is drawn over the surface fill, so both states look the
        // same.
        if (option.state & (QStyle::State_MouseOver | QStyle::State_Selected))
            painter->fillRect(row, QColor::fromRgba(AppColors::hoverOverlay));
        // A divider sits above every row but the first, which sits directly under the header's
        // border.
        if (index.row() > 0) {
            painter->setPen(QColor::fromRgb(AppColors::outline));
            painter->drawLine(row.topLeft(), row.topRight());
        }

        const Columns c = columnsFor(row, m_compact);
        const Qt::Alignment start = Qt::AlignLeading | Qt::AlignVCenter;
        const QFont nameFont = AppFonts::font(AppFonts::inter, 14, 600);
        const QFont bodyFont = AppFonts::font(AppFonts::inter, 13);
        const QColor mainColor = QColor::fromRgb(AppColors::onSurface);
        const QColor secondary = QColor::fromRgb(AppColors::secondaryText);
        const QString dash = QStringLiteral("—");

        // First column: the name, then the animal's stored type (as stored,
        // not translated), then in compact mode the e-mail.
        QStringList lines{patient.displayName()};
        // fonts and colours run parallel to lines, one entry per painted line.
        QList<QFont> fonts{nameFont};
        QList<QColor> colours{mainColor};
        if (patient.isAnimal()) {
            // An animal without a stored type still takes an empty line, so its name sits where
            // other animals' names do.
            lines << patient.animalType.value_or(QString());
            fonts << bodyFont;
            colours << secondary;
        }
        if (m_compact && patient.email && !patient.email->isEmpty()) {
            lines << *patient.email;
            fonts << bodyFont;
            colours << secondary;
        }
        // The lines are centred in the row. A non-animal row in a 64 px, two-line layout has one
        // line, so it starts (64 − 20) / 2 = 22 px down.
        const int top = row.top() + (row.height() - kLineHeight * int(lines.size())) / 2;
        for (int i = 0; i < lines.size(); ++i) {
            const QRect r(c.patient.left(), top + i * kLineHeight, c.patient.width(), kLineHeight);
            paintTextLine(painter, visual(m_view, row, r), fonts[i], colours[i], lines[i], start,
                          m_view->layoutDirection());
        }

        // The other cells span the full row height and take only their x and width from the
        // column, then are mirrored.
        const QRect line(0, row.top(), 0, row.height());
        auto cell = [&](const QRect& column) {
            return visual(m_view, row, QRect(column.left(), line.top(), column.width(), line.height()));
        };
        paintTextLine(painter, cell(c.phone), bodyFont, mainColor, patient.phone.value_or(dash), start,
                      m_view->layoutDirection());
        if (!m_compact) {
            const QString email = patient.email && !patient.email->isEmpty() ? *patient.email : dash;
            paintTextLine(painter, cell(c.email), bodyFont, mainColor, email, start, m_view->layoutDirection());
        }

        const PatientStatusBadge& badge = patient.active ? m_activeBadge : m_inactiveBadge;
        const QRect status = cell(c.status);
        const QSize size = badge.sizeHint();
        // Because the cell is mirrored but the badge's own width is not, right-to-left places the
        // badge against the cell's right end.
        const int badgeX = m_view->isRightToLeft() ? status.right() - size.width() + 1 : status.left();
        painter->translate(badgeX, status.top() + (status.height() - size.height()) / 2);
        // render is not const, while paint is, so the shared template badge is drawn through a
        // const_cast.
        const_cast<PatientStatusBadge&>(badge).render(painter, {}, {}, QWidget::DrawChildren);
        // Drops the badge offset before the chevron is drawn; restore at the end returns the
        // painter to its saved state.
        painter->resetTransform();

        // The chevron points in the reading direction.
        const QString chevron =
            m_view->isRightToLeft() ? QStringLiteral("chevron_left") : QStringLiteral("chevron_right");
        const QRect chevronRect = cell(c.chevron);
        const int iconSize = 20;
        // The pixmap is made at the painting device's pixel ratio and centred in the chevron cell.
        const QPixmap icon = AppIcons::pixmap(chevron, iconSize, secondary, painter->device()->devicePixelRatioF());
        painter->drawPixmap(chevronRect.center().x() - iconSize / 2, chevronRect.center().y() - iconSize / 2, icon);

        // The keyboard row gets a 2 px brand-red frame, inset so it stays inside the row.
        if (option.state & QStyle::State_HasFocus) {
            QPen pen(QColor::fromRgb(AppColors::brandRed));
            pen.setWidth(2);
            painter->setPen(pen);
            painter->setBrush(Qt::NoBrush);
            painter->drawRect(row.adjusted(1, 1, -2, -2));
        }
        painter->restore();
    }

private:
    QWidget* m_view;
    PatientStatusBadge m_activeBadge;
    PatientStatusBadge m_inactiveBadge;
    bool m_compact = false;
    // The row's line count, set by the page for all rows.
    int m_lines = 1;
};

} // namespace patient_directory_detail

using patient_directory_detail::DirectoryHeader;
using patient_directory_detail::PatientRowDelegate;

// The repository is built from the workspace context and owned by this page.
PatientDirectoryPage::PatientDirectoryPage(const WorkspaceContext& context, WorkspaceNavigator& navigator,
                                           QWidget* parent)
    : QWidget(parent), m_navigator(navigator),
      m_patients(std::make_unique<PatientRepository>(context.clinicId, context.actorUid, context.firestore))
{
    setObjectName(QStringLiteral("patient-directory"));
    m_model = new PatientDirectoryModel(this);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(32, 24, 32, 24);
    outer->setSpacing(0);

    // Title row.
    auto* titleRow = new QHBoxLayout;
    auto* titles = new QVBoxLayout;
    titles->setSpacing(4);
    m_title = headlineLabel(QString(), this);
    m_title->setObjectName(QStringLiteral("patient-directory-title"));
    m_subtitle = mutedLabel(QString(), this, 14);
    titles->addWidget(m_title);
    titles->addWidget(m_subtitle);
    titleRow->addLayout(titles, 1);
    m_newPatient = primaryButton(QStringLiteral("new-patient-button"), QString(), QStringLiteral("person_add"), this);
    titleRow->addWidget(m_newPatient, 0, Qt::AlignTop);
    outer->addLayout(titleRow);
    outer->addSpacing(20);

    // Search row.
    auto* searchRow = new QHBoxLayout;
    searchRow->setSpacing(16);
    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("patient-directory-search"));
    m_search->setMaximumWidth(440);
    m_search->setMinimumHeight(AppTheme::buttonHeight);
    m_search->addAction(AppIcons::icon(QStringLiteral("search"), QColor::fromRgb(AppColors::hintText)),
                        QLineEdit::LeadingPosition);
    // The clear button is a child of the search field, so it sits inside it; eventFilter places
    // and sizes it on each resize. The arrow cursor replaces the field's text cursor over it.
    m_searchClear =
        iconButton(QStringLiteral("patient-directory-search-clear"), QStringLiteral("close"), QString(), m_search);
    m_searchClear->setCursor(Qt::ArrowCursor);
    m_searchClear->hide();
    // The filter catches the field's resizes.
    m_search->installEventFilter(this);
    searchRow->addWidget(m_search, 1);
    m_count = mutedLabel(QString(), this, 13);
    m_count->setObjectName(QStringLiteral("patient-directory-count"));
    m_count->hide();
    searchRow->addWidget(m_count);
    searchRow->addStretch(0);
    outer->addLayout(searchRow);
    outer->addSpacing(16);

    // List area.
    m_listArea = new QStackedWidget(this);
    m_listArea->setObjectName(QStringLiteral("patient-directory-list-area"));

    m_loading = new QWidget(m_listArea);
    m_loading->setObjectName(QStringLiteral("patient-directory-loading"));
    auto* loadingLayout = new QVBoxLayout(m_loading);
    loadingLayout->addStretch(1);
    loadingLayout->addWidget(new ProgressSpinner(32, QColor::fromRgb(AppColors::brandRed), m_loading), 0,
                             Qt::AlignHCenter);
    loadingLayout->addStretch(2);
    m_listArea->addWidget(m_loading);

    // The error view's retry subscribes again.
    m_errorView = new ErrorStateView(
        QStringLiteral("Patients couldn't be loaded"), QStringLiteral("Check your connection and try again."),
        [this] { listen(); }, m_listArea);
    m_errorView->setObjectName(QStringLiteral("patient-directory-error"));
    m_listArea->addWidget(m_errorView);

    auto* emptyNew =
        primaryButton(QStringLiteral("patient-directory-empty-new"), QString(), QStringLiteral("person_add"));
    m_emptyView = new EmptyStateView(QStringLiteral("group"), QString(), QString(), emptyNew, m_listArea);
    m_emptyView->setObjectName(QStringLiteral("patient-directory-empty"));
    m_listArea->addWidget(m_emptyView);

    auto* noMatchNew =
        secondaryButton(QStringLiteral("patient-directory-no-match-new"), QString(), QStringLiteral("person_add"));
    m_noMatchView = new EmptyStateView(QStringLiteral("search_off"), QString(), QString(), noMatchNew, m_listArea);
    m_noMatchView->setObjectName(QStringLiteral("patient-directory-no-match"));
    m_listArea->addWidget(m_noMatchView);

    // The table: a bordered white box with the header band and the rows.
    m_tableBox = new QWidget(m_listArea);
    m_tableBox->setObjectName(QStringLiteral("patient-directory-box"));
    m_tableBox->setAttribute(Qt::WA_StyledBackground, true);
    m_tableBox->setStyleSheet(
        QStringLiteral("#patient-directory-box { background: %1; border: 1px solid %2; "
                       "border-radius: %3px; }")
            .arg(QColor::fromRgb(AppColors::surface).name(), QColor::fromRgb(AppColors::outline).name())
            .arg(AppTheme::controlRadius));
    auto* boxLayout = new QVBoxLayout(m_tableBox);
    // One-pixel margins keep the header and rows inside the box's 1 px border.
    boxLayout->setContentsMargins(1, 1, 1, 1);
    boxLayout->setSpacing(0);
    m_header = new DirectoryHeader(m_tableBox);
    boxLayout->addWidget(m_header);
    m_table = new QListView(m_tableBox);
    m_table->setObjectName(QStringLiteral("patient-directory-table"));
    m_table->setModel(m_model);
    m_delegate = new PatientRowDelegate(m_table);
    m_table->setItemDelegate(m_delegate);
    // Uniform sizes make the view ask one row for its height; updateCompact relies on this.
    m_table->setUniformItemSizes(true);
    m_table->setFrameShape(QFrame::NoFrame);
    // Mouse tracking and WA_Hover on the viewport give the delegate State_MouseOver for its hover
    // overlay.
    m_table->setMouseTracking(true);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Columns always fit the width, so no horizontal scrolling is needed.
    m_table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_table->viewport()->setAttribute(Qt::WA_Hover, true);
    // Filtered so Enter and Return open the current row.
    m_table->installEventFilter(this);
    m_header->followRows(m_table->viewport());
    boxLayout->addWidget(m_table, 1);
    m_listArea->addWidget(m_tableBox);

    outer->addWidget(m_listArea, 1);

    connect(m_search, &QLineEdit::textChanged, this, &PatientDirectoryPage::onSearchChanged);
    connect(m_searchClear, &QToolButton::clicked, this, [this] { m_search->clear(); });
    connect(m_table, &QListView::clicked, this, &PatientDirectoryPage::openRow);
    // The title button and the buttons in the empty and no-match views all start the same add
    // flow.
    for (QPushButton* add :
         {m_newPatient, qobject_cast<QPushButton*>(emptyNew), qobject_cast<QPushButton*>(noMatchNew)})
        connect(add, &QPushButton::clicked, this, [this] { addPatient(); });

    // Texts are set before the first subscription, so the first updateListArea shows translated
    // views.
    retranslate();
    listen();
}

PatientDirectoryPage::~PatientDirectoryPage() = default;

QModelIndex PatientDirectoryPage::rowIndex(const QString& key) const
{
    const QString prefix = QStringLiteral("patient-row-");
    if (!key.startsWith(prefix))
        return {};
    const int row = m_model->rowOf(key.mid(prefix.size()));
    return row < 0 ? QModelIndex() : m_model->index(row);
}

void PatientDirectoryPage::listen()
{
    // Clearing the error lets updateListArea show loading, or the existing list, instead of the
    // error view while the new subscription starts.
    m_error = nullptr;
    // Both callbacks hold a QPointer and do nothing once the page is gone.
    const QPointer self(this);
    m_subscription = m_patients->watchPreparedPatients(false).listen(
        [self](std::shared_ptr<const PreparedPatientList> patients) {
            if (self)
                self->onPatients(std::move(patients));
        },
        [self](std::exception_ptr error) {
            if (self)
                self->onError(error);
        });
    updateListArea();
}

void PatientDirectoryPage::onPatients(std::shared_ptr<const PreparedPatientList> patients)
{
    m_error = nullptr;
    // Keep the keyboard's row and the scroll position across a snapshot: a
    // change made on another computer must not move the user's place.
    const QModelIndex current = m_table->currentIndex();
    // The current patient is kept by id rather than by row, because the reset below clears the
    // current index and rows may shift.
    const QString currentId = current.isValid() ? m_model->patientAt(current.row()).id : QString();
    const int scroll = m_table->verticalScrollBar()->value();
    const bool hadFocus = m_table->hasFocus();

    // Records whether any patient is an animal or has an e-mail, which sets the row line count.
    // The scan stops once both are found.
    bool anyAnimal = false;
    bool anyEmail = false;
    for (const Patient& patient : patients->patients()) {
        anyAnimal = anyAnimal || patient.isAnimal();
        anyEmail = anyEmail || (patient.email && !patient.email->isEmpty());
        if (anyAnimal && anyEmail)
            break;
    }
    m_anyAnimal = anyAnimal;
    m_anyEmail = anyEmail;
    m_model->setPatients(std::move(patients));
    // Runs after the new list is in, since the line count may have changed with it.
    updateCompact();

    if (!currentId.isEmpty()) {
        const int row = m_model->rowOf(currentId);
        // The current row is restored only if that patient still matches.
        if (row >= 0)
            m_table->setCurrentIndex(m_model->index(row));
    }
    // The scroll position is restored after updateCompact has laid out the rows again.
    m_table->verticalScrollBar()->setValue(scroll);
    // Focus is returned to the table only when it had focus before and lost it during the reset.
    if (hadFocus && !m_table->hasFocus())
        m_table->setFocus(Qt::OtherFocusReason);
    updateListArea();
}

void PatientDirectoryPage::onError(std::exception_ptr error)
{
    // The failure is logged through errorText and then kept. The model keeps its last list, but
    // the error view takes precedence over it.
    qDebug().noquote() << QStringLiteral("Patient directory failed: ") + errorText(error);
    m_error = error;
    updateListArea();
}

void PatientDirectoryPage::onSearchChanged(const QString& text)
{
    // The model trims and ignores unchanged queries; the page still refreshes its count and views.
    m_model->setQuery(text);
    updateListArea();
}

void PatientDirectoryPage::updateListArea()
{
    const AppLocalizations loc = AppLocalizations::of(this);
    // The clear button shows only while there is a query.
    m_searchClear->setVisible(!m_model->query().isEmpty());

    m_count->setVisible(m_model->hasList());
    if (m_model->hasList()) {
        // With no query the label counts all patients; with one it gives matches out of the total.
        m_count->setText(m_model->query().isEmpty() ? loc.patientCount(m_model->totalCount())
                                                    : loc.ofCount(m_model->matchCount(), m_model->totalCount()));
    }

    QWidget* shown = m_loading;
    // The order of checks matters: an error hides even a loaded list, then a missing list shows
    // loading, and no patients at all shows the empty view even during a search. Only then do
    // matches choose between the table and the no-match view, whose title names the query.
    if (m_error)
        shown = m_errorView;
    else if (!m_model->hasList())
        shown = m_loading;
    else if (m_model->totalCount() == 0)
        shown = m_emptyView;
    else if (m_model->matchCount() > 0)
        shown = m_tableBox;
    else {
        m_noMatchView->setTitle(loc.patientsMatch(m_model->query()));
        shown = m_noMatchView;
    }
    // Only a change of view moves focus. If the keyboard was inside the view being replaced, it
    // goes to the search field rather than leaving the page.
    if (m_listArea->currentWidget() != shown) {
        // Keep the keyboard inside the page when the view that had it goes.
        const bool focusInArea =
            m_listArea->currentWidget() && m_listArea->currentWidget()->isAncestorOf(focusWidget());
        m_listArea->setCurrentWidget(shown);
        if (focusInArea && focusWidget() && !shown->isAncestorOf(focusWidget()))
            m_search->setFocus(Qt::OtherFocusReason);
    }
}

void PatientDirectoryPage::updateCompact()
{
    // The threshold is measured on the list area's width.
    const bool compact = m_listArea->width() < compactWidth;
    m_compact = compact;
    m_header->setCompact(compact);
    m_delegate->setCompact(compact);
    // For example, compact mode with some animal and some e-mail gives 3 lines, or 84 px rows,
    // while wide mode with no animals gives 1 line.
    const int lines = 1 + (m_anyAnimal ? 1 : 0) + (compact && m_anyEmail ? 1 : 0);
    m_delegate->setLines(lines);
    // Uniform rows: the view asks one row for its height, so a new height
    // needs a new layout.
    m_table->doItemsLayout();
    m_table->viewport()->update();
}

void PatientDirectoryPage::retranslate()
{
    // Each text is the English source passed through loc.text; the accessible names copy the
    // visible texts.
    const AppLocalizations loc = AppLocalizations::of(this);
    m_title->setText(loc.text(QStringLiteral("Patients")));
    m_subtitle->setText(loc.text(QStringLiteral("Manage patient profiles and contact information")));
    m_newPatient->setText(loc.text(QStringLiteral("New patient")));
    m_newPatient->setAccessibleName(m_newPatient->text());
    m_search->setPlaceholderText(loc.text(QStringLiteral("Search by name, phone, or email")));
    m_search->setAccessibleName(m_search->placeholderText());
    setIconButtonTooltip(m_searchClear, loc.text(QStringLiteral("Clear search")));
    m_emptyView->setTitle(loc.text(QStringLiteral("No patients yet")));
    m_emptyView->setMessage(
        loc.text(QStringLiteral("Create the first patient profile to start scheduling appointments.")));
    m_emptyView->action()->setText(loc.text(QStringLiteral("New patient")));
    m_noMatchView->setMessage(loc.text(QStringLiteral("Try a first name, last name, or phone number.")));
    m_noMatchView->action()->setText(loc.text(QStringLiteral("New patient")));
    m_table->setAccessibleName(loc.text(QStringLiteral("Patients")));
    m_header->retranslate();
    // The badges, the model's accessible texts and updateListArea's count and no-match title all
    // depend on the language, so they are all refreshed.
    m_delegate->retranslate(this);
    m_model->setLocalizations(loc);
    updateListArea();
    m_table->viewport()->update();
}

void PatientDirectoryPage::openRow(const QModelIndex& index)
{
    // An invalid index, such as Enter with no current row, is ignored.
    if (!index.isValid())
        return;
    m_navigator.openPatient(m_model->patientAt(index.row()));
}

QCoro::Task<void> PatientDirectoryPage::addPatient()
{
    // The drawer is awaited, so the page may be gone by the time it closes; self guards that. A
    // closed drawer without a new patient ends the task.
    const QPointer self(this);
    auto form = showPatientFormDrawer(this, *m_patients);
    const std::optional<Patient> created = co_await form;
    if (!self || !created)
        co_return;
    // The lambda holds its own copy of the patient and a reference to the navigator, not this
    // page, so the message's action still works after the page is gone.
    const Patient patient = *created;
    WorkspaceNavigator& navigator = m_navigator;
    navigator.showMessage(AppLocalizations::of(this).addedPatient(patient.displayName()),
                          QStringLiteral("Open profile"), [&navigator, patient] { navigator.openPatient(patient); });
}

void PatientDirectoryPage::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(event);
}

void PatientDirectoryPage::resizeEvent(QResizeEvent* event)
{
    // The base class handles the event first, then the column mode is recomputed for the new
    // width.
    QWidget::resizeEvent(event);
    updateCompact();
}

bool PatientDirectoryPage::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_search && event->type() == QEvent::Resize) {
        // The clear button sits inside the field at its end edge.
        const int size = m_search->height() - 8;
        m_searchClear->setFixedSize(size, size);
        const int x = m_search->isRightToLeft() ? 4 : m_search->width() - size - 4;
        m_searchClear->move(x, 4);
        m_search->setTextMargins(m_search->isRightToLeft() ? size : 0, 0, m_search->isRightToLeft() ? 0 : size, 0);
    }
    if (watched == m_table && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            // Enter and Return open the current row and are consumed, so the view does not handle
            // them too.
            openRow(m_table->currentIndex());
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
