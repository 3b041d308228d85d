/*
 * Tests the appointment-status style table, the appointment and patient badge widgets, and their
 * translation. kStyles lists, for each status name, the expected label, icon, three ARGB colours
 * and Arabic text. The style tests look up each row both by string and by enum and compare the two
 * results by address. The badge tests build badges in a LocalizedWindow in either language and
 * check the chip text, colours and icon, the tooltip and accessible name. They also check that
 * setStatus and a language switch refresh the shown text.
 */
#include "widgets/status_badges.h"

#include "component_test_support.h"
#include "core/theme/app_icons.h"

#include <QLabel>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using components_test::LocalizedWindow;

namespace {

// Holds the expected values for one status: name is the string key, status the enum, label the
// English text, and arabic the translated text. Colours are QRgb values written as 0xAARRGGBB.
struct StyleRow {
    const char* name;
    AppointmentStatus status;
    const char* label;
    const char* icon;
    QRgb foreground;
    QRgb background;
    QRgb accent;
    const char* arabic;
};

// Six rows, one per status. The cancelled row is the only one whose accent differs from its
// foreground, and scheduled and confirmed share all three colours.
const StyleRow kStyles[] = {
    {"scheduled", AppointmentStatus::scheduled, "Scheduled", "schedule", 0xFFB80035, 0xFFFFF1F2, 0xFFB80035, "مجدول"},
    {"confirmed", AppointmentStatus::confirmed, "Confirmed", "event_available", 0xFFB80035, 0xFFFFF1F2, 0xFFB80035,
     "مؤكد"},
    {"inProgress", AppointmentStatus::inProgress, "In progress", "timelapse", 0xFF2F5DA8, 0xFFEAF1FB, 0xFF2F5DA8,
     "قيد التنفيذ"},
    {"completed", AppointmentStatus::completed, "Completed", "check_circle", 0xFF1F7A55, 0xFFE7F5EE, 0xFF1F7A55,
     "مكتمل"},
    {"cancelled", AppointmentStatus::cancelled, "Cancelled", "cancel", 0xFF5F6673, 0xFFEFF1F4, 0xFFD8DEE5, "ملغى"},
    {"noShow", AppointmentStatus::noShow, "No-show", "person_off", 0xFF8A5300, 0xFFFFF3D9, 0xFF8A5300, "لم يحضر"},
};

// Same helper as in the state-view tests: a new layout on the page, then the window is shown so
// the badge gets real geometry.
template <class Badge>
Badge* place(LocalizedWindow& window, Badge* badge)
{
    auto* layout = new QVBoxLayout(window.page());
    layout->addWidget(badge);
    window.scope()->show();
    return badge;
}

// The texts a person sees in the widget.
QStringList visibleTexts(const QWidget* widget)
{
    // Collects the non-empty text of every descendant label, so a label that only carries a
    // pixmap, such as the compact icon, is not counted.
    QStringList texts;
    for (const QLabel* label : widget->findChildren<QLabel*>()) {
        if (!label->text().isEmpty())
            texts << label->text();
    }
    return texts;
}

} // namespace

TEST(AppointmentStatusStyleTest, OneFixedStylePerStatus)
{
    for (const StyleRow& row : kStyles) {
        SCOPED_TRACE(row.name);
        // Returns a reference, so the address taken below can identify the exact shared instance.
        const AppointmentStatusStyle& style = AppointmentStatusStyle::of(QString::fromLatin1(row.name));
        EXPECT_EQ(style.label, QString::fromLatin1(row.label));
        EXPECT_EQ(style.icon, QString::fromLatin1(row.icon));
        EXPECT_EQ(style.foreground, QColor::fromRgb(row.foreground));
        EXPECT_EQ(style.background, QColor::fromRgb(row.background));
        EXPECT_EQ(style.accent, QColor::fromRgb(row.accent));
        // Looking up by enum and by name must return the same object, which means each status has
        // exactly one style instance.
        EXPECT_EQ(&AppointmentStatusStyle::of(row.status), &style);
        // appointmentStatusLabel returns the English label without going through any window's
        // language.
        EXPECT_EQ(appointmentStatusLabel(QString::fromLatin1(row.name)), QString::fromLatin1(row.label));
        // Every icon is one the module carries.
        EXPECT_TRUE(AppIcons::exists(style.icon)) << row.icon;
    }
}

TEST(AppointmentStatusStyleTest, UnknownNamesGiveTheScheduledStyle)
{
    const AppointmentStatusStyle& scheduled = AppointmentStatusStyle::of(AppointmentStatus::scheduled);
    // The empty string and names that differ only in case, spacing or separator all resolve to the
    // scheduled instance. This shows the name lookup is an exact match with a fallback.
    for (const char* name : {"", "noshow", "NoShow", "done", " scheduled", "in_progress"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(&AppointmentStatusStyle::of(QString::fromLatin1(name)), &scheduled);
        EXPECT_EQ(appointmentStatusLabel(QString::fromLatin1(name)), QStringLiteral("Scheduled"));
    }
}

TEST(AppointmentStatusBadgeTest, ChipShowsTheTranslatedLabelInTheStatusColours)
{
    // Builds 12 fresh windows, one for each of the 2 languages times 6 statuses.
    for (const bool arabic : {false, true}) {
        for (const StyleRow& row : kStyles) {
            SCOPED_TRACE(testing::Message() << row.name << (arabic ? " ar" : " en"));
            LocalizedWindow window(arabic);
            auto* badge = place(window, new AppointmentStatusBadge(QString::fromLatin1(row.name)));
            const QString expected = arabic ? QString::fromUtf8(row.arabic) : QString::fromLatin1(row.label);
            ASSERT_NE(badge->chip(), nullptr);
            EXPECT_EQ(badge->chip()->text(), expected);
            // Exactly one visible text means the chip's label is the only text the badge shows.
            EXPECT_EQ(visibleTexts(badge), QStringList{expected});
            EXPECT_EQ(badge->chip()->foreground(), QColor::fromRgb(row.foreground));
            EXPECT_EQ(badge->chip()->background(), QColor::fromRgb(row.background));
            EXPECT_EQ(badge->chip()->icon(), QString::fromLatin1(row.icon));
            EXPECT_EQ(badge->accessibleName(), expected);
        }
    }
}

TEST(AppointmentStatusBadgeTest, CompactShowsOnlyTheIconWithTheLabelAsTooltip)
{
    LocalizedWindow window(true);
    // The second argument selects the compact form, which has no chip and carries its label only
    // as tooltip and accessible name.
    auto* badge = place(window, new AppointmentStatusBadge(AppointmentStatus::noShow, true));
    EXPECT_EQ(badge->chip(), nullptr);
    EXPECT_TRUE(visibleTexts(badge).isEmpty());
    EXPECT_EQ(badge->toolTip(), QStringLiteral("لم يحضر"));
    EXPECT_EQ(badge->accessibleName(), QStringLiteral("لم يحضر"));
    auto* icon = badge->findChild<QLabel*>(QStringLiteral("appointment-status-icon"));
    ASSERT_NE(icon, nullptr);
    // The icon label must have a fixed 15 by 15 size and a pixmap actually set.
    EXPECT_EQ(icon->size(), QSize(15, 15));
    EXPECT_FALSE(icon->pixmap().isNull());

    // The tooltip must retranslate on the switch without the badge being rebuilt.
    window.setArabic(false);
    EXPECT_EQ(badge->toolTip(), QStringLiteral("No-show"));
}

TEST(AppointmentStatusBadgeTest, SetStatusAndLanguageChangeRefresh)
{
    LocalizedWindow window(false);
    auto* badge = place(window, new AppointmentStatusBadge(QStringLiteral("scheduled")));
    // setStatus must replace the chip text. The switch below must then translate the new status,
    // not the one the badge was built with.
    badge->setStatus(QStringLiteral("completed"));
    EXPECT_EQ(badge->chip()->text(), QStringLiteral("Completed"));
    window.setArabic(true);
    EXPECT_EQ(badge->chip()->text(), QStringLiteral("مكتمل"));
}

TEST(PatientStatusBadgeTest, ActiveAndInactive)
{
    struct Case {
        bool active;
        bool arabic;
        const char* label;
        const char* icon;
        QRgb foreground;
        QRgb background;
    };
    // Covers active and inactive in each language. Icon and colours do not depend on the language,
    // only on the active flag.
    const Case cases[] = {
        {true, false, "Active", "check_circle", 0xFF1F7A55, 0xFFE7F5EE},
        {false, false, "Inactive", "pause_circle", 0xFF5F6673, 0xFFEFF1F4},
        {true, true, "نشط", "check_circle", 0xFF1F7A55, 0xFFE7F5EE},
        {false, true, "غير نشط", "pause_circle", 0xFF5F6673, 0xFFEFF1F4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        LocalizedWindow window(c.arabic);
        auto* badge = place(window, new PatientStatusBadge(c.active));
        EXPECT_EQ(badge->chip()->text(), QString::fromUtf8(c.label));
        EXPECT_EQ(badge->chip()->icon(), QString::fromLatin1(c.icon));
        // The patient badge's icon must also be one that AppIcons carries.
        EXPECT_TRUE(AppIcons::exists(badge->chip()->icon()));
        EXPECT_EQ(badge->chip()->foreground(), QColor::fromRgb(c.foreground));
        EXPECT_EQ(badge->chip()->background(), QColor::fromRgb(c.background));
    }
}
