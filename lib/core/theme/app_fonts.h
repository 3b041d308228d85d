#pragma once

// The two text families of the interface, bundled with the application module
// (Inter for all running text, Plus Jakarta Sans bold for the large headings).

#include <QFont>
#include <QString>

namespace AppFonts {

inline const QString inter = QStringLiteral("Inter");
inline const QString plusJakartaSans = QStringLiteral("Plus Jakarta Sans");

// Registers the bundled font files with the font database, once per process.
// Returns false when one of them could not be registered (the toolkit then
// substitutes a system family); safe to call from anywhere on the UI thread.
bool ensureLoaded();

// A font of the family at a size in logical pixels and a weight (100-900).
QFont font(const QString& family, int pixelSize, int weight = 400);

} // namespace AppFonts
