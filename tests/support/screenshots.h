#pragma once

// Pictures of the pages for people to look at. scripts/screenshots.sh runs the
// tests with OLVEX_SCREENSHOT_DIR naming a folder; in the ordinary test run it
// is unset and nothing is written, so that no test leaves files behind outside
// its temporary folder.
//
//   olvex_test::saveScreenshot(window, QStringLiteral("olvex-calendar-en"));
//   if (olvex_test::screenshotDir().isEmpty())
//       GTEST_SKIP() << "pictures only: scripts/screenshots.sh";

#include <QDir>
#include <QPixmap>
#include <QRect>
#include <QString>
#include <QWidget>

namespace olvex_test {

// The folder the screenshot script asked for, or empty.
inline QString screenshotDir()
{
    return qEnvironmentVariable("OLVEX_SCREENSHOT_DIR");
}

// Writes DIR/NAME.png of the widget (or of `area` of it) when a folder was
// asked for. False only when a picture asked for could not be written.
inline bool saveScreenshot(QWidget* widget, const QString& name, const QRect& area = QRect())
{
    const QString dir = screenshotDir();
    if (dir.isEmpty() || widget == nullptr)
        return true;
    QDir().mkpath(dir);
    const QPixmap picture = area.isNull() ? widget->grab() : widget->grab(area);
    return picture.save(QDir(dir).filePath(name + QStringLiteral(".png")));
}

inline bool saveScreenshot(QWidget& widget, const QString& name, const QRect& area = QRect())
{
    return saveScreenshot(&widget, name, area);
}

} // namespace olvex_test
