#include "ui/widgets/images/network_image.h"

#include "platform/http/http_client.h"

#include <functional>

namespace parvelo {

QCoro::Task<QImage> loadNetworkImage(std::reference_wrapper<HttpClient> http, QUrl url)
{
    auto fetching = http.get().get(std::move(url), {{"Accept", "image/*"}}, kNetworkImageTimeLimit);
    const HttpResult result = co_await fetching;
    if (!result.isReply() || result.reply.status != 200)
        co_return QImage();
    // QImage refuses data whose decoded size passes Qt's allocation limit.
    co_return QImage::fromData(result.reply.body);
}

} // namespace parvelo
