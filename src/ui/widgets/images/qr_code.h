#pragma once

#include <QByteArray>
#include <QImage>

namespace parvelo {

/// `payload` as a QR code drawn on this computer: black modules on white with the standard
/// quiet zone of four modules, each module `moduleSize` pixels square. A null image when the
/// payload does not fit in a QR code.
QImage qrCodeImage(const QByteArray &payload, int moduleSize = 8);

} // namespace parvelo
