#pragma once

// The constant translation tables of the Arabic interface, keyed by the
// English text exactly as the screens pass it to AppLocalizations::text().
// Table A is consulted first, table B second, table C (every shown text the
// first two leave out: stock controls, screen-reader labels, the start-up
// causes, the clinic-settings checks' messages, ...) last; a key in none
// shows as written. Every Arabic text keeps the placeholders ("{count}", ...)
// of its key.

#include <QHash>
#include <QString>

#include <span>

namespace localization {

struct TranslationRow {
    const char16_t* english;
    const char16_t* arabic;
};

// Table A, in table order.
std::span<const TranslationRow> arabicTexts();
// Table B, in table order.
std::span<const TranslationRow> moreArabicTexts();

// Lookup maps over the tables, built once on first use (thread-safe).
const QHash<QString, QString>& arabicTextMap();
const QHash<QString, QString>& moreArabicTextMap();
const QHash<QString, QString>& interfaceTextMap();
// Arabic text -> English key: table C's rows in order, then table B's, then
// table A's, a later row replacing an earlier one.
const QHash<QString, QString>& englishKeyMap();

} // namespace localization
