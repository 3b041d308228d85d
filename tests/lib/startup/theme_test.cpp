/*
 * Checks the light application theme against fixed expectations: the brand colours and the palette
 * built from them, tones generated from a seed colour, the bundled font families behind each text
 * style, recolourable bundled icons, and the look that a themed widget tree gives stock controls.
 * Each test builds its own theme value through AppTheme::light() or AppColorScheme::fromSeed, so
 * no state passes from one test to the next. The last test applies the theme to a shown root
 * widget, measures buttons, fields and a divider, samples one rendered pixel, and saves a
 * screenshot of the result.
 */
#include "core/theme/app_fonts.h"
#include "core/theme/app_icons.h"
#include "core/theme/app_theme.h"
#include "support/screenshots.h"

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QSpinBox>
#include <QDirIterator>
#include <QFontDatabase>
#include <QFontInfo>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

TEST(AppThemeTest, FixedRolesHoldTheBrandColours)
{
    const AppTheme theme = AppTheme::light();
    const AppColorScheme& c = theme.colors();
    // Each row pairs a role's name, used as the failure message, with the colour the scheme holds
    // and the ARGB value it must equal, alpha included.
    struct Role {
        const char* name;
        QColor actual;
        QRgb expected;
    };
    const Role roles[] = {
        {"primary", c.primary, 0xFFB80035},       {"onPrimary", c.onPrimary, 0xFFFFFFFF},
        {"surface", c.surface, 0xFFFFFFFF},       {"onSurface", c.onSurface, 0xFF131B2E},
        {"outline", c.outline, 0xFFD8DEE5},       {"error", c.error, 0xFFBA1A1A},
        {"background", c.background, 0xFFFAF8FF}, {"mutedText", c.mutedText, 0xFF5C3F40},
        {"hintText", c.hintText, 0xFF667085},
    };
    for (const Role& role : roles)
        EXPECT_EQ(role.actual.rgba(), role.expected) << role.name;

    // The palette reuses the scheme: Window carries background, WindowText onSurface, Base
    // surface, Highlight primary and PlaceholderText hintText, the same values checked as roles
    // above.
    const QPalette p = theme.palette();
    EXPECT_EQ(p.color(QPalette::Window).rgba(), 0xFFFAF8FFu);
    EXPECT_EQ(p.color(QPalette::WindowText).rgba(), 0xFF131B2Eu);
    EXPECT_EQ(p.color(QPalette::Base).rgba(), 0xFFFFFFFFu);
    EXPECT_EQ(p.color(QPalette::Highlight).rgba(), 0xFFB80035u);
    EXPECT_EQ(p.color(QPalette::PlaceholderText).rgba(), 0xFF667085u);
}

TEST(AppThemeTest, GeneratedRolesAreTonesOfTheSeedHue)
{
    const AppColorScheme scheme = AppColorScheme::fromSeed(QColor(0xB8, 0x00, 0x35));
    // The hue comes from the HSL form, in degrees round the colour circle.
    const auto hue = [](const QColor& color) { return color.toHsl().hslHue(); };
    // Containers are light, the colours on them dark, all in the red family.
    EXPECT_GT(scheme.primaryContainer.lightnessF(), 0.85);
    EXPECT_LT(scheme.onPrimaryContainer.lightnessF(), 0.2);
    // The red family wraps round zero on the hue circle, so the accepted band is two ranges, 320
    // upward and 0 to 15.
    for (const QColor& tone : {scheme.primaryContainer, scheme.onPrimaryContainer, scheme.inversePrimary}) {
        const int h = hue(tone);
        EXPECT_TRUE(h >= 320 || h <= 15) << tone.name().toStdString();
    }
    // Surface tones are near-neutral and ordered from lowest to highest.
    EXPECT_GE(scheme.surfaceContainerLowest.lightnessF(), scheme.surfaceContainerLow.lightnessF());
    EXPECT_GE(scheme.surfaceContainerLow.lightnessF(), scheme.surfaceContainer.lightnessF());
    EXPECT_GE(scheme.surfaceContainer.lightnessF(), scheme.surfaceContainerHighest.lightnessF());
    // Spread is the gap between the largest and smallest RGB channel; a grey such as (240, 236,
    // 238) has a spread of 4, well under the limit of 24.
    for (const QColor& tone : {scheme.surfaceContainer, scheme.surfaceContainerHighest, scheme.surfaceVariant}) {
        const int spread =
            std::max({tone.red(), tone.green(), tone.blue()}) - std::min({tone.red(), tone.green(), tone.blue()});
        EXPECT_LT(spread, 24) << tone.name().toStdString();
    }
    // Text on containers stays readable: a large lightness gap.
    EXPECT_GT(scheme.secondaryContainer.lightnessF() - scheme.onSecondaryContainer.lightnessF(), 0.6);
    EXPECT_GT(scheme.tertiaryContainer.lightnessF() - scheme.onTertiaryContainer.lightnessF(), 0.6);
}

TEST(AppThemeTest, BundledFamiliesBackTheTextStyles)
{
    // Loading is asserted first because every family check below depends on the bundled families
    // being registered in the font database.
    ASSERT_TRUE(AppFonts::ensureLoaded());
    const QStringList families = QFontDatabase::families();
    EXPECT_TRUE(families.contains(AppFonts::inter));
    EXPECT_TRUE(families.contains(AppFonts::plusJakartaSans));

    const AppTheme theme = AppTheme::light();
    struct Expected {
        const char* name;
        TextStyle style;
        QString family;
        int pixelSize;
        int weight;
    };
    const Expected styles[] = {
        {"headlineLarge", theme.headlineLarge(), AppFonts::plusJakartaSans, 24, 700},
        {"headlineSmall", theme.headlineSmall(), AppFonts::plusJakartaSans, 19, 700},
        {"titleLarge", theme.titleLarge(), AppFonts::plusJakartaSans, 18, 700},
        {"bodyMedium", theme.bodyMedium(), AppFonts::inter, 14, 400},
        {"buttonText", theme.buttonText(), AppFonts::inter, 14, 600},
        {"dialogTitle", theme.dialogTitle(), AppFonts::plusJakartaSans, 18, 700},
        {"dialogBody", theme.dialogBody(), AppFonts::inter, 14, 400},
    };
    for (const Expected& e : styles) {
        SCOPED_TRACE(e.name);
        // QFontInfo reports the family the font database actually matched, so a missing bundled
        // font shows up here as a different family, where font.family() would only echo the
        // requested name.
        const QFontInfo info(e.style.font);
        EXPECT_EQ(info.family(), e.family);
        EXPECT_EQ(e.style.font.pixelSize(), e.pixelSize);
        EXPECT_EQ(e.style.font.weight(), e.weight);
    }
    EXPECT_EQ(theme.headlineLarge().color.rgba(), 0xFF131B2Eu);
    // Letter spacing is a floating value, so it is compared within 0.01.
    EXPECT_NEAR(theme.headlineLarge().font.letterSpacing(), -0.3, 0.01);
    EXPECT_DOUBLE_EQ(theme.headlineLarge().height, 1.2);
    EXPECT_DOUBLE_EQ(theme.dialogBody().height, 1.45);
    EXPECT_EQ(theme.dialogBody().color.rgba(), 0xFF5C3F40u);
    EXPECT_EQ(QFontInfo(theme.defaultFont()).family(), AppFonts::inter);
}

TEST(AppThemeTest, EveryBundledIconDrawsInTheAskedColour)
{
    // Names are the file names under the bundled icon resource folder without their last suffix,
    // so every bundled icon is covered without listing them.
    QStringList names;
    for (QDirIterator it(QStringLiteral(":/olvex/icons")); it.hasNext();)
        names.append(QFileInfo(it.next()).completeBaseName());
    // Two known names guard against an empty or wrong folder, which would let the loop below pass
    // with nothing checked.
    ASSERT_TRUE(names.contains(QStringLiteral("cloud_off")));
    ASSERT_TRUE(names.contains(QStringLiteral("whatsapp")));

    const QColor red(0xB8, 0x00, 0x35);
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_TRUE(AppIcons::exists(name));
        // A 24-pixel icon at a device pixel ratio of 2.0 renders to 24 × 2 = 48 pixels a side.
        const QImage image = AppIcons::pixmap(name, 24, red, 2.0).toImage();
        ASSERT_EQ(image.size(), QSize(48, 48));
        int inked = 0;
        bool onlyRed = true;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                // Pixels below alpha 250 are antialiased edges blended with transparency and are
                // skipped; every opaque pixel must be exactly the asked colour.
                if (pixel.alpha() < 250)
                    continue;
                ++inked;
                onlyRed = onlyRed && pixel.rgb() == red.rgb();
            }
        }
        // At least one opaque pixel shows the icon drew something.
        EXPECT_GT(inked, 0);
        EXPECT_TRUE(onlyRed);
        EXPECT_FALSE(AppIcons::icon(name, red).isNull());
    }
    // An unknown name is reported as absent, and asking for its icon gives a null icon.
    EXPECT_FALSE(AppIcons::exists(QStringLiteral("no-such-icon")));
    EXPECT_TRUE(AppIcons::icon(QStringLiteral("no-such-icon"), red).isNull());
}

TEST(AppThemeTest, AppliedThemeShapesControls)
{
    QWidget root;
    // The theme is applied before any child exists, so the children created below pick it up from
    // the root.
    AppTheme::light().applyTo(&root);
    auto* layout = new QVBoxLayout(&root);
    auto* filled = new QPushButton(QStringLiteral("Retry"), &root);
    setButtonVariant(filled, ButtonVariant::filled);
    auto* outlined = new QPushButton(QStringLiteral("Cancel"), &root);
    setButtonVariant(outlined, ButtonVariant::outlined);
    auto* text = new QPushButton(QStringLiteral("OK"), &root);
    setButtonVariant(text, ButtonVariant::text);
    auto* field = new QLineEdit(&root);
    for (QWidget* w : {static_cast<QWidget*>(filled), static_cast<QWidget*>(outlined), static_cast<QWidget*>(text),
                       static_cast<QWidget*>(field)})
        layout->addWidget(w);
    root.show();

    EXPECT_EQ(root.palette().color(QPalette::Window).rgba(), 0xFFFAF8FFu);
    EXPECT_EQ(QFontInfo(field->font()).family(), AppFonts::inter);
    struct Minimum {
        const char* name;
        QPushButton* button;
        int width;
    };
    for (const Minimum& m :
         {Minimum{"filled", filled, 64}, Minimum{"outlined", outlined, 64}, Minimum{"text", text, 48}}) {
        SCOPED_TRACE(m.name);
        // All three variants share one height, AppTheme::buttonHeight, while their minimum widths
        // differ: 64 for filled and outlined, 48 for text.
        EXPECT_EQ(m.button->sizeHint().height(), AppTheme::buttonHeight);
        EXPECT_GE(m.button->sizeHint().width(), m.width);
    }
    // A short label still gets the minimum width.
    auto* tiny = new QPushButton(QStringLiteral("x"), &root);
    setButtonVariant(tiny, ButtonVariant::text);
    layout->addWidget(tiny);
    // ensurePolished applies the theme's style to the new button now, so its size hint already
    // carries the minimum width.
    tiny->ensurePolished();
    // The one-letter label is narrower than the minimum, so the hint is exactly 48 rather than
    // merely at least 48.
    EXPECT_EQ(tiny->sizeHint().width(), 48);

    // The filled button is drawn in the brand red.
    const QImage image = filled->grab().toImage();
    // The sample sits at the horizontal centre, three pixels below the top edge, inside the fill
    // and above the label.
    EXPECT_EQ(image.pixelColor(image.width() / 2, 3).rgb(), QColor(0xB8, 0x00, 0x35).rgb());

    // The tooltip delay is read from the application's style, so this checks that applying the
    // theme reached the application-wide style and not only the root.
    EXPECT_EQ(QApplication::style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay), AppTheme::tooltipWaitMs);

    // The other themed controls, for the screenshot.
    field->setPlaceholderText(QStringLiteral("Patient name"));
    auto* wrong = new QLineEdit(QStringLiteral("not a phone"), &root);
    wrong->setProperty("error", true);
    auto* combo = new QComboBox(&root);
    combo->addItems({QStringLiteral("General"), QStringLiteral("Dental")});
    auto* spin = new QSpinBox(&root);
    auto* date = new QDateEdit(QDate(2025, 3, 14), &root);
    date->setCalendarPopup(true);
    auto* divider = new QFrame(&root);
    divider->setFrameShape(QFrame::HLine);
    auto* disabled = new QPushButton(QStringLiteral("Save"), &root);
    setButtonVariant(disabled, ButtonVariant::filled);
    disabled->setEnabled(false);
    // Each widget is shown at once, because the root was already visible when these were added to
    // it.
    for (QWidget* w : std::initializer_list<QWidget*>{wrong, combo, spin, date, divider, disabled}) {
        layout->addWidget(w);
        w->show();
    }
    root.resize(360, 640);
    // activate lays the widgets out now at the 360 × 640 size, so the divider's height is final
    // when checked.
    layout->activate();
    EXPECT_EQ(divider->height(), AppTheme::dividerThickness);
    // Controls made after the root was shown are themed too.
    for (QWidget* w : std::initializer_list<QWidget*>{wrong, combo, spin, date}) {
        EXPECT_EQ(w->font().pixelSize(), 14);
        EXPECT_EQ(QFontInfo(w->font()).family(), AppFonts::inter);
    }
    // 13 * 2 + 14 is 40 pixels, where 14 is the text pixel size checked just above.
    EXPECT_GE(field->sizeHint().height(), 13 * 2 + 14);
    // The screenshot records every themed control, including the field marked with the error
    // property and the disabled filled button.
    olvex_test::saveScreenshot(root, QStringLiteral("olvex-theme-controls"));
}

} // namespace
