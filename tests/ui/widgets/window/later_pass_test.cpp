#include "ui/widgets/window/later_pass.h"

#include "support/async/wait_until.h"

#include <QObject>

#include <gtest/gtest.h>

namespace parvelo::later_pass_test {
namespace {

/// An owner whose work counts its runs and asks again until it has run `steps` times.
struct Owner : QObject
{
    int runs = 0;
    int steps = 1;
    LaterPass later {this, [this] {
                         if (++runs < steps)
                             later.ask();
                     }};
};

// Asked many times before the loop turns, the work runs once, and not while it is being asked;
// work that asks again from inside runs again on a later pass, until it stops asking.
TEST(LaterPassTest, ManyAsksRunTheWorkOnceAndAStepMayAskForTheNext)
{
    Owner owner;
    owner.later.ask();
    owner.later.ask();
    owner.later.ask();
    EXPECT_TRUE(owner.later.asked());
    EXPECT_EQ(owner.runs, 0);
    settle();
    EXPECT_EQ(owner.runs, 1);
    EXPECT_FALSE(owner.later.asked());

    Owner stepping;
    stepping.steps = 3;
    stepping.later.ask();
    settle();
    EXPECT_EQ(stepping.runs, 3);
    EXPECT_FALSE(stepping.later.asked());
}

// Work asked by an owner that is gone before the loop turns never runs.
TEST(LaterPassTest, NothingRunsOnceTheOwnerIsGone)
{
    int runs = 0;
    {
        Owner owner;
        owner.later = LaterPass(&owner, [&runs] { ++runs; });
        owner.later.ask();
    }
    settle();
    EXPECT_EQ(runs, 0);
}

} // namespace
} // namespace parvelo::later_pass_test
