#pragma once

#include <QByteArrayView>
#include <QString>

namespace parvelo {

/// The text of UTF-8 bytes as they stand, a leading U+FEFF included. QString::fromUtf8 takes
/// that character for a byte order mark and drops it, so a text that starts with one would
/// come back shorter than it was written.
QString textFromUtf8(QByteArrayView utf8);

} // namespace parvelo
