#include "models/reports/report_cancellation.h"

#include "support/thrown_message.h"

#include <gtest/gtest.h>

#include <optional>

namespace parvelo::report_cancellation_test {
namespace {

using test::thrownMessage;

TEST(ReportCancellationTest, CancelsOnceForEveryCopyAndCallsEachWaiterOnce)
{
    ReportCancellation cancellation;
    const ReportCancellation screenCopy = cancellation;
    int first = 0;
    int dropped = 0;
    const Subscription waiting = screenCopy.whenCancelled([&] { ++first; });
    std::optional<Subscription> gone = cancellation.whenCancelled([&] { ++dropped; });
    gone.reset();

    EXPECT_FALSE(screenCopy.isCancelled());
    EXPECT_EQ(thrownMessage<ReportCancelled>([&] { screenCopy.throwIfCancelled(); }),
              test::kNothingThrown);

    cancellation.cancel();
    cancellation.cancel();
    EXPECT_TRUE(screenCopy.isCancelled());
    EXPECT_EQ(first, 1);
    EXPECT_EQ(dropped, 0);
    EXPECT_EQ(thrownMessage<ReportCancelled>([&] { screenCopy.throwIfCancelled(); }),
              "Report loading was cancelled.");

    // A wait that starts after the cancellation ends at once.
    int late = 0;
    const Subscription after = cancellation.whenCancelled([&] { ++late; });
    EXPECT_EQ(late, 1);
}

TEST(ReportCancellationTest, ACallbackMayDropAnotherWaitersSubscription)
{
    ReportCancellation cancellation;
    int second = 0;
    std::optional<Subscription> other;
    const Subscription first = cancellation.whenCancelled([&] { other.reset(); });
    other.emplace(cancellation.whenCancelled([&] { ++second; }));
    cancellation.cancel();
    // The wait that was given up is not called.
    EXPECT_EQ(second, 0);
}

} // namespace
} // namespace parvelo::report_cancellation_test
