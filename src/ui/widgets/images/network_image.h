#pragma once

#include <QImage>
#include <QSize>
#include <QUrl>

#include <QCoroTask>

#include <chrono>
#include <functional>

namespace parvelo {

class HttpClient;

/// How long a picture may take to arrive.
inline constexpr std::chrono::seconds kNetworkImageTimeLimit {20};

/// The picture at `url`, an address that platform/url/url_checks.h's webAddress() built; a
/// null image when it does not arrive in time, the server answers other than 200, or the
/// data is not a picture. Never fails. `http` must outlive the task. The picture is decoded on
/// a worker; with a valid `fill`, one larger than it is scaled there to fill `fill` at its own
/// shape.
QCoro::Task<QImage> loadNetworkImage(std::reference_wrapper<HttpClient> http, QUrl url,
                                     QSize fill = {});

} // namespace parvelo
