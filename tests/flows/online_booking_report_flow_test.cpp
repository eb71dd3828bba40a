// The clinic owner's online bookings as a new owner meets them, over the program's own wiring and
// the real local back end: today's seeded online payments, a card opened, another day without
// any, a day of more than one page; and a staff member's home without the card.

#include "models/business/business_clock.h"
#include "platform/clock.h"
#include "support/drivers/screenshots.h"
#include "support/fixtures/payments/online_payment_seeds.h"
#include "support/fixtures/program_fixture.h"
#include "ui/business/home/business_home.h"
#include "ui/reports/online_booking_card.h"
#include "ui/reports/online_booking_report_screen.h"
#include "ui/widgets/dialogs/date_picker_dialog.h"
#include "ui/widgets/home_action_card.h"

#include <QCalendarWidget>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace parvelo::online_booking_report_flow_test {
namespace {

using namespace test;

const QString ownerEmail = u"owner@example.in"_s;
const QString staffEmail = u"staff@example.in"_s;
const QString staffPhone = u"+919800000002"_s;

// The helpers keep no page pointers: each looks up the shown page again, because signing in and
// opening a card replace it. A test seeds the cloud before signing in, then alternates between an
// action and a wait, since every load goes through the real back end.
class OnlineBookingReportFlowTest : public ProgramFixture
{
protected:
    void seed(const std::vector<OnlinePaymentIntent> &records)
    {
        commitInCloud(onlinePaymentWrites(records));
    }

    bool waitForHome()
    {
        // BusinessHome has other page states, so finding the page is not enough. The result is
        // only returned, so the caller has to assert it.
        return waitUntil(
            [&] {
                auto *home = qobject_cast<BusinessHome *>(shownPage());
                return home && home->pageState() == u"queueHome"_s;
            },
            std::chrono::seconds(20));
    }

    // Null while another page is shown, which is why the waiting code tests it before use.
    OnlineBookingReportScreen *report() const
    {
        return qobject_cast<OnlineBookingReportScreen *>(shownPage());
    }

    /// Waits until the report has loaded `count` records.
    bool waitForRecords(std::size_t count)
    {
        // The loading check matters most for a count of zero, which an unfinished load could also
        // show. The count covers all records held so far, so a second page of 50 after 100 is
        // awaited as 150.
        const bool loaded = waitUntil(
            [&] {
                OnlineBookingReportScreen *screen = report();
                return screen && !screen->loading() && screen->records().size() == count;
            },
            std::chrono::seconds(20));
        // A failed wait prints the report's own error if it has one. The expectation does not stop
        // the test, so callers also assert the returned value.
        EXPECT_TRUE(loaded) << (report() && report()->error() ? report()->error()->toStdString()
                                                              : std::string());
        settle();
        return loaded;
    }

    QString text(const QString &name) const
    {
        // A missing or hidden label reads as an empty string, so comparing with a text also proves
        // that the label is visible.
        auto *label = report()->findChild<QLabel *>(name);
        return label && label->isVisible() ? label->text() : QString();
    }

    void pickDay(QDate day)
    {
        report()->findChild<QPushButton *>(u"onlineBookingDate"_s)->click();
        // The guarded pointer turns null when the dialog is destroyed, which the last wait of this
        // method relies on.
        QPointer<DatePickerDialog> picker;
        ASSERT_TRUE(waitUntil([&] {
            picker = report()->findChild<DatePickerDialog *>();
            return picker && picker->isVisible();
        }));
        // Selecting the date does not close the dialog. The Return key, sent to the child holding
        // the dialog's focus, confirms it.
        picker->calendar()->setSelectedDate(day);
        QTest::keyClick(picker->focusWidget(), Qt::Key_Return);
        // Waiting for destruction keeps the next call from finding this picker instead of its own.
        ASSERT_TRUE(waitUntil([&] { return picker.isNull(); }));
    }
};

TEST_F(OnlineBookingReportFlowTest, TheOwnerReadsTheDaysOnlinePaymentsAndPagesThroughABusyDay)
{
    const QString ownerUid = createOwnerWithBusiness(ownerEmail);
    // The test clock takes the real time before any day is derived from it, so the seeded day keys
    // and the program's today agree.
    clock.setNow(SystemClock().now());
    const QDate today = businessDate(clock.now());
    const QString todayKey = queueDateKey(today);
    // Two days back leaves yesterday without records for the empty-day check.
    const QDate busyDay = today.addDays(-2);
    openProgram(thisComputer);
    // Three records but two counted tokens: the refunded one stays in the list and is left out of
    // the totals. Each booking's fee is ₹300, so the sums below are 2 × 300 = 600.
    seed({bookedOnlinePayment(ownerUid, todayKey, u"intentA"_s, 4),
          bookedOnlinePayment(ownerUid, todayKey, u"intentB"_s, 5),
          refundedOnlinePayment(ownerUid, todayKey, u"intentC"_s)});
    // 150 records fill one page of 100 and leave 50 for the next.
    seed(bookedOnlinePaymentDay(ownerUid, queueDateKey(busyDay), 150));
    signIn(ownerEmail);
    ASSERT_TRUE(waitForHome());
    HomeActionCard *card = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        card = shownPage()->findChild<HomeActionCard *>(u"onlineBookingCard"_s);
        return card && card->isVisible();
    }));
    card->click();
    ASSERT_TRUE(waitForRecords(3));
    // One summary call per load: today makes 1, the empty day 2, the busy day's first page 3 and
    // its second page 4.
    EXPECT_EQ(served(u"businessSummary"_s), 1);

    EXPECT_EQ(text(u"onlineBookingTokens"_s), u"ऑनलाइन टोकन: 2"_s);
    EXPECT_EQ(text(u"onlineBookingFees"_s), u"परामर्श शुल्क: ₹ 600.00"_s);
    EXPECT_EQ(text(u"onlineBookingDue"_s), u"क्लिनिक को देय: ₹ 600.00"_s);
    const QList<OnlineBookingCard *> cards = report()->findChildren<OnlineBookingCard *>();
    ASSERT_EQ(cards.size(), 3);
    OnlineBookingCard *first = cards.front();
    EXPECT_TRUE(first->header()->text().startsWith(u"टोकन 4"_s));
    QTest::mouseClick(first->header(), Qt::LeftButton);
    settle();
    // Searches inside the first card only, because the other cards are built from the same class.
    const auto line = [&](const QString &name) {
        auto *label = first->findChild<QLabel *>(name);
        return label->isVisible() ? label->text() : QString();
    };
    // The patient's total is the fee plus the service charge: 300 + 15 = 315.
    EXPECT_EQ(line(u"onlineBookingTotal"_s), u"मरीज का कुल भुगतान: ₹ 315.00"_s);
    EXPECT_EQ(line(u"onlineBookingServiceCharge"_s), u"सर्विस चार्ज: ₹ 15.00"_s);
    EXPECT_EQ(line(u"onlineBookingPaymentReference"_s), u"भुगतान संदर्भ: pay_intentA"_s);
    EXPECT_TRUE(
        line(u"onlineBookingSettlementTime"_s).startsWith(u"निपटान के लिए निर्धारित समय: "_s));
    keepScreenshot(window.get(), u"online_bookings_flow_today"_s);

    pickDay(today.addDays(-1));
    ASSERT_TRUE(waitForRecords(0));
    EXPECT_EQ(text(u"onlineBookingEmpty"_s), u"इस तारीख में ऑनलाइन भुगतान का कोई रिकॉर्ड नहीं है।"_s);
    EXPECT_EQ(text(u"onlineBookingTokens"_s), u"ऑनलाइन टोकन: 0"_s);

    pickDay(busyDay);
    ASSERT_TRUE(waitForRecords(100));
    auto *next = report()->findChild<QPushButton *>(u"onlineBookingNextPage"_s);
    ASSERT_TRUE(next->isVisible());
    EXPECT_EQ(next->text(), u"अगले 100 रिकॉर्ड"_s);
    // The totals cover the records loaded so far, not the whole day, so they grow from 100 to 150
    // with the next page.
    EXPECT_EQ(text(u"onlineBookingTokens"_s), u"ऑनलाइन टोकन: 100"_s);
    next->click();
    ASSERT_TRUE(waitForRecords(150));
    EXPECT_FALSE(next->isVisible());
    EXPECT_EQ(text(u"onlineBookingTokens"_s), u"ऑनलाइन टोकन: 150"_s);
    // The first and last ids show that the second page was added after the first and did not
    // replace it.
    EXPECT_EQ(report()->records().front().intentId, onlineIntentId(1));
    EXPECT_EQ(report()->records().back().intentId, onlineIntentId(150));
    EXPECT_EQ(served(u"businessSummary"_s), 4);
}

TEST_F(OnlineBookingReportFlowTest, AStaffMemberOfTheClinicHasNoOnlineBookingCard)
{
    createOwnerWithBusiness(ownerEmail);
    admin().createAccount(staffEmail, password, staffPhone);
    // The last argument is the payment right. The staff member holds it here, so the card's
    // absence does not come from lacking that right.
    admin().grantStaff(ownerEmail, staffPhone, true, true);
    clock.setNow(SystemClock().now());
    openProgram(thisComputer);
    signIn(staffEmail);
    ASSERT_TRUE(waitForHome());
    // An absence cannot be waited for, so the home is awaited and settled first. The check is for
    // the object itself: a card that existed but was hidden would fail it too.
    settle();
    EXPECT_FALSE(shownPage()->findChild<HomeActionCard *>(u"onlineBookingCard"_s));
}

} // namespace
} // namespace parvelo::online_booking_report_flow_test
