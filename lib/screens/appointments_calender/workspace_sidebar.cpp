/*
 * Builds the workspace sidebar as one fixed-width column: the brand block, one NavItem per section
 * taken from a static table, a stretch, the sign-out item and the product mark. Clicking an item
 * only emits sectionChosen or signOutChosen; no item selects itself, and setSection is the one
 * place that marks the current item, by matching each item's position in the table against the
 * section's enum value. applyCompact switches the width, margins and which pieces are visible,
 * passes the compact flag down to every item, and ends with retranslate because several tooltips
 * exist only in compact form. Language changes reach the sidebar and each item separately through
 * their own changeEvent.
 */
#include "screens/appointments_calender/workspace_sidebar.h"

#include "core/localization/app_localizations.h"
#include "core/theme/app_fonts.h"
#include "core/theme/app_icons.h"
#include "core/theme/app_theme.h"
#include "widgets/accessible_button.h"
#include "widgets/divider.h"
#include "widgets/labels.h"
#include "widgets/olvex_logo.h"

#include <QAbstractButton>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace {

// Fixed height of every nav item, including sign-out.
constexpr int kItemHeight = 44;
// Edge length in pixels of every icon painted in an item, also used for the brand tile's icon.
constexpr int kItemIconSize = 22;
constexpr int kTileSize = 40;

} // namespace

// A sidebar item: icon and label, or the icon alone when compact. It is a
// button with a selected state for assistive technology.
// Enter and Return press it like Space.
class NavItem final : public QAbstractButton {
    Q_OBJECT

public:
    // The key becomes the object name. The label is kept as the untranslated source text and
    // looked up again on each retranslate, so a language change needs no new item.
    NavItem(const QString& key, QString label, QString icon, QWidget* parent)
        : QAbstractButton(parent), m_label(std::move(label)), m_icon(std::move(icon))
    {
        setObjectName(key);
        // Checked marks the section shown; a screen reader hears a button
        // that is selected, not a check box it could toggle.
        setCheckable(true);
        accessible_button::mark(this, true);
        setFocusPolicy(Qt::StrongFocus);
        setFixedHeight(kItemHeight);
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
        retranslate();
    }

    // Checked drives the painted highlight, and the accessible flag gives a screen reader the same
    // state; both are set together so they never disagree.
    void setSelected(bool selected)
    {
        setChecked(selected);
        accessible_button::setSelected(this, selected);
    }

    // Retranslates because the tooltip is only set in compact form, where the label is not
    // painted.
    void setCompact(bool compact)
    {
        m_compact = compact;
        retranslate();
        update();
    }

    // The translated label serves as button text, as accessible name and, in compact form only, as
    // tooltip, since the icon alone is painted there.
    void retranslate()
    {
        const QString shown = AppLocalizations::of(this).text(m_label);
        setText(shown);
        setAccessibleName(shown);
        setToolTip(m_compact ? shown : QString());
        update();
    }

protected:
    // Left empty so a click does not toggle checked; clicked is still emitted, and the checked
    // state changes only through setSelected.
    void nextCheckState() override { } // selection follows the workspace's section

    // Enter and Return click once per press; auto-repeat is ignored so holding the key does not
    // send repeated clicks. Any other key, Space included, goes to the base class.
    void keyPressEvent(QKeyEvent* event) override
    {
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !event->isAutoRepeat()) {
            click();
            return;
        }
        QAbstractButton::keyPressEvent(event);
    }

    void changeEvent(QEvent* event) override
    {
        if (event->type() == QEvent::LanguageChange)
            retranslate();
        QAbstractButton::changeEvent(event);
    }

    // Draws the item itself: a rounded highlight inset 8 px at the sides and 2 px at the top and
    // bottom, then the icon and, unless compact, the elided label.
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setLayoutDirection(layoutDirection());
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect()).adjusted(8, 2, -8, -2);
        // Checked wins over hover or focus, so the current section keeps its tint while the
        // pointer is over it.
        if (isChecked()) {
            p.setPen(Qt::NoPen);
            p.setBrush(AppTheme::tint(AppColors::brandRed, 0.09));
            p.drawRoundedRect(r, AppTheme::controlRadius, AppTheme::controlRadius);
        } else if (underMouse() || hasFocus()) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor::fromRgba(AppColors::hoverOverlay));
            p.drawRoundedRect(r, AppTheme::controlRadius, AppTheme::controlRadius);
        }
        const QColor color = QColor::fromRgb(isChecked() ? AppColors::brandRed : AppColors::iconForeground);
        const QPixmap icon = AppIcons::pixmap(m_icon, kItemIconSize, color, devicePixelRatioF());
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        if (m_compact) {
            // Compact: the icon is centred in the item, e.g. at (27, 11) in a 76 x 44 item.
            p.drawPixmap(QPointF((width() - kItemIconSize) / 2.0, (height() - kItemIconSize) / 2.0), icon);
            return;
        }
        // On a 240 px wide item r spans 8 to 232, so the icon sits at x 20 left to right, or at
        // 198 right to left, 12 px in from the highlight's edge.
        const double iconX = rtl ? r.right() - 12 - kItemIconSize : r.left() + 12;
        p.drawPixmap(QPointF(iconX, (height() - kItemIconSize) / 2.0), icon);
        const QFont font = AppFonts::font(AppFonts::inter, 14, isChecked() ? 600 : 500);
        p.setFont(font);
        p.setPen(color);
        // Both branches give the same width: left to right the text runs from 54 to 224, right to
        // left from 16 to 186, each 170 px, with 12 px beside the icon and 8 px at the far edge.
        const QRectF textRect = rtl ? QRectF(r.left() + 8, 0, iconX - 12 - r.left() - 8, height())
                                    : QRectF(iconX + kItemIconSize + 12, 0, r.right() - 8 - (iconX + 34), height());
        // AlignAbsolute makes Left and Right literal, because the mirroring has already been
        // worked out by hand above.
        p.drawText(textRect, Qt::AlignVCenter | Qt::AlignAbsolute | (rtl ? Qt::AlignRight : Qt::AlignLeft),
                   QFontMetrics(font).elidedText(text(), Qt::ElideRight, static_cast<int>(textRect.width())));
    }

private:
    QString m_label;
    QString m_icon;
    bool m_compact = false;
};

// Builds all widgets once; later changes to section, compact form, clinic name or language only
// update them in place.
WorkspaceSidebar::WorkspaceSidebar(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("workspace-sidebar"));
    setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 16, 0, 16);
    layout->setSpacing(2);

    // The brand block: a tinted tile, and beside it the clinic name over
    // "Clinic operations"; compact, the tile alone with the name as tooltip.
    auto* brand = new QWidget(this);
    brand->setObjectName(QStringLiteral("sidebar-brand"));
    m_brandLayout = new QHBoxLayout(brand);
    m_brandLayout->setSpacing(10);
    m_tile = new PlainTipLabel(brand);
    m_tile->setObjectName(QStringLiteral("sidebar-brand-tile"));
    m_tile->setFixedSize(kTileSize, kTileSize);
    m_tile->setAlignment(Qt::AlignCenter);
    m_tile->setPixmap(AppIcons::pixmap(QStringLiteral("local_hospital"), kItemIconSize,
                                       QColor::fromRgb(AppColors::brandRed), devicePixelRatioF()));
    // The selector names the tile, so the style does not spread to other labels; HexArgb keeps the
    // tint's alpha in the colour string.
    m_tile->setStyleSheet(QStringLiteral("QLabel#sidebar-brand-tile { background: %1; border-radius: %2px; }")
                              .arg(AppTheme::tint(AppColors::brandRed, 0.1).name(QColor::HexArgb))
                              .arg(AppTheme::controlRadius));
    m_brandLayout->addWidget(m_tile);
    m_brandTexts = new QWidget(brand);
    auto* texts = new QVBoxLayout(m_brandTexts);
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(1);
    // Left empty until setClinicName is called.
    m_nameLabel = new ElidedLabel(QString(), m_brandTexts);
    m_nameLabel->setObjectName(QStringLiteral("sidebar-clinic-name"));
    m_nameLabel->setFont(AppFonts::font(AppFonts::inter, 15, 700));
    // A long name (often the Arabic one) takes a second line before it is cut.
    m_nameLabel->setMaximumLines(2);
    texts->addWidget(m_nameLabel);
    m_operationsLabel = new ElidedLabel(QString(), m_brandTexts);
    m_operationsLabel->setFont(AppFonts::font(AppFonts::inter, 12, 400));
    m_operationsLabel->setColor(QColor::fromRgb(AppColors::secondaryText));
    texts->addWidget(m_operationsLabel);
    m_brandLayout->addWidget(m_brandTexts, 1);
    layout->addWidget(brand);
    layout->addWidget(divider(this));
    layout->addSpacing(8);

    struct Item {
        const char* key;
        const char* label;
        const char* icon;
        WorkspaceSection section;
    };
    // The order has to follow WorkspaceSection's values, because setSection selects an item by its
    // index in this table.
    static const Item items[] = {
        {"nav-dashboard", "Dashboard", "dashboard", WorkspaceSection::dashboard},
        {"nav-calendar", "Calendar", "calendar_month", WorkspaceSection::calendar},
        {"nav-patients", "Patients", "group", WorkspaceSection::patients},
        {"nav-feedback", "Feedback & reviews", "reviews", WorkspaceSection::feedback},
        {"nav-settings", "Clinic settings", "settings", WorkspaceSection::settings},
    };
    for (const Item& item : items) {
        auto* nav = new NavItem(QString::fromLatin1(item.key), QString::fromLatin1(item.label),
                                QString::fromLatin1(item.icon), this);
        const WorkspaceSection section = item.section;
        // The item is not selected here; the choice is only reported, and the highlight moves when
        // setSection is called.
        connect(nav, &QAbstractButton::clicked, this, [this, section]() { emit sectionChosen(section); });
        layout->addWidget(nav);
        m_items.append(nav);
    }
    // The stretch pushes sign-out and the product mark to the bottom of the column.
    layout->addStretch(1);
    layout->addWidget(divider(this));
    m_signOut = new NavItem(QStringLiteral("nav-sign-out"), QStringLiteral("Sign out"), QStringLiteral("logout"), this);
    // Sign-out is kept out of m_items, so setSection never marks it selected.
    connect(m_signOut, &QAbstractButton::clicked, this, &WorkspaceSidebar::signOutChosen);
    layout->addWidget(m_signOut);

    // The product mark: the logo, "Olvex" (never translated) and "Clinic
    // management"; compact, a larger logo alone.
    m_mark = new QWidget(this);
    m_mark->setObjectName(QStringLiteral("sidebar-product-mark"));
    m_markLayout = new QHBoxLayout(m_mark);
    m_markLayout->setSpacing(8);
    // Two logos share the row; applyCompact shows exactly one of them.
    m_logo = new OlvexLogo(28, 23, m_mark);
    m_markLayout->addWidget(m_logo);
    m_compactLogo = new OlvexLogo(34, 28, m_mark);
    m_markLayout->addWidget(m_compactLogo, 0, Qt::AlignHCenter);
    m_markTexts = new QWidget(m_mark);
    auto* markTexts = new QVBoxLayout(m_markTexts);
    markTexts->setContentsMargins(0, 0, 0, 0);
    markTexts->setSpacing(0);
    auto* word = plainLabel(QStringLiteral("Olvex"), m_markTexts);
    word->setFont(AppFonts::font(AppFonts::plusJakartaSans, 15, 700));
    QPalette wordPalette = word->palette();
    wordPalette.setColor(QPalette::WindowText, QColor::fromRgb(AppColors::brandRed));
    word->setPalette(wordPalette);
    markTexts->addWidget(word);
    m_managementLabel = mutedLabel(QString(), m_markTexts, 11);
    markTexts->addWidget(m_managementLabel);
    m_markLayout->addWidget(m_markTexts, 1);
    layout->addWidget(m_mark);

    // Starts on the dashboard in full width; applyCompact with m_compact still false sets the
    // width and visibility before the texts are filled.
    setSection(WorkspaceSection::dashboard);
    applyCompact();
    retranslate();
}

WorkspaceSidebar::~WorkspaceSidebar() = default;

// Every item whose index differs from the section's value is cleared, so at most one item stays
// selected.
void WorkspaceSidebar::setSection(WorkspaceSection section)
{
    for (int i = 0; i < m_items.size(); ++i)
        m_items.at(i)->setSelected(i == static_cast<int>(section));
}

void WorkspaceSidebar::setCompact(bool compact)
{
    // Skips the re-layout and retranslation when the form does not change.
    if (compact == m_compact)
        return;
    m_compact = compact;
    applyCompact();
}

void WorkspaceSidebar::setClinicName(const QString& name)
{
    if (name == m_clinicName)
        return;
    m_clinicName = name;
    m_nameLabel->setText(name);
    // The name label is hidden in compact form, so only then do the tile's tooltip and accessible
    // name carry the clinic name.
    m_tile->setToolTip(m_compact ? name : QString());
    m_tile->setAccessibleName(m_compact ? name : QString());
}

void WorkspaceSidebar::applyCompact()
{
    // 240 px wide normally, 76 px compact.
    setFixedWidth(m_compact ? compactWidth : fullWidth);
    m_brandLayout->setContentsMargins(m_compact ? 0 : 18, 0, m_compact ? 0 : 14, 12);
    m_brandLayout->setAlignment(m_tile, m_compact ? Qt::AlignHCenter : Qt::Alignment());
    m_brandTexts->setVisible(!m_compact);
    m_tile->setToolTip(m_compact ? m_clinicName : QString());
    m_tile->setAccessibleName(m_compact ? m_clinicName : QString());
    m_markLayout->setContentsMargins(m_compact ? 0 : 18, 10, m_compact ? 0 : 14, 0);
    m_logo->setVisible(!m_compact);
    m_markTexts->setVisible(!m_compact);
    m_compactLogo->setVisible(m_compact);
    for (NavItem* item : std::as_const(m_items))
        item->setCompact(m_compact);
    m_signOut->setCompact(m_compact);
    // Retranslates last because the product mark's tooltip depends on the compact flag just
    // applied.
    retranslate();
}

void WorkspaceSidebar::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(event);
}

void WorkspaceSidebar::retranslate()
{
    const AppLocalizations loc = AppLocalizations::of(this);
    m_operationsLabel->setText(loc.text(QStringLiteral("Clinic operations")));
    m_managementLabel->setText(loc.text(QStringLiteral("Clinic management")));
    // Only in compact form is a tooltip needed, since the mark's texts are hidden there.
    m_mark->setToolTip(m_compact ? loc.text(QStringLiteral("Olvex clinic management")) : QString());
}

#include "workspace_sidebar.moc"
