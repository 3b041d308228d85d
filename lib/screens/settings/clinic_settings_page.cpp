/*
 * The clinic settings page of the workspace: it watches the clinic document through a repository
 * and shows, in one stack, a loading skeleton, an empty view, an error view with retry, or the
 * loaded form. Every widget edit calls the matching ClinicSettingsForm setter and then refresh(),
 * which writes the form's texts, choices, phone sharing, working hours and save-bar state back
 * into the widgets. retranslate() refills the language-dependent texts and ends in refresh().
 * save() checks the fields, calls beginSave, awaits the repository update with the baseline and
 * the new values, then reports success, conflict or failure to the form. The navigator's leave
 * guard asks before unsaved edits are dropped.
 */
#include "screens/settings/clinic_settings_page.h"

#include "core/errors.h"
#include "core/localization/app_localizations.h"
#include "core/theme/app_fonts.h"
#include "core/theme/app_icons.h"
#include "core/theme/app_theme.h"
#include "models/clinic_communication.h"
#include "screens/settings/settings_device_preferences.h"
#include "screens/settings/settings_widgets.h"
#include "screens/settings/time_picker_dialog.h"
#include "screens/settings/working_hours_editor.h"
#include "widgets/app_dialog.h"
#include "widgets/buttons.h"
#include "widgets/control_rules.h"
#include "widgets/divider.h"
#include "widgets/labels.h"
#include "widgets/page_scroll_area.h"
#include "widgets/progress_spinner.h"
#include "widgets/side_panel.h"
#include "widgets/snack_bar.h"
#include "widgets/state_views.h"
#include "widgets/status_badges.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDebug>
#include <QDialogButtonBox>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QPropertyAnimation>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QStyle>
#include <QVBoxLayout>

#include <utility>

namespace {

// The content never grows wider than this; from this width on the four
// sections stand in two columns.
constexpr int kMaxContentWidth = 1180;
constexpr int kTwoColumnWidth = 900;
// Milliseconds of the opacity fade that fadeIn runs on whichever of the shared-number box and the
// WhatsApp field becomes visible.
constexpr int kWhatsappFadeMs = 180;

// Returns an English key that callers pass through loc.text. The return after the switch covers a
// value outside the four listed roles, which is shown as staff.
QString roleLabel(ClinicRole role)
{
    switch (role) {
    case ClinicRole::owner:
        return QStringLiteral("Owner");
    case ClinicRole::admin:
        return QStringLiteral("Administrator");
    case ClinicRole::staff:
        return QStringLiteral("Staff");
    case ClinicRole::doctor:
        return QStringLiteral("Doctor");
    }
    return QStringLiteral("Staff");
}

// A 24×24 label holding a 20-pixel icon in the given colour, drawn at the parent's device pixel
// ratio so it is not blurred on high-density screens.
QLabel* iconLabel(const QString& icon, QRgb color, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setPixmap(AppIcons::pixmap(icon, 20, QColor::fromRgb(color), parent->devicePixelRatioF()));
    label->setFixedSize(24, 24);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

// Repaints an existing icon label at the label's own pixel ratio; used where the icon depends on
// the editing right or on the clinic's active state.
void setIcon(QLabel* label, const QString& icon, QRgb color)
{
    label->setPixmap(AppIcons::pixmap(icon, 20, QColor::fromRgb(color), label->devicePixelRatioF()));
}

// Enter in a text field moves to the next control, as Tab does (never to a
// label, where typing would be lost).
void moveOnWithEnter(QLineEdit* edit)
{
    // The edit is the connection's context object, so the connection ends when the field is
    // destroyed. When nextControlIn finds no control, Enter does nothing.
    QObject::connect(edit, &QLineEdit::returnPressed, edit, [edit]() {
        if (QWidget* next = nextControlIn(edit->window(), edit))
            next->setFocus(Qt::TabFocusReason);
    });
}

// Opens the time picker when the read-only follow-up field is clicked or
// Enter or Space is pressed in it.
class PickerTrigger : public QObject {
public:
    // Parented to the edit, so the filter is destroyed with the field and the page keeps no
    // pointer to it.
    PickerTrigger(QLineEdit* edit, std::function<void()> open) : QObject(edit), m_open(std::move(open))
    {
        edit->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Acting on release rather than press opens the picker once per click; returning true
        // consumes the event so the read-only edit does not handle it as well.
        if (event->type() == QEvent::MouseButtonRelease) {
            m_open();
            return true;
        }
        if (event->type() == QEvent::KeyPress) {
            // Keys other than Return, Enter and Space fall through, so Tab and the arrow keys
            // still move focus in and out of the field.
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) {
                m_open();
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_open;
};

} // namespace

// ---- life ---------------------------------------------------------------------------

ClinicSettingsPage::ClinicSettingsPage(WorkspaceContext context, WorkspaceNavigator& navigator, QWidget* parent)
    : QWidget(parent), m_context(std::move(context)), m_navigator(navigator), m_form(m_context.role)
{
    setObjectName(QStringLiteral("clinic-settings"));
    // Held through a shared pointer so that save() can keep its own copy alive across its await.
    m_repository = std::make_shared<ClinicSettingsRepository>(m_context.clinicId, m_context.firestore);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    buildHeader(layout);

    // Index 0 is the skeleton, which showContent selects by index; the empty and loaded views are
    // selected by pointer, and an error view is added later, only when loading fails.
    m_stack = new QStackedWidget(this);
    m_stack->addWidget(buildSkeleton());
    m_emptyView = new EmptyStateView(QStringLiteral("domain_disabled"), QString(), QString(), nullptr, m_stack);
    m_emptyView->setObjectName(QStringLiteral("clinic-settings-empty"));
    m_stack->addWidget(m_emptyView);
    // Every widget that refresh(), retranslate() and the form callbacks touch is created here, so
    // this must run before those calls below.
    m_loaded = buildLoaded();
    m_stack->addWidget(m_loaded);
    layout->addWidget(m_stack, 1);

    // The shell asks before it leaves this section.
    m_navigator.setLeaveGuard(this, [self = QPointer(this)]() -> QCoro::Task<bool> {
        // A page that is already gone has nothing to lose, so navigation goes on.
        if (!self)
            co_return true;
        auto asking = self->confirmLeave();
        const bool leave = co_await std::move(asking);
        co_return leave;
    });

    // retranslate fills the tone and language drop-downs; until it has run, findData in refresh
    // would find no item and leave them without a selection.
    retranslate();
    refresh();
    // The skeleton stays until the first document or error arrives. listen() comes last, once
    // every widget the callbacks touch exists.
    showContent(Content::skeleton);
    listen();
}

ClinicSettingsPage::~ClinicSettingsPage() = default;

void ClinicSettingsPage::listen()
{
    // A present or absent document goes to onClinic, a stream failure to onClinicError; the
    // subscription object is kept so retry() can replace it.
    m_subscription =
        m_repository->watchClinic().listen([this](const std::optional<Clinic>& clinic) { onClinic(clinic); },
                                           [this](std::exception_ptr error) { onClinicError(error); });
}

void ClinicSettingsPage::retry()
{
    // The old subscription is dropped before a new one is made, and the skeleton is shown until
    // the new stream answers.
    m_subscription = {};
    showContent(Content::skeleton);
    listen();
}

void ClinicSettingsPage::onClinic(const std::optional<Clinic>& clinic)
{
    // No clinic document: the empty view is shown and the form keeps whatever it held.
    if (!clinic) {
        showContent(Content::empty);
        return;
    }
    // takeClinic's result is not needed: refresh() below rewrites every field from the form
    // whether or not the values were replaced.
    m_form.takeClinic(*clinic);
    showContent(Content::loaded);
    refresh();
}

void ClinicSettingsPage::onClinicError(std::exception_ptr error)
{
    qDebug().noquote() << QStringLiteral("Clinic settings load failed: ") + errorText(error);
    // Each failure replaces the previous error view. deleteLater defers the deletion until control
    // returns to the event loop.
    if (m_errorView) {
        m_stack->removeWidget(m_errorView);
        m_errorView->deleteLater();
    }
    // The view's retry button calls retry(), which re-subscribes and shows the skeleton again.
    auto* view = new ErrorStateView(
        QStringLiteral("Clinic settings couldn't be loaded"), QStringLiteral("Check your connection and try again."),
        [this]() { retry(); }, m_stack);
    view->setObjectName(QStringLiteral("clinic-settings-error"));
    m_errorView = view;
    m_stack->addWidget(view);
    showContent(Content::error);
}

void ClinicSettingsPage::showContent(Content content)
{
    // For Content::error with no error view yet, the stack keeps showing its current widget.
    m_content = content;
    switch (content) {
    case Content::skeleton:
        m_stack->setCurrentIndex(0);
        break;
    case Content::empty:
        m_stack->setCurrentWidget(m_emptyView);
        break;
    case Content::error:
        if (m_errorView)
            m_stack->setCurrentWidget(m_errorView);
        break;
    case Content::loaded:
        m_stack->setCurrentWidget(m_loaded);
        break;
    }
}

// ---- building ---------------------------------------------------------------------

void ClinicSettingsPage::buildHeader(QVBoxLayout* layout)
{
    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("clinic-settings-header"));
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(28, 24, 28, 16);
    row->setSpacing(16);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    m_title = headlineLabel(QString(), header);
    m_title->setObjectName(QStringLiteral("clinic-settings-title"));
    texts->addWidget(m_title);
    m_description = mutedLabel(QString(), header, 14);
    m_description->setWordWrap(true);
    texts->addWidget(m_description);
    // Says that settings the user had not touched now show another
    // computer's values, while the user's own edits wait to be saved.
    m_updatedElsewhere = mutedLabel(QString(), header, 13);
    m_updatedElsewhere->setObjectName(QStringLiteral("clinic-settings-updated-elsewhere"));
    m_updatedElsewhere->setStyleSheet(QStringLiteral("color: %1;").arg(AppTheme::css(AppColors::signalBlue)));
    m_updatedElsewhere->hide();
    texts->addWidget(m_updatedElsewhere);
    row->addLayout(texts, 1);
    // Its text and colours are set by retranslate from the role and the editing right.
    m_roleChip = new StatusChip(header);
    m_roleChip->setObjectName(QStringLiteral("clinic-settings-role-chip"));
    row->addWidget(m_roleChip, 0, Qt::AlignTop);
    layout->addWidget(header);
}

QWidget* ClinicSettingsPage::buildSkeleton()
{
    // Created without a parent; it is handed to the PageScrollArea below, and the scroll area is
    // what goes into the stack.
    auto* skeleton = new QWidget;
    skeleton->setObjectName(QStringLiteral("clinic-settings-skeleton"));
    auto* outer = new QHBoxLayout(skeleton);
    outer->setContentsMargins(28, 8, 28, 28);
    auto* panels = new QWidget(skeleton);
    panels->setMaximumWidth(kMaxContentWidth);
    auto* row = new QHBoxLayout(panels);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(20);
    // Two placeholder panels of fixed height, one for each column of the loaded form.
    for (int i = 0; i < 2; ++i) {
        auto* panel = new QFrame(panels);
        panel->setObjectName(QStringLiteral("clinic-settings-skeleton-panel"));
        panel->setFixedHeight(430);
        panel->setStyleSheet(
            QStringLiteral("QFrame#clinic-settings-skeleton-panel { background: %1; border: 1px solid %2; "
                           "border-radius: %3px; }")
                .arg(AppTheme::css(AppColors::surface), AppTheme::css(AppColors::outline))
                .arg(AppTheme::dialogRadius));
        auto* panelLayout = new QVBoxLayout(panel);
        panelLayout->addWidget(new ProgressSpinner(28, QColor::fromRgb(AppColors::brandRed), panel), 0,
                               Qt::AlignCenter);
        row->addWidget(panel, 1);
    }
    outer->addWidget(panels, 1, Qt::AlignTop);
    // The placeholders keep their height; a lower window scrolls them rather
    // than growing to hold them (the page is built for every section).
    auto* scroll = new PageScrollArea(skeleton, QStringLiteral("clinic-settings-skeleton-scroll"), this);
    // Placeholders only: nothing in it to reach by keyboard.
    scroll->setFocusPolicy(Qt::NoFocus);
    return scroll;
}

QWidget* ClinicSettingsPage::buildLoaded()
{
    auto* loaded = new QWidget(this);
    auto* layout = new QVBoxLayout(loaded);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_scroll = new QScrollArea(loaded);
    m_scroll->setObjectName(QStringLiteral("clinic-settings-scroll"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The content has a maximum width and the cards reflow into one column when narrow, so
    // sideways scrolling is never needed.
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* inner = new QWidget(m_scroll);
    inner->setObjectName(QStringLiteral("clinic-settings-content"));
    auto* centre = new QHBoxLayout(inner);
    centre->setContentsMargins(28, 8, 28, 28);
    auto* column = new QWidget(inner);
    column->setMaximumWidth(kMaxContentWidth);
    auto* columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(20);

    m_notice = InlineMessage::information(
        QStringLiteral("You can review clinic settings. Only owners and administrators can edit clinic details. Your "
                       "notification sound is your own preference."),
        column);
    m_notice->setObjectName(QStringLiteral("clinic-settings-notice"));
    // The notice is shown only to users who cannot edit.
    m_notice->setVisible(!m_form.canEdit());
    columnLayout->addWidget(m_notice);

    // The sound section is not part of m_form: it gets the clinic id and the acting user's id, and
    // any message it raises goes to the navigator.
    m_sound = new NotificationSoundSection(
        m_context.clinicId, m_context.actorUid, [this](const QString& message) { m_navigator.showMessage(message); },
        column);
    columnLayout->addWidget(m_sound);

    m_sectionsArea = new QWidget(column);
    auto* columns = new QHBoxLayout(m_sectionsArea);
    columns->setContentsMargins(0, 0, 0, 0);
    columns->setSpacing(20);
    // Two column layouts inside the sections area; placeSections decides which card goes into
    // which.
    m_startColumn = new QVBoxLayout;
    m_startColumn->setSpacing(20);
    m_endColumn = new QVBoxLayout;
    m_endColumn->setSpacing(20);
    columns->addLayout(m_startColumn, 1);
    columns->addLayout(m_endColumn, 1);
    m_profile = buildProfileSection(m_sectionsArea);
    m_access = buildAccessSection(m_sectionsArea);
    m_scheduling = buildSchedulingSection(m_sectionsArea);
    m_reviews = buildReviewsSection(m_sectionsArea);
    columnLayout->addWidget(m_sectionsArea);
    columnLayout->addStretch(1);
    // At this point the start column is empty, so placeSections does not skip; the arrangement is
    // corrected by resizeEvent once the page has a real width.
    placeSections();

    // The column takes the width up to its maximum; what is left is shared
    // by the margins on both sides, so it stays centred.
    centre->addStretch(0);
    centre->addWidget(column, 1);
    centre->addStretch(0);
    m_scroll->setWidget(inner);
    layout->addWidget(m_scroll, 1);

    m_saveBar = buildSaveBar(loaded);
    keepClearOfSnackBar(m_saveBar);
    // Viewers get no save bar: they have nothing to save or reset.
    m_saveBar->setVisible(m_form.canEdit());
    layout->addWidget(m_saveBar);
    return loaded;
}

SettingsSectionCard* ClinicSettingsPage::buildProfileSection(QWidget* parent)
{
    auto* card = new SettingsSectionCard(QStringLiteral("clinic-settings-profile"), QStringLiteral("local_hospital"),
                                         QString(), QString(), parent);
    QVBoxLayout* content = card->content();
    const bool editable = m_form.canEdit();

    m_name =
        new SettingsTextField(QStringLiteral("clinic-settings-name"), QStringLiteral("Clinic name in English *"), card);
    m_name->setHint(QStringLiteral("Enter the clinic name"));
    m_name->edit()->setLayoutDirection(Qt::LeftToRight);
    moveOnWithEnter(m_name->edit());
    // textEdited is emitted only for user typing, not for a programmatic setText, so refresh()
    // writing the field back does not call setName again.
    connect(m_name->edit(), &QLineEdit::textEdited, this, [this](const QString& text) {
        m_form.setName(text);
        refresh();
    });
    content->addWidget(m_name);

    m_nameAr = new SettingsTextField(QStringLiteral("clinic-settings-name-ar"),
                                     QStringLiteral("Clinic name in Arabic *"), card);
    m_nameAr->setHelp(QStringLiteral("Used in WhatsApp messages to patients."));
    // The Arabic name is laid out right to left whatever the interface language; the English name,
    // phone, URL and WhatsApp fields are left to right.
    m_nameAr->edit()->setLayoutDirection(Qt::RightToLeft);
    moveOnWithEnter(m_nameAr->edit());
    connect(m_nameAr->edit(), &QLineEdit::textEdited, this, [this](const QString& text) {
        m_form.setNameAr(text);
        refresh();
    });
    content->addWidget(m_nameAr);

    m_phone = new SettingsTextField(QStringLiteral("clinic-settings-phone"), QStringLiteral("Clinic phone"), card);
    m_phone->setHint(QStringLiteral("+962 6 000 0000"), false);
    m_phone->edit()->setLayoutDirection(Qt::LeftToRight);
    // Input-method hint for phone digits and symbols; it does not restrict what is typed, the
    // form's checks do.
    m_phone->edit()->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    moveOnWithEnter(m_phone->edit());
    connect(m_phone->edit(), &QLineEdit::textEdited, this, [this](const QString& text) {
        m_form.setPhone(text);
        refresh();
    });
    content->addWidget(m_phone);

    // Read-only for every role; refreshTexts fills it with the localized name of the form's clinic
    // type.
    m_clinicType = new SettingsTextField(QStringLiteral("clinic-type-readonly"), QStringLiteral("Clinic type"), card);
    m_clinicType->setHelp(QStringLiteral("Managed from the admin panel only."));
    m_clinicType->setLeadingIcon(QStringLiteral("lock"));
    m_clinicType->edit()->setReadOnly(true);
    content->addWidget(m_clinicType);

    m_tone = new SettingsChoiceField(QStringLiteral("Follow-up message tone"), card);
    // activated fires only on a user choice; the stored key is the item data ("warm" or "formal")
    // that retranslate puts in, not the translated label.
    connect(m_tone->combo(), &QComboBox::activated, this, [this](int index) {
        m_form.setCommunicationTone(m_tone->combo()->itemData(index).toString());
        refresh();
    });
    // Viewers see the choice but cannot open the drop-down.
    m_tone->combo()->setEnabled(editable);
    content->addWidget(m_tone);

    m_language = new SettingsChoiceField(QStringLiteral("Initial conversation language"), card);
    connect(m_language->combo(), &QComboBox::activated, this, [this](int index) {
        m_form.setCommunicationLanguage(m_language->combo()->itemData(index).toString());
        refresh();
    });
    m_language->combo()->setEnabled(editable);
    content->addWidget(m_language);

    m_followUpNote = mutedLabel(QString(), card, 12);
    m_followUpNote->setWordWrap(true);
    content->addWidget(m_followUpNote);

    m_languageSwitch = new LanguageSwitchBar(card);
    content->addWidget(m_languageSwitch);

    // These three are made read-only for viewers after being built; the review URL and WhatsApp
    // fields set their own read-only state where they are made.
    for (SettingsTextField* field : {m_name, m_nameAr, m_phone})
        field->edit()->setReadOnly(!editable);
    return card;
}

SettingsSectionCard* ClinicSettingsPage::buildAccessSection(QWidget* parent)
{
    auto* card = new SettingsSectionCard(QStringLiteral("clinic-settings-access"),
                                         QStringLiteral("admin_panel_settings"), QStringLiteral("Access & ownership"),
                                         QStringLiteral("Your permissions for this clinic workspace."), parent);
    QVBoxLayout* content = card->content();
    content->setSpacing(10);
    // Each row is an icon, a caption and a value. The caption's English key is kept in
    // m_accessLabels so retranslate can translate it again; the icon and value label are handed
    // back through the reference parameters; the value's object name is the row key.
    const auto addRow = [&](const QString& key, const QString& label, QLabel*& icon, QLabel*& value) {
        auto* row = new QHBoxLayout;
        row->setSpacing(10);
        icon = iconLabel(QStringLiteral("badge"), AppColors::iconForeground, card);
        row->addWidget(icon);
        auto* caption = new QLabel(card);
        caption->setTextFormat(Qt::PlainText);
        caption->setFont(AppFonts::font(AppFonts::inter, 14, 500));
        m_accessLabels.append({caption, label});
        row->addWidget(caption, 1);
        value = new QLabel(card);
        value->setObjectName(key);
        value->setTextFormat(Qt::PlainText);
        value->setFont(AppFonts::font(AppFonts::inter, 14, 600));
        value->setAlignment(Qt::AlignTrailing | Qt::AlignVCenter);
        row->addWidget(value);
        content->addLayout(row);
    };
    // The role icon never changes after this, so no member keeps it.
    QLabel* roleIcon = nullptr;
    addRow(QStringLiteral("clinic-settings-access-role"), QStringLiteral("Your role"), roleIcon, m_roleValue);
    content->addWidget(divider(card));
    addRow(QStringLiteral("clinic-settings-access-settings"), QStringLiteral("Settings access"), m_accessIcon,
           m_accessValue);
    content->addWidget(divider(card));
    addRow(QStringLiteral("clinic-settings-access-status"), QStringLiteral("Clinic status"), m_statusIcon,
           m_statusValue);
    // Set once, since the form's role is fixed when the page is built.
    setIcon(m_accessIcon, m_form.canEdit() ? QStringLiteral("edit") : QStringLiteral("visibility"),
            AppColors::iconForeground);
    return card;
}

SettingsSectionCard* ClinicSettingsPage::buildSchedulingSection(QWidget* parent)
{
    auto* card = new SettingsSectionCard(QStringLiteral("clinic-settings-scheduling"), QStringLiteral("schedule"),
                                         QString(), QString(), parent);
    QVBoxLayout* content = card->content();
    const bool editable = m_form.canEdit();

    // Its items are filled by refreshTimezoneChoices, with the zone name as item data, not here.
    m_timezone = new SettingsChoiceField(QStringLiteral("Clinic timezone"), card);
    m_timezone->errorLabel()->setObjectName(QStringLiteral("clinic-settings-timezone-error"));
    m_timezone->combo()->setEnabled(editable);
    connect(m_timezone->combo(), &QComboBox::activated, this, [this](int index) {
        m_form.setTimezone(m_timezone->combo()->itemData(index).toString());
        refresh();
    });
    content->addWidget(m_timezone);
    // Shown by refresh() only while the form's zone is outside the standard list.
    m_timezoneWarning = new QLabel(card);
    m_timezoneWarning->setObjectName(QStringLiteral("clinic-settings-timezone-warning"));
    m_timezoneWarning->setTextFormat(Qt::PlainText);
    m_timezoneWarning->setWordWrap(true);
    m_timezoneWarning->setFont(AppFonts::font(AppFonts::inter, 12, 500));
    m_timezoneWarning->setStyleSheet(QStringLiteral("color: %1;").arg(AppTheme::css(AppColors::signalAmber)));
    content->addWidget(m_timezoneWarning);

    m_followUp = new SettingsTextField(QStringLiteral("clinic-settings-follow-up-time"),
                                       QStringLiteral("Next-day follow-up time"), card);
    m_followUp->setHelp(QStringLiteral("24-hour clinic-local time"));
    m_followUp->setLeadingIcon(QStringLiteral("alarm"));
    // The picker is the only way to change the time, so the text always has the "HH:mm" form that
    // setFollowUpTime writes.
    m_followUp->edit()->setReadOnly(true);
    m_followUp->edit()->setLayoutDirection(Qt::LeftToRight);
    // Viewers get neither the clock action nor the click trigger, so for them the field is display
    // only.
    if (editable) {
        QAction* clock = m_followUp->setTrailingIcon(QStringLiteral("schedule"));
        connect(clock, &QAction::triggered, this, [this]() { pickFollowUpTime(); });
        m_followUp->edit()->setCursor(Qt::PointingHandCursor);
        // Owned by the edit (see PickerTrigger), so no pointer is kept here.
        new PickerTrigger(m_followUp->edit(), [this]() { pickFollowUpTime(); });
    }
    content->addWidget(m_followUp);

    m_timezoneNotice = InlineMessage::information(
        QStringLiteral("Changing the timezone affects follow-up scheduling. If a visit is being completed at the same "
                       "moment, retry that completion if it reports an error."),
        card);
    content->addWidget(m_timezoneNotice);

    m_hours = new WorkingHoursEditor(card);
    // The editor reports one weekday and the parts that changed; updateDay applies them to that
    // day as it stands now.
    connect(m_hours, &WorkingHoursEditor::dayChanged, this, [this](int weekday, const DayHoursChange& change) {
        m_form.updateDay(weekday, change);
        refresh();
    });
    content->addWidget(m_hours);
    return card;
}

SettingsSectionCard* ClinicSettingsPage::buildReviewsSection(QWidget* parent)
{
    auto* card = new SettingsSectionCard(QStringLiteral("clinic-settings-reviews"), QStringLiteral("rate_review"),
                                         QString(), QString(), parent);
    QVBoxLayout* content = card->content();
    const bool editable = m_form.canEdit();

    m_reviewUrl =
        new SettingsTextField(QStringLiteral("clinic-settings-review-url"), QStringLiteral("Google review URL"), card);
    m_reviewUrl->setHint(QStringLiteral("https://g.page/r/…/review"), false);
    m_reviewUrl->setLeadingIcon(QStringLiteral("link"));
    m_reviewUrl->edit()->setLayoutDirection(Qt::LeftToRight);
    m_reviewUrl->edit()->setInputMethodHints(Qt::ImhUrlCharactersOnly);
    m_reviewUrl->edit()->setReadOnly(!editable);
    moveOnWithEnter(m_reviewUrl->edit());
    connect(m_reviewUrl->edit(), &QLineEdit::textEdited, this, [this](const QString& text) {
        m_form.setReviewUrl(text);
        refresh();
    });
    content->addWidget(m_reviewUrl);

    auto* share = new QWidget(card);
    auto* shareLayout = new QVBoxLayout(share);
    shareLayout->setContentsMargins(0, 0, 0, 0);
    shareLayout->setSpacing(2);
    m_sharePhone = new QCheckBox(share);
    m_sharePhone->setObjectName(QStringLiteral("clinic-settings-whatsapp-same-as-phone"));
    m_sharePhone->setFont(AppFonts::font(AppFonts::inter, 14, 600));
    m_sharePhone->setEnabled(editable);
    // clicked fires only on user action, not on setChecked, so refresh() syncing the checkbox does
    // not re-enter setWhatsappUsesClinicPhone.
    connect(m_sharePhone, &QCheckBox::clicked, this, [this](bool checked) { setWhatsappUsesClinicPhone(checked); });
    shareLayout->addWidget(m_sharePhone);
    m_sharePhoneSubtitle = mutedLabel(QString(), share, 12);
    m_sharePhoneSubtitle->setWordWrap(true);
    m_sharePhoneSubtitle->setIndent(26);
    shareLayout->addWidget(m_sharePhoneSubtitle);
    content->addWidget(share);

    // Either the shared number or the WhatsApp field, one at a time.
    auto* whatsappArea = new QWidget(card);
    auto* whatsappLayout = new QVBoxLayout(whatsappArea);
    whatsappLayout->setContentsMargins(0, 0, 0, 0);
    auto* sharedBox = new QFrame(whatsappArea);
    // Kept so refresh() can switch between this box and the WhatsApp field.
    m_sharedBox = sharedBox;
    sharedBox->setObjectName(QStringLiteral("whatsapp-shared-box"));
    sharedBox->setStyleSheet(QStringLiteral("QFrame#whatsapp-shared-box { background: %1; border-radius: %2px; }")
                                 .arg(AppTheme::css(AppColors::subtleSurface))
                                 .arg(AppTheme::controlRadius));
    auto* sharedLayout = new QHBoxLayout(sharedBox);
    sharedLayout->setContentsMargins(14, 12, 14, 12);
    sharedLayout->addWidget(iconLabel(QStringLiteral("sync"), AppColors::iconForeground, sharedBox));
    m_sharedNumber = new QLabel(sharedBox);
    m_sharedNumber->setObjectName(QStringLiteral("whatsapp-shared-number"));
    m_sharedNumber->setTextFormat(Qt::PlainText);
    m_sharedNumber->setWordWrap(true);
    sharedLayout->addWidget(m_sharedNumber, 1);
    whatsappLayout->addWidget(sharedBox);

    m_whatsapp = new SettingsTextField(QStringLiteral("clinic-settings-whatsapp-number"),
                                       QStringLiteral("WhatsApp number"), whatsappArea);
    m_whatsapp->setHelp(QStringLiteral("Include the country code"));
    m_whatsapp->setHint(QStringLiteral("+962 79 000 0000"), false);
    m_whatsapp->setLeadingIcon(QStringLiteral("chat"));
    m_whatsapp->edit()->setLayoutDirection(Qt::LeftToRight);
    m_whatsapp->edit()->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    m_whatsapp->edit()->setReadOnly(!editable);
    connect(m_whatsapp->edit(), &QLineEdit::textEdited, this, [this](const QString& text) {
        m_form.setWhatsappNumber(text);
        refresh();
    });
    // Enter in the last field saves.
    connect(m_whatsapp->edit(), &QLineEdit::returnPressed, this, [this]() { save(); });
    whatsappLayout->addWidget(m_whatsapp);
    content->addWidget(whatsappArea);
    return card;
}

QWidget* ClinicSettingsPage::buildSaveBar(QWidget* parent)
{
    auto* bar = new QFrame(parent);
    bar->setObjectName(QStringLiteral("clinic-settings-save-bar"));
    bar->setStyleSheet(QStringLiteral("QFrame#clinic-settings-save-bar { background: %1; border-top: 1px solid %2; }")
                           .arg(AppTheme::css(AppColors::surface), AppTheme::css(AppColors::outline)));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(28, 12, 28, 12);
    row->setSpacing(12);
    m_saveStatus = new QLabel(bar);
    m_saveStatus->setObjectName(QStringLiteral("clinic-settings-save-status"));
    m_saveStatus->setTextFormat(Qt::PlainText);
    // It holds the focus after Save or Reset (not a Tab stop of its own).
    m_saveStatus->setFocusPolicy(Qt::ClickFocus);
    m_saveStatus->setFont(AppFonts::font(AppFonts::inter, 14, 500));
    row->addWidget(m_saveStatus, 1);
    // Starts with the general failure text; refresh() replaces it with saveErrorText() whenever
    // the form holds a save error.
    m_saveError = InlineMessage::error(ClinicSettingsForm::saveFailedMessage(), bar);
    m_saveError->setObjectName(QStringLiteral("clinic-settings-save-error"));
    m_saveError->hide();
    row->addWidget(m_saveError, 1);
    // Created with empty text; refreshTexts gives Save and Reset their labels.
    m_resetButton = secondaryButton(QStringLiteral("clinic-settings-reset"), QString(), {}, bar);
    connect(m_resetButton, &QPushButton::clicked, this, &ClinicSettingsPage::reset);
    row->addWidget(m_resetButton);
    // Shown by refresh() only while a save runs, next to the disabled Save button.
    m_saveSpinner = new ProgressSpinner(18, QColor::fromRgb(AppColors::brandRed), bar);
    m_saveSpinner->hide();
    row->addWidget(m_saveSpinner);
    m_saveButton = primaryButton(QStringLiteral("clinic-settings-save"), QString(), QStringLiteral("save"), bar);
    connect(m_saveButton, &QPushButton::clicked, this, [this]() { save(); });
    row->addWidget(m_saveButton);
    return bar;
}

// ---- layout -----------------------------------------------------------------------

// The shared number and the WhatsApp field cross-fade when sharing changes.
void ClinicSettingsPage::fadeIn(QWidget* widget)
{
    // The effect belongs to the widget, and the animation runs its opacity from 0 to 1.
    auto* effect = new QGraphicsOpacityEffect(widget);
    widget->setGraphicsEffect(effect);
    auto* animation = new QPropertyAnimation(effect, "opacity", widget);
    animation->setDuration(kWhatsappFadeMs);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    // Removing the effect when the fade ends deletes it (a widget deletes the effect it replaces),
    // so the widget afterwards draws without one.
    connect(animation, &QPropertyAnimation::finished, widget, [widget]() { widget->setGraphicsEffect(nullptr); });
    // DeleteWhenStopped frees the animation when it ends.
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void ClinicSettingsPage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The one or two column decision depends on the page width, so it is checked on every resize.
    placeSections();
}

// Two columns from kTwoColumnWidth on (profile over access, scheduling over
// reviews); narrower, one column in the order profile, access, scheduling,
// reviews. The cards move between the two column layouts; they are never
// made again.
void ClinicSettingsPage::placeSections()
{
    if (!m_startColumn)
        return;
    // 56 is the 28-pixel margins on both sides. Example: a width of 950 gives min(894, 1180) =
    // 894, below 900, so one column; a width of 1300 gives min(1244, 1180) = 1180, so two columns.
    const int available = std::min(width() - 56, kMaxContentWidth);
    const bool wide = available >= kTwoColumnWidth;
    // Nothing changes when the arrangement is the same; the count check still forces the first
    // fill while the start column is empty.
    if (wide == m_wide && m_startColumn->count() > 0)
        return;
    m_wide = wide;
    for (QWidget* card : {static_cast<QWidget*>(m_profile), static_cast<QWidget*>(m_access),
                          static_cast<QWidget*>(m_scheduling), static_cast<QWidget*>(m_reviews)}) {
        // A card may sit in either column, so it is taken out of both.
        m_startColumn->removeWidget(card);
        m_endColumn->removeWidget(card);
    }
    // What remains are the stretch items added earlier; takeAt hands each item to the caller,
    // which deletes it.
    while (m_startColumn->count() > 0)
        delete m_startColumn->takeAt(0);
    while (m_endColumn->count() > 0)
        delete m_endColumn->takeAt(0);
    m_startColumn->addWidget(m_profile);
    m_startColumn->addWidget(m_access);
    QVBoxLayout* second = wide ? m_endColumn : m_startColumn;
    second->addWidget(m_scheduling);
    second->addWidget(m_reviews);
    // Stretches at the end keep the cards at the top of each column.
    m_startColumn->addStretch(1);
    m_endColumn->addStretch(1);
    // One column takes the whole width; two share it equally.
    if (auto* columns = qobject_cast<QBoxLayout*>(m_sectionsArea->layout()))
        columns->setStretchFactor(m_endColumn, wide ? 1 : 0);
    // Keyboard order follows the reading order of the sections.
    setTabOrder(m_profile, m_access);
}

// ---- state ------------------------------------------------------------------------

void ClinicSettingsPage::refresh()
{
    const bool editable = m_form.canEdit();
    const ClinicSettingsForm::Texts& texts = m_form.texts();

    // The fields show the form; a field being typed in already holds its text.
    m_name->setText(texts.name);
    m_nameAr->setText(texts.nameAr);
    m_phone->setText(texts.phone);
    m_whatsapp->setText(texts.whatsappNumber);
    m_reviewUrl->setText(texts.reviewUrl);
    m_followUp->setText(texts.followUpTime);

    // Drop-downs carry their value in their key.
    const auto selectData = [](QComboBox* combo, const QString& value) {
        // findData gives -1 for a value without an item, and setCurrentIndex(-1) leaves the
        // drop-down without a selection. The blocker keeps currentIndexChanged from firing for
        // this programmatic change.
        const int index = combo->findData(value);
        const QSignalBlocker block(combo);
        combo->setCurrentIndex(index);
    };
    selectData(m_tone->combo(), m_form.communicationTone());
    // The object name carries the current key, e.g. "communication-tone-formal", so the chosen
    // value can be found by name.
    m_tone->combo()->setObjectName(QStringLiteral("communication-tone-") + m_form.communicationTone());
    selectData(m_language->combo(), m_form.communicationLanguage());
    m_language->combo()->setObjectName(QStringLiteral("communication-language-") + m_form.communicationLanguage());
    // The choices are rebuilt before selecting, because a zone outside the standard list must
    // already be an item to be selected.
    refreshTimezoneChoices();
    // A form without a zone selects the empty key, which matches no item, so nothing is selected.
    const QString zone = m_form.timezone().value_or(QString());
    selectData(m_timezone->combo(), zone);
    m_timezone->combo()->setObjectName(QStringLiteral("clinic-settings-timezone-") + zone);
    m_timezoneWarning->setVisible(m_form.isCustomTimezone());

    // Sharing the phone with WhatsApp.
    const bool shared = m_form.whatsappUsesClinicPhone();
    // Set only when it differs; since the page reacts to clicked, not toggled, this does not loop
    // back.
    if (m_sharePhone->isChecked() != shared)
        m_sharePhone->setChecked(shared);
    QWidget* const shown = shared ? m_sharedBox : static_cast<QWidget*>(m_whatsapp);
    QWidget* const hidden = shared ? static_cast<QWidget*>(m_whatsapp) : m_sharedBox;
    // The swap runs only when the visibility is wrong, so an ordinary refresh does not restart the
    // fade. isVisibleTo(this) judges visibility within the page, so it works while the page itself
    // is hidden.
    if (!shown->isVisibleTo(this) || hidden->isVisibleTo(this)) {
        // Nothing fades while the page is not on screen, e.g. on the first load.
        const bool fade = isVisible();
        hidden->hide();
        shown->show();
        if (fade)
            fadeIn(shown);
    }
    // The editor gets the editing right with every refresh, together with the hours.
    m_hours->setHours(m_form.workingHours(), editable);

    refreshTexts();

    // The save bar.
    const bool dirty = m_form.isDirty();
    const std::optional<QString>& error = m_form.saveError();
    // The status text and the error message share one place in the bar: exactly one of them is
    // visible.
    m_saveStatus->setVisible(!error);
    m_saveError->setVisible(error.has_value());
    if (error)
        m_saveError->setMessage(saveErrorText());
    m_updatedElsewhere->setVisible(m_form.updatedElsewhere());
    m_saveStatus->setStyleSheet(
        QStringLiteral("color: %1;").arg(AppTheme::css(dirty ? AppColors::signalAmber : AppColors::secondaryText)));
    // canSave holds only for an editor with a dirty form and no save running.
    const bool offered = m_form.canSave();
    // Save and Reset go disabled once used; the focus stays in the save bar,
    // on its status, instead of jumping to the sidebar.
    if (!offered && (m_saveButton->hasFocus() || m_resetButton->hasFocus()))
        m_saveStatus->setFocus(Qt::OtherFocusReason);
    m_resetButton->setEnabled(offered);
    m_saveButton->setEnabled(offered);
    m_saveSpinner->setVisible(m_form.isSaving());
    // The Save icon is dropped while saving; the spinner beside the button shows progress instead.
    m_saveButton->setIcon(
        m_form.isSaving() ? QIcon() : AppIcons::icon(QStringLiteral("save"), QColor::fromRgb(AppColors::onPrimary)));
}

// The save bar's message, naming the settings that another computer changed
// when that refused the save.
QString ClinicSettingsPage::saveErrorText() const
{
    const AppLocalizations loc = AppLocalizations::of(this);
    const std::optional<QString>& error = m_form.saveError();
    // With no conflict fields the stored message is returned unchanged; for a refused save the
    // "{fields}" placeholder is filled.
    if (!error || m_form.conflictFields().isEmpty())
        return error.value_or(QString());
    QStringList labels;
    for (const ClinicSettingsField field : m_form.conflictFields()) {
        // Each label is translated first, so the names follow the interface language. Example:
        // labels "Clinic name in English *" and "Clinic timezone" become "Clinic name in English,
        // Clinic timezone".
        QString label = loc.text(ClinicSettingsForm::fieldLabel(field));
        // A required field's marker has no place in a sentence.
        if (label.endsWith(QLatin1String(" *")))
            label.chop(2);
        labels.append(label);
    }
    // Arabic text joins the names with the Arabic comma; every other language uses ", ".
    const QString separator = loc.languageCode() == QLatin1String("ar") ? QStringLiteral("، ") : QStringLiteral(", ");
    return loc.format(*error, {{QStringLiteral("fields"), labels.join(separator)}});
}

// The texts that depend on the form's state and the interface language.
void ClinicSettingsPage::refreshTexts()
{
    const AppLocalizations loc = AppLocalizations::of(this);
    const bool active = m_form.clinicActive();

    m_clinicType->setText(loc.communicationType(m_form.clinicType()));

    // The profile card's chip and the access row's status both follow the active flag of the
    // latest clinic document; before any document the flag reads as active.
    m_profile->chip()->setContent(active ? loc.active() : loc.inactive(),
                                  active ? QStringLiteral("check_circle") : QStringLiteral("pause"),
                                  QColor::fromRgb(active ? AppColors::signalGreen : AppColors::signalGrey),
                                  QColor::fromRgb(active ? AppColors::signalGreenGround : AppColors::signalGreyGround));
    m_profile->chip()->show();
    m_statusValue->setText(active ? loc.active() : loc.inactive());
    setIcon(m_statusIcon, active ? QStringLiteral("check_circle") : QStringLiteral("pause"),
            active ? AppColors::signalGreen : AppColors::signalGrey);

    // The shared box shows the trimmed phone, or a prompt to enter one when it is blank.
    const QString phone = m_form.texts().phone.trimmed();
    m_sharedNumber->setText(
        phone.isEmpty() ? loc.text(QStringLiteral("Add the clinic phone above to use it for WhatsApp.")) : phone);

    // The status line follows isDirty on every refresh, e.g. back to "All changes are saved." as
    // soon as an edit is undone by hand.
    const bool dirty = m_form.isDirty();
    m_saveStatus->setText(
        loc.text(dirty ? QStringLiteral("You have unsaved changes.") : QStringLiteral("All changes are saved.")));
    m_saveButton->setText(loc.text(m_form.isSaving() ? QStringLiteral("Saving...") : QStringLiteral("Save changes")));
    m_resetButton->setText(loc.text(QStringLiteral("Reset")));
}

void ClinicSettingsPage::refreshTimezoneChoices()
{
    const AppLocalizations loc = AppLocalizations::of(this);
    const QStringList choices = m_form.timezoneChoices();
    // Rebuilding is skipped when neither the choices nor the language changed, so a refresh after
    // each keystroke does not clear and refill the drop-down.
    if (choices == m_shownTimezones && loc.languageCode() == m_shownTimezonesLanguage)
        return;
    m_shownTimezones = choices;
    m_shownTimezonesLanguage = loc.languageCode();
    QComboBox* combo = m_timezone->combo();
    // The blocker keeps clear() and addItem from firing currentIndexChanged; refresh() selects the
    // form's zone right after.
    const QSignalBlocker block(combo);
    combo->clear();
    for (const QString& zone : choices)
        combo->addItem(ClinicSettingsForm::timezoneLabel(zone, loc), zone);
}

void ClinicSettingsPage::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // A language change refills every translated text of the page.
    if (event->type() == QEvent::LanguageChange)
        retranslate();
}

void ClinicSettingsPage::retranslate()
{
    const AppLocalizations loc = AppLocalizations::of(this);
    m_title->setText(loc.clinicSettings());
    // The scrolling form is a Tab stop of its own (arrow keys scroll it).
    m_scroll->setAccessibleName(loc.clinicSettings());
    m_description->setText(loc.settingsDescription());
    m_updatedElsewhere->setText(loc.text(QStringLiteral("Updated from another computer")));
    const bool editable = m_form.canEdit();
    // The chip reads e.g. "Owner · " plus the editor text, in the brand colour for editors and
    // grey for viewers.
    m_roleChip->setContent(
        loc.text(roleLabel(m_form.role())) + QStringLiteral(" · ") + (editable ? loc.editor() : loc.viewOnly()),
        editable ? QStringLiteral("edit") : QStringLiteral("visibility"),
        QColor::fromRgb(editable ? AppColors::brandRed : AppColors::signalGrey),
        editable ? AppTheme::tint(AppColors::brandRed, 0.09) : QColor::fromRgb(AppColors::signalGreyGround));

    // m_emptyView is kept as a plain widget pointer; it was created as an EmptyStateView in the
    // constructor.
    auto* empty = static_cast<EmptyStateView*>(m_emptyView);
    empty->setTitle(loc.text(QStringLiteral("Clinic unavailable")));
    empty->setMessage(loc.text(QStringLiteral("The clinic record could not be found. Contact an administrator.")));

    m_profile->setTitleText(loc.clinicProfile(), loc.clinicProfileDescription());
    m_scheduling->setTitleText(loc.scheduling(),
                               QStringLiteral("Controls local appointment dates and next-day follow-up timing."));
    m_reviews->setTitleText(loc.reviews(),
                            QStringLiteral("Set the review destination used by the follow-up automation."));

    // clear() drops the selection; the refresh() at the end selects the form's key again. The key
    // stays the item data and only the label is translated.
    const auto fillChoices = [&](QComboBox* combo, const QList<std::pair<QString, QString>>& items) {
        const QSignalBlocker block(combo);
        combo->clear();
        for (const auto& [key, label] : items)
            combo->addItem(loc.text(label), key);
    };
    fillChoices(m_tone->combo(), {{QStringLiteral("warm"), QStringLiteral("Warm and professional")},
                                  {QStringLiteral("formal"), QStringLiteral("Formal")}});
    fillChoices(m_language->combo(),
                {{QStringLiteral("ar"), QStringLiteral("Arabic")}, {QStringLiteral("en"), QStringLiteral("English")}});
    m_followUpNote->setText(loc.text(
        QStringLiteral("The follow-up waits up to 24 hours for a reply after each successful message. After "
                       "completion, additional replies are accepted for 30 minutes. Staff handoff stops automated "
                       "replies.")));

    // Captions are translated again from the English keys saved by addRow.
    for (const auto& [label, key] : m_accessLabels)
        label->setText(loc.text(key));
    m_roleValue->setText(loc.text(roleLabel(m_form.role())));
    m_accessValue->setText(
        loc.text(editable ? QStringLiteral("Can edit clinic settings") : QStringLiteral("View only")));

    m_timezoneWarning->setText(loc.text(QStringLiteral(
        "This saved timezone is outside the standard list. Verify it before changing other scheduling settings.")));
    m_sharePhone->setText(loc.text(QStringLiteral("Use the clinic phone for WhatsApp")));
    m_sharePhoneSubtitle->setText(
        loc.text(QStringLiteral("Keep one number for calls and automated WhatsApp messages.")));
    m_saveButton->setAccessibleName(loc.text(QStringLiteral("Save changes")));

    // refresh() rebuilds the zone list too, since the stored language no longer matches;
    // showFieldErrors re-applies the current messages to the rebuilt fields.
    refresh();
    showFieldErrors();
}

// ---- validation -------------------------------------------------------------------

bool ClinicSettingsPage::validateAll()
{
    // Errors are taken from the form's current values, not from the widgets. The working-hours
    // errors depend on whether the editor is expanded, so a collapsed editor adds none.
    m_fieldErrors = m_form.fieldErrors();
    m_hoursErrors = m_form.workingHoursErrors(m_hours->isExpanded());
    showFieldErrors();
    return m_fieldErrors.isEmpty() && m_hoursErrors.isEmpty();
}

void ClinicSettingsPage::clearValidation()
{
    // Clears the messages without checking again; used after Reset, when the fields show the
    // baseline.
    m_fieldErrors.clear();
    m_hoursErrors.clear();
    showFieldErrors();
}

void ClinicSettingsPage::showFieldErrors()
{
    // Every field gets either its message or none, so a message from an earlier check disappears
    // once its field passes.
    const auto message = [this](SettingsField field) -> std::optional<QString> {
        const auto it = m_fieldErrors.constFind(field);
        if (it == m_fieldErrors.constEnd())
            return std::nullopt;
        return *it;
    };
    m_name->setError(message(SettingsField::name));
    m_nameAr->setError(message(SettingsField::nameAr));
    m_phone->setError(message(SettingsField::phone));
    m_whatsapp->setError(message(SettingsField::whatsappNumber));
    m_timezone->setError(message(SettingsField::timezone));
    m_reviewUrl->setError(message(SettingsField::googleReviewUrl));
    m_followUp->setError(message(SettingsField::followUpTime));
    m_hours->setErrors(m_hoursErrors);
}

// ---- actions ----------------------------------------------------------------------

void ClinicSettingsPage::setWhatsappUsesClinicPhone(bool shared)
{
    // The checkbox is already disabled for viewers; this guard also covers any other caller.
    if (!m_form.canEdit())
        return;
    m_form.setWhatsappUsesClinicPhone(shared);
    refresh();
    // A shared phone must pass the WhatsApp rule too: say so at once.
    validateAll();
}

void ClinicSettingsPage::reset()
{
    // Changes discarded while a save runs go once it has ended, so that the
    // form then shows the stored values.
    if (m_form.isSaving()) {
        m_resetWhenSaved = true;
        return;
    }
    // False when there is nothing to reset, before the first document; the fields and messages are
    // then left as they are.
    if (!m_form.reset())
        return;
    refresh();
    clearValidation();
}

QCoro::Task<void> ClinicSettingsPage::save()
{
    // Checked again here because Enter in the WhatsApp field calls save() without the Save
    // button's enabled state.
    if (!m_form.canSave())
        co_return;
    // Fields are checked before beginSave, so a failing check never marks a save as running.
    if (!validateAll())
        co_return;
    const std::optional<SettingsValues> values = m_form.beginSave();
    if (!values)
        co_return;
    // Shows the spinner and disables Save and Reset while the save runs.
    refresh();

    // Everything the rest of the coroutine needs after the await is copied into locals, since the
    // page may be destroyed meanwhile.
    const QPointer self(this);
    // The repository stays alive for the save even if the page goes.
    const std::shared_ptr<ClinicSettingsRepository> repository = m_repository;
    const QString actingUid = m_context.actorUid;
    // Only what differs from the values the form started from is written.
    const ClinicSettingsUpdate baseline = m_form.savedValues()->toUpdate();
    bool saved = false;
    std::optional<std::pair<QList<ClinicSettingsField>, Clinic>> conflict;
    try {
        // The repository is given the baseline, the new values and the acting user's id.
        auto saving = repository->updateSettings(baseline, values->toUpdate(), actingUid);
        co_await std::move(saving);
        saved = true;
    } catch (const ClinicSettingsChangedElsewhere& e) {
        qDebug().noquote() << QStringLiteral("Clinic settings save failed: ") + errorText(e);
        // A conflict carries the settings another computer changed and the stored clinic; any
        // other failure only sets saved to false.
        conflict.emplace(e.fields(), e.stored());
    } catch (...) {
        qDebug().noquote() << QStringLiteral("Clinic settings save failed: ") + errorText(std::current_exception());
    }
    // The page was destroyed during the save: nothing is left to update.
    if (!self)
        co_return;
    // A Reset asked for during the save runs now, and the request is cleared whatever the outcome.
    const bool resetNow = std::exchange(m_resetWhenSaved, false);
    if (conflict) {
        // The stored clinic becomes the baseline, so a pending Reset right after shows the stored
        // values.
        m_form.saveConflicted(conflict->first, conflict->second);
        refresh();
        if (resetNow)
            reset();
        co_return;
    }
    if (!saved) {
        m_form.saveFailed();
        refresh();
        if (resetNow)
            reset();
        co_return;
    }
    // The sent values become the baseline, so the form is clean unless the user typed during the
    // save.
    m_form.saveSucceeded(*values);
    refresh();
    if (resetNow)
        reset();
    // The navigator gets the saved English name and shows a confirmation message.
    m_navigator.clinicNameSaved(values->name);
    m_navigator.showMessage(QStringLiteral("Clinic settings were saved."));
}

QCoro::Task<void> ClinicSettingsPage::pickFollowUpTime()
{
    if (!m_form.canEdit())
        co_return;
    // The picker starts from the current text, e.g. "9:75" starts at 09:59 and "abc" at 16:00.
    const QTime start = ClinicSettingsForm::followUpPickerStart(m_form.texts().followUpTime);
    const QPointer self(this);
    auto picking = pickTime(this, start, QStringLiteral("Follow-up delivery time"));
    const std::optional<QTime> picked = co_await std::move(picking);
    // No time picked, or the page destroyed while the dialog was open: nothing changes.
    if (!self || !picked)
        co_return;
    m_form.setFollowUpTime(picked->hour(), picked->minute());
    refresh();
}

QCoro::Task<bool> ClinicSettingsPage::confirmLeave()
{
    // A hidden page or a clean form lets the user leave without a question.
    if (!isVisible() || !m_form.isDirty())
        co_return true;
    const AppLocalizations loc = AppLocalizations::of(this);
    auto* dialog = new AppDialog(this, QStringLiteral("clinic-settings-leave-dialog"));
    const QString title = loc.text(QStringLiteral("You have unsaved changes."));
    dialog->setTitle(title);
    auto* layout = new QVBoxLayout(dialog);
    layout->setSpacing(16);
    layout->addWidget(titleLabel(title, dialog));
    layout->addWidget(mutedLabel(loc.clinicSettings(), dialog, 14));
    // The toolkit's own Discard and Cancel, in the interface language.
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Discard | QDialogButtonBox::Cancel, dialog);
    QPushButton* discard = buttons->button(QDialogButtonBox::Discard);
    discard->setObjectName(QStringLiteral("clinic-settings-leave-discard"));
    // Drawn as the dialog's main action (the theme's filled kind).
    discard->setProperty("variant", QStringLiteral("filled"));
    // Re-polishing makes the style re-read its rules, which depend on the new "variant" property.
    discard->style()->unpolish(discard);
    discard->style()->polish(discard);
    dialog->setMinimumWidth(380);
    QPushButton* cancel = buttons->button(QDialogButtonBox::Cancel);
    cancel->setObjectName(QStringLiteral("clinic-settings-leave-cancel"));
    // Only Discard accepts; Cancel, like any other rejection, rejects the dialog.
    connect(discard, &QPushButton::clicked, dialog, &AppDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, dialog, &AppDialog::reject);
    layout->addWidget(buttons);
    const QPointer self(this);
    auto asking = runDialog(dialog);
    const int result = co_await std::move(asking);
    // The page was destroyed while the dialog was open: leaving is allowed.
    if (!self)
        co_return true;
    // Anything but Discard keeps the user on the page with the edits in place.
    if (result != AppDialog::Accepted)
        co_return false;
    // Discarded: the page shows the stored values when it is opened again.
    reset();
    co_return true;
}
