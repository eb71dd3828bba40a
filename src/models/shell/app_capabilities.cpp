#include "models/shell/app_capabilities.h"

#include <QString>

namespace parvelo {

namespace {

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

QUrl AppCapabilities::privacyPolicyUri() const
{
    return page(QStringLiteral("/privacy.html"));
}

QUrl AppCapabilities::businessGuideUri() const
{
    return page(QStringLiteral("/guide.html"));
}

} // namespace parvelo
