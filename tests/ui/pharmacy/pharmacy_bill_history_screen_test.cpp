// The medical store's bill history over the local cloud, with bills written as the billing store
// writes them: the India-day range, pages of 30, the search over loaded bills, the error card,
// the access rules and the doors to a saved bill and to the ledger.

#include "ui/pharmacy/pharmacy_bill_history_screen.h"

#include "support/async/wait_until.h"
#include "support/drivers/screenshots.h"
#include "support/fixtures/pharmacy/pharmacy_bill_pages.h"
#include "ui/pharmacy/pharmacy_message_card.h"
#include "ui/pharmacy/pharmacy_saved_bill_screen.h"
#include "ui/widgets/dialogs/date_range_picker_dialog.h"

#include <QAbstractItemModel>
#include <QCalendarWidget>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace Qt::StringLiterals;

namespace parvelo::pharmacy_bill_history_screen_test {
namespace {

using namespace test;

/// 2025-03-04 in India: 03-03 18:30 UTC to 03-04 18:30 UTC.
constexpr Timestamp kDayStart = Timestamp::fromMSecs(1741026600000);
constexpr qint64 kMinute = 60'000;

// Negative minutes reach back into the day before. at(600) is 10:00 in India on 4 March, and
// at(-1) is 23:59 on 3 March.
Timestamp at(qint64 minutesFromDayStart)
{
    return Timestamp::fromMSecs(kDayStart.msecs() + minutesFromDayStart * kMinute);
}

class PharmacyBillHistoryScreenTest : public PharmacyBillPagesTest
{
protected:
    // The screen is created anew on each call, so whatever a test seeds or holds beforehand is
    // what the first load meets. `screen` follows the page and turns null once it has been
    // destroyed.
    void open()
    {
        screen = new PharmacyBillHistoryScreen(*reader, *billing, deps());
        navigator->push(screen);
    }
    // A load that ended in an error counts as loaded too, so tests that expect a failure or a
    // certain page also check the card, the range or the number of bills.
    bool loaded() const { return screen && !screen->loading(); }
    // A failed ASSERT leaves just this helper, not the test that called it. The settle after the
    // wait lets the rows and labels catch up before a test reads them.
    void openLoaded()
    {
        open();
        ASSERT_TRUE(waitUntil([&] { return loaded(); }));
        settle();
    }

    template<typename T>
    T *part(const QString &name) const
    {
        return screen->findChild<T *>(name);
    }
    // isVisibleTo asks whether the widget would show if the screen did, so the answer doesn't
    // depend on the window being on display. A widget that doesn't exist counts as not shown.
    bool shown(const QString &name) const
    {
        auto *widget = part<QWidget>(name);
        return widget && widget->isVisibleTo(screen);
    }
    // Reads the list's model, so it gives the rows left after the search. billIds() reads the
    // loaded bills instead, whatever the search holds.
    QStringList rowTitles() const
    {
        QStringList titles;
        QAbstractItemModel *rows = part<QListView>(u"pharmacyBillHistoryRows"_s)->model();
        for (int row = 0; row < rows->rowCount(); ++row)
            titles.append(rows->index(row, 0).data().toString());
        return titles;
    }
    // The second text of a row (date, clinic, kind of bill and amount) is read through the
    // accessibility role, in the same order as rowTitles().
    QStringList rowSubtitles() const
    {
        QStringList subtitles;
        QAbstractItemModel *rows = part<QListView>(u"pharmacyBillHistoryRows"_s)->model();
        for (int row = 0; row < rows->rowCount(); ++row)
            subtitles.append(rows->index(row, 0).data(Qt::AccessibleDescriptionRole).toString());
        return subtitles;
    }
    QStringList billIds() const
    {
        QStringList ids;
        for (const PharmacyBill &bill : screen->loadedBills())
            ids.append(bill.billId());
        return ids;
    }
    bool errorCardShown() const
    {
        auto *card = part<PharmacyMessageCard>(u"pharmacyMessageCard"_s);
        return card && card->isVisibleTo(screen);
    }
    /// Types into the search as a person would, Hindi included.
    void search(const QString &text)
    {
        part<QLineEdit>(u"pharmacyBillHistorySearch"_s)->setText(text);
        settle();
    }
    /// `count` bills of today from 10:00 India time, one a minute, for Patient 1 onwards.
    void seedDay(int count)
    {
        // Bill i is made at 10:00 plus i minutes, so a higher number is a newer bill: with 31
        // bills, bill-31 heads the list and bill-01 ends it. The id is padded to two digits, the
        // patient's name is not.
        for (int i = 1; i <= count; ++i) {
            putBill({.billId = u"bill-%1"_s.arg(i, 2, 10, QChar(u'0')),
                     .token = i,
                     .patientName = u"Patient %1"_s.arg(i),
                     .createdAt = at(600 + i)});
        }
    }

    // A QPointer, because popping the page destroys the screen while the fixture lives on;
    // loaded() relies on the null.
    QPointer<PharmacyBillHistoryScreen> screen;
};

TEST_F(PharmacyBillHistoryScreenTest, TodayListsABillAndItsCorrectionNewestFirst)
{
    // The bills are written out of time order (10:00, 11:00, then 08:20), so the expected order
    // can't come from the order of writing.
    putBill({.billId = u"first"_s, .patientName = u"Asha Devi"_s, .createdAt = at(600)});
    // One line priced at 12550 paise and one marked `-`, with no discount, give ₹ 125.50. The `-`
    // line isn't counted as a price still missing, unlike the two `?` lines of the next bill.
    putBill({.billId = u"second"_s,
             .patientName = u"Asha Devi"_s,
             .createdAt = at(660),
             .lineState = u"12550,-"_s,
             .discountPaise = 0,
             .correctsBillId = u"first"_s,
             .correctionReason = u"एक दवा वापस"_s});
    putBill({.billId = u"unpriced"_s,
             .token = 9,
             .patientName = u"Ramesh"_s,
             .createdAt = at(500),
             .lineState = u"?,?"_s,
             .discountPaise = 0});
    // Yesterday's and another operator's bills are never listed.
    putBill({.billId = u"yesterday"_s, .createdAt = at(-1)});
    // At 10:10 this bill lies within the day, so it is the operator alone that keeps it out of the
    // list.
    putBill({.billId = u"theirs"_s, .createdAt = at(610), .pharmacyUid = u"store-2"_s});

    openLoaded();
    EXPECT_EQ(screen->from(), QDate(2025, 3, 4));
    EXPECT_EQ(screen->to(), QDate(2025, 3, 4));
    EXPECT_EQ(part<QPushButton>(u"pharmacyBillHistoryRange"_s)->text(),
              u"बिल तारीख: 04/03/2025 — 04/03/2025"_s);
    EXPECT_EQ(billIds(), (QStringList {u"second"_s, u"first"_s, u"unpriced"_s}));
    EXPECT_EQ(
        rowTitles(),
        (QStringList {u"टोकन 7 • Asha Devi"_s, u"टोकन 7 • Asha Devi"_s, u"टोकन 9 • Ramesh"_s}));
    EXPECT_EQ(rowSubtitles(),
              (QStringList {u"04/03/2025 • City Clinic\nसंशोधित बिल • ₹ 125.50"_s,
                            u"04/03/2025 • City Clinic\nबिल • ₹ 155.50"_s,
                            u"04/03/2025 • City Clinic\nबिल • ₹ 0.00 • 2 कीमतें बाकी"_s}));
    EXPECT_FALSE(shown(u"pharmacyBillHistoryEmpty"_s));
    EXPECT_FALSE(shown(u"pharmacyBillHistoryLoadMore"_s));
    EXPECT_FALSE(shown(u"pharmacyBillHistorySearchNote"_s));
    EXPECT_FALSE(shown(u"pharmacyBillHistoryProgress"_s));
    EXPECT_FALSE(errorCardShown());

    // A click on a row opens that bill.
    auto *list = part<QListView>(u"pharmacyBillHistoryRows"_s);
    // The signal is emitted directly, with no mouse event. Row 1 is the older of Asha Devi's two
    // bills; both rows have the same title, so the id is what shows that the right one opened.
    emit list->activated(list->model()->index(1, 0));
    settle();
    auto *saved = qobject_cast<PharmacySavedBillScreen *>(navigator->currentPage());
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->bill().billId(), u"first"_s);
}

TEST_F(PharmacyBillHistoryScreenTest, ADayRunsFromMidnightToMidnightInIndia)
{
    // 18:29:59 UTC on 3 March is 23:59:59 on the 3rd in India; 18:30:00 UTC is the 4th.
    putBill({.billId = u"late"_s, .createdAt = Timestamp::fromMSecs(kDayStart.msecs() - 1000)});
    putBill({.billId = u"midnight"_s, .createdAt = kDayStart});
    // A day and a second before the start of 4 March is 23:59:59 on 2 March in India, so the three
    // bills fall on three neighbouring days.
    putBill({.billId = u"before"_s,
             .createdAt = Timestamp::fromMSecs(kDayStart.msecs() - 24 * 60 * kMinute - 1000)});
    openLoaded();
    EXPECT_EQ(billIds(), QStringList {u"midnight"_s});

    part<QPushButton>(u"pharmacyBillHistoryRange"_s)->click();
    auto *picker = screen->findChild<DateRangePickerDialog *>();
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->range(), (DateRange {QDate(2025, 3, 4), QDate(2025, 3, 4)}));
    // The calendar runs from 1 January 2020 to today, so a day to come can't be picked.
    EXPECT_EQ(picker->firstCalendar()->minimumDate(), QDate(2020, 1, 1));
    EXPECT_EQ(picker->firstCalendar()->maximumDate(), QDate(2025, 3, 4));
    picker->firstCalendar()->setSelectedDate(QDate(2025, 3, 3));
    picker->lastCalendar()->setSelectedDate(QDate(2025, 3, 3));
    picker->accept();
    // The first load had already ended before the picker opened, so loaded() alone could pass too
    // early; the new start date ties the wait to the new range.
    ASSERT_TRUE(waitUntil([&] { return loaded() && screen->from() == QDate(2025, 3, 3); }));
    settle();
    EXPECT_EQ(billIds(), QStringList {u"late"_s});
    EXPECT_EQ(part<QPushButton>(u"pharmacyBillHistoryRange"_s)->text(),
              u"बिल तारीख: 03/03/2025 — 03/03/2025"_s);

    part<QPushButton>(u"pharmacyBillHistoryRange"_s)->click();
    // The picker is looked up again, as the pointer from the first opening belongs to a dialog
    // that has been accepted.
    picker = screen->findChild<DateRangePickerDialog *>();
    ASSERT_TRUE(picker);
    // Both end days count in full: the range takes in `before` from the 2nd as well as `midnight`,
    // the very first moment of the 4th.
    picker->firstCalendar()->setSelectedDate(QDate(2025, 3, 2));
    picker->lastCalendar()->setSelectedDate(QDate(2025, 3, 4));
    picker->accept();
    ASSERT_TRUE(waitUntil([&] { return loaded() && screen->from() == QDate(2025, 3, 2); }));
    settle();
    EXPECT_EQ(billIds(), (QStringList {u"midnight"_s, u"late"_s, u"before"_s}));
}

TEST_F(PharmacyBillHistoryScreenTest, ThirtyOneBillsComeInTwoPagesAndTheSearchKeepsToLoadedOnes)
{
    // One bill more than a page holds, so the oldest, bill-01, is left for the second page.
    seedDay(31);
    openLoaded();
    EXPECT_EQ(screen->loadedBills().size(), 30);
    EXPECT_EQ(billIds().front(), u"bill-31"_s);
    EXPECT_EQ(billIds().back(), u"bill-02"_s);
    EXPECT_TRUE(screen->hasMore());
    EXPECT_TRUE(shown(u"pharmacyBillHistoryLoadMore"_s));
    EXPECT_TRUE(shown(u"pharmacyBillHistorySearchNote"_s));
    EXPECT_EQ(part<QLabel>(u"pharmacyBillHistorySearchNote"_s)->text(),
              PharmacyBillHistoryScreen::searchNoteText);

    // Part of a name, in any case: the loaded bills that hold it, with the note still there.
    search(u"  PATIENT 2"_s);
    EXPECT_EQ(rowTitles(),
              (QStringList {
                  u"टोकन 29 • Patient 29"_s, u"टोकन 28 • Patient 28"_s, u"टोकन 27 • Patient 27"_s,
                  u"टोकन 26 • Patient 26"_s, u"टोकन 25 • Patient 25"_s, u"टोकन 24 • Patient 24"_s,
                  u"टोकन 23 • Patient 23"_s, u"टोकन 22 • Patient 22"_s, u"टोकन 21 • Patient 21"_s,
                  u"टोकन 20 • Patient 20"_s, u"टोकन 2 • Patient 2"_s}));
    EXPECT_TRUE(shown(u"pharmacyBillHistorySearchNote"_s));
    keepScreenshot(navigator.get(), u"pharmacy_bill_history_search_note"_s);

    // Patient 1's bill is not loaded yet: no match, and the way to more bills stays.
    search(u"patient 1 "_s);
    EXPECT_TRUE(rowTitles().contains(u"टोकन 10 • Patient 10"_s));
    search(u"Patient 1x"_s);
    EXPECT_TRUE(rowTitles().isEmpty());
    EXPECT_TRUE(shown(u"pharmacyBillHistoryEmpty"_s));
    EXPECT_EQ(part<QLabel>(u"pharmacyBillHistoryEmpty"_s)->text(),
              PharmacyBillHistoryScreen::noMatchText);
    EXPECT_TRUE(shown(u"pharmacyBillHistoryLoadMore"_s));

    // The search is cleared first, so that the rows counted at the end are the loaded bills
    // without a filter.
    search({});
    part<QPushButton>(u"pharmacyBillHistoryLoadMore"_s)->click();
    ASSERT_TRUE(waitUntil([&] { return loaded() && screen->loadedBills().size() == 31; }));
    settle();
    EXPECT_EQ(billIds().back(), u"bill-01"_s);
    EXPECT_FALSE(screen->hasMore());
    EXPECT_FALSE(shown(u"pharmacyBillHistoryLoadMore"_s));
    EXPECT_FALSE(shown(u"pharmacyBillHistorySearchNote"_s));
    EXPECT_EQ(rowTitles().size(), 31);
}

TEST_F(PharmacyBillHistoryScreenTest, ABillThatCannotBeReadShowsTheErrorCard)
{
    // Each case puts a document straight under this operator's own path, where the list will meet
    // it, with one thing about it that the screen must refuse.
    const struct
    {
        const char *name;
        std::function<void(PharmacyBillHistoryScreenTest &)> seed;
    } cases[] = {
        {"totals that do not match the lines",
         [](PharmacyBillHistoryScreenTest &t) {
             t.put(PharmacyBillingSchema::bill(kStoreUid, u"bad"_s),
                   with(billDocument({.billId = u"bad"_s}), {{u"totalPaise"_s, qint64(1)}}));
         }},
        {"another operator's bill in this operator's list",
         [](PharmacyBillHistoryScreenTest &t) {
             t.put(PharmacyBillingSchema::bill(kStoreUid, u"bad"_s),
                   billDocument({.billId = u"bad"_s, .pharmacyUid = u"store-2"_s}));
         }},
        {"another version",
         [](PharmacyBillHistoryScreenTest &t) {
             t.put(PharmacyBillingSchema::bill(kStoreUid, u"bad"_s),
                   with(billDocument({.billId = u"bad"_s}), {{u"schemaVersion"_s, qint64(2)}}));
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        putBill({.billId = u"good"_s, .createdAt = at(600)});
        c.seed(*this);
        openLoaded();
        EXPECT_TRUE(errorCardShown());
        auto *card = part<PharmacyMessageCard>(u"pharmacyMessageCard"_s);
        EXPECT_EQ(card->message(), PharmacyBillHistoryScreen::loadFailedText);
        // One unreadable bill fails the whole first page: `good` is not listed either, so the
        // operator never takes a part of the day for all of it.
        EXPECT_TRUE(screen->loadedBills().isEmpty());
        EXPECT_TRUE(rowTitles().isEmpty());

        // Mended on the server, the retry reads the page again.
        put(PharmacyBillingSchema::bill(kStoreUid, u"bad"_s),
            billDocument({.billId = u"bad"_s, .createdAt = at(700)}));
        ASSERT_TRUE(card->actionButton()->isEnabled());
        card->actionButton()->click();
        ASSERT_TRUE(waitUntil([&] { return loaded() && !errorCardShown(); }));
        // The mended bill is dated 11:40 and the good one 10:00, hence the order.
        EXPECT_EQ(billIds(), (QStringList {u"bad"_s, u"good"_s}));

        // The page is destroyed before the next case opens its own, and the mended bill is taken
        // away so that the next round starts from `good` alone.
        navigator->pop();
        flushDeferredDeletes();
        removeBill(u"bad"_s);
    }
}

TEST_F(PharmacyBillHistoryScreenTest, ARetryAfterAFailedMorePageGoesOnFromTheLastLoadedBill)
{
    seedDay(31);
    openLoaded();
    // The first page must be in before bill-01 is spoiled, and the spoiled bill keeps its time of
    // 10:01, so it stays last in the order and just the second page reads it.
    ASSERT_EQ(screen->loadedBills().size(), 30);
    // The oldest bill turns unreadable: only the second page meets it.
    put(PharmacyBillingSchema::bill(kStoreUid, u"bill-01"_s),
        with(billDocument({.billId = u"bill-01"_s, .createdAt = at(601)}),
             {{u"lineState"_s, u"x"_s}}));
    part<QPushButton>(u"pharmacyBillHistoryLoadMore"_s)->click();
    ASSERT_TRUE(waitUntil([&] { return loaded() && errorCardShown(); }));
    EXPECT_EQ(screen->loadedBills().size(), 30) << "the loaded bills stay";

    putBill({.billId = u"bill-01"_s, .token = 1, .createdAt = at(601)});
    part<PharmacyMessageCard>(u"pharmacyMessageCard"_s)->actionButton()->click();
    // Exactly 31 shows where the retry began: a new start from the top would give thirty bills,
    // and a repeated page would give more than 31.
    ASSERT_TRUE(waitUntil([&] { return loaded() && screen->loadedBills().size() == 31; }));
    EXPECT_EQ(billIds().back(), u"bill-01"_s);
    EXPECT_FALSE(errorCardShown());
}

TEST_F(PharmacyBillHistoryScreenTest, LosingAccessDuringALoadEmptiesTheListAndDropsTheLatePage)
{
    const struct
    {
        const char *name;
        std::function<void(PharmacyBillHistoryScreenTest &)> lose;
    } cases[] = {
        {"account confirmation", [](PharmacyBillHistoryScreenTest &t) { t.unconfirmAccount(); }},
        {"session", [](PharmacyBillHistoryScreenTest &t) { t.switchOperator(); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        putBill({.billId = u"today"_s, .createdAt = at(600)});
        // The gate is closed before the screen opens, so the load is still on its way when access
        // is lost.
        gate->hold();
        open();
        ASSERT_TRUE(screen->loading());
        c.lose(*this);
        // Checked without waiting: the screen stops loading as soon as it learns of the loss,
        // while the held answer is still out.
        EXPECT_FALSE(screen->loading());
        EXPECT_TRUE(shown(u"pharmacyBillHistoryDenied"_s));
        EXPECT_EQ(part<QLabel>(u"pharmacyBillHistoryDenied"_s)->text(),
                  PharmacyBillHistoryScreen::deniedText);
        EXPECT_FALSE(shown(u"pharmacyBillHistoryList"_s));
        EXPECT_FALSE(part<QPushButton>(u"pharmacyBillHistoryLedger"_s)->isEnabled());
        EXPECT_FALSE(part<QPushButton>(u"pharmacyBillHistoryReload"_s)->isEnabled());
        // The page that was on its way lands in nothing.
        gate->release();
        // The released page needs time to arrive; checked at once, an empty list would prove
        // nothing.
        settle(60);
        EXPECT_TRUE(screen->loadedBills().isEmpty());
        EXPECT_TRUE(rowTitles().isEmpty());

        // click() on a disabled button does nothing, so no ledger may open.
        part<QPushButton>(u"pharmacyBillHistoryLedger"_s)->click();
        EXPECT_TRUE(ledgerCalls.isEmpty());

        navigator->pop();
        flushDeferredDeletes();
        // Signs the store's operator in again for the next case. The script's state is set before
        // the listener is told, and the account is confirmed last; the ASSERT stops the test if
        // access did not come back.
        script.signedIn = storeOperator();
        if (script.onUser)
            script.onUser(storeOperator());
        script.accountIs(storeAccount());
        ASSERT_TRUE(reader->accountConfirmedActive());
    }
}

TEST_F(PharmacyBillHistoryScreenTest, ConfirmedAgainItShowsTheEmptyListUntilReloaded)
{
    putBill({.billId = u"today"_s, .createdAt = at(600)});
    openLoaded();
    ASSERT_EQ(billIds(), QStringList {u"today"_s});
    // Losing the confirmation empties the list, and getting it back does not load by itself: the
    // bill returns only with the click on reload.
    unconfirmAccount();
    EXPECT_TRUE(shown(u"pharmacyBillHistoryDenied"_s));
    script.accountIs(storeAccount());
    EXPECT_FALSE(shown(u"pharmacyBillHistoryDenied"_s));
    EXPECT_TRUE(screen->loadedBills().isEmpty());
    part<QPushButton>(u"pharmacyBillHistoryReload"_s)->click();
    ASSERT_TRUE(waitUntil([&] { return loaded() && screen->loadedBills().size() == 1; }));
}

TEST_F(PharmacyBillHistoryScreenTest, TheLedgerDoorOpensTheOperatorsOwnLedger)
{
    openLoaded();
    part<QPushButton>(u"pharmacyBillHistoryLedger"_s)->click();
    settle();
    // The door hands over the signed-in operator's own uid, once, and makes no account call.
    EXPECT_EQ(ledgerCalls, QStringList {kStoreUid});
    EXPECT_TRUE(accountCalls.empty());
}

} // namespace
} // namespace parvelo::pharmacy_bill_history_screen_test
