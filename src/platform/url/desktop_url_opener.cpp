#include "platform/url/desktop_url_opener.h"

#include <QDesktopServices>

namespace parvelo {

QCoro::Task<bool> DesktopUrlOpener::open(QUrl url)
{
    // openUrl returns once the handler is started, not when it has shown anything, so there
    // is nothing further to wait for here.
    co_return QDesktopServices::openUrl(url);
}

} // namespace parvelo
