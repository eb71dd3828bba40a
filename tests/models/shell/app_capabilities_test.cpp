/*
 * Checks that the booking link carries a business id intact as its single query value, even when
 * the id holds reserved characters.
 */
#include "models/shell/app_capabilities.h"

#include <QUrlQuery>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace parvelo::app_capabilities_test {
namespace {

TEST(AppCapabilitiesTest, TheClinicBookingLinkCarriesTheIdAsOneQueryValue)
{
    const AppCapabilities capabilities;
    const struct
    {
        QString businessId;
        QString encoded;
    } cases[] = {
        {u"owner-1"_s, u"https://parvelo.app/book?clinicId=owner-1"_s},
        {u"a&admin=1#x"_s, u"https://parvelo.app/book?clinicId=a%26admin%3D1%23x"_s},
        {u"a b+c"_s, u"https://parvelo.app/book?clinicId=a%20b%2Bc"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.businessId.toStdString());
        const QUrl link = capabilities.clinicBookingUri(c.businessId);
        EXPECT_EQ(link.toString(QUrl::FullyEncoded), c.encoded);
        const QUrlQuery query(link);
        // Unescaped, a&admin=1#x would split into a second item and a fragment. The count catches
        // the split, and decoding must give the id back unchanged.
        ASSERT_EQ(query.queryItems().size(), 1);
        EXPECT_EQ(query.queryItemValue(u"clinicId"_s, QUrl::FullyDecoded), c.businessId);
    }
}

} // namespace
} // namespace parvelo::app_capabilities_test
