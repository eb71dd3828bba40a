/*
 * Opens links for the customer's pages and reports on the page when that fails. Directions are
 * first turned into a map search address and then take the same path as other links.
 */
#include "ui/customer/customer_link_actions.h"

#include "models/shell/app_capabilities.h"
#include "platform/async/attempt.h"
#include "platform/url/url_opener.h"
#include "ui/widgets/snack_bar.h"

#include <QPointer>
#include <QWidget>

using namespace Qt::StringLiterals;

namespace parvelo {

QCoro::Task<> openCustomerLink(QWidget *context, UrlOpener &opener, QUrl url)
{
    const QPointer<QWidget> guard(context);
    auto opening = attempt(opener.open(std::move(url)));
    const Outcome<bool> opened = co_await opening;
    // The page may have been closed or hidden during the wait, in which case the result is dropped
    // silently.
    if (!guard || !guard->isVisible())
        co_return;
    // An attempt that failed and an opener that answered false get the same message.
    if (!opened || !opened.value())
        showSnackBar(guard, u"No app could open this link on this device."_s, SnackBarKind::Error);
}

QUrl clinicDirectionsUrl(const QString &address)
{
    QUrl url = AppCapabilities::mapSearchHost();
    url.setPath(u"/maps/search/"_s);
    // The address is one encoded query value: no text of a document can add a parameter.
    url.setQuery(u"api=1&query="_s + QString::fromLatin1(QUrl::toPercentEncoding(address)),
                 QUrl::StrictMode);
    return url;
}

QCoro::Task<> openClinicDirections(QWidget *context, UrlOpener &opener, QString address)
{
    auto opening = openCustomerLink(context, opener, clinicDirectionsUrl(address));
    co_await opening;
}

} // namespace parvelo
