#pragma once

#include <QByteArrayView>
#include <QUrl>

namespace parvelo {

/// Where the back end's file storage answers, below its host: PUT an object's bytes to the
/// upload path + its name, GET its download address from the address path + its name (both
/// with the bearer ID token), and GET the object from the download path + its name with
/// "?token=" and its download token (no sign-in).
namespace filestoragepath {
inline constexpr QByteArrayView kPrefix = "/storage/v1/";
inline constexpr QByteArrayView kUpload = "/storage/v1/objects/";
inline constexpr QByteArrayView kAddress = "/storage/v1/addresses/";
inline constexpr QByteArrayView kDownload = "/storage/v1/download/";
} // namespace filestoragepath

/// The address from which to load `stored`, a download address kept in a document. Local
/// mode's back end listens on a new port at every start, so an address of its file storage
/// (http, host 127.0.0.1, a download path) is loaded from `runningHost` with the same path and
/// token; any other address, or any address while `runningHost` is not known, as it stands.
QUrl loadableFileAddress(const QUrl &stored, const QUrl &runningHost);

} // namespace parvelo
