/*
 * Pins the two contact links made for a customer in the queue: a tel: link and a WhatsApp chat
 * link that carries a prefilled greeting. The tests feed phones, names, token numbers and hosts
 * through phoneCallUrl and whatsAppChatUrl, then compare either the whole encoded URL or its
 * decoded parts. A phone or host that cannot make a proper link must give an empty optional, not a
 * broken URL.
 */
#include "models/queue/console/queue_contact_links.h"

#include "models/shell/app_capabilities.h"

#include <QUrlQuery>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace parvelo::queue_contact_links_test {
namespace {

// The greetings in the second test's table stop at the token number; this shared ending is
// appended when they are compared.
const QString kGreetingEnd = u". Please be ready for your turn. - Parvelo"_s;

TEST(QueueContactLinksTest, LinksOnlyValidMobileNumbers)
{
    const struct
    {
        const char *name;
        QString phone;
        // The ten digits both links carry, or empty when neither may exist.
        QString digits;
    } cases[] = {
        {"ten digits", u"9876543210"_s, u"9876543210"_s},
        {"ten digits with surrounding spaces", u" 9876543210\t"_s, u"9876543210"_s},
        {"a space inside", u"98765 43210"_s, {}},
        {"a path and query smuggled in", u"1234567890/../x?y"_s, {}},
        {"nine digits", u"987654321"_s, {}},
        {"eleven digits", u"98765432101"_s, {}},
        {"country code", u"+919876543210"_s, {}},
        {"Devanagari digits", u"९८७६५४३२१०"_s, {}},
        {"empty", QString(), {}},
    };
    const QUrl host = AppCapabilities::whatsAppChatHost();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<QUrl> call = phoneCallUrl(c.phone);
        const std::optional<QUrl> chat = whatsAppChatUrl(host, c.phone, u"Asha"_s, 7);
        // One verdict covers both links, so a refused phone must lose the call link as well as the
        // chat link. The continue keeps the dereferences below away from empty optionals.
        if (c.digits.isEmpty()) {
            EXPECT_EQ(call, std::nullopt);
            EXPECT_EQ(chat, std::nullopt);
            continue;
        }
        ASSERT_TRUE(call);
        EXPECT_EQ(call->toString(QUrl::FullyEncoded), u"tel:"_s + c.digits);
        ASSERT_TRUE(chat);
        // The chat path gets the country prefix 91, so 9876543210 becomes /919876543210, while the
        // tel: link keeps the bare ten digits.
        EXPECT_EQ(chat->toString(QUrl::FullyEncoded),
                  u"https://wa.me/91"_s + c.digits
                      + u"?text=Hello%20Asha%2C%20your%20token%20number%20is%207.%20Please%20be%20"
                        "ready%20for%20your%20turn.%20-%20Parvelo"_s);
    }
}

TEST(QueueContactLinksTest, GreetingIsOneEncodedQueryValue)
{
    const struct
    {
        const char *name;
        // Name and number are Values because a stored token may lack the name or hold the number
        // as a double or as text; 9.0 must read as 9, not 9.0.
        Value customerName;
        Value tokenNumber;
        QString greeting;
        // The query as sent, when the case pins it.
        QString encodedQuery;
    } cases[] = {
        {"empty name", u""_s, 12, u"Hello , your token number is 12"_s,
         u"text=Hello%20%2C%20your%20token%20number%20is%2012.%20Please%20be%20ready%20for%20your"
         "%20turn.%20-%20Parvelo"_s},
        {"missing name", Value(), 12, u"Hello , your token number is 12"_s, {}},
        {"Hindi name", u"सीता देवी"_s, 3, u"Hello सीता देवी, your token number is 3"_s,
         u"text=Hello%20%E0%A4%B8%E0%A5%80%E0%A4%A4%E0%A4%BE%20%E0%A4%A6%E0%A5%87%E0%A4%B5%E0%A5"
         "%80%2C%20your%20token%20number%20is%203.%20Please%20be%20ready%20for%20your%20turn.%20-"
         "%20Parvelo"_s},
        {"name that looks like more parameters",
         u"A&text=x#y+z"_s,
         4,
         u"Hello A&text=x#y+z, your token number is 4"_s,
         {}},
        {"whole number stored as double",
         u"Ravi"_s,
         9.0,
         u"Hello Ravi, your token number is 9"_s,
         {}},
        {"number stored as text", u"Ravi"_s, u"9"_s, u"Hello Ravi, your token number is 9"_s, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<QUrl> chat = whatsAppChatUrl(
            AppCapabilities::whatsAppChatHost(), u"9876543210"_s, c.customerName, c.tokenNumber);
        ASSERT_TRUE(chat);
        EXPECT_EQ(chat->host(), u"wa.me"_s);
        EXPECT_EQ(chat->path(), u"/919876543210"_s);
        // An unescaped # in a name such as A&text=x#y+z would start a fragment and cut the message
        // short.
        EXPECT_TRUE(chat->fragment().isNull());
        const QUrlQuery query(*chat);
        const auto items = query.queryItems(QUrl::FullyDecoded);
        // An unescaped & in the same name would split off a second text parameter, which this
        // count catches. It is an ASSERT because items[0] is read next.
        ASSERT_EQ(items.size(), 1);
        EXPECT_EQ(items[0].first, u"text"_s);
        EXPECT_EQ(items[0].second, c.greeting + kGreetingEnd);
        if (!c.encodedQuery.isEmpty()) {
            EXPECT_EQ(chat->query(QUrl::FullyEncoded), c.encodedQuery);
        }
        // What the desktop hands to the browser decodes to the same single message.
        const QUrl reread = QUrl::fromEncoded(chat->toEncoded(), QUrl::StrictMode);
        EXPECT_EQ(QUrlQuery(reread).queryItemValue(u"text"_s, QUrl::FullyDecoded),
                  c.greeting + kGreetingEnd);
    }
}

TEST(QueueContactLinksTest, ChatHostIsTheSettingAndAHostlessOneGivesNoLink)
{
    const std::optional<QUrl> chat
        = whatsAppChatUrl(QUrl(u"http://127.0.0.1:8123"_s), u"9876543210"_s, u"Asha"_s, 7);
    ASSERT_TRUE(chat);
    // RemoveQuery leaves scheme, host, port and path, which shows that a plain http host with port
    // 8123 is kept as given.
    EXPECT_EQ(chat->toString(QUrl::RemoveQuery), u"http://127.0.0.1:8123/919876543210"_s);
    // Each of these has an empty host: a null URL, wa.me without a scheme, which parses as a
    // relative path, and a mailto: address, which has a scheme and a path but no authority.
    for (const QUrl &host : {QUrl(), QUrl(u"wa.me"_s), QUrl(u"mailto:someone"_s)}) {
        SCOPED_TRACE(host.toString().toStdString());
        EXPECT_EQ(whatsAppChatUrl(host, u"9876543210"_s, u"Asha"_s, 7), std::nullopt);
    }
}

} // namespace
} // namespace parvelo::queue_contact_links_test
