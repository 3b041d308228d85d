/*
 * Builds the patient profile page: a centred scrolling column holding a back button, a header, a
 * contact card and an appointments card. The header has the initials avatar, name, animal type,
 * status badge and the action buttons. Two repository subscriptions drive the page. listen() feeds
 * appointments into PatientAppointmentsModel, which flattens them into group, gap and appointment
 * rows; AppointmentRowDelegate paints the rows and AppointmentListView grows to fit them.
 * followPatient() replaces m_patient when the stored record changes. Every new copy of the
 * patient, whether from the watch, the edit form or the status toggle, goes through setPatient,
 * which redraws and reports it. Navigation and messages go through Callbacks, and a missing
 * callback disables, hides or silences its control.
 */
#include "screens/patients/patient_profile_page.h"

#include "core/errors.h"
#include "core/localization/app_localizations.h"
#include "core/utils/clinic_clock.h"
#include "core/theme/app_fonts.h"
#include "core/theme/app_icons.h"
#include "core/theme/app_theme.h"
#include "platform/launcher/link_launcher.h"
#include "repositories/appointment_repository.h"
#include "repositories/patient_repository.h"
#include "screens/patients/patient_form_drawer.h"
#include "screens/patients/patient_profile_model.h"
#include "widgets/app_dialog.h"
#include "widgets/buttons.h"
#include "widgets/labels.h"
#include "widgets/painted_text.h"
#include "widgets/progress_spinner.h"
#include "widgets/status_badges.h"

#include <QAction>
#include <QClipboard>
#include <QDebug>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>

#include <map>

// ---- The appointment list's rows ---------------------------------------------------

void PatientAppointmentsModel::setAppointments(const QList<Appointment>& appointments, const platform::DateTime& now)
{
    // Example: 2 upcoming and 3 past appointments give 8 rows: "Upcoming", 2 appointments, a gap,
    // "Past", then 3 appointments. The gap appears only when both groups do. Group labels stay
    // English keys and are translated in data() and paint().
    const PatientAppointmentGroups groups = splitPatientAppointments(appointments, now);
    QList<Row> rows;
    if (!groups.upcoming.isEmpty()) {
        rows.append({Kind::group, QStringLiteral("Upcoming"), {}});
        for (const Appointment& a : groups.upcoming)
            rows.append({Kind::appointment, {}, a});
        if (!groups.past.isEmpty())
            rows.append({Kind::gap, {}, {}});
    }
    if (!groups.past.isEmpty()) {
        rows.append({Kind::group, QStringLiteral("Past"), {}});
        for (const Appointment& a : groups.past)
            rows.append({Kind::appointment, {}, a});
    }
    // The rows are built first and swapped in inside one reset, so a view never sees a half-built
    // list.
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

// data() builds its localisation from m_languageCode on each call. A changed code therefore only
// needs dataChanged over every row so views ask for the texts again; the same code does nothing.
void PatientAppointmentsModel::setLocalizations(const QString& languageCode)
{
    if (languageCode == m_languageCode)
        return;
    m_languageCode = languageCode;
    if (!m_rows.isEmpty())
        emit dataChanged(index(0), index(int(m_rows.size()) - 1));
}

// Linear search over the rows. Gives -1 when no appointment row has that id, which onAppointments
// uses to drop the current row.
int PatientAppointmentsModel::rowOf(const QString& appointmentId) const
{
    for (int i = 0; i < m_rows.size(); ++i) {
        if (m_rows.at(i).kind == Kind::appointment && m_rows.at(i).appointment.id == appointmentId)
            return i;
    }
    return -1;
}

// A flat list: only the invisible root has rows.
int PatientAppointmentsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

// An appointment's text joins, with the language's list separator, its date and time (or "Date
// unavailable"), title, the type line when there is one, and the translated status. A group row
// gives its translated label and a gap row gives an empty text.
QVariant PatientAppointmentsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Row& row = m_rows.at(index.row());
    const AppLocalizations loc(m_languageCode);
    switch (role) {
    case KindRole:
        return int(row.kind);
    case KeyRole:
        return row.kind == Kind::appointment ? QStringLiteral("patient-appointment-") + row.appointment.id : QVariant();
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole: {
        if (row.kind == Kind::group)
            return loc.text(row.group);
        if (row.kind == Kind::gap)
            return QString();
        const Appointment& a = row.appointment;
        QStringList parts;
        // The start is shown on the visit zone's clock. When inVisitZone gives none, one "Date
        // unavailable" part takes the place of both date and time.
        if (const auto start = ClinicClock::inVisitZone(a.displayStartAt(), a.timezone))
            parts << loc.shortDate(*start) << loc.time(*start);
        else
            parts << loc.text(QStringLiteral("Date unavailable"));
        parts << patientAppointmentTitle(a, loc);
        if (const auto type = patientAppointmentTypeLine(a, loc))
            parts << *type;
        parts << loc.text(appointmentStatusLabel(appointmentStatusName(a.status)));
        return parts.join(loc.listSeparator());
    }
    default:
        return {};
    }
}

// Group and gap rows get no flags at all, so they are neither enabled nor selectable; only
// appointment rows can be clicked or selected.
Qt::ItemFlags PatientAppointmentsModel::flags(const QModelIndex& index) const
{
    if (!index.isValid() || m_rows.at(index.row()).kind != Kind::appointment)
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

namespace patient_profile_detail {

namespace {

// Width of each contact field. ContactField fixes itself to it, and ContactCard::place lays fields
// out with it.
constexpr int kFieldWidth = 300;
constexpr int kContactGap = 16;
// Width kept for the date and time column at the start of each appointment row; the title column
// begins 12 px after it.
constexpr int kDateColumn = 190;
// Row heights by kind, returned by the delegate's sizeHint and summed by fitRows.
constexpr int kAppointmentRowHeight = 60;
constexpr int kGroupRowHeight = 32;
constexpr int kGapRowHeight = 16;
// The page's content never grows wider than this; the stretches in the constructor centre it.
constexpr int kMaxContentWidth = 1080;

// A white bordered card with its title in bold.
QWidget* sectionCard(QLabel*& title, QWidget* child, const QString& key, QWidget* parent)
{
    auto* card = new QWidget(parent);
    card->setObjectName(key);
    card->setAttribute(Qt::WA_StyledBackground, true);
    // The style sheet is scoped to "#key", so the card's background and border apply to the card
    // alone and not to every widget inside it.
    card->setStyleSheet(QStringLiteral("#%1 { background: %2; border: 1px solid %3; border-radius: %4px; }")
                            .arg(key, AppTheme::css(AppColors::surface), AppTheme::css(AppColors::outline))
                            .arg(AppTheme::controlRadius));
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(20, 18, 20, 18);
    layout->setSpacing(14);
    title = new QLabel(card);
    title->setTextFormat(Qt::PlainText);
    AppTheme::light().titleMedium().applyTo(title);
    QFont font = title->font();
    font.setWeight(QFont::Bold);
    title->setFont(font);
    layout->addWidget(title);
    layout->addWidget(child);
    return card;
}

} // namespace

// One contact line: the label small and muted, then the value as selectable
// text or "Not provided", and a copy button when there is a value.
class ContactField : public QWidget {
public:
    // The label is stored as a translation key and translated in setValue, so a language change
    // only needs setValue to run again.
    ContactField(QString labelKey, QString icon, QString keyStem, QWidget* parent)
        : QWidget(parent), m_labelKey(std::move(labelKey))
    {
        setFixedWidth(kFieldWidth);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(10);
        m_icon = new QLabel(this);
        m_icon->setPixmap(AppIcons::pixmap(icon, 20, QColor::fromRgb(AppColors::iconForeground), devicePixelRatioF()));
        row->addWidget(m_icon, 0, Qt::AlignTop);
        auto* column = new QVBoxLayout;
        column->setSpacing(2);
        m_label = mutedLabel(QString(), this, 12);
        m_value = new QLabel(this);
        m_value->setObjectName(keyStem + QStringLiteral("-value"));
        m_value->setTextFormat(Qt::PlainText);
        m_value->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        alignToStart(m_value);
        AppTheme::light().bodyMedium().applyTo(m_value);
        column->addWidget(m_label);
        column->addWidget(m_value);
        row->addLayout(column, 1);
        // The copy button's key drops the stem's first dash part: "patient-phone" gives
        // "patient-copy-phone".
        m_copy = iconButton(QStringLiteral("patient-copy-") + keyStem.section(QLatin1Char('-'), 1),
                            QStringLiteral("content_copy"), QString(), this);
        row->addWidget(m_copy, 0, Qt::AlignVCenter);
    }

    [[nodiscard]] QToolButton* copyButton() const { return m_copy; }

    // A value that is missing or blank reads "Not provided" in the muted colour and hides the copy
    // button. The accessible name uses the raw value rather than the left-to-right wrapped text.
    // The label and tooltip are set again here, which covers language changes.
    void setValue(const std::optional<QString>& value, const AppLocalizations& loc)
    {
        m_hasValue = value && !value->trimmed().isEmpty();
        // A phone number or an e-mail reads left to right in Arabic too.
        m_value->setText(m_hasValue ? loc.leftToRightRun(*value) : loc.text(QStringLiteral("Not provided")));
        m_value->setAccessibleName(loc.text(m_labelKey) + QStringLiteral(": ") +
                                   (m_hasValue ? *value : m_value->text()));
        QPalette palette = m_value->palette();
        palette.setColor(QPalette::WindowText,
                         QColor::fromRgb(m_hasValue ? AppColors::onSurface : AppColors::secondaryText));
        m_value->setPalette(palette);
        m_copy->setVisible(m_hasValue);
        m_label->setText(loc.text(m_labelKey));
        setIconButtonTooltip(m_copy,
                             loc.format(QStringLiteral("Copy {label}"), {{QStringLiteral("label"), m_label->text()}}));
    }

private:
    QString m_labelKey;
    QLabel* m_icon = nullptr;
    QLabel* m_label = nullptr;
    QLabel* m_value = nullptr;
    QToolButton* m_copy = nullptr;
    bool m_hasValue = false;
};

// The phone field, the WhatsApp button and the e-mail field side by side,
// wrapping onto further lines when the width runs out.
class ContactCard : public QWidget {
public:
    // The children are placed by hand in place() rather than by a layout, so they can wrap and
    // mirror.
    explicit ContactCard(QWidget* parent) : QWidget(parent)
    {
        phone =
            new ContactField(QStringLiteral("Phone"), QStringLiteral("call"), QStringLiteral("patient-phone"), this);
        whatsApp =
            secondaryButton(QStringLiteral("patient-open-whatsapp"), QString(), QStringLiteral("whatsapp"), this);
        whatsApp->setIcon(AppIcons::icon(QStringLiteral("whatsapp"), QColor::fromRgb(AppColors::signalGreen)));
        whatsApp->setIconSize(QSize(20, 20));
        whatsApp->setStyleSheet(
            QStringLiteral("QPushButton { color: %1; }").arg(AppTheme::css(AppColors::signalGreen)));
        email =
            new ContactField(QStringLiteral("Email"), QStringLiteral("mail"), QStringLiteral("patient-email"), this);
    }

    ContactField* phone = nullptr;
    QPushButton* whatsApp = nullptr;
    ContactField* email = nullptr;

    // Asks for the height at three field widths (900 px). That fits both fields and a 160 px
    // button on one line, since 300 + 16 + 160 + 16 + 300 = 792.
    [[nodiscard]] QSize sizeHint() const override { return {kFieldWidth, heightForWidth(kFieldWidth * 3)}; }
    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int width) const override { return place(width, false); }

protected:
    // The children are placed at the new width. The minimum height then becomes the wrapped
    // height, so the parent layout makes room for extra lines.
    void resizeEvent(QResizeEvent*) override
    {
        place(width(), true);
        setMinimumHeight(place(width(), false));
    }
    // Changing the layout direction mirrors the placement again.
    void changeEvent(QEvent* event) override
    {
        if (event->type() == QEvent::LayoutDirectionChange)
            place(width(), true);
        QWidget::changeEvent(event);
    }

private:
    // Lays the three items out in reading order, wrapping, each centred in
    // its line; answers the height.
    int place(int width, bool apply) const
    {
        const QList<QWidget*> items{phone, whatsApp, email};
        QList<QList<std::pair<QWidget*, QSize>>> lines{{}};
        int x = 0;
        for (QWidget* item : items) {
            // The fields take kFieldWidth and at least 40 px of height. The WhatsApp button takes
            // at least 160 px and the theme's button height.
            const QSize size(item == whatsApp ? std::max(item->sizeHint().width(), 160) : kFieldWidth,
                             item == whatsApp ? AppTheme::buttonHeight : std::max(item->sizeHint().height(), 40));
            if (x > 0 && x + size.width() > width) {
                lines.append(QList<std::pair<QWidget*, QSize>>());
                x = 0;
            }
            lines.last().append({item, size});
            x += size.width() + kContactGap;
        }
        int y = 0;
        for (const auto& line : lines) {
            int lineHeight = 0;
            for (const auto& [item, size] : line)
                lineHeight = std::max(lineHeight, size.height());
            int lineX = 0;
            for (const auto& [item, size] : line) {
                if (apply) {
                    // Each item is centred vertically within its line's tallest item. The
                    // rectangle is worked out left to right and mirrored by visualRect, so
                    // right-to-left layouts run from the right edge.
                    const QRect r(lineX, y + (lineHeight - size.height()) / 2, size.width(), size.height());
                    item->setGeometry(QStyle::visualRect(layoutDirection(), rect(), r));
                }
                lineX += size.width() + kContactGap;
            }
            y += lineHeight + kContactGap;
        }
        // The trailing gap after the last line is removed from the height returned.
        return y - kContactGap;
    }
};

// Paints the group labels and the appointment rows. The status chip is the
// real AppointmentStatusBadge drawn into the row.
class AppointmentRowDelegate : public QStyledItemDelegate {
public:
    explicit AppointmentRowDelegate(QWidget* view) : QStyledItemDelegate(view), m_view(view) { }

    void setTappable(bool tappable) { m_tappable = tappable; }

    // Builds one hidden badge per status as a template for paint(). Each badge is parented to
    // `scope` so it takes that widget's language and style. WA_DontShowOnScreen and hide() keep it
    // off screen. Templates are keyed by status name and rebuilt on every retranslate, so their
    // texts follow the language.
    void retranslate(QWidget* scope)
    {
        m_badges.clear();
        for (const auto& entry : kAppointmentStatusNames) {
            auto badge = std::make_unique<AppointmentStatusBadge>(entry.value, false, scope);
            badge->setObjectName(QStringLiteral("patient-appointment-badge-template"));
            badge->setAttribute(Qt::WA_DontShowOnScreen);
            badge->hide();
            badge->adjustSize();
            m_badges.emplace(QString::fromLatin1(entry.name), std::move(badge));
        }
    }

    // A width of 0 leaves the row width to the view; only the height depends on the row kind.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override
    {
        switch (PatientAppointmentsModel::Kind(index.data(PatientAppointmentsModel::KindRole).toInt())) {
        case PatientAppointmentsModel::Kind::group:
            return {0, kGroupRowHeight};
        case PatientAppointmentsModel::Kind::gap:
            return {0, kGapRowHeight};
        case PatientAppointmentsModel::Kind::appointment:
            break;
        }
        return {0, kAppointmentRowHeight};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The static_cast requires the view's model to be a PatientAppointmentsModel, which the
        // page's constructor sets.
        const auto* model = static_cast<const PatientAppointmentsModel*>(index.model());
        const PatientAppointmentsModel::Row& row = model->rowAt(index.row());
        const AppLocalizations loc = AppLocalizations::of(m_view);
        const QRect bounds = option.rect;
        painter->save();
        // Group rows draw only their upper-cased label, resting 4 px above the bottom edge; gap
        // rows draw nothing.
        if (row.kind == PatientAppointmentsModel::Kind::group) {
            QFont font = AppFonts::font(AppFonts::inter, 11, 700);
            font.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
            paintTextLine(painter, bounds.adjusted(0, 0, 0, -4), font, QColor::fromRgb(AppColors::secondaryText),
                          loc.text(row.group).toUpper(), Qt::AlignLeading | Qt::AlignBottom, m_view->layoutDirection());
            painter->restore();
            return;
        }
        if (row.kind == PatientAppointmentsModel::Kind::gap) {
            painter->restore();
            return;
        }
        const Appointment& a = row.appointment;
        painter->setPen(QColor::fromRgb(AppColors::outline));
        painter->drawLine(bounds.topLeft(), bounds.topRight());
        // A hover fill appears only when rows open something; it starts 1 px down to leave the
        // divider line visible.
        if (m_tappable && (option.state & QStyle::State_MouseOver))
            painter->fillRect(bounds.adjusted(0, 1, 0, 0), QColor::fromRgba(AppColors::hoverOverlay));

        const bool rtl = m_view->isRightToLeft();
        // Every rectangle is computed as if left to right and mirrored through this helper, so one
        // layout serves both directions.
        auto visual = [&](const QRect& r) { return QStyle::visualRect(m_view->layoutDirection(), bounds, r); };
        const Qt::Alignment start = Qt::AlignLeading | Qt::AlignVCenter;
        const int top = bounds.top() + 10;
        const int lineHeight = 20;

        // Date and time on the clock of the visit's own zone, as the calendar
        // and the details dialog show them, whatever the computer's zone.
        const QRect dateColumn(bounds.left(), top, kDateColumn, lineHeight);
        if (const auto startAt = ClinicClock::inVisitZone(a.displayStartAt(), a.timezone)) {
            paintTextLine(painter, visual(dateColumn), AppFonts::font(AppFonts::inter, 14, 600),
                          QColor::fromRgb(AppColors::onSurface), loc.shortDate(*startAt), start,
                          m_view->layoutDirection());
            paintTextLine(painter, visual(dateColumn.translated(0, lineHeight)), AppFonts::font(AppFonts::inter, 13),
                          QColor::fromRgb(AppColors::secondaryText), loc.time(*startAt), start,
                          m_view->layoutDirection());
        } else {
            // Without a start the single line is shifted half a line down, to sit between the two
            // lines the date and time would use.
            paintTextLine(painter, visual(dateColumn.translated(0, lineHeight / 2)),
                          AppFonts::font(AppFonts::inter, 14, 600), QColor::fromRgb(AppColors::secondaryText),
                          loc.text(QStringLiteral("Date unavailable")), start, m_view->layoutDirection());
        }

        // The status chip and the chevron at the end.
        const auto badgeIt = m_badges.find(appointmentStatusName(a.status));
        // `end` walks inward from the trailing edge. Example: right 800 with a 20 px chevron gives
        // the chevron 781..800 and end 772. A 90 px badge then takes 683..772, and end becomes
        // 670.
        int end = bounds.right();
        if (m_tappable) {
            const int iconSize = 20;
            const QRect chevron(end - iconSize + 1, bounds.center().y() - iconSize / 2, iconSize, iconSize);
            const QPixmap icon =
                AppIcons::pixmap(rtl ? QStringLiteral("chevron_left") : QStringLiteral("chevron_right"), iconSize,
                                 QColor::fromRgb(AppColors::secondaryText), painter->device()->devicePixelRatioF());
            painter->drawPixmap(visual(chevron).topLeft(), icon);
            end -= iconSize + 8;
        }
        // A status with no template draws no chip and leaves `end` where it was.
        if (badgeIt != m_badges.end()) {
            AppointmentStatusBadge& badge = *badgeIt->second;
            const QSize size = badge.sizeHint();
            const QRect badgeRect(end - size.width() + 1, bounds.center().y() - size.height() / 2, size.width(),
                                  size.height());
            painter->save();
            painter->translate(visual(badgeRect).topLeft());
            // Only DrawChildren is passed, so the badge draws without its window background over
            // the row.
            badge.render(painter, {}, {}, QWidget::DrawChildren);
            painter->restore();
            end -= size.width() + 12;
        }

        // The title (struck through for a cancelled visit) and the type line.
        const QRect middle(bounds.left() + kDateColumn + 12, top, std::max(0, end - bounds.left() - kDateColumn - 12),
                           lineHeight);
        const bool cancelled = a.status == AppointmentStatus::cancelled;
        QFont titleFont = AppFonts::font(AppFonts::inter, 14, 500);
        titleFont.setStrikeOut(cancelled);
        const std::optional<QString> type = patientAppointmentTypeLine(a, loc);
        // With no type line the title is centred by moving it half a line down.
        const QRect titleRect = type ? middle : middle.translated(0, lineHeight / 2);
        paintTextLine(painter, visual(titleRect), titleFont,
                      QColor::fromRgb(cancelled ? AppColors::secondaryText : AppColors::onSurface),
                      patientAppointmentTitle(a, loc), start, m_view->layoutDirection());
        if (type)
            paintTextLine(painter, visual(middle.translated(0, lineHeight)), AppFonts::font(AppFonts::inter, 13),
                          QColor::fromRgb(AppColors::secondaryText), *type, start, m_view->layoutDirection());

        // paint() never calls the base class, so it draws its own focus ring for keyboard use.
        if (option.state & QStyle::State_HasFocus) {
            QPen pen(QColor::fromRgb(AppColors::brandRed));
            pen.setWidth(2);
            painter->setPen(pen);
            painter->drawRect(bounds.adjusted(1, 2, -2, -2));
        }
        painter->restore();
    }

private:
    QWidget* m_view;
    std::map<QString, std::unique_ptr<AppointmentStatusBadge>> m_badges;
    bool m_tappable = false;
};

// The appointment list as tall as its rows: the page scrolls, not the list.
class AppointmentListView : public QListView {
public:
    using QListView::QListView;

    // Sums the delegate's heights, plus 2 px, and fixes the list to that height. Example: one
    // group and two appointments give 32 + 60 + 60 + 2 = 154. It must run after every model
    // change, which onAppointments does.
    void fitRows()
    {
        int height = 0;
        for (int row = 0; row < model()->rowCount(); ++row)
            height += sizeHintForRow(row);
        m_height = height + 2;
        setFixedHeight(m_height);
        updateGeometry();
    }

    [[nodiscard]] QSize sizeHint() const override { return {QListView::sizeHint().width(), m_height}; }
    // The minimum keeps the fitted height, so the enclosing layouts cannot squeeze the list.
    [[nodiscard]] QSize minimumSizeHint() const override { return {0, m_height}; }

private:
    int m_height = 0;
};

} // namespace patient_profile_detail

using patient_profile_detail::AppointmentListView;
using patient_profile_detail::AppointmentRowDelegate;
using patient_profile_detail::ContactCard;

// ---- The page ---------------------------------------------------------------------

PatientProfilePage::PatientProfilePage(Patient patient, PatientRepository& patientRepository,
                                       AppointmentRepository& appointmentRepository, QString backLabel,
                                       Callbacks callbacks, QWidget* parent)
    : QWidget(parent), m_patient(std::move(patient)), m_patientRepository(patientRepository),
      m_appointmentRepository(appointmentRepository), m_backLabel(std::move(backLabel)),
      m_callbacks(std::move(callbacks))
{
    // The object name carries the patient id, so each patient's page has its own key.
    setObjectName(QStringLiteral("patient-profile-") + m_patient.id);
    using namespace patient_profile_detail;

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    m_scroll = scroll;
    scroll->setObjectName(QStringLiteral("patient-profile-scroll"));
    // The canvas follows the viewport's width, with horizontal scrolling off, so only the page
    // scrolls vertically.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll);

    auto* canvas = new QWidget(scroll);
    canvas->setObjectName(QStringLiteral("patient-profile-canvas"));
    auto* centre = new QHBoxLayout(canvas);
    centre->setContentsMargins(32, 20, 32, 32);
    auto* content = new QWidget(canvas);
    content->setMaximumWidth(kMaxContentWidth);
    // Zero-stretch spacers on both sides of the stretching content centre it once it reaches
    // kMaxContentWidth.
    centre->addStretch(0);
    centre->addWidget(content, 1);
    centre->addStretch(0);
    scroll->setWidget(canvas);

    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);

    m_back = textButton(QStringLiteral("patient-profile-back"), QString(),
                        isRightToLeft() ? QStringLiteral("chevron_right") : QStringLiteral("arrow_back"), content);
    // The back button is disabled when no onBack callback was given.
    m_back->setEnabled(bool(m_callbacks.onBack));
    layout->addWidget(m_back, 0, Qt::AlignLeading);

    // Header.
    auto* header = new QHBoxLayout;
    header->setSpacing(16);
    m_avatar = new QLabel(content);
    m_avatar->setObjectName(QStringLiteral("patient-profile-avatar"));
    m_avatar->setFixedSize(52, 52);
    m_avatar->setAlignment(Qt::AlignCenter);
    m_avatar->setTextFormat(Qt::PlainText);
    m_avatar->setFont(AppFonts::font(AppFonts::inter, 18, 700));
    m_avatar->setStyleSheet(
        QStringLiteral("QLabel { background: %1; color: %2; border-radius: 26px; }")
            .arg(AppTheme::css(AppTheme::tint(AppColors::brandRed, 0.12).rgba()), AppTheme::css(AppColors::brandRed)));
    header->addWidget(m_avatar, 0, Qt::AlignTop);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(4);
    m_name = headlineLabel(QString(), content);
    m_name->setObjectName(QStringLiteral("patient-profile-name"));
    m_name->setWordWrap(true);
    alignToStart(m_name);
    titles->addWidget(m_name);
    m_animalType = mutedLabel(QString(), content, 14);
    m_animalType->setObjectName(QStringLiteral("patient-profile-animal-type"));
    titles->addWidget(m_animalType);
    m_badge = new PatientStatusBadge(m_patient.active, content);
    titles->addWidget(m_badge, 0, Qt::AlignLeading);
    header->addLayout(titles, 1);
    m_edit = secondaryButton(QStringLiteral("edit-patient-button"), QString(), QStringLiteral("edit"), content);
    header->addWidget(m_edit, 0, Qt::AlignTop);
    // The new-appointment button is created only with its callback. Otherwise m_newAppointment
    // stays null, and every later use checks it.
    if (m_callbacks.onNewAppointment) {
        m_newAppointment =
            primaryButton(QStringLiteral("profile-new-appointment-button"), QString(), QStringLiteral("add"), content);
        header->addWidget(m_newAppointment, 0, Qt::AlignTop);
    }
    m_more = iconButton(QStringLiteral("patient-more-actions"), QStringLiteral("more_vert"), QString(), content);
    // InstantPopup opens the menu on a click, and the style sheet hides the menu arrow so the
    // button shows only its icon.
    m_more->setPopupMode(QToolButton::InstantPopup);
    m_more->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    auto* menu = new QMenu(m_more);
    menu->setObjectName(QStringLiteral("patient-more-actions-menu"));
    m_toggleActive = menu->addAction(QString());
    m_toggleActive->setObjectName(QStringLiteral("toggle-active"));
    m_toggleActive->setData(QStringLiteral("toggle-active"));
    m_more->setMenu(menu);
    header->addWidget(m_more, 0, Qt::AlignTop);
    layout->addLayout(header);

    // Contact card.
    m_contact = new ContactCard(content);
    layout->addWidget(sectionCard(m_contactTitle, m_contact, QStringLiteral("patient-contact-card"), content));

    // Appointments card.
    m_appointmentsArea = new QStackedWidget(content);
    // Maximum vertical policy, together with showArea(), keeps the card no taller than the page it
    // shows.
    m_appointmentsArea->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    m_loading = new QWidget(m_appointmentsArea);
    m_loading->setObjectName(QStringLiteral("patient-appointments-loading"));
    auto* loadingLayout = new QHBoxLayout(m_loading);
    loadingLayout->addWidget(new ProgressSpinner(24, QColor::fromRgb(AppColors::brandRed), m_loading), 0,
                             Qt::AlignLeading);
    m_appointmentsArea->addWidget(m_loading);

    m_errorBox = new QWidget(m_appointmentsArea);
    m_errorBox->setObjectName(QStringLiteral("patient-appointments-error"));
    auto* errorLayout = new QHBoxLayout(m_errorBox);
    errorLayout->setContentsMargins(0, 0, 0, 0);
    m_errorText = mutedLabel(QString(), m_errorBox, 14);
    m_errorText->setWordWrap(true);
    errorLayout->addWidget(m_errorText, 1);
    m_retry =
        textButton(QStringLiteral("patient-appointments-retry"), QString(), QStringLiteral("refresh"), m_errorBox);
    errorLayout->addWidget(m_retry);
    m_appointmentsArea->addWidget(m_errorBox);

    m_empty = mutedLabel(QString(), m_appointmentsArea, 14);
    m_empty->setObjectName(QStringLiteral("patient-appointments-empty"));
    m_appointmentsArea->addWidget(m_empty);

    m_appointments = new PatientAppointmentsModel(this);
    m_list = new AppointmentListView(m_appointmentsArea);
    m_list->setObjectName(QStringLiteral("patient-appointments-list"));
    m_list->setModel(m_appointments);
    m_delegate = new AppointmentRowDelegate(m_list);
    // Rows show hover and a chevron, and take focus, only when onShowAppointment exists.
    m_delegate->setTappable(bool(m_callbacks.onShowAppointment));
    m_list->setItemDelegate(m_delegate);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Mouse tracking and WA_Hover let State_MouseOver reach the delegate, which uses it for the
    // hover fill.
    m_list->setMouseTracking(true);
    m_list->viewport()->setAttribute(Qt::WA_Hover, true);
    m_list->setFocusPolicy(m_callbacks.onShowAppointment ? Qt::StrongFocus : Qt::NoFocus);
    // The page filters the list's key presses so Return and Enter open the current row.
    m_list->installEventFilter(this);
    m_appointmentsArea->addWidget(m_list);
    layout->addWidget(
        sectionCard(m_appointmentsTitle, m_appointmentsArea, QStringLiteral("patient-appointments-card"), content));
    layout->addStretch(1);

    connect(m_back, &QPushButton::clicked, this, [this] {
        if (m_callbacks.onBack)
            m_callbacks.onBack();
    });
    connect(m_edit, &QPushButton::clicked, this, [this] { edit(); });
    if (m_newAppointment) {
        connect(m_newAppointment, &QPushButton::clicked, this, [this] {
            // The active flag is checked again at click time, beside the disabled state set in
            // showPatient.
            if (m_patient.active && m_callbacks.onNewAppointment)
                m_callbacks.onNewAppointment(m_patient);
        });
    }
    connect(m_toggleActive, &QAction::triggered, this, [this] { toggleActive(); });
    // The copy handlers read m_patient when clicked, so they copy the latest stored values.
    connect(m_contact->phone->copyButton(), &QToolButton::clicked, this,
            [this] { copy(m_patient.phone.value_or(QString()), QStringLiteral("Phone number")); });
    connect(m_contact->email->copyButton(), &QToolButton::clicked, this,
            [this] { copy(m_patient.email.value_or(QString()), QStringLiteral("Email")); });
    connect(m_contact->whatsApp, &QPushButton::clicked, this, [this] { openWhatsApp(); });
    // Retry subscribes again from scratch through listen().
    connect(m_retry, &QPushButton::clicked, this, [this] { listen(); });
    connect(m_list, &QListView::clicked, this, &PatientProfilePage::openRow);

    // retranslate() runs first: it builds the badge templates the rows need and fills the header
    // through showPatient. Only then do the subscriptions start.
    retranslate();
    listen();
    followPatient();
}

PatientProfilePage::~PatientProfilePage() = default;

// Hidden pages get Ignored policies so their sizes stop counting. Example: after an error the card
// shrinks back to the one-line empty label rather than keeping the error row's height.
void PatientProfilePage::showArea(QWidget* page)
{
    // A stack is as tall as its tallest page; the card follows the page it shows.
    for (int i = 0; i < m_appointmentsArea->count(); ++i) {
        QWidget* each = m_appointmentsArea->widget(i);
        each->setSizePolicy(each == page ? QSizePolicy::Preferred : QSizePolicy::Ignored,
                            each == page ? QSizePolicy::Fixed : QSizePolicy::Ignored);
    }
    m_appointmentsArea->setCurrentWidget(page);
    m_appointmentsArea->updateGeometry();
}

// Resets the list state and shows the spinner, then replaces m_subscription with a new watch. The
// QPointer lets late results or errors be dropped once the page is gone.
void PatientProfilePage::listen()
{
    m_error = nullptr;
    m_hasList = false;
    showArea(m_loading);
    const QPointer self(this);
    m_subscription = m_appointmentRepository.watchAppointmentsForPatient(m_patient.id)
                         .listen(
                             [self](QList<Appointment> list) {
                                 if (self)
                                     self->onAppointments(std::move(list));
                             },
                             [self](std::exception_ptr error) {
                                 if (self)
                                     self->onAppointmentsError(error);
                             });
}

// A none from the watch, or a copy equal to the one shown, is ignored. That also spares a second
// onPatientChanged after an edit or status change the page has already applied.
void PatientProfilePage::followPatient()
{
    // The page shows the stored patient as it is now: a change made at
    // another desk reaches the header and the contact card, and the edit form
    // starts from it.
    const QPointer self(this);
    m_patientWatch = m_patientRepository.watchPatient(m_patient.id)
                         .listen(
                             [self](const std::optional<Patient>& stored) {
                                 if (self && stored && *stored != self->m_patient)
                                     self->setPatient(*stored);
                             },
                             [](std::exception_ptr error) {
                                 // The page keeps the copy it shows; the appointment list reports
                                 // the store's failures.
                                 qDebug().noquote() << QStringLiteral("Patient watch failed: ") + errorText(error);
                             });
}

// An empty list shows the empty label and leaves the model untouched.
void PatientProfilePage::onAppointments(QList<Appointment> appointments)
{
    m_hasList = true;
    m_error = nullptr;
    if (appointments.isEmpty()) {
        showArea(m_empty);
        return;
    }
    // The reset clears the current index, so the current appointment is remembered by id and found
    // again in the new rows. Without this, keyboard focus would jump after each update.
    const QModelIndex current = m_list->currentIndex();
    const QString currentId = current.isValid() ? m_appointments->rowAt(current.row()).appointment.id : QString();
    // The split uses the clock when the list arrives. An appointment whose start passes stays
    // under "Upcoming" until the next update.
    m_appointments->setAppointments(appointments, platform::Clock::now());
    if (!currentId.isEmpty()) {
        const int row = m_appointments->rowOf(currentId);
        if (row >= 0)
            m_list->setCurrentIndex(m_appointments->index(row));
    }
    // The row count changed, so the list's fixed height is recomputed before it is shown.
    static_cast<AppointmentListView*>(m_list)->fitRows();
    showArea(m_list);
}

void PatientProfilePage::onAppointmentsError(std::exception_ptr error)
{
    qDebug().noquote() << QStringLiteral("Patient appointments failed: ") + errorText(error);
    // The error is kept, and the error page with its retry button replaces whatever was shown.
    m_error = error;
    showArea(m_errorBox);
}

// Every new copy of the patient passes here, so the header, contact card and any listener given
// onPatientChanged stay in step.
void PatientProfilePage::setPatient(const Patient& patient)
{
    m_patient = patient;
    showPatient();
    if (m_callbacks.onPatientChanged)
        m_callbacks.onPatientChanged(m_patient);
}

void PatientProfilePage::showPatient()
{
    // Texts come from the widget's current localisation, which is why retranslate() ends by
    // calling this.
    const AppLocalizations loc = AppLocalizations::of(this);
    m_avatar->setText(patientInitials(m_patient));
    m_avatar->setAccessibleName(m_patient.displayName());
    m_name->setText(m_patient.displayName());
    // The scrolling page is a Tab stop of its own (arrow keys scroll it).
    m_scroll->setAccessibleName(m_patient.displayName());
    // The animal type line shows only for an animal patient, with a dash when its type is missing
    // or empty.
    m_animalType->setVisible(m_patient.isAnimal());
    if (m_patient.isAnimal()) {
        const QString type =
            m_patient.animalType && !m_patient.animalType->isEmpty() ? *m_patient.animalType : QStringLiteral("—");
        m_animalType->setText(loc.format(QStringLiteral("Animal type: {type}"), {{QStringLiteral("type"), type}}));
    }
    m_badge->setActive(m_patient.active);
    // An inactive patient cannot book, and the disabled button explains why in its tooltip and
    // accessible description.
    if (m_newAppointment) {
        m_newAppointment->setEnabled(m_patient.active);
        const QString tip =
            m_patient.active ? QString() : loc.text(QStringLiteral("Reactivate this patient to book appointments"));
        m_newAppointment->setToolTip(tip);
        m_newAppointment->setAccessibleDescription(tip);
    }
    const bool active = m_patient.active;
    m_toggleActive->setText(
        loc.text(active ? QStringLiteral("Deactivate patient") : QStringLiteral("Reactivate patient")));
    m_toggleActive->setIcon(AppIcons::icon(active ? QStringLiteral("person_off") : QStringLiteral("person_add"),
                                           QColor::fromRgb(active ? AppColors::error : AppColors::onSurface)));

    m_contact->phone->setValue(m_patient.phone, loc);
    m_contact->email->setValue(m_patient.email, loc);
    // WhatsApp is enabled only when the patient yields a WhatsApp link, and otherwise carries a
    // tooltip saying why.
    const bool hasLink = m_patient.whatsAppUri().has_value();
    m_contact->whatsApp->setEnabled(hasLink);
    const QString whatsAppTip =
        hasLink ? QString() : loc.text(QStringLiteral("No valid WhatsApp number for this patient"));
    m_contact->whatsApp->setToolTip(whatsAppTip);
    m_contact->whatsApp->setAccessibleDescription(whatsAppTip);
    // The values and copy buttons changed, so the card's height is asked for again.
    m_contact->updateGeometry();
}

void PatientProfilePage::retranslate()
{
    const AppLocalizations loc = AppLocalizations::of(this);
    m_back->setText(loc.text(m_backLabel));
    m_edit->setText(loc.text(QStringLiteral("Edit patient")));
    if (m_newAppointment)
        m_newAppointment->setText(loc.text(QStringLiteral("New appointment")));
    setIconButtonTooltip(m_more, loc.text(QStringLiteral("More actions")));
    m_contactTitle->setText(loc.text(QStringLiteral("Contact")));
    m_appointmentsTitle->setText(loc.text(QStringLiteral("Appointments")));
    m_contact->whatsApp->setText(loc.text(QStringLiteral("Open WhatsApp")));
    m_errorText->setText(loc.text(QStringLiteral("Appointments couldn't be loaded. Check your connection.")));
    m_retry->setText(loc.text(QStringLiteral("Try again")));
    m_empty->setText(loc.text(QStringLiteral("No appointments yet")));
    m_list->setAccessibleName(m_appointmentsTitle->text());
    // The model emits its change only when the language really changed.
    m_appointments->setLocalizations(loc.languageCode());
    // The status badge templates are rebuilt in the new language before the viewport repaints.
    m_delegate->retranslate(this);
    showPatient();
    // The delegate paints the translated texts itself, so the list's viewport is repainted.
    m_list->viewport()->update();
}

QCoro::Task<void> PatientProfilePage::edit()
{
    // The form may stay open longer than the page lives, so the QPointer is checked after the
    // await before any member is touched.
    const QPointer self(this);
    auto form = showPatientFormDrawer(this, m_patientRepository, m_patient);
    const std::optional<Patient> saved = co_await form;
    if (!self || !saved)
        co_return;
    // The saved patient goes through setPatient at once rather than waiting for the watch, which
    // skips the copy when it arrives equal.
    setPatient(*saved);
    message(QStringLiteral("Changes saved."));
}

QCoro::Task<void> PatientProfilePage::toggleActive()
{
    // m_busy ignores further toggles while a status update is running.
    if (m_busy)
        co_return;
    const QPointer self(this);
    const bool reactivate = !m_patient.active;
    const AppLocalizations loc = AppLocalizations::of(this);
    // Only deactivation asks for confirmation; reactivation goes straight to the repository.
    if (!reactivate) {
        auto* dialog = new AppDialog(this, QStringLiteral("deactivate-patient-dialog"));
        const QString title = loc.text(QStringLiteral("Deactivate patient?"));
        dialog->setTitle(title);
        auto* layout = new QVBoxLayout(dialog);
        layout->setContentsMargins(24, 24, 24, 20);
        layout->setSpacing(12);
        layout->addWidget(titleLabel(title, dialog));
        auto* body = new QLabel(loc.format(QStringLiteral("Deactivating {patient} prevents new appointments. Existing "
                                                          "appointment history will be kept."),
                                           {{QStringLiteral("patient"), m_patient.displayName()}}),
                                dialog);
        body->setTextFormat(Qt::PlainText);
        body->setWordWrap(true);
        AppTheme::light().dialogBody().applyTo(body);
        alignToStart(body);
        layout->addWidget(body);
        auto* buttons = new QHBoxLayout;
        buttons->addStretch(1);
        auto* keep =
            textButton(QStringLiteral("deactivate-patient-keep"), loc.text(QStringLiteral("Keep active")), {}, dialog);
        auto* confirm = primaryButton(QStringLiteral("deactivate-patient-confirm"),
                                      loc.text(QStringLiteral("Deactivate patient")), {}, dialog);
        // The confirm button is painted in the error colour to mark the action as destructive.
        confirm->setStyleSheet(
            QStringLiteral("QPushButton { background: %1; border-color: %1; }").arg(AppTheme::css(AppColors::error)));
        buttons->addWidget(keep);
        buttons->addWidget(confirm);
        layout->addLayout(buttons);
        connect(keep, &QPushButton::clicked, dialog, &AppDialog::reject);
        connect(confirm, &QPushButton::clicked, dialog, &AppDialog::accept);
        auto run = runDialog(dialog);
        const int result = co_await run;
        // Closing the dialog any way other than confirming, or the page going away meanwhile, ends
        // the toggle with no change.
        if (!self || result != AppDialog::Accepted)
            co_return;
    }
    m_busy = true;
    // The id is read before the await, so the request targets the patient shown when the person
    // confirmed.
    const QString id = m_patient.id;
    try {
        if (reactivate) {
            auto task = m_patientRepository.reactivatePatient(id);
            co_await task;
        } else {
            auto task = m_patientRepository.deactivatePatient(id);
            co_await task;
        }
    } catch (...) {
        const QString error = errorText(std::current_exception());
        qDebug().noquote() << QStringLiteral("Patient status update failed: ") + error;
        // If the page is gone, the coroutine returns without touching members. The failure has
        // already been logged.
        if (!self)
            co_return;
        m_busy = false;
        message(QStringLiteral("The patient status couldn't be updated. Try again."));
        co_return;
    }
    if (!self)
        co_return;
    m_busy = false;
    // The local copy flips its active flag without new stamps; a later stored version from the
    // watch replaces it.
    setPatient(patientWithActive(m_patient, reactivate));
    message(reactivate ? QStringLiteral("Patient reactivated.") : QStringLiteral("Patient deactivated."));
}

void PatientProfilePage::copy(const QString& value, const QString& messageLabel)
{
    // An empty value does nothing. The message label is a translation key, translated into
    // "{label} copied.".
    if (value.isEmpty())
        return;
    QGuiApplication::clipboard()->setText(value);
    const AppLocalizations loc = AppLocalizations::of(this);
    message(loc.format(QStringLiteral("{label} copied."), {{QStringLiteral("label"), loc.text(messageLabel)}}));
}

QCoro::Task<void> PatientProfilePage::openWhatsApp()
{
    // No link, no action. The button is disabled in that case anyway.
    const std::optional<QUrl> link = m_patient.whatsAppUri();
    if (!link)
        co_return;
    const QPointer self(this);
    bool opened = false;
    // A launch that reports false and one that throws both end in the same message.
    try {
        auto launch = platform::LinkLauncher::launchExternal(*link);
        opened = co_await launch;
    } catch (...) {
        opened = false;
    }
    if (!self || opened)
        co_return;
    message(QStringLiteral("Could not open WhatsApp. Try again."));
}

void PatientProfilePage::openRow(const QModelIndex& index)
{
    // Used for both clicks and Return or Enter. Group and gap rows, and a page without
    // onShowAppointment, open nothing.
    if (!index.isValid() || !m_callbacks.onShowAppointment)
        return;
    const PatientAppointmentsModel::Row& row = m_appointments->rowAt(index.row());
    if (row.kind != PatientAppointmentsModel::Kind::appointment)
        return;
    m_callbacks.onShowAppointment(row.appointment);
}

void PatientProfilePage::message(const QString& text)
{
    // Without a showMessage callback, messages are dropped.
    if (m_callbacks.showMessage)
        m_callbacks.showMessage(text);
}

void PatientProfilePage::changeEvent(QEvent* event)
{
    // A language change refreshes every text, then the base class handles the event.
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(event);
}

bool PatientProfilePage::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_list && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Return and Enter on the list open the current row and are consumed; every other key
        // passes on to the list.
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            openRow(m_list->currentIndex());
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
