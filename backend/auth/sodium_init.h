#pragma once

#include <QByteArray>

namespace parvelo {

/// Initialises libsodium once per process; throws StateError when it cannot.
void ensureSodium();

/// `bytes` bytes from the secure random source as unpadded base64url: the form of every
/// secret, token and id the back end makes up.
QByteArray randomBase64Url(qsizetype bytes);

} // namespace parvelo
