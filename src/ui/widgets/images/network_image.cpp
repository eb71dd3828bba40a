#include "ui/widgets/images/network_image.h"

#include "platform/http/http_client.h"

#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>

#include <functional>

namespace parvelo {

namespace {

QImage decodedImage(const QByteArray &data, QSize fill)
{
    // QImage refuses data whose decoded size passes Qt's allocation limit.
    QImage image = QImage::fromData(data);
    if (!image.isNull() && fill.isValid() && image.width() > fill.width()
        && image.height() > fill.height())
        image = image.scaled(fill, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    return image;
}

} // namespace

QCoro::Task<QImage> loadNetworkImage(std::reference_wrapper<HttpClient> http, QUrl url, QSize fill)
{
    auto fetching = http.get().get(std::move(url), {{"Accept", "image/*"}}, kNetworkImageTimeLimit);
    const HttpResult result = co_await fetching;
    if (!result.isReply() || result.reply.status != 200)
        co_return QImage();
    // A camera photo takes a hundred milliseconds and more to decode and scale: never on the
    // UI thread.
    QFuture<QImage> decoding = QtConcurrent::run(decodedImage, result.reply.body, fill);
    co_return co_await decoding;
}

} // namespace parvelo
