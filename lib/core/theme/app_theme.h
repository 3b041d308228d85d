#pragma once

// The application's one theme: light, built around the brand red. Every page
// takes its colours and text styles from here and adds its own colours only
// for meanings such as statuses.

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>

class QAbstractButton;
class QWidget;

// The fixed colours, as opaque RGB values.
namespace AppColors {
inline constexpr QRgb brandRed = 0xFFB80035; // seed of the colour scheme, and primary
inline constexpr QRgb onPrimary = 0xFFFFFFFF;
inline constexpr QRgb surface = 0xFFFFFFFF;
inline constexpr QRgb onSurface = 0xFF131B2E; // main text
inline constexpr QRgb outline = 0xFFD8DEE5;   // borders, dividers
inline constexpr QRgb error = 0xFFBA1A1A;
inline constexpr QRgb background = 0xFFFAF8FF; // page background
inline constexpr QRgb mutedText = 0xFF5C3F40;  // dialog body
inline constexpr QRgb hintText = 0xFF667085;   // field hints
inline constexpr QRgb snackBarAction = 0xFFFFDADA;
inline constexpr QRgb secondaryText = 0xFF6B7280;  // secondary lines: subtitles, captions, counts
inline constexpr QRgb iconForeground = 0xFF3F4653; // plain icons, unselected sidebar items
inline constexpr QRgb subtleSurface = 0xFFF2F4F7;  // grey boxes on a surface (summaries)
inline constexpr QRgb barrier = 0x73131B2E;        // dims the window behind a panel or dialog
inline constexpr QRgb hoverOverlay = 0x0A000000;   // hover wash over plain items
inline constexpr QRgb dialogShadow = 0x30000000;   // the shadow under a dialog or panel edge
inline constexpr QRgb chartRemainder = 0xFFFFDADA; // the part of a share ring that is not the share
// Signal colours: a text or icon colour on its light ground (sentiments,
// attention, conversation states).
inline constexpr QRgb signalGreen = 0xFF1F7A55;
inline constexpr QRgb signalGreenGround = 0xFFE7F5EE;
inline constexpr QRgb signalAmber = 0xFF8A5300;
inline constexpr QRgb signalAmberGround = 0xFFFFF3D9;
inline constexpr QRgb signalRed = 0xFFBA1A1A;
inline constexpr QRgb signalRedGround = 0xFFFFE9E8;
inline constexpr QRgb signalGrey = 0xFF5F6673;
inline constexpr QRgb signalGreyGround = 0xFFEFF1F4;
inline constexpr QRgb signalBlue = 0xFF2F5DA8;
inline constexpr QRgb signalBlueGround = 0xFFEAF1FB;

inline constexpr QRgb hoverSurface = 0xFFF5F6F8; // a bordered control under the pointer
inline constexpr QRgb errorHover = 0xFF9C1515;   // a destructive filled button under the pointer
inline constexpr QRgb disabledIcon = 0xFF98A2B3; // icons of an inactive mode

// Soft backgrounds behind brand-red and error text (badges, notices).
inline constexpr QRgb primarySoft = 0xFFFFF1F2; // behind brand-red text
inline constexpr QRgb errorSoft = 0xFFFFF1F2;   // behind error text

// The sign-in page: the deep brand panel and the reset notice.
inline constexpr QRgb brandDeep = 0xFF7A0024;
inline constexpr QRgb onBrandSoft = 0xFFFFE4EA; // secondary text on the brand panel
inline constexpr QRgb successText = 0xFF15803D;
inline constexpr QRgb noticeText = 0xFF166534;
inline constexpr QRgb noticeGround = 0xFFECFDF3;

// The weekly timetable.
inline constexpr QRgb weekendShade = 0xFFF4F5F7;
inline constexpr QRgb halfHourLine = 0xFFEEF1F4;
inline constexpr QRgb gridMutedText = 0xFF8A909C;
inline constexpr QRgb cancelledCard = 0xFFF3F4F6;
inline constexpr QRgb cardBorder = 0xFFE3E7EC;
inline constexpr QRgb cardDetailText = 0xFF474E5A;
} // namespace AppColors

// The roles of the colour scheme. The named roles above are fixed; the others
// are tones of palettes generated from the seed's hue for a light brightness.
struct AppColorScheme {
    QColor primary, onPrimary, primaryContainer, onPrimaryContainer, inversePrimary;
    QColor secondary, onSecondary, secondaryContainer, onSecondaryContainer;
    QColor tertiary, onTertiary, tertiaryContainer, onTertiaryContainer;
    QColor error, onError, errorContainer, onErrorContainer;
    QColor surface, onSurface, surfaceVariant, onSurfaceVariant;
    QColor surfaceDim, surfaceBright, surfaceContainerLowest, surfaceContainerLow, surfaceContainer,
        surfaceContainerHigh, surfaceContainerHighest;
    QColor inverseSurface, onInverseSurface;
    QColor outline, outlineVariant, shadow, scrim;
    // Not roles of the scheme, but fixed colours of the theme.
    QColor background, mutedText, hintText;

    // The light scheme for a seed; primary takes the seed itself.
    static AppColorScheme fromSeed(const QColor& seed);
};

// One text style: font (family, pixel size, weight, letter spacing), colour
// and line height as a multiple of the size (0: the font's own).
struct TextStyle {
    QFont font;
    QColor color;
    qreal height = 0;

    // Sets the widget's font and its text colours (window text and text).
    void applyTo(QWidget* widget) const;
};

// The button kinds of the theme. QPushButtons without a variant take the
// outlined look.
enum class ButtonVariant { filled, outlined, text };
void setButtonVariant(QAbstractButton* button, ButtonVariant variant);

class AppTheme {
public:
    // The theme; a new value on each call.
    static AppTheme light();

    [[nodiscard]] const AppColorScheme& colors() const { return m_colors; }
    // The palette of every widget under the root, from the scheme.
    [[nodiscard]] QPalette palette() const;
    // The control styles (buttons, fields, dialogs, menus, tooltips, dividers,
    // snack bars) as one style sheet.
    [[nodiscard]] QString styleSheet() const;
    // Inter at 14 px: the base of the whole text theme.
    [[nodiscard]] QFont defaultFont() const;

    // The text theme (Inter, with the three large styles in Plus Jakarta Sans bold).
    [[nodiscard]] TextStyle headlineLarge() const; // Plus Jakarta Sans 24, -0.3, 1.2
    [[nodiscard]] TextStyle headlineSmall() const; // Plus Jakarta Sans 19
    [[nodiscard]] TextStyle titleLarge() const;    // Plus Jakarta Sans 18
    [[nodiscard]] TextStyle titleMedium() const;
    [[nodiscard]] TextStyle bodyLarge() const;
    [[nodiscard]] TextStyle bodyMedium() const;

    // Component text styles.
    [[nodiscard]] TextStyle buttonText() const;   // 14 px semi-bold
    [[nodiscard]] TextStyle dialogTitle() const;  // Plus Jakarta Sans 18 bold
    [[nodiscard]] TextStyle dialogBody() const;   // Inter 14, 1.45, muted
    [[nodiscard]] TextStyle snackBarText() const; // Inter 14 white

    // Component measures, in logical pixels and milliseconds.
    static constexpr int buttonHeight = 40;
    static constexpr int controlRadius = 10; // buttons, fields, menus, snack bars
    static constexpr int dialogRadius = 16;
    static constexpr int snackBarWidth = 520;
    static constexpr int tooltipWaitMs = 450;
    static constexpr int themeAnimationMs = 200;
    static constexpr int dividerThickness = 1;
    static constexpr int snackBarDurationMs = 4000; // a snack bar without an action
    static constexpr int dialogMargin = 24;         // least space between a dialog and the window edge
    static constexpr int dialogShadowWidth = 12;

    // A colour of the theme at an opacity (tinted backgrounds, washes).
    static QColor tint(QRgb color, double alpha);

    // A colour as style-sheet text: "#rrggbb", or "rgba(r, g, b, a)" when it is
    // translucent. Page style sheets build their colours with it:
    //     QStringLiteral("background: %1;").arg(AppTheme::css(AppColors::subtleSurface))
    static QString css(const QColor& color);
    static QString css(QRgb rgba) { return css(QColor::fromRgba(rgba)); }

    // Installs the palette, the font and the style sheet on a root widget; its
    // children and the windows it opens (dialogs, menus) inherit them. The
    // palette, the font and the tooltip wait also become the application's
    // defaults (there is one theme for the whole application).
    void applyTo(QWidget* root) const;

private:
    AppColorScheme m_colors;
};
