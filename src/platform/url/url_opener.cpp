#include "platform/url/url_opener.h"

#include "platform/async/detach.h"

namespace parvelo {

namespace {

QCoro::Task<> openIgnoringAnswer(UrlOpener &opener, QUrl url)
{
    auto opening = opener.open(std::move(url));
    co_await opening;
}

} // namespace

void openInBackground(UrlOpener &opener, QUrl url)
{
    detach(openIgnoringAnswer(opener, std::move(url)));
}

} // namespace parvelo
