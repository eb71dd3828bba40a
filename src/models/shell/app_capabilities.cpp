/*
 * Supplies the fixed support contacts and web addresses of the program. The product's own pages
 * are all built by page() from webSite(), so a change of host there reaches each of them.
 */
#include "models/shell/app_capabilities.h"

#include <QString>

namespace parvelo {

namespace {

// `path` must begin with "/", because the address it is set on already has a host.
QUrl page(const QString &path)
{
    QUrl url = AppCapabilities::webSite();
    url.setPath(path);
    return url;
}

} // namespace

QString SupportContacts::phoneDisplay() const
{
    return QStringLiteral("+91-") + phoneDigits;
}

SupportContacts AppCapabilities::supportContacts() const
{
    return {QStringLiteral("9000000000"), QStringLiteral("support@parvelo.app")};
}

QUrl AppCapabilities::webSite()
{
    return QUrl(QStringLiteral("https://parvelo.app"));
}

QUrl AppCapabilities::whatsAppChatHost()
{
    return QUrl(QStringLiteral("https://wa.me"));
}

QUrl AppCapabilities::mapSearchHost()
{
    return QUrl(QStringLiteral("https://www.google.com"));
}

QUrl AppCapabilities::privacyPolicyUri() const
{
    return page(QStringLiteral("/privacy.html"));
}

QUrl AppCapabilities::businessGuideUri() const
{
    return page(QStringLiteral("/guide.html"));
}

// Percent-encoding turns an id such as "a&b" into "a%26b", and strict mode takes that text as
// already encoded.
QUrl AppCapabilities::clinicBookingUri(const QString &businessId) const
{
    QUrl url = page(QStringLiteral("/book"));
    // Encoded as one query value, so that an id can never add a parameter of its own.
    url.setQuery(QStringLiteral("clinicId=")
                     + QString::fromLatin1(QUrl::toPercentEncoding(businessId)),
                 QUrl::StrictMode);
    return url;
}

} // namespace parvelo
