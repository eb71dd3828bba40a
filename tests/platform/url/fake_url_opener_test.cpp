#include "support/async/wait_until.h"
#include "support/fakes/fake_url_opener.h"

#include <QUrl>

#include <gtest/gtest.h>

#include <vector>

using namespace Qt::StringLiterals;

namespace parvelo::test::fake_url_opener_test {
namespace {

// Screens re-check their state after the wait, so the fake must not answer inside the call;
// and an answer set for the next link must not change one that is still on its way.
TEST(FakeUrlOpenerTest, RecordsEveryLinkAndAnswersLaterAsSetWhenAsked)
{
    FakeUrlOpener opener;
    const QUrl site(u"https://clinic.example/"_s);
    const QUrl phone(u"tel:+919876543210"_s);

    TaskProbe first(opener.open(site));
    opener.setOpens(false);
    TaskProbe second(opener.open(phone));
    EXPECT_FALSE(first.done());
    EXPECT_FALSE(second.done());

    ASSERT_TRUE(waitUntil([&] { return first.done() && second.done(); }));
    EXPECT_TRUE(first.result());
    EXPECT_FALSE(second.result());
    EXPECT_EQ(opener.requested(), (std::vector<QUrl> {site, phone}));
}

} // namespace
} // namespace parvelo::test::fake_url_opener_test
