#pragma once

#include <QString>

namespace parvelo {

/// True when `text` has more than `limit` characters as a user sees them (grapheme clusters):
/// a Devanagari syllable or an emoji counts once, not once per code point or UTF-16 unit.
bool hasMoreVisibleCharactersThan(const QString &text, qsizetype limit);

} // namespace parvelo
