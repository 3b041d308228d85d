/*
 * Provides a collapsible editor for a clinic's weekly opening hours, with one row per weekday from
 * Monday (1) to Sunday (7). Each row holds an enabled check box, a 24-hour switch, and read-only
 * opening and closing fields. The editor keeps no draft of its own. setHours and setErrors store
 * the caller's state and re-render everything through refresh(). User actions leave only as
 * dayChanged signals carrying the single property that changed. Time fields open the time picker
 * dialog from an event filter instead of taking typed text, and their object names encode the
 * weekday, the side and the current time.
 */
#include "screens/settings/working_hours_editor.h"

#include "core/localization/app_localizations.h"
#include "core/theme/app_fonts.h"
#include "core/theme/app_icons.h"
#include "core/theme/app_theme.h"
#include "screens/settings/settings_widgets.h"
#include "screens/settings/time_picker_dialog.h"
#include "widgets/labels.h"

#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Indexed by weekday - 1, so weekday 1 is Monday and 7 is Sunday.
const char* const kWeekdays[] = {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};

QString fieldKey(int weekday, bool opening)
{
    // For example, weekday 3 with opening true gives "working-hours-3-true"; refresh() appends the
    // shown time to this key.
    return QStringLiteral("working-hours-%1-%2")
        .arg(weekday)
        .arg(opening ? QStringLiteral("true") : QStringLiteral("false"));
}

QLabel* errorLine(const QString& key, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setObjectName(key);
    label->setTextFormat(Qt::PlainText);
    label->setFont(AppFonts::font(AppFonts::inter, 12, 400));
    label->setStyleSheet(QStringLiteral("color: %1;").arg(AppTheme::css(AppColors::error)));
    label->hide();
    return label;
}

} // namespace

WorkingHoursEditor::WorkingHoursEditor(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("working-hours-editor"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);

    // The header: a button that opens and closes the panel.
    m_toggle = new QToolButton(this);
    m_toggle->setObjectName(QStringLiteral("working-hours-toggle"));
    m_toggle->setCheckable(true);
    m_toggle->setAutoRaise(true);
    m_toggle->setToolButtonStyle(Qt::ToolButtonIconOnly);
    m_toggle->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The tool button itself hosts the header layout; the labels inside are transparent to the
    // mouse so a click anywhere on the header toggles it.
    m_toggle->setMinimumHeight(56);
    m_toggle->setCursor(Qt::PointingHandCursor);
    auto* header = new QHBoxLayout(m_toggle);
    header->setContentsMargins(12, 6, 12, 6);
    header->setSpacing(10);
    auto* clock = new QLabel(m_toggle);
    clock->setPixmap(
        AppIcons::pixmap(QStringLiteral("schedule"), 20, QColor::fromRgb(AppColors::brandRed), devicePixelRatioF()));
    clock->setAttribute(Qt::WA_TransparentForMouseEvents);
    header->addWidget(clock);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    m_title = new QLabel(m_toggle);
    m_title->setTextFormat(Qt::PlainText);
    m_title->setFont(AppFonts::font(AppFonts::inter, 14, 600));
    m_title->setAttribute(Qt::WA_TransparentForMouseEvents);
    texts->addWidget(m_title);
    m_subtitle = mutedLabel(QString(), m_toggle, 12);
    m_subtitle->setAttribute(Qt::WA_TransparentForMouseEvents);
    texts->addWidget(m_subtitle);
    header->addLayout(texts, 1);
    auto* arrow = new QLabel(m_toggle);
    arrow->setObjectName(QStringLiteral("working-hours-arrow"));
    arrow->setAttribute(Qt::WA_TransparentForMouseEvents);
    header->addWidget(arrow);
    m_toggle->setStyleSheet(QStringLiteral("QToolButton#working-hours-toggle { background: %1; border: 1px solid %2; "
                                           "border-radius: %3px; }")
                                .arg(AppTheme::css(AppColors::subtleSurface), AppTheme::css(AppColors::outline))
                                .arg(AppTheme::controlRadius));
    // Both a click and setChecked emit toggled, which expands or collapses the body.
    connect(m_toggle, &QToolButton::toggled, this, &WorkingHoursEditor::setExpanded);
    layout->addWidget(m_toggle);

    m_body = new QWidget(this);
    m_body->setObjectName(QStringLiteral("working-hours-body"));
    auto* body = new QVBoxLayout(m_body);
    body->setContentsMargins(4, 4, 4, 4);
    body->setSpacing(10);
    m_note = mutedLabel(QString(), m_body, 12);
    m_note->setWordWrap(true);
    body->addWidget(m_note);

    for (int weekday = 1; weekday <= 7; ++weekday) {
        // Row storage is zero-based while the loop counts weekdays from 1.
        DayRow& row = m_rows[weekday - 1];
        auto* rowWidget = new QWidget(m_body);
        auto* rowLayout = new QVBoxLayout(rowWidget);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        rowLayout->setSpacing(6);
        auto* line = new QHBoxLayout;
        row.enabled = new QCheckBox(rowWidget);
        row.enabled->setObjectName(QStringLiteral("working-hours-%1-enabled").arg(weekday));
        row.enabled->setFont(AppFonts::font(AppFonts::inter, 14, 600));
        line->addWidget(row.enabled);
        line->addStretch(1);
        row.allDayLabel = new QLabel(rowWidget);
        row.allDayLabel->setTextFormat(Qt::PlainText);
        line->addWidget(row.allDayLabel);
        row.allDay = new ToggleSwitch(rowWidget);
        row.allDay->setObjectName(QStringLiteral("working-hours-%1-all-day").arg(weekday));
        row.allDayLabel->setBuddy(row.allDay);
        line->addWidget(row.allDay);
        rowLayout->addLayout(line);

        connect(row.enabled, &QCheckBox::clicked, this,
                [this, weekday](bool checked) { emit dayChanged(weekday, {.enabled = checked}); });
        connect(row.allDay, &QAbstractButton::clicked, this,
                [this, weekday](bool checked) { emit dayChanged(weekday, {.allDay = checked}); });

        row.times = new QWidget(rowWidget);
        auto* times = new QHBoxLayout(row.times);
        times->setContentsMargins(0, 0, 0, 0);
        times->setSpacing(12);
        for (const bool opening : {true, false}) {
            auto* column = new QVBoxLayout;
            column->setSpacing(4);
            auto* caption = new QLabel(row.times);
            caption->setTextFormat(Qt::PlainText);
            caption->setFont(AppFonts::font(AppFonts::inter, 12, 600));
            auto* edit = new QLineEdit(row.times);
            // The fields are read-only because times come only from the picker; the event filter
            // below opens it and reads these two properties to know which day and side to edit.
            edit->setReadOnly(true);
            edit->setProperty("dense", true);
            // Times always read left to right, even in the Arabic layout.
            edit->setLayoutDirection(Qt::LeftToRight);
            edit->setCursor(Qt::PointingHandCursor);
            edit->installEventFilter(this);
            edit->setProperty("weekday", weekday);
            edit->setProperty("opening", opening);
            caption->setBuddy(edit);
            // The message label is named fieldKey plus "-error", such as
            // "working-hours-3-false-error", so a lookup can find each side's message.
            QLabel* error = errorLine(fieldKey(weekday, opening) + QStringLiteral("-error"), row.times);
            column->addWidget(caption);
            column->addWidget(edit);
            column->addWidget(error);
            times->addLayout(column, 1);
            (opening ? row.open : row.close) = edit;
            (opening ? row.openError : row.closeError) = error;
            (opening ? row.openLabel : row.closeLabel) = caption;
        }
        rowLayout->addWidget(row.times);
        body->addWidget(rowWidget);
    }
    layout->addWidget(m_body);
    // The panel starts collapsed and opens only through the header.
    m_body->hide();
    retranslate();
    // refresh() runs with the default hours, so every control reflects a consistent state before
    // the first setHours().
    refresh();
}

void WorkingHoursEditor::setHours(const ClinicWorkingHours& hours, bool canEdit)
{
    m_hours = hours;
    // When canEdit is false, refresh() disables the switches and the event filter stops opening
    // the picker.
    m_canEdit = canEdit;
    refresh();
}

void WorkingHoursEditor::setErrors(const QMap<WorkingHoursField, QString>& errors)
{
    // Errors are keyed by weekday and side, and each one is an English key translated when shown.
    m_errors = errors;
    refresh();
}

void WorkingHoursEditor::setExpanded(bool expanded)
{
    m_expanded = expanded;
    // The guard keeps a call from the toggled signal from setting the button again; a call from
    // retranslate() still syncs the button to m_expanded.
    if (m_toggle->isChecked() != expanded)
        m_toggle->setChecked(expanded);
    m_body->setVisible(expanded);
    // The arrow is found by name because the constructor keeps no member for it; it points up
    // while the panel is open.
    if (auto* arrow = m_toggle->findChild<QLabel*>(QStringLiteral("working-hours-arrow")))
        arrow->setPixmap(
            AppIcons::pixmap(expanded ? QStringLiteral("keyboard_arrow_up") : QStringLiteral("keyboard_arrow_down"), 20,
                             QColor::fromRgb(AppColors::iconForeground), devicePixelRatioF()));
    m_toggle->setAccessibleDescription(AppLocalizations::of(this).text(QStringLiteral("Working days & hours")));
}

void WorkingHoursEditor::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        retranslate();
}

void WorkingHoursEditor::retranslate()
{
    const AppLocalizations loc = AppLocalizations::of(this);
    m_title->setText(loc.text(QStringLiteral("Working days & hours")));
    m_subtitle->setText(loc.text(QStringLiteral("Configure weekdays, 24 hours or opening windows")));
    m_toggle->setAccessibleName(m_title->text());
    m_toggle->setToolTip(m_title->text());
    m_note->setText(loc.text(QStringLiteral("Closing before opening means an overnight shift.")));
    for (int weekday = 1; weekday <= 7; ++weekday) {
        DayRow& row = m_rows[weekday - 1];
        row.enabled->setText(loc.text(QString::fromLatin1(kWeekdays[weekday - 1])));
        row.allDayLabel->setText(loc.text(QStringLiteral("24 hours")));
        // Accessible names join the translated weekday and the control caption, for example
        // "Monday · 24 hours".
        row.allDay->setAccessibleName(row.enabled->text() + QStringLiteral(" · ") + row.allDayLabel->text());
        row.openLabel->setText(loc.text(QStringLiteral("Opens (HH:mm)")));
        row.closeLabel->setText(loc.text(QStringLiteral("Closes (HH:mm)")));
        row.open->setAccessibleName(row.enabled->text() + QStringLiteral(" · ") + row.openLabel->text());
        row.close->setAccessibleName(row.enabled->text() + QStringLiteral(" · ") + row.closeLabel->text());
    }
    // Re-running setExpanded translates the toggle's accessible description, and refresh()
    // translates any shown errors.
    setExpanded(m_expanded);
    refresh();
}

void WorkingHoursEditor::refresh()
{
    const AppLocalizations loc = AppLocalizations::of(this);
    for (int weekday = 1; weekday <= 7; ++weekday) {
        DayRow& row = m_rows[weekday - 1];
        // A weekday missing from the hours is shown as ClinicDayHours::defaultDay().
        const ClinicDayHours day = m_hours.days.value(weekday, ClinicDayHours::defaultDay());
        row.enabled->setChecked(day.enabled);
        row.enabled->setEnabled(m_canEdit);
        row.allDay->setChecked(day.allDay);
        // The 24-hour switch can be changed only while editing is allowed and the day is open.
        row.allDay->setEnabled(m_canEdit && day.enabled);
        // The time fields are shown only for an open day that is not marked 24 hours.
        row.times->setVisible(day.enabled && !day.allDay);
        for (const bool opening : {true, false}) {
            QLineEdit* edit = opening ? row.open : row.close;
            const QString time = opening ? day.open : day.close;
            // Setting the text only when it differs avoids needless text-change signals and
            // repaints.
            if (edit->text() != time)
                edit->setText(time);
            // The key follows the shown time, so a check finds the field by its value.
            edit->setObjectName(fieldKey(weekday, opening) + QLatin1Char('-') + time);
            // Without edit rights the fields are left out of Tab focus but can still take focus by
            // a click.
            edit->setFocusPolicy(m_canEdit ? Qt::StrongFocus : Qt::ClickFocus);
            const auto it = m_errors.constFind({weekday, opening});
            QLabel* error = opening ? row.openError : row.closeError;
            // An error on hidden fields is neither shown nor marked: with an error stored for (2,
            // false) while day 2 is 24 hours, nothing appears until the times are visible again.
            const bool failing = it != m_errors.constEnd() && day.enabled && !day.allDay;
            error->setText(failing ? loc.text(*it) : QString());
            error->setVisible(failing);
            setFieldError(edit, failing);
        }
    }
}

bool WorkingHoursEditor::eventFilter(QObject* watched, QEvent* event)
{
    auto* edit = qobject_cast<QLineEdit*>(watched);
    // Without edit rights every event passes through unchanged, so the fields never open the
    // picker.
    if (edit && m_canEdit) {
        bool open = false;
        if (event->type() == QEvent::MouseButtonRelease)
            open = true;
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            open = key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space;
        }
        if (open) {
            // The picker task runs on its own; returning true consumes the click or key so the
            // read-only field does not also handle it.
            pickTime(edit->property("weekday").toInt(), edit->property("opening").toBool());
            return true;
        }
    }
    // Events that do not open the picker go to the default handling.
    return QWidget::eventFilter(watched, event);
}

QCoro::Task<void> WorkingHoursEditor::pickTime(int weekday, bool opening)
{
    const ClinicDayHours day = m_hours.days.value(weekday, ClinicDayHours::defaultDay());
    const QTime start = ClinicSettingsForm::workingHoursPickerStart(opening ? day.open : day.close);
    // The widget may be destroyed while the dialog is open, so the QPointer is checked after the
    // await before anything is emitted.
    const QPointer self(this);
    auto pick = ::pickTime(this, start, opening ? QStringLiteral("Opens (HH:mm)") : QStringLiteral("Closes (HH:mm)"));
    const std::optional<QTime> picked = co_await std::move(pick);
    // A dismissed dialog gives nullopt, and nothing is emitted.
    if (!self || !picked)
        co_return;
    // Only the picked side is emitted, as text built by ClinicSettingsForm::timeText; the display
    // updates when the caller returns the new hours through setHours().
    const QString text = ClinicSettingsForm::timeText(picked->hour(), picked->minute());
    if (opening)
        emit dayChanged(weekday, {.open = text});
    else
        emit dayChanged(weekday, {.close = text});
}
