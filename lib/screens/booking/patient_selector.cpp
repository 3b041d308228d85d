/*
 * A patient picker with two faces: a card for the chosen patient with a Change button, or a search
 * field over a results box of loading bar, message, up to maxPatientOptions reusable rows and a
 * count line, plus a New patient button. It never switches faces on its own: Change, a row click
 * and a newly created patient only report through m_onSelected, and the owner answers with
 * setSelected. Once no patient is chosen, listen subscribes once to the repository's prepared
 * active patients and feeds m_index. updateResults then redraws the box from m_query, m_hasList
 * and m_failed. Up and Down keys move focus between the field and the visible rows through the
 * event filter.
 */
#include "screens/booking/patient_selector.h"

#include "core/errors.h"
#include "core/localization/app_localizations.h"
#include "core/theme/app_icons.h"
#include "core/theme/app_theme.h"
#include "screens/booking/new_appointment_rules.h"
#include "screens/patients/panel_form_fields.h"
#include "screens/patients/patient_form_drawer.h"
#include "widgets/buttons.h"
#include "widgets/labels.h"

#include <QDebug>
#include <algorithm>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// The results box's height limit, which covers its 1-pixel border on each side and the count line
// as well as the scrolling rows.
constexpr int kResultsMaxHeight = 280;
constexpr int kAvatarSize = 36;

// A round badge: the radius is half the fixed side. The icon is drawn at the parent's device pixel
// ratio so it stays sharp on scaled screens.
QLabel* avatar(QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setFixedSize(kAvatarSize, kAvatarSize);
    label->setAlignment(Qt::AlignCenter);
    label->setPixmap(AppIcons::pixmap(QStringLiteral("person"), 20, QColor::fromRgb(AppColors::brandRed),
                                      parent->devicePixelRatioF()));
    label->setStyleSheet(QStringLiteral("background: %1; border-radius: %2px;")
                             .arg(AppTheme::tint(AppColors::brandRed, 0.09).name(QColor::HexArgb))
                             .arg(kAvatarSize / 2));
    return label;
}

// One match: a flat button with the person icon, the name and the phone.
QPushButton* optionRow(QWidget* parent)
{
    // Rows are built empty and hidden. fillRow later finds their labels by the object names set
    // here, so the two must stay in step.
    auto* row = new QPushButton(parent);
    setButtonVariant(row, ButtonVariant::text);
    row->setMinimumHeight(48);
    row->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding: 4px 10px; border-radius: 8px; }"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(10, 4, 10, 4);
    layout->setSpacing(10);
    auto* icon = new QLabel(row);
    icon->setPixmap(AppIcons::pixmap(QStringLiteral("person"), 18, QColor::fromRgb(AppColors::iconForeground),
                                     row->devicePixelRatioF()));
    // The icon and both labels let mouse presses through, so a click anywhere on the row reaches
    // the button.
    icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(icon);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    auto* title = plainLabel(QString(), row);
    title->setObjectName(QStringLiteral("patient-option-title"));
    title->setStyleSheet(
        QStringLiteral("color: %1; background: transparent;").arg(AppTheme::css(AppColors::onSurface)));
    title->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* subtitle = mutedLabel(QString(), row, 12);
    subtitle->setObjectName(QStringLiteral("patient-option-subtitle"));
    subtitle->setAttribute(Qt::WA_TransparentForMouseEvents);
    texts->addWidget(title);
    texts->addWidget(subtitle);
    layout->addLayout(texts, 1);
    row->hide();
    return row;
}

// One patient's option: the name, and the phone number as one left-to-right
// run inside Arabic text too ("+962…", not "…962+").
void fillRow(QPushButton* row, const Patient& patient, const QString& query)
{
    // The name carries the patient id while the row is in use; updateResults blanks it when the
    // row is hidden.
    row->setObjectName(QStringLiteral("patient-option-") + patient.id);
    const QString name = patient.displayName();
    const QString phone = patient.phone.value_or(QString());
    auto* title = row->findChild<QLabel*>(QStringLiteral("patient-option-title"));
    auto* subtitle = row->findChild<QLabel*>(QStringLiteral("patient-option-subtitle"));
    title->setText(name);
    alignToStart(title);
    subtitle->setText(leftToRightIsolated(phone));
    subtitle->setVisible(!phone.isEmpty());
    alignToStart(subtitle);
    // The row shows the patient's shown name; when the search found the
    // patient by another of their names (the English name of a patient
    // shown in Arabic, an animal's name), a screen reader hears that one too.
    QStringList spoken{name};
    const QString needle = query.toCaseFolded();
    const QString english = (patient.firstName + QLatin1Char(' ') + patient.lastName).simplified();
    // Another name is spoken only when it is not empty, is not already part of the shown name and
    // contains the query. With an Arabic shown name, English name "Sam Lee" and query "sam", the
    // row is read as the shown name, "Sam Lee" and the phone.
    for (const QString& other : {english, patient.animalName.value_or(QString()).trimmed()}) {
        if (!other.isEmpty() && !name.toCaseFolded().contains(other.toCaseFolded()) &&
            other.toCaseFolded().contains(needle))
            spoken.append(other);
    }
    if (!phone.isEmpty())
        spoken.append(phone);
    row->setAccessibleName(spoken.join(QStringLiteral(", ")));
    // The row's click handler reads this id to find the patient in the current list.
    row->setProperty("patientId", patient.id);
}

} // namespace

// Builds the card, the search box and the New patient button in order. It then runs retranslate
// for the texts and setSelected, which picks the face to show and, without a patient, starts
// listening.
PatientSelector::PatientSelector(PatientRepository repository, std::optional<Patient> selected, OnSelected onSelected,
                                 QWidget* parent)
    : QWidget(parent), m_repository(std::move(repository)), m_selected(std::move(selected)),
      m_onSelected(std::move(onSelected))
{
    setObjectName(QStringLiteral("appointment-patient-selector"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    // The chosen patient.
    m_card = new QFrame(this);
    m_card->setObjectName(QStringLiteral("selected-patient-card"));
    m_card->setStyleSheet(QStringLiteral("QFrame#selected-patient-card { border: 1px solid %1; border-radius: %2px; "
                                         "background: %3; }")
                              .arg(AppTheme::css(AppColors::outline))
                              .arg(AppTheme::controlRadius)
                              .arg(AppTheme::css(AppColors::surface)));
    auto* card = new QHBoxLayout(m_card);
    card->setContentsMargins(12, 10, 10, 10);
    card->setSpacing(12);
    card->addWidget(avatar(m_card));
    auto* cardTexts = new QVBoxLayout;
    cardTexts->setSpacing(2);
    m_cardName = plainLabel(QString(), m_card);
    m_cardName->setObjectName(QStringLiteral("selected-patient-name"));
    QFont nameFont = m_cardName->font();
    nameFont.setWeight(QFont::DemiBold);
    m_cardName->setFont(nameFont);
    m_cardName->setStyleSheet(QStringLiteral("border: none; background: transparent;"));
    m_cardPhone = mutedLabel(QString(), m_card, 12);
    m_cardPhone->setObjectName(QStringLiteral("selected-patient-phone"));
    m_cardPhone->setStyleSheet(m_cardPhone->styleSheet() + QStringLiteral(" border: none;"));
    cardTexts->addWidget(m_cardName);
    cardTexts->addWidget(m_cardPhone);
    card->addLayout(cardTexts, 1);
    m_change = textButton(QStringLiteral("selected-patient-change"), QString(), {}, m_card);
    // Reports an empty choice only; the card stays until the owner calls setSelected.
    connect(m_change, &QPushButton::clicked, this, [this] {
        if (m_onSelected)
            m_onSelected(std::nullopt);
    });
    card->addWidget(m_change);
    column->addWidget(m_card);

    // The search.
    m_search = new QWidget(this);
    auto* search = new QVBoxLayout(m_search);
    search->setContentsMargins(0, 0, 0, 0);
    search->setSpacing(6);
    m_searchField = new QLineEdit(m_search);
    m_searchField->setObjectName(QStringLiteral("appointment-patient-search"));
    m_searchField->addAction(AppIcons::icon(QStringLiteral("search"), QColor::fromRgb(AppColors::hintText)),
                             QLineEdit::LeadingPosition);
    connect(m_searchField, &QLineEdit::textChanged, this, [this](const QString& text) {
        // Trimmed, so a query of spaces alone hides the results box as an empty one does.
        m_query = text.trimmed();
        updateResults();
    });
    m_searchField->installEventFilter(this);
    search->addWidget(m_searchField);

    m_results = new QFrame(m_search);
    m_results->setObjectName(QStringLiteral("appointment-patient-results"));
    m_results->setStyleSheet(QStringLiteral("QFrame#appointment-patient-results { border: 1px solid %1; "
                                            "border-radius: %2px; background: %3; }")
                                 .arg(AppTheme::css(AppColors::outline))
                                 .arg(AppTheme::controlRadius)
                                 .arg(AppTheme::css(AppColors::surface)));
    auto* resultsOuter = new QVBoxLayout(m_results);
    resultsOuter->setContentsMargins(1, 1, 1, 1);
    resultsOuter->setSpacing(0);
    // The scroll area never takes the focus, so focus moves only between the field and the rows.
    auto* scroll = new QScrollArea(m_results);
    scroll->setObjectName(QStringLiteral("appointment-patient-results-scroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Created without a parent; setWidget below hands it to the scroll area.
    auto* inner = new QWidget;
    inner->setObjectName(QStringLiteral("appointment-patient-results-list"));
    inner->setStyleSheet(QStringLiteral("QWidget#appointment-patient-results-list { background: %1; }")
                             .arg(AppTheme::css(AppColors::surface)));
    auto* list = new QVBoxLayout(inner);
    list->setContentsMargins(6, 6, 6, 6);
    list->setSpacing(2);
    m_loading = loadingBar(QStringLiteral("appointment-patient-loading"), inner);
    list->addWidget(m_loading);
    m_message = new QWidget(inner);
    m_message->setObjectName(QStringLiteral("appointment-patient-message"));
    auto* message = new QVBoxLayout(m_message);
    message->setContentsMargins(10, 8, 10, 8);
    message->setSpacing(2);
    m_messageTitle = plainLabel(QString(), m_message);
    m_messageTitle->setObjectName(QStringLiteral("appointment-patient-message-title"));
    QFont titleFont = m_messageTitle->font();
    titleFont.setWeight(QFont::DemiBold);
    m_messageTitle->setFont(titleFont);
    m_messageText = mutedLabel(QString(), m_message, 12);
    m_messageText->setObjectName(QStringLiteral("appointment-patient-message-text"));
    m_messageText->setWordWrap(true);
    message->addWidget(m_messageTitle);
    message->addWidget(m_messageText);
    list->addWidget(m_message);
    // A fixed pool of rows is reused for every query, so typing never creates or deletes widgets.
    for (qsizetype i = 0; i < booking::maxPatientOptions; ++i) {
        QPushButton* row = optionRow(inner);
        connect(row, &QPushButton::clicked, this, [this, row] {
            // The patient is looked up by id in the index at click time. If a newer list has
            // dropped that patient, the click does nothing.
            const QString id = row->property("patientId").toString();
            for (const Patient& patient : m_index.patients()) {
                if (patient.id == id && m_onSelected) {
                    m_onSelected(patient);
                    return;
                }
            }
        });
        // Each row is filtered too, so the arrow keys keep moving from one row to the next.
        row->installEventFilter(this);
        m_rows.append(row);
        list->addWidget(row);
    }
    list->addStretch(1);
    scroll->setWidget(inner);
    resultsOuter->addWidget(scroll);
    // The count line stays in view under the rows, outside their scrolling.
    m_count = mutedLabel(QString(), m_results, 12);
    m_count->setObjectName(QStringLiteral("appointment-patient-count"));
    m_count->setWordWrap(true);
    m_count->setContentsMargins(16, 4, 16, 8);
    resultsOuter->addWidget(m_count);
    search->addWidget(m_results);
    column->addWidget(m_search);

    m_newPatient = textButton(QStringLiteral("appointment-new-patient"), QString(), QStringLiteral("person_add"), this);
    connect(m_newPatient, &QPushButton::clicked, this, [this] { createPatient(); });
    column->addWidget(m_newPatient, 0, Qt::AlignLeading);

    retranslate();
    // Runs last, once every widget it shows or hides exists.
    setSelected(m_selected);
}

PatientSelector::~PatientSelector() = default;

QWidget* PatientSelector::entryControl() const
{
    // The control to focus on entry: Change while a patient is chosen, otherwise the search field.
    return m_selected ? static_cast<QWidget*>(m_change) : m_searchField;
}

void PatientSelector::setSelected(const std::optional<Patient>& patient)
{
    // With a patient, only the card is filled and no subscription is started. Without one, the
    // search face listens, redraws and asks for focus.
    m_selected = patient;
    m_card->setVisible(m_selected.has_value());
    m_search->setVisible(!m_selected.has_value());
    if (m_selected) {
        m_cardName->setText(m_selected->displayName());
        alignToStart(m_cardName);
        const QString phone = m_selected->phone.value_or(QString());
        m_cardPhone->setText(leftToRightIsolated(phone));
        m_cardPhone->setVisible(!phone.isEmpty());
        alignToStart(m_cardPhone);
        m_card->setAccessibleName(m_selected->displayName());
        return;
    }
    listen();
    updateResults();
    // Shown for a search: the field takes the focus.
    QTimer::singleShot(0, m_searchField, [field = QPointer<QLineEdit>(m_searchField)] {
        if (field && field->isVisible())
            field->setFocus(Qt::OtherFocusReason);
    });
}

// The stops are rebuilt on each key press: the field first, then the visible rows in order. With
// the field and 3 rows, Down on the third row has no next stop and the focus stays. Up on the
// field does the same.
bool PatientSelector::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key != Qt::Key_Down && key != Qt::Key_Up)
        return QWidget::eventFilter(watched, event);
    QList<QWidget*> stops{m_searchField};
    for (QPushButton* row : std::as_const(m_rows)) {
        if (row->isVisible())
            stops.append(row);
    }
    const qsizetype at = stops.indexOf(qobject_cast<QWidget*>(watched));
    // Keys on a widget that is not a current stop, such as a hidden row, pass through untouched.
    if (at < 0)
        return QWidget::eventFilter(watched, event);
    const qsizetype next = at + (key == Qt::Key_Down ? 1 : -1);
    if (next >= 0 && next < stops.size()) {
        stops.at(next)->setFocus(Qt::OtherFocusReason);
        // Only rows are scrolled into view, with a 4-pixel margin; moving back to the field leaves
        // the list where it is.
        if (auto* scroll = m_results->findChild<QScrollArea*>(QStringLiteral("appointment-patient-results-scroll"));
            scroll != nullptr && next > 0)
            scroll->ensureWidgetVisible(stops.at(next), 0, 4);
    }
    // The key is consumed even at either end, so it never reaches the field or row that was
    // watched.
    return true;
}

void PatientSelector::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(event);
}

// Also redraws the results, because their message titles and texts are translated only when they
// are drawn.
void PatientSelector::retranslate()
{
    const AppLocalizations loc = AppLocalizations::of(this);
    m_change->setText(loc.text(QStringLiteral("Change")));
    m_searchField->setPlaceholderText(loc.text(QStringLiteral("Search by name or phone")));
    m_searchField->setAccessibleName(loc.text(QStringLiteral("Search by name or phone")));
    m_newPatient->setText(loc.text(QStringLiteral("New patient")));
    updateResults();
}

void PatientSelector::listen()
{
    // One subscription at most: clearing and reselecting a patient many times never opens a second
    // one.
    if (m_listening)
        return;
    m_listening = true;
    // The callbacks check this guard before touching members, since the stream can call back after
    // the selector is destroyed.
    const QPointer self(this);
    // A clinic's whole list is filtered and prepared for searching off this
    // thread; the index only takes it in.
    m_subscription = m_repository.watchPreparedActivePatients().listen(
        [self](const std::shared_ptr<const PreparedPatientList>& patients) {
            if (!self)
                return;
            // A new list clears an earlier failure and replaces the index as a whole.
            self->m_hasList = true;
            self->m_failed = false;
            self->m_index.setPrepared(patients);
            self->updateResults();
        },
        [self](std::exception_ptr error) {
            // Logged before the guard, so an error is recorded even when the selector is already
            // gone.
            qDebug().noquote() << QStringLiteral("Patient list failed: ") + errorText(error);
            if (!self)
                return;
            // m_hasList is left as it was, but the failure check comes first in updateResults, so
            // the error shows with no rows.
            self->m_failed = true;
            self->updateResults();
        });
}

void PatientSelector::updateResults()
{
    // Returns when called before the results box exists.
    if (!m_results)
        return;
    const AppLocalizations loc = AppLocalizations::of(this);
    // An empty query hides the whole box, loading bar and messages included.
    m_results->setVisible(!m_query.isEmpty());
    if (m_query.isEmpty())
        return;

    booking::PatientOptions options;
    if (!m_failed && m_hasList)
        options = booking::patientOptions(m_index, m_query);
    // The loading bar shows only before the first list arrives and while no error has come.
    m_loading->setVisible(!m_failed && !m_hasList);

    QString title;
    QString text;
    // A failure wins over a no-match message. While loading, no message is shown at all.
    if (m_failed) {
        title = QStringLiteral("Patients couldn't be loaded.");
        text = QStringLiteral("Check your connection and try again.");
    } else if (m_hasList && options.total == 0) {
        title = QStringLiteral("No matching patients");
        text = QStringLiteral("Check the spelling or add a new patient.");
    }
    m_message->setVisible(!title.isEmpty());
    // The English texts act as translation keys and are looked up at display time.
    m_messageTitle->setText(title.isEmpty() ? QString() : loc.text(title));
    m_messageText->setText(text.isEmpty() ? QString() : loc.text(text));
    alignToStart(m_messageTitle);
    alignToStart(m_messageText);

    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        QPushButton* row = m_rows.at(i);
        if (i < options.shown.size()) {
            fillRow(row, options.shown.at(i), m_query);
            row->show();
        } else {
            // Hidden rows lose their per-patient name, so no stale patient key stays in the tree.
            row->setObjectName(QString());
            row->hide();
        }
    }
    // With 20 matches the line reads "Showing 8 of 20 — keep typing to narrow the list." in
    // English; it stays empty when every match is shown.
    const QString line = booking::patientCountLine(options.shown.size(), options.total, loc.isArabic());
    m_count->setText(line);
    m_count->setVisible(!line.isEmpty());
    alignToStart(m_count);

    // As tall as what it shows, up to its limit with the count line; beyond
    // it, the rows scroll.
    if (auto* scroll = m_results->findChild<QScrollArea*>(QStringLiteral("appointment-patient-results-scroll"))) {
        QWidget* inner = scroll->widget();
        // Activated first so the size hint below reflects the rows just shown or hidden.
        inner->layout()->activate();
        // The layout gives the line its height for the box's inner width, or
        // its size hint where that is taller: room for the larger of the two.
        const int lineWidth = std::max(m_results->contentsRect().width(), 200);
        const int countHeight =
            line.isEmpty() ? 0 : std::max(m_count->heightForWidth(lineWidth), m_count->sizeHint().height());
        // The scroll area takes the content's height up to the limit left after the border and the
        // count line. With a 32-pixel count line, 400 pixels of rows get 246 and 100 pixels get
        // 100.
        scroll->setFixedHeight(std::min(inner->layout()->sizeHint().height(), kResultsMaxHeight - 2 - countHeight));
    }
}

QCoro::Task<void> PatientSelector::createPatient()
{
    const QPointer self(this);
    // The new-patient form uses the same repository the selector lists from.
    auto form = showPatientFormDrawer(this, m_repository);
    const std::optional<Patient> created = co_await std::move(form);
    // The form can outlast the selector, so the guard is checked before any member is touched. A
    // cancelled form or a hidden selector reports nothing.
    if (!self || !created || !isVisible())
        co_return;
    if (m_onSelected)
        m_onSelected(*created);
}
