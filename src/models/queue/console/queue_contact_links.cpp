#include "models/queue/console/queue_contact_links.h"

#include "models/queue/queue_logic.h"

#include "models/accounts/phone_number.h"

#include <QByteArray>
#include <QLocale>

using namespace Qt::StringLiterals;

namespace parvelo {

std::optional<QUrl> phoneCallUrl(const QString &phone)
{
    if (!isValidPhone(phone))
        return std::nullopt;
    QUrl url;
    url.setScheme(u"tel"_s);
    url.setPath(phone.trimmed());
    return url;
}

std::optional<QUrl> whatsAppChatUrl(const QUrl &chatHost, const QString &phone,
                                    const Value &customerName, const Value &tokenNumber)
{
    if (!isValidPhone(phone) || !chatHost.isValid() || chatHost.host().isEmpty())
        return std::nullopt;
    QUrl url = chatHost;
    url.setPath(u"/91"_s + phone.trimmed());
    const QString text = u"Hello "_s + tokenFieldText(customerName) + u", your token number is "_s
        + tokenFieldText(tokenNumber) + u". Please be ready for your turn. - Parvelo"_s;
    // Encoded as one query value: a name holding "&", "#" or "+" must not cut the message or
    // add a parameter of its own.
    url.setQuery(u"text="_s + QString::fromLatin1(QUrl::toPercentEncoding(text)), QUrl::StrictMode);
    url.setFragment(QString());
    return url;
}

} // namespace parvelo
