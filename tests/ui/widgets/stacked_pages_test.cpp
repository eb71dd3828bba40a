#include "ui/widgets/stacked_pages.h"

#include "support/async/wait_until.h"

#include <QPointer>
#include <QWidget>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace parvelo::stacked_pages_test {
namespace {

// A state that is shown again keeps its page (and what the user typed on it); the page of a
// state left goes only later, as the signal that moved on may still run inside it.
TEST(StackedPages, BuildsAPageOncePerStateAndDeletesThePageLeftLater)
{
    QWidget host;
    StackedPages pages(host);
    int built = 0;
    const auto page = [&] {
        ++built;
        return new QWidget;
    };

    ASSERT_TRUE(pages.show(u"loading"_s, page));
    const QPointer<QWidget> loading = pages.current();
    EXPECT_FALSE(pages.show(u"loading"_s, page));
    EXPECT_EQ(pages.current(), loading);
    EXPECT_EQ(built, 1);

    ASSERT_TRUE(pages.show(u"ready"_s, page));
    EXPECT_EQ(built, 2);
    EXPECT_EQ(pages.state(), u"ready"_s);
    EXPECT_EQ(pages.current()->parentWidget(), &host);
    EXPECT_FALSE(loading.isNull());
    EXPECT_TRUE(loading->isHidden());
    flushDeferredDeletes();
    EXPECT_TRUE(loading.isNull());
}

} // namespace
} // namespace parvelo::stacked_pages_test
