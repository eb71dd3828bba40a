/*
 * Adapts the awaitable open() for callers that do not wait: a small coroutine awaits the answer,
 * drops it and is detached.
 */
#include "platform/url/url_opener.h"

#include "platform/async/detach.h"

#include <functional>

namespace parvelo {

namespace {

QCoro::Task<> openIgnoringAnswer(std::reference_wrapper<UrlOpener> opener, QUrl url)
{
    auto opening = opener.get().open(std::move(url));
    co_await opening;
}

} // namespace

void openInBackground(UrlOpener &opener, QUrl url)
{
    detach(openIgnoringAnswer(opener, std::move(url)));
}

} // namespace parvelo
