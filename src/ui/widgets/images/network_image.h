#pragma once

#include <QImage>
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
/// data is not a picture. Never fails. `http` must outlive the task.
QCoro::Task<QImage> loadNetworkImage(std::reference_wrapper<HttpClient> http, QUrl url);

} // namespace parvelo
