/*
 * Builds the light theme. A colour scheme is generated from a seed colour through CIE LCh tonal
 * palettes, the brand's fixed colours are laid over it, and the result becomes a QPalette, text
 * styles and one application style sheet. applyTo() is the entry point: it loads the fonts,
 * installs the proxy style once per application, sets the application font and palette only when
 * they differ, and gives the root widget its palette, font and style sheet. Colours convert from
 * sRGB to linear light, then to XYZ against the D65 white, then to Lab and LCh, and back the same
 * way; a tone outside the sRGB gamut is retried with less chroma.
 */
#include "core/theme/app_theme.h"

#include "core/theme/app_fonts.h"
#include "widgets/control_rules.h"

#include <QAbstractButton>
#include <QApplication>
#include <QProxyStyle>
#include <QStyle>
#include <QStyleFactory>
#include <QVariant>
#include <QWidget>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace {

// ---- Tonal palettes -------------------------------------------------------
// A tone is the CIE L* lightness (0 black, 100 white); a palette keeps one hue
// and chroma (CIE LCh) and reduces the chroma where a tone cannot hold it.

struct Lch {
    // l is lightness from 0 to 100, c is chroma (0 is grey), and h is hue in degrees from 0 up to
    // 360.
    double l = 0, c = 0, h = 0;
};

// Removes the sRGB transfer curve from a channel in 0..1; below 0.04045 the curve is linear.
double toLinear(double channel)
{
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

// The sRGB transfer curve, the inverse of toLinear(); below 0.0031308 it is linear.
double fromLinear(double channel)
{
    return channel <= 0.0031308 ? channel * 12.92 : 1.055 * std::pow(channel, 1.0 / 2.4) - 0.055;
}

// The D65 reference white in XYZ, with Y scaled to 1.
constexpr double whiteX = 0.95047, whiteY = 1.0, whiteZ = 1.08883;

// The Lab companding function: a cube root above (6/29)³, and a straight line below, which keeps
// the slope finite near black.
double labF(double t)
{
    constexpr double e = 216.0 / 24389.0, k = 24389.0 / 27.0;
    return t > e ? std::cbrt(t) : (k * t + 16.0) / 116.0;
}

double labFInverse(double f)
{
    constexpr double e = 216.0 / 24389.0, k = 24389.0 / 27.0;
    const double cube = f * f * f;
    return cube > e ? cube : (116.0 * f - 16.0) / k;
}

Lch toLch(const QColor& color)
{
    // Linear sRGB to XYZ through the standard sRGB (D65) matrix.
    const double r = toLinear(color.redF()), g = toLinear(color.greenF()), b = toLinear(color.blueF());
    const double x = 0.4124564 * r + 0.3575761 * g + 0.1804375 * b;
    const double y = 0.2126729 * r + 0.7151522 * g + 0.0721750 * b;
    const double z = 0.0193339 * r + 0.1191920 * g + 0.9503041 * b;
    const double fx = labF(x / whiteX), fy = labF(y / whiteY), fz = labF(z / whiteZ);
    // White has y = 1, so fy = 1 and L = 100; black has fy = 16/116, so L = 0.
    const double l = 116.0 * fy - 16.0, a = 500.0 * (fx - fy), bb = 200.0 * (fy - fz);
    // The hue comes from atan2 in degrees, moved into 0..360; the chroma is the length of (a, b).
    double h = std::atan2(bb, a) * 180.0 / std::numbers::pi;
    if (h < 0)
        h += 360.0;
    return {l, std::hypot(a, bb), h};
}

// The colour of a tone, or nothing when it lies outside the sRGB gamut.
std::optional<QColor> fromLch(const Lch& lch)
{
    const double hr = lch.h * std::numbers::pi / 180.0;
    const double a = lch.c * std::cos(hr), bb = lch.c * std::sin(hr);
    const double fy = (lch.l + 16.0) / 116.0, fx = fy + a / 500.0, fz = fy - bb / 200.0;
    const double x = whiteX * labFInverse(fx), y = whiteY * labFInverse(fy), z = whiteZ * labFInverse(fz);
    const std::array<double, 3> linear = {
        3.2404542 * x - 1.5371385 * y - 0.4985314 * z,
        -0.9692660 * x + 1.8760108 * y + 0.0415560 * z,
        0.0556434 * x - 0.2040259 * y + 1.0572252 * z,
    };
    // The slack tolerates rounding in the matrices, so that values just past 0 or 1, such as white
    // at chroma 0, are not rejected as out of gamut.
    constexpr double slack = 1e-4;
    std::array<double, 3> rgb{};
    for (std::size_t i = 0; i < 3; ++i) {
        // A channel beyond the slack means the colour cannot be shown in sRGB.
        if (linear[i] < -slack || linear[i] > 1.0 + slack)
            return std::nullopt;
        // A channel within the slack is clamped into 0..1 before the transfer curve is applied.
        rgb[i] = std::clamp(fromLinear(std::clamp(linear[i], 0.0, 1.0)), 0.0, 1.0);
    }
    return QColor::fromRgbF(static_cast<float>(rgb[0]), static_cast<float>(rgb[1]), static_cast<float>(rgb[2]));
}

class TonalPalette {
public:
    TonalPalette(double hue, double chroma) : m_hue(hue), m_chroma(chroma) { }

    // Lowers the chroma in steps of 0.5 until the tone fits the gamut: a chroma of 48 tries 48,
    // 47.5, 47 and so on.
    [[nodiscard]] QColor tone(double t) const
    {
        for (double c = m_chroma; c > 0; c -= 0.5) {
            if (auto color = fromLch({t, c, m_hue}))
                return *color;
        }
        // The loop stops before chroma 0, so the plain grey comes from here; for tones 0 to 100 it
        // lies inside the slack, so the lookup has a value.
        return *fromLch({t, 0, m_hue});
    }

private:
    double m_hue;
    double m_chroma;
};

// ---- Application style -----------------------------------------------------

// The application style with the theme's tooltip wait.
class OlvexStyle final : public QProxyStyle {
public:
    // The object name marks the style, so installApplicationStyle() can tell it is already
    // installed.
    explicit OlvexStyle(QStyle* base) : QProxyStyle(base) { setObjectName(QStringLiteral("olvex-style")); }

    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override
    {
        if (hint == SH_ToolTip_WakeUpDelay)
            return AppTheme::tooltipWaitMs;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }

    // Every widget passes here once it is polished (under a style sheet
    // too), so every control of every page answers the wheel and Enter alike.
    void polish(QWidget* widget) override
    {
        QProxyStyle::polish(widget);
        // Runs after the base polish, so the control rules see a fully styled widget.
        applyControlRules(widget);
    }
    using QProxyStyle::polish;
};

void installApplicationStyle()
{
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    // Does nothing without a QApplication, and nothing once this style is installed, so repeated
    // applyTo() calls never wrap one proxy in another.
    if (!app || QApplication::style()->objectName() == QLatin1String("olvex-style"))
        return;
    // A fresh base of the current style's name, because the proxy takes ownership of its base;
    // Fusion is used when the factory does not know the name.
    QStyle* base = QStyleFactory::create(QApplication::style()->name());
    if (!base)
        base = QStyleFactory::create(QStringLiteral("Fusion"));
    QApplication::setStyle(new OlvexStyle(base));
}

QColor withAlpha(QColor color, float alpha)
{
    // Replaces the alpha; it is not multiplied.
    color.setAlphaF(alpha);
    return color;
}

TextStyle style(const QString& family, int size, int weight, const QColor& color, qreal height = 0,
                qreal letterSpacing = 0)
{
    TextStyle s{AppFonts::font(family, size, weight), color, height};
    // Letter spacing is applied only when nonzero, as an absolute value in pixels.
    if (letterSpacing != 0)
        s.font.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
    return s;
}

} // namespace

AppColorScheme AppColorScheme::fromSeed(const QColor& seed)
{
    const Lch source = toLch(seed);
    // The primary chroma is at least 48, so a greyish seed still gives colourful containers: a
    // seed with chroma 30 gets a palette with chroma 48.
    const TonalPalette primary(source.h, std::max(source.c, 48.0));
    const TonalPalette secondary(source.h, 16.0);
    // The tertiary hue turns 60 degrees and wraps: 330 becomes 30.
    const TonalPalette tertiary(std::fmod(source.h + 60.0, 360.0), 24.0);
    const TonalPalette neutral(source.h, 4.0);
    const TonalPalette neutralVariant(source.h, 8.0);

    AppColorScheme s;
    // The primary role is the seed itself, not a generated tone.
    s.primary = seed;
    s.onPrimary = primary.tone(100);
    s.primaryContainer = primary.tone(90);
    s.onPrimaryContainer = primary.tone(10);
    s.inversePrimary = primary.tone(80);
    s.secondary = secondary.tone(40);
    s.onSecondary = secondary.tone(100);
    s.secondaryContainer = secondary.tone(90);
    s.onSecondaryContainer = secondary.tone(10);
    s.tertiary = tertiary.tone(40);
    s.onTertiary = tertiary.tone(100);
    s.tertiaryContainer = tertiary.tone(90);
    s.onTertiaryContainer = tertiary.tone(10);
    // The error roles are fixed colours and do not depend on the seed.
    s.error = QColor(0xBA, 0x1A, 0x1A);
    s.onError = Qt::white;
    s.errorContainer = QColor(0xFF, 0xDA, 0xD6);
    s.onErrorContainer = QColor(0x41, 0x00, 0x02);
    s.surface = neutral.tone(98);
    s.onSurface = neutral.tone(10);
    s.surfaceVariant = neutralVariant.tone(90);
    s.onSurfaceVariant = neutralVariant.tone(30);
    s.surfaceDim = neutral.tone(87);
    s.surfaceBright = neutral.tone(98);
    s.surfaceContainerLowest = neutral.tone(100);
    s.surfaceContainerLow = neutral.tone(96);
    s.surfaceContainer = neutral.tone(94);
    s.surfaceContainerHigh = neutral.tone(92);
    s.surfaceContainerHighest = neutral.tone(90);
    s.inverseSurface = neutral.tone(20);
    s.onInverseSurface = neutral.tone(95);
    s.outline = neutralVariant.tone(50);
    s.outlineVariant = neutralVariant.tone(80);
    s.shadow = Qt::black;
    s.scrim = Qt::black;
    // These three roles are aliases of the generated surface colours; light() overrides them.
    s.background = s.surface;
    s.mutedText = s.onSurfaceVariant;
    s.hintText = s.onSurfaceVariant;
    return s;
}

void TextStyle::applyTo(QWidget* widget) const
{
    if (!widget)
        return;
    widget->setFont(font);
    QPalette p = widget->palette();
    // Sets both WindowText and Text, so labels and editable text take the colour.
    p.setColor(QPalette::WindowText, color);
    p.setColor(QPalette::Text, color);
    widget->setPalette(p);
}

void setButtonVariant(QAbstractButton* button, ButtonVariant variant)
{
    if (!button)
        return;
    // Any variant other than filled or text maps to "outlined".
    const char* name = variant == ButtonVariant::filled ? "filled"
                       : variant == ButtonVariant::text ? "text"
                                                        : "outlined";
    button->setProperty("variant", QString::fromLatin1(name));
    // Re-evaluate the style sheet for the new property value.
    button->style()->unpolish(button);
    button->style()->polish(button);
    button->update();
}

AppTheme AppTheme::light()
{
    AppTheme theme;
    // The fixed roles set below replace their generated values; every other role, such as the
    // containers, keeps the tone generated from the same brand seed.
    theme.m_colors = AppColorScheme::fromSeed(QColor::fromRgb(AppColors::brandRed));
    // The fixed roles of the theme replace the generated ones.
    AppColorScheme& c = theme.m_colors;
    c.primary = QColor::fromRgb(AppColors::brandRed);
    c.onPrimary = QColor::fromRgb(AppColors::onPrimary);
    c.surface = QColor::fromRgb(AppColors::surface);
    c.onSurface = QColor::fromRgb(AppColors::onSurface);
    c.outline = QColor::fromRgb(AppColors::outline);
    c.error = QColor::fromRgb(AppColors::error);
    c.background = QColor::fromRgb(AppColors::background);
    c.mutedText = QColor::fromRgb(AppColors::mutedText);
    c.hintText = QColor::fromRgb(AppColors::hintText);
    return theme;
}

QPalette AppTheme::palette() const
{
    const AppColorScheme& c = m_colors;
    QPalette p;
    // Each group gets the same roles; only Disabled fades the text and highlight to 38 % alpha.
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const bool disabled = group == QPalette::Disabled;
        const QColor text = disabled ? withAlpha(c.onSurface, 0.38f) : c.onSurface;
        p.setColor(group, QPalette::Window, c.background);
        p.setColor(group, QPalette::WindowText, text);
        p.setColor(group, QPalette::Base, c.surface);
        p.setColor(group, QPalette::AlternateBase, c.surfaceContainerLow);
        p.setColor(group, QPalette::Text, text);
        p.setColor(group, QPalette::PlaceholderText, c.hintText);
        p.setColor(group, QPalette::Button, c.surface);
        p.setColor(group, QPalette::ButtonText, text);
        p.setColor(group, QPalette::BrightText, c.onPrimary);
        p.setColor(group, QPalette::Highlight, disabled ? withAlpha(c.primary, 0.38f) : c.primary);
        p.setColor(group, QPalette::HighlightedText, c.onPrimary);
        p.setColor(group, QPalette::Link, c.primary);
        p.setColor(group, QPalette::LinkVisited, c.primary);
        // Tooltips are inverted: the onSurface colour as background, with onPrimary text.
        p.setColor(group, QPalette::ToolTipBase, c.onSurface);
        p.setColor(group, QPalette::ToolTipText, c.onPrimary);
        p.setColor(group, QPalette::Light, c.surface);
        p.setColor(group, QPalette::Midlight, c.surfaceContainerLow);
        p.setColor(group, QPalette::Mid, c.outline);
        p.setColor(group, QPalette::Dark, c.outlineVariant);
        // The shadow is the scheme's shadow colour at 20 % alpha.
        p.setColor(group, QPalette::Shadow, withAlpha(c.shadow, 0.2f));
    }
    return p;
}

QFont AppTheme::defaultFont() const
{
    // Inter at 14 px, regular weight.
    return AppFonts::font(AppFonts::inter, 14, 400);
}

// Sizes and weights of the text theme follow the third-generation material
// type scale; the large styles are the brand's.
TextStyle AppTheme::headlineLarge() const
{
    // The only style with negative letter spacing: 24 px, 700 weight, line height 1.2 and -0.3 px
    // spacing.
    return style(AppFonts::plusJakartaSans, 24, 700, m_colors.onSurface, 1.2, -0.3);
}
TextStyle AppTheme::headlineSmall() const
{
    return style(AppFonts::plusJakartaSans, 19, 700, m_colors.onSurface);
}
TextStyle AppTheme::titleLarge() const
{
    return style(AppFonts::plusJakartaSans, 18, 700, m_colors.onSurface);
}
TextStyle AppTheme::titleMedium() const
{
    return style(AppFonts::inter, 16, 500, m_colors.onSurface, 1.5);
}
TextStyle AppTheme::bodyLarge() const
{
    return style(AppFonts::inter, 16, 400, m_colors.onSurface, 1.5);
}
TextStyle AppTheme::bodyMedium() const
{
    // 20.0 / 14 gives a 20 px line for 14 px text.
    return style(AppFonts::inter, 14, 400, m_colors.onSurface, 20.0 / 14);
}

TextStyle AppTheme::buttonText() const
{
    return style(AppFonts::inter, 14, 600, m_colors.onSurface);
}
TextStyle AppTheme::dialogTitle() const
{
    return style(AppFonts::plusJakartaSans, 18, 700, m_colors.onSurface);
}
TextStyle AppTheme::dialogBody() const
{
    return style(AppFonts::inter, 14, 400, m_colors.mutedText, 1.45);
}
TextStyle AppTheme::snackBarText() const
{
    // Snack-bar text is white whatever the scheme.
    return style(AppFonts::inter, 14, 400, QColor(Qt::white));
}

QString AppTheme::styleSheet() const
{
    const AppColorScheme& c = m_colors;
    const QString primary = AppTheme::css(c.primary);
    const QString onSurface = AppTheme::css(c.onSurface);
    const QString outline = AppTheme::css(c.outline);
    const QString error = AppTheme::css(c.error);
    // Overlay states are primary at 8 % (hover) and 12 % (pressed); disabled controls use
    // onSurface at 12 % fill and 38 % text.
    const QString hover = AppTheme::css(withAlpha(c.primary, 0.08f));
    const QString pressed = AppTheme::css(withAlpha(c.primary, 0.12f));
    const QString disabledFill = AppTheme::css(withAlpha(c.onSurface, 0.12f));
    const QString disabledText = AppTheme::css(withAlpha(c.onSurface, 0.38f));
    // darker(110) divides the colour's value by 1.1, and darker(122) by 1.22, for the hover and
    // pressed states of filled buttons.
    const QString filledHover = AppTheme::css(c.primary.darker(110));
    const QString filledPressed = AppTheme::css(c.primary.darker(122));

    // Border widths count into the padding: a 1 px border plus 17 px padding
    // is the 18 px horizontal padding of a filled button, and so on; minimum
    // sizes are of the content, so padding and border come off the 64 × 40
    // (48 × 40) of a button. Focused fields draw a 2 px border with 1 px less
    // padding, so the text stays put.
    QString sheet = QStringLiteral(R"(
QPushButton {
    min-height: 38px; min-width: 32px; padding: 0px 15px;
    border: 1px solid %3; border-radius: 10px;
    background: transparent; color: %2;
    font-size: 14px; font-weight: 600;
}
QPushButton:hover { background: %4; }
QPushButton:pressed { background: %5; }
QPushButton:disabled { color: %7; border-color: %6; }
QPushButton[variant="filled"] {
    min-width: 28px; padding: 0px 17px; border-color: %1; background: %1; color: %9;
}
QPushButton[variant="filled"]:hover { background: %10; border-color: %10; }
QPushButton[variant="filled"]:pressed { background: %11; border-color: %11; }
QPushButton[variant="filled"]:disabled { background: %6; border-color: transparent; color: %7; }
QPushButton[variant="text"] {
    min-width: 24px; padding: 0px 11px; border-color: transparent; background: transparent; color: %1;
}
QPushButton[variant="text"]:hover { background: %4; }
QPushButton[variant="text"]:pressed { background: %5; }
QPushButton[variant="text"]:disabled { background: transparent; color: %7; }

QLineEdit, QPlainTextEdit, QTextEdit, QAbstractSpinBox, QComboBox {
    background: %12; color: %2;
    border: 1px solid %3; border-radius: 10px;
    padding: 13px 14px;
    selection-background-color: %13; selection-color: %2;
}
QLineEdit:focus, QPlainTextEdit:focus, QTextEdit:focus, QAbstractSpinBox:focus, QComboBox:focus {
    border: 2px solid %1; padding: 12px 13px;
}
QLineEdit[dense="true"] { padding: 6px 12px; }
QLineEdit[dense="true"]:focus { padding: 5px 11px; }
QLineEdit[error="true"], QPlainTextEdit[error="true"], QTextEdit[error="true"],
QAbstractSpinBox[error="true"], QComboBox[error="true"] { border-color: %8; }
QLineEdit[error="true"]:focus, QPlainTextEdit[error="true"]:focus, QTextEdit[error="true"]:focus,
QAbstractSpinBox[error="true"]:focus, QComboBox[error="true"]:focus { border: 2px solid %8; padding: 12px 13px; }
QLineEdit:disabled, QPlainTextEdit:disabled, QTextEdit:disabled, QAbstractSpinBox:disabled, QComboBox:disabled {
    color: %7; background: %14;
}
QAbstractSpinBox { padding-right: 36px; }
QAbstractSpinBox:focus { padding-right: 35px; }
QAbstractSpinBox::up-button, QAbstractSpinBox::down-button {
    subcontrol-origin: border; width: 28px; border: none; background: transparent; margin-right: 6px;
}
QAbstractSpinBox::up-button { subcontrol-position: top right; margin-top: 6px; }
QAbstractSpinBox::down-button { subcontrol-position: bottom right; margin-bottom: 6px; }
QAbstractSpinBox::up-arrow { image: url(:/olvex/icons/keyboard_arrow_up.svg); width: 16px; height: 16px; }
QAbstractSpinBox::down-arrow { image: url(:/olvex/icons/keyboard_arrow_down.svg); width: 16px; height: 16px; }
QAbstractSpinBox::up-arrow:disabled, QAbstractSpinBox::up-arrow:off,
QAbstractSpinBox::down-arrow:disabled, QAbstractSpinBox::down-arrow:off { image: none; }
QDateTimeEdit[calendarPopup="true"]::drop-down {
    subcontrol-origin: border; subcontrol-position: center right; width: 32px; border: none; margin-right: 4px;
}
QDateTimeEdit[calendarPopup="true"]::down-arrow { image: url(:/olvex/icons/calendar_today.svg); width: 18px; height: 18px; }
QComboBox::drop-down { border: none; width: 32px; }
QComboBox::down-arrow { image: url(:/olvex/icons/keyboard_arrow_down.svg); width: 20px; height: 20px; }
QComboBox QAbstractItemView {
    background: %12; border: 1px solid %3; selection-background-color: %4; selection-color: %2; outline: none;
}

QDialog { background: %12; }
QMenu { background: %12; border: 1px solid %3; border-radius: 10px; padding: 6px 0px; }
QMenu::item { padding: 8px 20px; color: %2; background: transparent; }
QMenu::item:selected { background: %4; }
QMenu::item:disabled { color: %7; }
QMenu::separator { height: 1px; background: %3; margin: 4px 0px; }
QToolTip { background: %2; color: %9; border: none; padding: 4px 8px; font-size: 12px; }

QFrame[frameShape="4"] { border: none; background: %3; min-height: 1px; max-height: 1px; }
QFrame[frameShape="5"] { border: none; background: %3; min-width: 1px; max-width: 1px; }

QFrame[olvexRole="snackbar"] { background: %2; border-radius: 10px; }
QFrame[olvexRole="snackbar"] QLabel { color: %9; font-size: 14px; background: transparent; }
QFrame[olvexRole="snackbar"] QPushButton { color: %15; border-color: transparent; background: transparent; }
)");
    // The first arg() call fills %1 to %9; the second fills the lowest placeholders left, %10 to
    // %15, in order.
    return sheet
        .arg(primary, onSurface, outline, hover, pressed, disabledFill, disabledText, error, AppTheme::css(c.onPrimary))
        .arg(filledHover, filledPressed, AppTheme::css(c.surface), AppTheme::css(c.primaryContainer),
             AppTheme::css(c.surfaceContainerLow), AppTheme::css(QColor::fromRgb(AppColors::snackBarAction)));
}

QString AppTheme::css(const QColor& color)
{
    // An opaque colour gives "#rrggbb"; otherwise rgba() with a three-decimal alpha, so half alpha
    // writes "0.500".
    if (color.alpha() == 255)
        return color.name(QColor::HexRgb);
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(color.alphaF(), 0, 'f', 3);
}

QColor AppTheme::tint(QRgb color, double alpha)
{
    // Takes an RGB value and sets the given alpha on it.
    QColor c = QColor::fromRgb(color);
    c.setAlphaF(static_cast<float>(alpha));
    return c;
}

void AppTheme::applyTo(QWidget* root) const
{
    if (!root)
        return;
    // The fonts are registered before any font is built from them.
    AppFonts::ensureLoaded();
    installApplicationStyle();
    // The application's defaults too: a widget made later under a root with a
    // style sheet falls back to them (it does not inherit the root's font),
    // and so do tooltips and windows without a parent.
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
        // Each change is sent to every widget: set them only when they differ.
        const QFont font = defaultFont();
        if (QApplication::font() != font)
            QApplication::setFont(font);
        const QPalette colours = palette();
        if (QApplication::palette() != colours)
            QApplication::setPalette(colours);
    }
    // Dialogs and menus opened from the root take its palette and font too.
    root->setAttribute(Qt::WA_WindowPropagation);
    root->setPalette(palette());
    root->setFont(defaultFont());
    // Lets the root paint its Window colour behind its children.
    root->setAutoFillBackground(true);
    // The style sheet is set last, after the palette and font it works with.
    root->setStyleSheet(styleSheet());
}
