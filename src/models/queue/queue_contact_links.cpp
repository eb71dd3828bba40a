#include "models/queue/queue_contact_links.h"

#include "models/accounts/phone_number.h"

#include <QByteArray>
#include <QLocale>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace {

// The greeting carries the stored values as they read on the card: a text as it stands, a
// number in its shortest form, nothing for a missing field.
QString greetingText(const Value &value)
{
    switch (value.type()) {
    case Value::Type::Text:
        return value.text();
    case Value::Type::Int:
        return QString::number(*value.toInt());
    case Value::Type::Double:
        return QString::number(*value.toDouble(), 'g', QLocale::FloatingPointShortest);
    case Value::Type::Null:
        return QString();
    default:
        return value.debugString();
    }
}

} // namespace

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
    const QString text = u"Hello "_s + greetingText(customerName) + u", your token number is "_s
        + greetingText(tokenNumber) + u". Please be ready for your turn. - Parvelo"_s;
    // Encoded as one query value: a name holding "&", "#" or "+" must not cut the message or
    // add a parameter of its own.
    url.setQuery(u"text="_s + QString::fromLatin1(QUrl::toPercentEncoding(text)), QUrl::StrictMode);
    url.setFragment(QString());
    return url;
}

} // namespace parvelo
