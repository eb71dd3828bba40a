#pragma once

#include <QString>

namespace parvelo {

/// The printable ASCII form of a slip text for roll printers, whose fonts hold nothing else:
/// Devanagari words romanised, digits, blanks and common symbols replaced by fixed tables.
/// Any other character refuses the whole text with a `PrintDocumentException` naming its code
/// point, so nothing is ever dropped from a slip without the user knowing.
QString thermalEnglishText(const QString &text);

} // namespace parvelo
