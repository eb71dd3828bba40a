#pragma once

#include <QString>

namespace parvelo {

/// Whether `text` holds more than `limit` characters as a user sees them (grapheme clusters):
/// a Devanagari syllable or an emoji counts once, not per code point or UTF-16 unit. Every
/// length limit on what users type counts this way, on the client and in the back end alike.
bool hasMoreCharactersThan(const QString &text, qsizetype limit);

} // namespace parvelo
