#include "core/theme/app_fonts.h"

#include <QDebug>
#include <QFontDatabase>
#include <QStringList>

namespace AppFonts {

bool ensureLoaded()
{
    static const bool loaded = [] {
        const QStringList files = {
            QStringLiteral(":/olvex/fonts/Inter-Regular.ttf"),        QStringLiteral(":/olvex/fonts/Inter-Medium.ttf"),
            QStringLiteral(":/olvex/fonts/Inter-SemiBold.ttf"),       QStringLiteral(":/olvex/fonts/Inter-Bold.ttf"),
            QStringLiteral(":/olvex/fonts/PlusJakartaSans-Bold.ttf"),
        };
        bool all = true;
        for (const QString& file : files) {
            if (QFontDatabase::addApplicationFont(file) < 0) {
                qDebug() << "Bundled font could not be registered:" << file;
                all = false;
            }
        }
        return all;
    }();
    return loaded;
}

QFont font(const QString& family, int pixelSize, int weight)
{
    ensureLoaded();
    QFont f(family);
    f.setPixelSize(pixelSize);
    f.setWeight(static_cast<QFont::Weight>(weight));
    // Inter and Plus Jakarta Sans stand for the whole interface; where a glyph
    // is missing (Arabic) the font database falls back per character.
    f.setStyleStrategy(QFont::PreferAntialias);
    return f;
}

} // namespace AppFonts
