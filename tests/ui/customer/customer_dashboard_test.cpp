// The customer's home over a scripted booking history: the chips and their counts, the pages
// of ten, the history's failures, India midnight and a resume across it, a booking handed
// over from the finder, another account signing in, a failed sign-out and the two layouts.

#include "ui/customer/customer_dashboard.h"

#include "models/business/dashboard_screens.h"
#include "support/async/run_task.h"
#include "support/async/wait_until.h"
#include "support/drivers/screenshots.h"
#include "support/fixtures/customer/customer_dashboard_world.h"
#include "ui/customer/claim/customer_booking_claim_dialog.h"
#include "ui/customer/customer_token_card.h"
#include "ui/customer/customer_token_list.h"
#include "ui/customer/details/customer_booking_details_screen.h"
#include "ui/widgets/navigator.h"
#include "ui/widgets/page_states.h"
#include "ui/widgets/snack_bar.h"
#include "ui/widgets/unbuilt_screen_page.h"

#include <QGuiApplication>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace parvelo::customer_dashboard_test {
namespace {

using test::CustomerDashboardWorld;
using test::indiaTime;
using test::kCustomerUid;
using test::kOtherCustomerUid;
using test::waitUntil;
using Filter = CustomerTokenList::Filter;
using Section = CustomerDashboard::Section;

const QDate kToday = CustomerDashboardWorld::kToday;

/// What "claimBooking" was sent, and the booking it confirms.
struct ClaimServer
{
    // One entry for each call, so an empty list proves that nothing was sent.
    QList<ValueMap> payloads;
    // Kept in the server's map form, because the dialog has to read the booking out of the answer
    // itself.
    Value receiptMap;
};

// Takes the shared pointer by value, so the coroutine frame keeps the server alive for as long as
// the call runs.
QCoro::Task<ValueMap> answerClaim(std::shared_ptr<ClaimServer> server, QString action,
                                  ValueMap payload)
{
    EXPECT_EQ(action, u"claimBooking"_s);
    server->payloads.append(payload);
    ValueMap answer = server->receiptMap.map();
    co_return answer;
}

QCoro::Task<> failingSignOut()
{
    throw StateError(u"network down"_s);
    // Never reached, but its presence makes this function a coroutine. The error is then stored in
    // the task and appears when the task is awaited, not at the call.
    co_return;
}

class CustomerDashboardTest : public CustomerDashboardWorld
{
public:
    QString chip(const QString &name) const
    {
        auto *label = part<QLabel>(u"tokensChip"_s + name + u"Label"_s);
        return label ? label->text() : u"<none>"_s;
    }
    // Judged relative to the dashboard, so it does not depend on the window itself being on
    // screen. A part that does not exist counts as not shown.
    bool shown(const QString &name) const
    {
        QWidget *widget = part(name);
        return widget && widget->isVisibleTo(dashboard);
    }
    // Tries a label first and then a button, since the tests read the text of both kinds by name.
    QString text(const QString &name) const
    {
        if (auto *label = part<QLabel>(name))
            return label->text();
        if (auto *button = part<QPushButton>(name))
            return button->text();
        return u"<none>"_s;
    }
    void click(const QString &name)
    {
        auto *button = part<QPushButton>(name);
        // A failed assertion here leaves only this helper; the calling test goes on, with the
        // failure recorded.
        ASSERT_TRUE(button) << name.toStdString();
        button->click();
        // Work that the click has queued is run before returning, so tests can check direct
        // effects at once. Loads that take longer still need waitUntil().
        drainEvents();
    }
    // Counts the cards on the shown page only, so 25 bookings give at most ten.
    int cardCount() const { return int(dashboard->tokenList().cards().size()); }
    // Empty when the window has no snack bar, which tests use to prove that no message appeared.
    QString snackText() const
    {
        const SnackBar *bar = SnackBar::current(window.get());
        return bar ? bar->text() : QString();
    }
};

TEST_F(CustomerDashboardTest, ChipsShowDashesAndAProgressBarUntilTheFirstPage)
{
    // Set before open(), because opening starts the first load.
    history->hold = true;
    open();
    EXPECT_EQ(chip(u"Today"_s), u"Today <b>—</b>"_s);
    EXPECT_EQ(chip(u"History"_s), u"History <b>—</b>"_s);
    EXPECT_TRUE(shown(u"tokensLoading"_s));
    EXPECT_FALSE(shown(u"tokensEmpty"_s));

    // Checked before the index below is used, and it also proves that opening asks for the first
    // page once.
    ASSERT_EQ(history->held.size(), 1);
    QList<CustomerBookingReceipt> page = bookings(kToday, 2);
    page += bookings(kToday.addDays(1), 1, 5);
    page += bookings(kToday.addDays(-3), 3, 7);
    // Two bookings for today, one for tomorrow and three from three days ago: the chips must split
    // them as 2, 1 and 3. There is no further cursor, so this is the whole history.
    history->held[0].complete(CloudBookingPage {page, std::nullopt});
    ASSERT_TRUE(waitUntil([&] { return dashboard->bookings().loaded(); }));
    drainEvents();
    EXPECT_EQ(chip(u"Today"_s), u"Today <b>2</b>"_s);
    EXPECT_EQ(chip(u"Upcoming"_s), u"Upcoming <b>1</b>"_s);
    EXPECT_EQ(chip(u"History"_s), u"History <b>3</b>"_s);
    EXPECT_FALSE(shown(u"tokensLoading"_s));
    // Only the two bookings of the selected Today chip become cards, though all six were loaded.
    EXPECT_EQ(cardCount(), 2);
    EXPECT_TRUE(shown(u"tokensNote"_s));
    // The first page is kept in the receipts file.
    EXPECT_EQ(receipts->saved.value(kCustomerUid).size(), 6);
}

TEST_F(CustomerDashboardTest, AFailedFirstLoadShowsTheEmptyCardWithTheHindiErrorCard)
{
    history->failure = u"Could not connect."_s;
    open();
    ASSERT_TRUE(waitUntil([&] { return shown(u"tokensHistoryError"_s); }));
    EXPECT_TRUE(shown(u"tokensEmpty"_s));
    EXPECT_EQ(text(u"tokensEmptyText"_s), u"No saved tokens for today"_s);
    EXPECT_FALSE(shown(u"tokensLoading"_s));
    // The older pages' line stays away while the first page itself failed.
    EXPECT_FALSE(shown(u"tokensMoreError"_s));

    // The failure has to be cleared before the retry is clicked, or the second load would fail in
    // the same way.
    history->failure.reset();
    history->firstPage = bookings(kToday, 1);
    click(u"tokensRetryHistory"_s);
    ASSERT_TRUE(waitUntil([&] { return !shown(u"tokensHistoryError"_s); }));
    // Each load records its cursor, so two entries mean the first load and exactly one retry.
    EXPECT_EQ(history->cursors.size(), 2);
    EXPECT_FALSE(shown(u"tokensEmpty"_s));
    EXPECT_EQ(cardCount(), 1);
}

TEST_F(CustomerDashboardTest, PagesHoldTenCardsAndTheShownPageFollowsAShrinkingList)
{
    // With ten cards to a page, 25 bookings make pages of 10, 10 and 5.
    history->firstPage = bookings(kToday, 25);
    open();
    ASSERT_TRUE(waitUntil([&] { return cardCount() == 10; }));
    EXPECT_EQ(text(u"tokensPageText"_s), u"Page 1 of 3"_s);
    EXPECT_FALSE(part<QPushButton>(u"tokensPrevious"_s)->isEnabled());
    // The session's order: the highest token number first.
    EXPECT_EQ(dashboard->tokenList().cards().front()->receipt().tokenNumber(), 25);

    // The card counts on the second and third pages, reached by one click on Next each.
    const int expected[] = {10, 5};
    for (int step = 0; step < 2; ++step) {
        SCOPED_TRACE(step);
        click(u"tokensNext"_s);
        EXPECT_EQ(cardCount(), expected[step]);
    }
    EXPECT_EQ(text(u"tokensPageText"_s), u"Page 3 of 3"_s);
    EXPECT_FALSE(part<QPushButton>(u"tokensNext"_s)->isEnabled());
    // Numbers fall from 25 to 1, so the last card of the last page carries the lowest.
    EXPECT_EQ(dashboard->tokenList().cards().back()->receipt().tokenNumber(), 1);

    // Twelve bookings make only two pages. The third page, which was on show, no longer exists, so
    // the list must fall back to the second with its two cards.
    history->firstPage = bookings(kToday, 12);
    click(u"customerRefresh"_s);
    ASSERT_TRUE(waitUntil([&] { return text(u"tokensPageText"_s) == u"Page 2 of 2"_s; }));
    EXPECT_EQ(cardCount(), 2);

    // Four bookings fit on one page, so the pager goes away as well.
    history->firstPage = bookings(kToday, 4);
    click(u"customerRefresh"_s);
    ASSERT_TRUE(waitUntil([&] { return cardCount() == 4; }));
    EXPECT_FALSE(shown(u"tokensPager"_s));
}

TEST_F(CustomerDashboardTest, EachChipHasItsLineAndItsEmptyCard)
{
    // All three bookings are from yesterday, which leaves Today and Upcoming empty and gives only
    // History something to show.
    history->firstPage = bookings(kToday.addDays(-1), 3);
    open();
    ASSERT_TRUE(waitUntil([&] { return dashboard->bookings().loaded(); }));
    drainEvents();
    struct Case
    {
        QString chip;
        QString line;
        bool empty;
        QString emptyText;
    };
    const Case cases[] = {
        {u"Today"_s, u"2026-03-10 · India time · Loaded bookings"_s, true,
         u"No saved tokens for today"_s},
        {u"Upcoming"_s, u"0 loaded bookings"_s, true, u"No upcoming saved tokens"_s},
        {u"History"_s, u"3 loaded bookings"_s, false, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.chip.toStdString());
        click(u"tokensChip"_s + c.chip);
        EXPECT_EQ(text(u"tokensCountLine"_s), c.line);
        EXPECT_EQ(shown(u"tokensEmpty"_s), c.empty);
        // The text is compared only for an empty chip, since the card is hidden otherwise and its
        // text means nothing.
        if (c.empty) {
            EXPECT_EQ(text(u"tokensEmptyText"_s), c.emptyText);
        }
        // The note belongs to the cards, so it must show exactly when the empty card does not.
        EXPECT_EQ(shown(u"tokensNote"_s), !c.empty);
    }
    // "Find a clinic & book" on an empty chip opens the finder.
    click(u"tokensChipToday"_s);
    click(u"tokensFindClinic"_s);
    EXPECT_EQ(dashboard->section(), Section::findClinic);
    EXPECT_FALSE(part(u"customerRefresh"_s)->isVisibleTo(dashboard));
}

TEST_F(CustomerDashboardTest, IndiaMidnightMovesTodaysBookingToHistoryAndResetsThePage)
{
    // Ten minutes before midnight, so the steps below can stop just short of it and then pass it.
    clock.setNow(indiaTime(kToday, QTime(23, 50)));
    history->firstPage = bookings(kToday, 15);
    open();
    ASSERT_TRUE(waitUntil([&] { return cardCount() == 10; }));
    click(u"tokensNext"_s);
    // Pages count from zero here, so 1 is the second page, holding five of the fifteen bookings.
    ASSERT_EQ(dashboard->tokenList().shownPage(), 1);

    clock.advance(9min);
    drainEvents();
    // Nine minutes on it is 23:59, still the same day.
    EXPECT_EQ(dashboard->today(), u"2026-03-10"_s);
    // Brings the clock to one second past midnight. All fifteen bookings are now yesterday's and
    // move from Today to History.
    clock.advance(1min + 1s);
    drainEvents();
    EXPECT_EQ(dashboard->today(), u"2026-03-11"_s);
    EXPECT_EQ(chip(u"Today"_s), u"Today <b>0</b>"_s);
    EXPECT_EQ(chip(u"History"_s), u"History <b>15</b>"_s);
    // The stored page must return to the first one, not merely be limited by the now empty list.
    EXPECT_EQ(dashboard->tokenList().page(), 0);
    EXPECT_EQ(cardCount(), 0);
    EXPECT_TRUE(shown(u"tokensEmpty"_s));
    // The next midnight is waited for again.
    clock.advance(24h);
    drainEvents();
    // A further 24 hours end one second past midnight on the 12th, so this holds only if passing
    // the first midnight led to waiting for the second.
    EXPECT_EQ(dashboard->today(), u"2026-03-12"_s);
}

TEST_F(CustomerDashboardTest, AResumeAfterSleepingAcrossMidnightMovesTheDayAtOnce)
{
    clock.setNow(indiaTime(kToday, QTime(22, 0)));
    history->firstPage = bookings(kToday, 1);
    open();
    ASSERT_TRUE(waitUntil([&] { return cardCount() == 1; }));

    // The computer slept: the clock moved, no timer fired.
    clock.setNow(indiaTime(kToday.addDays(1), QTime(7, 0)));
    // The signal is emitted by hand, as the test has no real change of application state. Becoming
    // inactive must not move the day, even though the clock is already at seven the next morning.
    Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
    drainEvents();
    EXPECT_EQ(dashboard->today(), u"2026-03-10"_s);
    // Becoming active is what makes the dashboard look at the clock again.
    Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    drainEvents();
    EXPECT_EQ(dashboard->today(), u"2026-03-11"_s);
    EXPECT_EQ(chip(u"History"_s), u"History <b>1</b>"_s);
    EXPECT_EQ(cardCount(), 0);
}

TEST_F(CustomerDashboardTest, ARecordedBookingOpensItsChipOnTheFirstPage)
{
    // Both History and Today hold more than ten bookings, so each has a second page and a return
    // to the first can really be seen.
    history->firstPage = bookings(kToday.addDays(-2), 30) + bookings(kToday, 15, 100);
    open();
    ASSERT_TRUE(waitUntil([&] { return dashboard->bookings().loaded(); }));
    struct Case
    {
        const char *name;
        QDate date;
        Filter filter;
    };
    const Case cases[] = {{"Today", kToday, Filter::today},
                          {"Tomorrow", kToday.addDays(1), Filter::upcoming},
                          {"Yesterday", kToday.addDays(-1), Filter::history}};
    // Raised before each use, so every round records a token number of its own.
    qint64 number = 500;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Puts the list on the wrong chip and page and the dashboard on another section, so
        // record() has to correct all three.
        click(u"tokensChipHistory"_s);
        click(u"tokensNext"_s);
        dashboard->setSection(Section::account);
        dashboard->record(receipt(c.date, ++number));
        drainEvents();
        EXPECT_EQ(dashboard->section(), Section::myTokens);
        EXPECT_EQ(dashboard->tokenList().filter(), c.filter);
        EXPECT_EQ(dashboard->tokenList().shownPage(), 0);
        // receipt() builds an equal booking from the same date and number, so a count of 1 shows
        // it was kept once.
        EXPECT_EQ(dashboard->bookings().receipts().count(receipt(c.date, number)), 1);
        // No message may appear when the booking could be kept.
        EXPECT_EQ(snackText(), QString());
    }
}

TEST_F(CustomerDashboardTest, AddingABookingByCodeRecordsOnlyWhatTheDialogConfirmed)
{
    // Shared between this test, the callback and the running coroutine, so it lasts until the last
    // of them is done.
    auto claims = std::make_shared<ClaimServer>();
    claims->receiptMap = receipt(kToday.addDays(1), 41).toServerMap();
    secureAction = [claims](QString action, ValueMap payload) {
        return answerClaim(claims, std::move(action), std::move(payload));
    };
    open();
    ASSERT_TRUE(waitUntil([&] { return dashboard->bookings().loaded(); }));
    struct Case
    {
        const char *name;
        /// Sends the typed code; closes the dialog otherwise.
        bool claim;
    };
    // The closed round comes first, while nothing has been sent or recorded. After the claimed
    // round its checks for an empty list and a missing booking could not hold.
    for (const Case &c : {Case {"closed", false}, Case {"claimed", true}}) {
        SCOPED_TRACE(c.name);
        dashboard->setSection(Section::account);
        click(u"welcomeClaim"_s);
        // The dialog may be deleted once it closes, and a QPointer then turns null instead of
        // dangling.
        QPointer<CustomerBookingClaimDialog> dialog;
        ASSERT_TRUE(waitUntil([&] {
            // Looked up again on each try, since the dialog may not exist yet right after the
            // click.
            dialog = dashboard->findChild<CustomerBookingClaimDialog *>();
            return dialog && dialog->isVisible();
        }));
        // Over the dashboard, not a page of its own.
        EXPECT_EQ(navigator->depth(), 1);
        EXPECT_EQ(dialog->windowTitle(), u"बुकिंग कोड से जोड़ें"_s);
        if (c.claim) {
            // The code is typed with spaces around it, and the payload below must hold the six
            // digits alone.
            dialog->findChild<QLineEdit *>(u"booking-claim-code"_s)->setText(u" 482913 "_s);
            dialog->findChild<QPushButton *>(u"bookingClaimSubmit"_s)->click();
        } else {
            dialog->findChild<QPushButton *>(u"bookingClaimClose"_s)->click();
        }
        ASSERT_TRUE(waitUntil([&] { return !dialog || !dialog->isVisible(); }));
        drainEvents();
        const CustomerBookingReceipt claimed = receipt(kToday.addDays(1), 41);
        EXPECT_EQ(dashboard->bookings().receipts().count(claimed), c.claim ? 1 : 0);
        // Closing the dialog leaves the customer in the account section; a confirmed claim leads
        // to the tokens.
        EXPECT_EQ(dashboard->section(), c.claim ? Section::myTokens : Section::account);
        if (c.claim) {
            // The confirmed booking is for tomorrow, so it belongs under Upcoming.
            EXPECT_EQ(dashboard->tokenList().filter(), Filter::upcoming);
            ASSERT_EQ(claims->payloads.size(), 1);
            EXPECT_EQ(claims->payloads.first(),
                      (ValueMap {{u"bookingCode"_s, Value(u"482913"_s)}}));
        } else {
            EXPECT_TRUE(claims->payloads.isEmpty());
        }
    }
}

TEST_F(CustomerDashboardTest, ARecordThatCannotBeKeptOrBelongsElsewhere)
{
    history->firstPage = bookings(kToday, 1);
    open();
    ASSERT_TRUE(waitUntil([&] { return dashboard->bookings().loaded(); }));
    dashboard->setSection(Section::account);

    // Another account's booking changes nothing.
    dashboard->record(receipt(kToday.addDays(1), 9, kOtherCustomerUid));
    drainEvents();
    EXPECT_EQ(dashboard->section(), Section::account);
    // Still only the booking from the first page.
    EXPECT_EQ(dashboard->bookings().receipts().size(), 1);

    // One the session refuses still opens its chip and says the history was not kept.
    dashboard->record(receipt(QDate(2019, 1, 1), 3));
    drainEvents();
    EXPECT_EQ(dashboard->section(), Section::myTokens);
    // The chip follows from the booking's date, and one in 2019 is long past, so it opens History
    // even though the booking was not kept.
    EXPECT_EQ(dashboard->tokenList().filter(), Filter::history);
    EXPECT_EQ(snackText(),
              u"Booking reference received. Device history could not be saved; copy "
              u"your reference and check its status with the clinic."_s);
}

TEST_F(CustomerDashboardTest, AnotherAccountSignedInLeavesOnlyTheSessionChangedPage)
{
    history->firstPage = bookings(kToday, 3);
    open();
    ASSERT_TRUE(waitUntil([&] { return cardCount() == 3; }));
    // Taken before any change of account. Both rounds compare with this value, so the second one
    // does not ask for a further rise.
    const std::uint64_t generation = dashboard->cardGeneration();
    auto *states = part<PageStates>(QString());
    (void)states;

    struct Case
    {
        const char *name;
        std::optional<QString> uid;
    };
    // The rounds run on the same dashboard: first another customer signs in, then nobody is signed
    // in. Both must end on the same page.
    for (const Case &c : {Case {"Other", kOtherCustomerUid}, Case {"SignedOut", std::nullopt}}) {
        SCOPED_TRACE(c.name);
        auth.setCurrentUser(c.uid);
        drainEvents();
        EXPECT_TRUE(shown(u"customerSessionMessage"_s));
        EXPECT_EQ(text(u"customerSessionMessage"_s), CustomerDashboard::sessionChangedText);
        EXPECT_FALSE(part(u"customerMain"_s)->isVisibleTo(dashboard));
        EXPECT_GT(dashboard->cardGeneration(), generation);
        // A booking handed over now is not recorded.
        dashboard->record(receipt(kToday, 77));
        // The three bookings already loaded stay in the session and the new one is not added to
        // them.
        EXPECT_EQ(dashboard->bookings().receipts().size(), 3);
    }
}

TEST_F(CustomerDashboardTest, AFailedSignOutSaysSoAndEnablesTheButtonAgain)
{
    // Replaces the sign-out action with one whose task ends in an error.
    signOut = [] { return failingSignOut(); };
    open();
    click(u"customerBottomBarAccount"_s);
    ASSERT_EQ(dashboard->section(), Section::account);
    click(u"accountSignOut"_s);
    ASSERT_TRUE(waitUntil([&] { return !snackText().isEmpty(); }));
    EXPECT_EQ(snackText(), u"Unable to sign out. Please try again."_s);
    // The button must go back to its usual wording and be usable again, so the customer can try
    // once more.
    EXPECT_EQ(text(u"accountSignOut"_s), u"Sign out"_s);
    EXPECT_TRUE(part<QPushButton>(u"accountSignOut"_s)->isEnabled());
}

TEST_F(CustomerDashboardTest, TheRailFromEightHundredFiftyPixelsTheBottomBarBelow)
{
    struct Case
    {
        int width;
        bool wide;
    };
    // 849 and 850 stand on either side of the limit, which shows that 850 itself already gets the
    // rail.
    for (const Case c :
         {Case {849, false}, Case {850, true}, Case {1200, true}, Case {600, false}}) {
        SCOPED_TRACE(c.width);
        open(c.width);
        test::keepScreenshot(window.get(), u"customer_dashboard_"_s + QString::number(c.width));
        EXPECT_EQ(dashboard->isWide(), c.wide);
        EXPECT_EQ(shown(u"customerRail"_s), c.wide);
        EXPECT_EQ(shown(u"customerBottomBar"_s), !c.wide);
    }
    // A window resized across the line switches at once.
    window->resize(849, 800);
    drainEvents();
    EXPECT_FALSE(dashboard->isWide());
    EXPECT_TRUE(shown(u"customerBottomBar"_s));
}

TEST_F(CustomerDashboardTest, RefreshRestartsEveryCard)
{
    history->firstPage = bookings(kToday, 2);
    open();
    ASSERT_TRUE(waitUntil([&] { return cardCount() == 2; }));
    // Remembers cards by address and only compares those addresses later, since a refresh may
    // replace the cards and the old ones must not be used again.
    QHash<const CustomerTokenCard *, std::uint64_t> before;
    for (const CustomerTokenCard *card : dashboard->tokenList().cards())
        before.insert(card, card->generation());
    click(u"customerRefresh"_s);
    // The counter starts at zero, so 1 means that exactly one refresh has taken effect.
    ASSERT_TRUE(waitUntil([&] { return dashboard->cardGeneration() == 1; }));
    drainEvents();
    const QList<CustomerTokenCard *> after = dashboard->tokenList().cards();
    ASSERT_EQ(after.size(), 2);
    // A refresh may build new cards or restart the ones it has. Either is accepted, as long as a
    // card that stays has a higher generation than before.
    for (const CustomerTokenCard *card : after)
        EXPECT_TRUE(!before.contains(card) || card->generation() > before.value(card));

    // Choosing the chip shown keeps the cards and what they follow.
    QHash<const CustomerTokenCard *, std::uint64_t> kept;
    for (const CustomerTokenCard *card : after)
        kept.insert(card, card->generation());
    click(u"tokensChipToday"_s);
    // Compares the pointers, so the very same cards in the same order must remain, not equal ones
    // built again.
    EXPECT_EQ(dashboard->tokenList().cards(), after);
    for (const CustomerTokenCard *card : after)
        EXPECT_EQ(card->generation(), kept.value(card));
}

TEST_F(CustomerDashboardTest, OlderBookingsLoadFromTheButtonAndTheirFailureShowsUnderTheCards)
{
    history->firstPage = bookings(kToday.addDays(-1), 30);
    // The first page points to "c1", and the page stored there points on to "c2", so there is
    // still something to load after the first click.
    history->nextCursor = u"c1"_s;
    history->olderPages.insert(u"c1"_s,
                               CloudBookingPage {bookings(kToday.addDays(-5), 30), u"c2"_s});
    open();
    ASSERT_TRUE(waitUntil([&] { return dashboard->bookings().loaded(); }));
    click(u"tokensChipHistory"_s);
    EXPECT_TRUE(shown(u"tokensLoadMore"_s));
    EXPECT_EQ(text(u"tokensLoadMore"_s), u"और पुरानी बुकिंग लोड करें"_s);
    click(u"tokensLoadMore"_s);
    // Thirty bookings from each page make 60, which is six pages of ten.
    ASSERT_TRUE(waitUntil([&] { return chip(u"History"_s) == u"History <b>60</b>"_s; }));
    EXPECT_EQ(text(u"tokensPageText"_s), u"Page 1 of 6"_s);

    // Set only now, so the first two loads succeed and the third one fails.
    history->failure = u"Could not connect."_s;
    click(u"tokensLoadMore"_s);
    ASSERT_TRUE(waitUntil([&] { return shown(u"tokensMoreError"_s); }));
    EXPECT_EQ(text(u"tokensMoreError"_s), u"अगली बुकिंग लोड नहीं हो सकीं। फिर कोशिश करें।"_s);
    // The button stays, so the customer can ask for the same older page again.
    EXPECT_TRUE(shown(u"tokensLoadMore"_s));
    // The card for a failed first load stays away, because the bookings already loaded are still
    // good to show.
    EXPECT_FALSE(shown(u"tokensHistoryError"_s));
}

TEST_F(CustomerDashboardTest, AccountAndHelpOpensSupportLinks)
{
    open();
    click(u"customerBottomBarAccount"_s);
    test::keepScreenshot(window.get(), u"customer_account_and_help"_s);
    EXPECT_EQ(text(u"accountSupportPhone"_s), u"+91 90000 00000"_s);
    click(u"accountSupportPhone"_s);
    click(u"accountSupportEmail"_s);
    // Both clicks are made before waiting, and the links must then be recorded in the order of the
    // clicks.
    ASSERT_TRUE(waitUntil([&] { return urls.requested().size() == 2; }));
    // The number is shown with spaces, but the link must carry it without them.
    EXPECT_EQ(urls.requested()[0], QUrl(u"tel:+919000000000"_s));
    EXPECT_EQ(urls.requested()[1], QUrl(u"mailto:support@parvelo.app"_s));
}

TEST_F(CustomerDashboardTest, TheBarTheBannerAndTheCardsOpenTheirPages)
{
    int securityPages = 0;
    // Registers a page for the security screen and counts how often it is built. The counter is a
    // local variable, so the builder must not run after this test ends.
    screens.add(DashboardScreen::AccountSecurity, [&securityPages](const PageRequest &request) {
        ++securityPages;
        auto *page = new QWidget;
        page->setObjectName(u"securityPage"_s);
        const auto *suggestions = request.argument<LoginSuggestions>();
        // The screen must be handed its suggestions along with the request.
        EXPECT_TRUE(suggestions);
        return page;
    });
    history->firstPage = bookings(kToday, 1);
    open();
    ASSERT_TRUE(waitUntil([&] { return cardCount() == 1; }));

    struct Case
    {
        const char *name;
        // Kept as a function and run inside the loop, so the first card is looked up at the moment
        // of the press.
        std::function<void()> press;
        QString page;
    };
    const Case cases[] = {
        {"LoginAndSecurity", [&] { click(u"customerSecurityButton"_s); }, u"securityPage"_s},
        {"BookingDetails",
         [&] {
             dashboard->tokenList()
                 .cards()
                 .front()
                 ->findChild<QPushButton *>(u"tokenCardDetails"_s)
                 ->click();
         },
         u"customerBookingDetailsScreen"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.press();
        drainEvents();
        // The dashboard is the first page, so a depth of two means that one press opened one page.
        ASSERT_EQ(navigator->depth(), 2);
        QWidget *top = navigator->currentPage();
        // A screen without a page of its own shows a placeholder that carries the screen's name; a
        // built page is known by its object name.
        if (auto *unbuilt = qobject_cast<UnbuiltScreenPage *>(top))
            EXPECT_EQ(unbuilt->screenName(), c.page);
        else
            EXPECT_EQ(top->objectName(), c.page);
        // The details are those of the booking whose card was tapped.
        if (auto *details = qobject_cast<CustomerBookingDetailsScreen *>(top)) {
            EXPECT_EQ(details->receipt(), dashboard->tokenList().cards().front()->receipt());
        }
        // Goes back to the dashboard, so that the next case starts from a depth of one again.
        navigator->pop();
        drainEvents();
    }
    EXPECT_EQ(securityPages, 1);

    // Once another account is signed in, nothing opens.
    auth.setCurrentUser(kOtherCustomerUid);
    drainEvents();
    click(u"customerSecurityButton"_s);
    // The button can still be found and clicked after the change of account, but the press must
    // not open a page.
    EXPECT_EQ(navigator->depth(), 1);
}

} // namespace
} // namespace parvelo::customer_dashboard_test
