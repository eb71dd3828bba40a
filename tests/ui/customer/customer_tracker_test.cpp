/*
 * Drives the customer's live queue finder through its widgets and checks what it shows, sends and
 * records. A typical test puts queue documents in the store, opens the page, chooses a place and
 * category, waits for cards and perhaps books from one. The fixture adds a store whose queries can
 * be held; a replaced store has to be in customerStore before open(). Searches and bookings finish
 * later, so results are awaited with waitUntil or settle(), while time moves through the world's
 * clock. Bookings are judged by the world's records of secure requests, opened addresses and
 * receipts.
 */
#include "ui/customer/customer_tracker.h"

#include "platform/async/completion.h"
#include "services/api/secure_api_exception.h"
#include "support/drivers/screenshots.h"
#include "support/fakes/failing_document_server.h"
#include "support/fakes/forwarding_document_server.h"
#include "ui/booking/patient/patient_demographics_fields.h"
#include "ui/customer/customer_booking_dialog.h"
#include "ui/customer/customer_tracker_world.h"
#include "ui/widgets/dialogs/searchable_list_dialog.h"

#include <QGuiApplication>
#include <QLineEdit>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace parvelo::customer_tracker_test {
namespace {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using test::tracker_world::CustomerTrackerWorld;
using test::tracker_world::Place;

const QString &kCustomer = test::tracker_world::customerUid;
const QString &kCustomerPhone = test::tracker_world::customerPhone;

const QString kPrompt = u"Select State, District, Tehsil, and\nCategory above to search queues"_s;
// One text serves two cases: no answer within 20 seconds, and a store failure with the code
// "internal".
const QString kTimedOut = u"Unable to load live queue updates. Please try again."_s;

/// A server whose queries wait, while held, until released: a store slow to answer.
class HeldQueryServer final : public test::ForwardingDocumentServer
{
public:
    using ForwardingDocumentServer::ForwardingDocumentServer;

    // The flag is read once, when a query starts. A query that began to wait goes on waiting after
    // `holding` becomes false, until `released` completes; queries started after that change pass
    // straight through. The parameters are taken by value because the coroutine may be suspended
    // long after its caller's arguments are gone.
    QCoro::Task<std::vector<StoredDocument>> runQuery(CallerIdentity caller,
                                                      QuerySpec query) override
    {
        if (holding) {
            // The wait is on a copy kept in this coroutine's frame. Tests complete `released`
            // itself, so the copies have to share one outcome for the wait to end.
            auto waiting = released;
            co_await waiting;
        }
        auto running = inner()->runQuery(std::move(caller), std::move(query));
        std::vector<StoredDocument> documents = co_await running;
        co_return documents;
    }

    bool holding = false;
    Completion<bool> released;
};

class CustomerTrackerTest : public CustomerTrackerWorld
{
public:
    /// The finder reads through a server whose queries the test can hold.
    HeldQueryServer &holdQueries()
    {
        // The wrapper forwards to the world's own server, so queues put there are still found and
        // just the answers to queries are delayed. Nothing is held until the test sets `holding`,
        // which lets a first search succeed before a slow one. Call this before open(), so that
        // the page is built on the held store.
        held = std::make_shared<HeldQueryServer>(server);
        heldStore = std::make_unique<Firestore>(held, CallerIdentity {kCustomer, kCustomerPhone});
        customerStore = heldStore.get();
        return *held;
    }

    void TearDown() override
    {
        // A query still waiting is let go first, so that its coroutine can finish while the store
        // and the world exist. The late-answer test has completed `released` by then, so a second
        // completion must do no harm.
        if (held)
            held->released.complete(true);
        CustomerTrackerWorld::TearDown();
        // customerStore does not own what it points to, so it is cleared before the store behind
        // it is destroyed. That happens after the world's own teardown, because the page may use
        // the store until then.
        customerStore = nullptr;
        heldStore.reset();
    }

    // Both stay null in tests that don't call holdQueries(), which is why TearDown() checks before
    // releasing.
    std::shared_ptr<HeldQueryServer> held;
    std::unique_ptr<Firestore> heldStore;

    // Builds the document id of a queue from its business and day. With the clock on 2026-03-12,
    // idOf("biz-a") gives "biz-a_2026-03-12", and one day ahead gives "biz-a_2026-03-13".
    QString idOf(const QString &businessId, int daysFromToday = 0) const
    {
        return businessId + u"_"_s + dateKey(daysFromToday);
    }

    bool showsResults() const { return !cards().empty(); }

    QPushButton *bookButton(LiveQueueCard *card) const
    {
        return card->findChild<QPushButton *>(u"liveQueueBook"_s);
    }

    // Looks at the cards built so far, which may be fewer than the queues found.
    bool everyBookingOffered(bool offered) const
    {
        const auto shown = cards();
        // No cards counts as false for either value of `offered`. Otherwise a wait for "all
        // offered" or "none offered" would end before the first card appeared.
        if (shown.empty())
            return false;
        for (LiveQueueCard *card : shown) {
            if (bookButton(card)->isEnabled() != offered)
                return false;
        }
        return true;
    }

    /// Searches `category` and waits for cards that offer booking.
    void searchUntilBookable(const QString &category)
    {
        // A failed ASSERT in a helper leaves the helper alone, not the test that called it. The
        // test then carries on with its next line, so expect follow-up failures after one reported
        // here.
        ASSERT_TRUE(chooseAll(category));
        ASSERT_TRUE(waitUntil([&] { return everyBookingOffered(true); }));
    }

    /// Presses "Book Your Token" on the card of `businessId`.
    void book(const QString &businessId)
    {
        // Cards are built as the list scrolls, so a business far down has no card to press until
        // the end has been reached.
        scrollToEnd();
        for (LiveQueueCard *card : cards()) {
            if (card->queue().businessId == businessId) {
                bookButton(card)->click();
                return;
            }
        }
        ADD_FAILURE() << "no card of " << businessId.toStdString();
    }

    // Gives null when no booking dialog is open, which tests use both to wait for it and to show
    // that it did not open.
    CustomerBookingDialog *bookingDialog() const
    {
        return qobject_cast<CustomerBookingDialog *>(openDialog(u"customerBookingDialog"_s));
    }

    // Fills in all that these tests need except the phone number. The hospital booking keeps the
    // number the dialog took from the account; the salon tests type their own afterwards.
    void fillBooking(CustomerBookingDialog *dialog)
    {
        dialog->findChild<QLineEdit *>(u"customerBookingName"_s)->setText(u"Ravi Kumar"_s);
        auto *demographics
            = dialog->findChild<PatientDemographicsFields *>(u"customerBookingDemographics"_s);
        demographics->setGender(u"Male"_s);
        demographics->setAddress(u"4 Station Road"_s);
        // The age field is looked up with a check because it need not be there: the hospital
        // booking sends "34", while the salon booking sends no age at all.
        if (auto *age = dialog->findChild<QLineEdit *>(u"patient-age"_s))
            age->setText(u"34"_s);
    }

    void submitBooking(CustomerBookingDialog *dialog)
    {
        dialog->findChild<QPushButton *>(u"customerBookingSubmit"_s)->click();
    }

    // Makes the server's answer to a booking, for today unless a date is given. The queue id is
    // built from the same business and day as the other fields: "biz-1" with "2026-03-13" gives
    // "biz-1_2026-03-13". Set it as the reply before the form is submitted.
    ValueMap bookReply(const QString &businessId, qint64 tokenNumber,
                       const QString &date = {}) const
    {
        const QString day = date.isEmpty() ? dateKey() : date;
        return ValueMap {{u"queueId"_s, QString(businessId + u"_"_s + day)},
                         {u"businessId"_s, businessId},
                         {u"businessName"_s, QString(u"Clinic of "_s + businessId)},
                         {u"queueDate"_s, day},
                         {u"tokenNumber"_s, tokenNumber}};
    }
};

// Before any choice there is no search, so there is nothing to refresh and the prompt stands where
// results would be.
TEST_F(CustomerTrackerTest, StartsWithOnlyTheStateToChooseAndThePrompt)
{
    open();
    EXPECT_EQ(picker(u"trackerState"_s)->shownText(), u"Select State"_s);
    EXPECT_TRUE(picker(u"trackerState"_s)->isEnabled());
    // The pickers unlock from the top down: each of these needs a choice made above it first.
    for (const QString &name : {u"trackerDistrict"_s, u"trackerTehsil"_s, u"trackerCategory"_s})
        EXPECT_FALSE(picker(name)->isEnabled()) << name.toStdString();
    EXPECT_EQ(resultMessage(), kPrompt);
    EXPECT_EQ(part<QLabel>(u"trackerDate"_s)->text(), u"Business date: 2026-03-12 (India time)"_s);
    EXPECT_FALSE(part<QPushButton>(u"trackerRefresh"_s)->isEnabled());
    EXPECT_EQ(part<QPushButton>(u"trackerRefresh"_s)->toolTip(), u"Refresh clinics"_s);
    // isVisibleTo() asks whether the notice would show if the page did, so the answer does not
    // depend on the window being on screen.
    EXPECT_FALSE(part(u"trackerCachedNotice"_s)->isVisibleTo(tracker));
}

TEST_F(CustomerTrackerTest, TheChoiceDialogFiltersWithoutRegardToLetterCase)
{
    open();
    picker(u"trackerState"_s)->click();
    ASSERT_TRUE(waitUntil([] { return test::shownChoiceDialog() != nullptr; }));
    SearchableListDialog *dialog = test::shownChoiceDialog();
    QLineEdit *search = test::searchFieldOf(dialog);
    EXPECT_EQ(search->placeholderText(), u"Type here to search..."_s);
    EXPECT_TRUE(search->hasFocus());
    const QStringList all = dialog->visibleItems();
    ASSERT_EQ(all.size(), qsizetype(locationDirectory().states().size()));
    search->setText(u"ANDHRA"_s);
    // Two equal lists prove nothing if both are empty, so the check further down that this one has
    // entries is part of the proof.
    const QStringList capitals = dialog->visibleItems();
    search->setText(u"andhra"_s);
    EXPECT_EQ(dialog->visibleItems(), capitals);
    EXPECT_FALSE(capitals.isEmpty());
    search->clear();
    EXPECT_EQ(dialog->visibleItems(), all);
    // Closing the dialog without a choice must leave the state unset, and so the district locked.
    EXPECT_TRUE(dismissChoice());
    EXPECT_FALSE(picker(u"trackerDistrict"_s)->isEnabled());
}

TEST_F(CustomerTrackerTest, ANewStateClearsTheRestAndAsksForTheDistrictAtOnce)
{
    putQueue(u"biz-1"_s, u"Clinic"_s);
    open();
    ASSERT_TRUE(chooseAll(u"Clinic"_s));
    // Results have to be on screen before the state changes, or the later checks that cards and
    // choices are gone would pass without anything having been cleared.
    ASSERT_TRUE(waitUntil([&] { return showsResults(); }));

    const LocationState &second = locationDirectory().states().at(1);
    picker(u"trackerState"_s)->click();
    ASSERT_TRUE(test::chooseByKeyboard(second.name));
    // Nobody clicks the district picker here: choosing the state opens the next dialog by itself.
    ASSERT_TRUE(waitUntil([] { return test::shownChoiceDialog() != nullptr; }));
    EXPECT_EQ(test::shownChoiceDialog()->windowTitle(), u"Select District"_s);
    EXPECT_EQ(picker(u"trackerState"_s)->value(), second.name);
    EXPECT_EQ(picker(u"trackerDistrict"_s)->value(), std::nullopt);
    EXPECT_EQ(picker(u"trackerTehsil"_s)->value(), std::nullopt);
    EXPECT_EQ(picker(u"trackerCategory"_s)->value(), std::nullopt);
    EXPECT_EQ(resultMessage(), kPrompt);
    EXPECT_TRUE(cards().empty());
    EXPECT_FALSE(part<QPushButton>(u"trackerRefresh"_s)->isEnabled());

    // Dismissing that dialog keeps the new state. The district can then be opened by hand, the
    // pickers below it wait for their turn, and no dialog comes back by itself.
    ASSERT_TRUE(dismissChoice());
    settle();
    EXPECT_EQ(test::shownChoiceDialog(), nullptr);
    EXPECT_TRUE(picker(u"trackerDistrict"_s)->isEnabled());
    EXPECT_FALSE(picker(u"trackerTehsil"_s)->isEnabled());
    EXPECT_FALSE(picker(u"trackerCategory"_s)->isEnabled());
}

TEST_F(CustomerTrackerTest, ListsOnlyTheActiveQueuesOfThePlaceDayAndCategory)
{
    // Each queue besides biz-a misses the Clinic search on a single point: biz-b on category,
    // biz-c on day (tomorrow), biz-d on tehsil, biz-e on status. A filter that was dropped would
    // therefore show up as one particular extra card.
    Place elsewhere = Place::first();
    elsewhere.tehsil = locationDirectory().states().front().districts.front().tehsils.at(1);
    putQueue(u"biz-a"_s, u"Clinic"_s);
    putQueue(u"biz-b"_s, u"Pathology"_s);
    putQueue(u"biz-c"_s, u"Clinic"_s, {}, dateKey(1));
    putQueue(u"biz-d"_s, u"Clinic"_s, {}, std::nullopt, elsewhere);
    putQueue(u"biz-e"_s, u"Clinic"_s, {{u"status"_s, u"closed"_s}});
    // A document whose id is not its business id and day is left out even when returned.
    const Place place = Place::first();
    // All the searched fields match here, so the query itself would return it. The id names biz-x
    // while the field names biz-y, and just the comparison of the two keeps it off the list.
    write(PublicQueueSchema::path(u"biz-x_"_s + dateKey()),
          Value(ValueMap {{u"status"_s, u"active"_s},
                          {u"date"_s, dateKey()},
                          {u"state"_s, place.state},
                          {u"district"_s, place.district},
                          {u"tehsil"_s, place.tehsil},
                          {u"category"_s, u"Clinic"_s},
                          {u"businessId"_s, u"biz-y"_s}}));

    // "All" lifts the category filter and no other, so it adds biz-b but still leaves out the
    // queues of another day, place or status. No queue has "Salon", which gives the empty result.
    const struct
    {
        QString category;
        QStringList ids;
    } cases[] = {
        {u"Clinic"_s, {idOf(u"biz-a"_s)}},
        {u"All"_s, {idOf(u"biz-a"_s), idOf(u"biz-b"_s)}},
        {u"Salon"_s, {}},
    };
    open();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.category.toStdString());
        // In the first round no place is chosen yet and the category picker is locked, so all four
        // choices are made. Later rounds change the category alone and keep the place.
        if (!picker(u"trackerCategory"_s)->isEnabled()) {
            ASSERT_TRUE(chooseAll(c.category));
        } else {
            picker(u"trackerCategory"_s)->click();
            ASSERT_TRUE(test::chooseByKeyboard(c.category));
        }
        ASSERT_TRUE(waitUntil([&] {
            // The prompt is a message too. Without ruling it out, the wait for an empty result
            // could end before the search had answered.
            return c.ids.isEmpty() ? !resultMessage().isEmpty() && resultMessage() != kPrompt
                                   : showsResults();
        }));
        EXPECT_EQ(cardIds(), c.ids);
        if (c.ids.isEmpty()) {
            EXPECT_EQ(resultMessage(), u"No active live queues found for this category."_s);
        }
    }
}

TEST_F(CustomerTrackerTest, CardsAreBuiltAsTheListScrollsTowardsThem)
{
    QStringList ids;
    for (int i = 0; i < 30; ++i) {
        // Padding to two digits, from biz-00 to biz-29, makes text order the same as number order.
        // Without it "biz-10" would sort before "biz-2" and the expected order would not hold.
        const QString businessId = u"biz-%1"_s.arg(i, 2, 10, QLatin1Char('0'));
        putQueue(businessId, u"Clinic"_s);
        ids.append(idOf(businessId));
    }
    open();
    ASSERT_TRUE(chooseAll(u"Clinic"_s));
    ASSERT_TRUE(waitUntil([&] { return showsResults(); }));
    settle();
    // The cards built at first must be fewer than 30 and be the head of the full list, without
    // gaps or changes of order.
    const QStringList first = cardIds();
    EXPECT_LT(first.size(), ids.size());
    EXPECT_EQ(first, ids.mid(0, first.size()));

    scrollToEnd();
    EXPECT_EQ(cardIds(), ids);
    // Every card built follows its own queue.
    EXPECT_TRUE(waitUntil([&] { return everyBookingOffered(true); }));
}

TEST_F(CustomerTrackerTest, TheSameCategoryAgainStartsNoSearchAndRefreshStartsOne)
{
    putQueue(u"biz-a"_s, u"Clinic"_s);
    open();
    ASSERT_TRUE(chooseAll(u"Clinic"_s));
    ASSERT_TRUE(waitUntil([&] { return showsResults(); }));
    // A QPointer becomes null when its widget is deleted. It serves here to tell a kept card from
    // a rebuilt one with the same queue, and later to show that the old card was destroyed.
    const QPointer<LiveQueueCard> first = cards().front();

    picker(u"trackerCategory"_s)->click();
    ASSERT_TRUE(test::chooseByKeyboard(u"Clinic"_s));
    settle();
    EXPECT_EQ(test::shownChoiceDialog(), nullptr);
    ASSERT_FALSE(cards().empty());
    EXPECT_EQ(cards().front(), first.data());

    part<QPushButton>(u"trackerRefresh"_s)->click();
    // showsResults() comes first because front() must not be called on an empty list. If the old
    // card is already deleted, first.data() is null and a new card still differs from it.
    ASSERT_TRUE(waitUntil([&] { return showsResults() && cards().front() != first.data(); }));
    // Deletions put off with deleteLater() wait for the event loop, so they are carried out here
    // before the old card is checked.
    flushDeferredDeletes();
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(cardIds(), QStringList {idOf(u"biz-a"_s)});
}

TEST_F(CustomerTrackerTest, AnEmptyResultSaysWhetherTheServerConfirmedIt)
{
    const struct
    {
        const char *name;
        bool offline;
        QString message;
    } cases[] = {
        {"confirmed", false, u"No active live queues found for this category."_s},
        {"cached", true, u"No cached queues. Connect to the internet to check availability."_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each round opens a page of its own, so the one before is removed first. In the first
        // round there may be none, and deleting null does nothing.
        delete tracker.data();
        delete window.data();
        // The network goes off before the page opens, so the first answer can come from the cache
        // alone. It is switched on again at the end of the round, so that the offline state does
        // not outlast its case.
        if (c.offline)
            test::runTask(client->disableNetwork());
        open();
        ASSERT_TRUE(chooseAll(u"Clinic"_s));
        ASSERT_TRUE(waitUntil([&] { return resultMessage() == c.message; }));
        EXPECT_EQ(part(u"trackerCachedNotice"_s)->isVisibleTo(tracker), c.offline);
        if (c.offline)
            test::runTask(client->enableNetwork());
    }
}

TEST_F(CustomerTrackerTest, ACachedResultOffersNoBookingOnAnyCard)
{
    putQueue(u"biz-a"_s, u"Clinic"_s);
    putQueue(u"biz-b"_s, u"Clinic"_s);
    open();
    searchUntilBookable(u"Clinic"_s);
    // With two cards, a change that reached just one of them would be caught.
    ASSERT_EQ(cards().size(), 2u);

    // The search is not repeated in this test. Going offline keeps the cards but withdraws booking
    // from each, and coming back restores it on the same search.
    test::runTask(client->disableNetwork());
    ASSERT_TRUE(waitUntil([&] { return part(u"trackerCachedNotice"_s)->isVisibleTo(tracker); }));
    EXPECT_EQ(part<QLabel>(u"trackerCachedNotice"_s)->text(),
              u"Cached or offline results. Waiting for a server update."_s);
    EXPECT_TRUE(waitUntil([&] { return everyBookingOffered(false); }));

    test::runTask(client->enableNetwork());
    EXPECT_TRUE(waitUntil([&] { return everyBookingOffered(true); }));
    EXPECT_FALSE(part(u"trackerCachedNotice"_s)->isVisibleTo(tracker));
}

TEST_F(CustomerTrackerTest, NoFirstAnswerIn20SecondsShowsTheErrorAndALateOneTheResults)
{
    HeldQueryServer &slow = holdQueries();
    putQueue(u"biz-a"_s, u"Clinic"_s);
    open();
    ASSERT_TRUE(chooseAll(u"Clinic"_s));
    ASSERT_TRUE(waitUntil([&] { return showsResults(); }));

    // The first search has been answered by now, so it is the refresh whose query waits.
    slow.holding = true;
    part<QPushButton>(u"trackerRefresh"_s)->click();
    EXPECT_EQ(part<PageStates>(u"trackerResults"_s)->state(), PageStates::State::loading);
    // Tests both sides of the limit: at 19 seconds the page still loads, and one more second
    // brings the error.
    clock.advance(19s);
    settle();
    EXPECT_EQ(part<PageStates>(u"trackerResults"_s)->state(), PageStates::State::loading);
    clock.advance(1s);
    settle();
    EXPECT_EQ(errorMessage(), kTimedOut);
    EXPECT_TRUE(cards().empty());

    // The answer comes at 25 seconds, for the same search: it replaces the error.
    clock.advance(5s);
    // Reaching the limit changes what is shown but does not end the search, so its answer is still
    // accepted. A limit that cancelled the query would leave the error standing.
    slow.released.complete(true);
    ASSERT_TRUE(waitUntil([&] { return showsResults(); }));
    EXPECT_EQ(errorMessage(), QString());
    EXPECT_EQ(cardIds(), QStringList {idOf(u"biz-a"_s)});
}

TEST_F(CustomerTrackerTest, RetryAfterTheTimeLimitSearchesAgain)
{
    HeldQueryServer &slow = holdQueries();
    putQueue(u"biz-a"_s, u"Clinic"_s);
    open();
    // Set before the category is chosen, so that the very first query waits.
    slow.holding = true;
    ASSERT_TRUE(chooseAll(u"Clinic"_s));
    clock.advance(20s);
    settle();
    ASSERT_EQ(errorMessage(), kTimedOut);
    // This lets the retry's query through but does not free the first one, which stays waiting
    // until TearDown(). The results at the end can therefore come from the retry alone.
    slow.holding = false;
    part<QPushButton>(u"trackerErrorRetry"_s)->click();
    EXPECT_EQ(part<PageStates>(u"trackerResults"_s)->state(), PageStates::State::loading);
    EXPECT_EQ(errorMessage(), QString());
    ASSERT_TRUE(waitUntil([&] { return showsResults(); }));
}

TEST_F(CustomerTrackerTest, AStoreThatRefusesTheSearchSaysWhy)
{
    // The first two codes have a message of their own; "internal" stands for a failure that gets
    // the general text.
    const struct
    {
        QString code;
        QString message;
    } cases[] = {
        {u"permission-denied"_s,
         u"Queue access is unavailable. Sign in again or contact the business."_s},
        {u"unavailable"_s, u"Unable to connect. Check your internet connection."_s},
        {u"internal"_s, kTimedOut},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.code.toStdString());
        delete tracker.data();
        delete window.data();
        Firestore refusing(std::make_shared<test::FailingDocumentServer>(c.code),
                           CallerIdentity {kCustomer, kCustomerPhone});
        // The page reads from this local store, so the pointer is set before open().
        customerStore = &refusing;
        open();
        ASSERT_TRUE(chooseAll(u"Clinic"_s));
        EXPECT_TRUE(waitUntil([&] { return errorMessage() == c.message; }));
        // `refusing` is destroyed at the end of the round. The page and window that use it go
        // first, then the pointer to it, and settle() lets leftover work run while the store still
        // exists.
        delete tracker.data();
        delete window.data();
        customerStore = nullptr;
        settle();
    }
}

TEST_F(CustomerTrackerTest, LeavingTheTabStopsTheSearchAndComingBackRepeatsIt)
{
    putQueue(u"biz-a"_s, u"Clinic"_s);
    open();
    ASSERT_TRUE(chooseAll(u"Clinic"_s));
    ASSERT_TRUE(waitUntil([&] { return showsResults(); }));
    const QPointer<LiveQueueCard> before = cards().front();

    // Leaving hides the content and drops the cards, but the choices stay. On return the search
    // runs again without a new choice and finds the queue added meanwhile, so two cards appear.
    tracker->setActive(false);
    EXPECT_FALSE(part(u"trackerContent"_s)->isVisibleTo(tracker));
    // What the store says meanwhile reaches no card.
    putQueue(u"biz-b"_s, u"Clinic"_s);
    settle();
    flushDeferredDeletes();
    EXPECT_TRUE(before.isNull());

    tracker->setActive(true);
    EXPECT_TRUE(part(u"trackerContent"_s)->isVisibleTo(tracker));
    EXPECT_EQ(picker(u"trackerCategory"_s)->value(), u"Clinic"_s);
    ASSERT_TRUE(waitUntil([&] { return cards().size() == 2; }));
    EXPECT_EQ(cardIds(), (QStringList {idOf(u"biz-a"_s), idOf(u"biz-b"_s)}));
}

TEST_F(CustomerTrackerTest, TheBusinessDayRollsOverAtIndiaMidnightAndOnReturn)
{
    enum class Way { timer, resume };
    for (const Way way : {Way::timer, Way::resume}) {
        SCOPED_TRACE(way == Way::timer ? "timer" : "resume");
        delete tracker.data();
        delete window.data();
        // Ten seconds before midnight in India, 23:59:50 on 12 March. The clock is set before
        // open() so that the page starts on the old day, also in the second round, after the first
        // has moved on to the 13th.
        clock.setNow(businessDayStart(QDate(2026, 3, 13)) - 10s);
        putQueue(u"biz-today"_s, u"Clinic"_s, {}, u"2026-03-12"_s);
        putQueue(u"biz-next"_s, u"Clinic"_s, {}, u"2026-03-13"_s);
        open();
        ASSERT_TRUE(chooseAll(u"Clinic"_s));
        ASSERT_TRUE(waitUntil([&] { return showsResults(); }));
        EXPECT_EQ(cardIds(), QStringList {u"biz-today_2026-03-12"_s});

        if (way == Way::timer) {
            // Eleven seconds lead to 00:00:01 on 13 March, just past the change of day.
            clock.advance(11s);
        } else {
            // The computer slept through midnight: no timer fired.
            clock.setNow(businessDayStart(QDate(2026, 3, 13)) + 1h);
            Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationActive);
        }
        // The date is read without waiting, so the label and dateKey() must change while the timer
        // or signal is being handled. The new day's queues need a search and are awaited.
        EXPECT_EQ(part<QLabel>(u"trackerDate"_s)->text(),
                  u"Business date: 2026-03-13 (India time)"_s);
        EXPECT_EQ(tracker->dateKey(), u"2026-03-13"_s);
        ASSERT_TRUE(waitUntil([&] { return cardIds() == QStringList {u"biz-next_2026-03-13"_s}; }));
    }
}

TEST_F(CustomerTrackerTest, TheCategoryDecidesHowABookingStarts)
{
    enum class Start { snackOnly, chooser, dialog };
    // "HOSPITAL" and "clinic" show that letter case does not matter in choosing the way a booking
    // starts. A clinic or hospital asks about payment first, a politician gets a message and no
    // dialog, and the rest go straight to the form.
    const struct
    {
        QString category;
        Start start;
    } cases[] = {
        {u"Politician"_s, Start::snackOnly}, {u"Clinic"_s, Start::chooser},
        {u"HOSPITAL"_s, Start::chooser},     {u"clinic"_s, Start::chooser},
        {u"Pathology"_s, Start::dialog},     {u"Sonography"_s, Start::dialog},
        {u"Salon"_s, Start::dialog},         {u"Office"_s, Start::dialog},
        {u"Other"_s, Start::dialog},
    };
    int round = 0;
    for (const auto &c : cases)
        putQueue(u"biz-"_s + QString::number(++round), c.category);
    open();
    searchUntilBookable(u"All"_s);
    // Counting starts again, so each case meets the business it was given in the loop above: case
    // 1 is biz-1, case 9 is biz-9.
    round = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.category.toStdString());
        book(u"biz-"_s + QString::number(++round));
        settle();
        EXPECT_EQ(openDialog(u"bookingPaymentChooser"_s) != nullptr, c.start == Start::chooser);
        EXPECT_EQ(bookingDialog() != nullptr, c.start == Start::dialog);
        if (c.start == Start::snackOnly) {
            // The Hindi text tells visitors to register at the office, which decides whom it calls
            // in.
            EXPECT_EQ(snackBarText(),
                      u"मुलाकात के लिए कार्यालय में विजिटर रजिस्ट्रेशन कराएँ। बुलाने की "
                      u"अनुमति कार्यालय तय करेगा।"_s);
        }
        // A dialog left open would be taken for the next case's result.
        closeDialogs();
        settle();
    }
    // Opening and closing these dialogs must send no request and open no page.
    EXPECT_TRUE(secure.sent().isEmpty());
    EXPECT_TRUE(urls.requested().empty());
}

TEST_F(CustomerTrackerTest, TheOnlineChoiceOpensThePaymentPageOfTheSearchedDay)
{
    // The first Hindi text says that token and receipt come in the browser, and how to add the
    // booking to the app with its code and an OTP. The second says that the payment page did not
    // open and to check the internet.
    const struct
    {
        const char *name;
        bool opens;
        QString snack;
    } cases[] = {
        {"opened", true,
         u"टोकन और रसीद ब्राउज़र में मिलेंगे। ऐप में बुकिंग जोड़ने के लिए उसका बुकिंग कोड और बुकिंग "
         u"वाले मोबाइल का OTP इस्तेमाल करें।"_s},
        {"not opened", false, u"भुगतान पेज नहीं खुला। इंटरनेट जाँचकर फिर प्रयास करें।"_s},
    };
    // The space and "&" test the encoding of the address. They must become %20 and %26; a bare "&"
    // would cut the id short and start another parameter.
    putQueue(u"biz a&b"_s, u"Clinic"_s);
    open();
    searchUntilBookable(u"Clinic"_s);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        urls.setOpens(c.opens);
        // The list of requested addresses grows over both cases, so each looks for one more than
        // before. The address is requested even when opening it fails.
        const size_t asked = urls.requested().size();
        book(u"biz a&b"_s);
        ASSERT_TRUE(waitUntil([&] { return openDialog(u"bookingPaymentChooser"_s) != nullptr; }));
        openDialog(u"bookingPaymentChooser"_s)->findChild<QPushButton *>(u"payOnline"_s)->click();
        ASSERT_TRUE(waitUntil([&] { return snackBarText() == c.snack; }));
        ASSERT_EQ(urls.requested().size(), asked + 1);
        const QUrl page = urls.requested().back();
        EXPECT_EQ(page.toString(QUrl::FullyEncoded),
                  u"http://127.0.0.1:8931/pay.html?clinicId=biz%20a%26b&date=2026-03-12"_s);
        const QUrlQuery query(page);
        ASSERT_EQ(query.queryItems().size(), 2);
        EXPECT_EQ(query.queryItems().at(0).first, u"clinicId"_s);
        EXPECT_EQ(query.queryItemValue(u"clinicId"_s, QUrl::FullyDecoded), u"biz a&b"_s);
        EXPECT_EQ(query.queryItems().at(1).first, u"date"_s);
        EXPECT_EQ(bookingDialog(), nullptr);
    }
    // Paying online leaves the booking to the web page: the app sends no request of its own and
    // records no receipt.
    EXPECT_TRUE(secure.sent().isEmpty());
    EXPECT_TRUE(recorded.empty());
}

TEST_F(CustomerTrackerTest, PayingAtTheClinicBooksRecordsAndConfirms)
{
    putQueue(u"biz-1"_s, u"Hospital"_s);
    open();
    searchUntilBookable(u"Hospital"_s);
    book(u"biz-1"_s);
    ASSERT_TRUE(waitUntil([&] { return openDialog(u"bookingPaymentChooser"_s) != nullptr; }));
    openDialog(u"bookingPaymentChooser"_s)->findChild<QPushButton *>(u"payAtClinic"_s)->click();
    ASSERT_TRUE(waitUntil([&] { return bookingDialog() != nullptr; }));
    CustomerBookingDialog *dialog = bookingDialog();
    // The account's own number, without its country code.
    EXPECT_EQ(dialog->findChild<QLineEdit *>(u"customerBookingPhone"_s)->text(), u"9812345678"_s);

    fillBooking(dialog);
    // Tomorrow is 2026-03-13 by the test clock, so the request, the reply, the receipt and the
    // message must all carry that day and not the searched one.
    dialog->findChild<QPushButton *>(u"customerBookingTomorrow"_s)->click();
    secure.setReply(bookReply(u"biz-1"_s, 5, u"2026-03-13"_s));
    submitBooking(dialog);
    ASSERT_TRUE(waitUntil([&] { return !recorded.empty(); }));
    ASSERT_EQ(secure.sent().size(), 1);
    EXPECT_EQ(secure.sent().front().action, u"book"_s);
    const ValueMap &payload = secure.sent().front().payload;
    EXPECT_EQ(payload[u"businessId"], Value(u"biz-1"_s));
    EXPECT_EQ(payload[u"date"], Value(u"2026-03-13"_s));
    EXPECT_EQ(payload[u"customerPhone"], Value(u"9812345678"_s));
    EXPECT_EQ(payload[u"age"], Value(u"34"_s));

    ASSERT_EQ(recorded.size(), 1u);
    // The receipt ties the booking to the signed-in account. Its token number, 5, can come just
    // from the reply.
    EXPECT_EQ(
        recorded.front(),
        CustomerBookingReceipt(kCustomer, u"biz-1"_s, u"Clinic of biz-1"_s, QDate(2026, 3, 13), 5));
    EXPECT_TRUE(waitUntil([&] {
        return snackBarText()
            == u"Booking request #5 for 2026-03-13 was sent. The clinic must confirm it before "
               u"you join the queue."_s;
    }));
    EXPECT_EQ(SnackBar::current(window)->kind(), SnackBarKind::Success);
}

// A request that timed out may still have reached the server. The second press therefore has to
// repeat it with the same idempotency key, so that the server can tell a repeat from a second
// booking.
TEST_F(CustomerTrackerTest, ATimedOutRequestShowsWhyAndTheSecondPressRepeatsIt)
{
    const QString timedOut
        = u"The request timed out. Refresh to check the result before trying again."_s;
    putQueue(u"biz-1"_s, u"Salon"_s);
    open();
    searchUntilBookable(u"Salon"_s);
    book(u"biz-1"_s);
    ASSERT_TRUE(waitUntil([&] { return bookingDialog() != nullptr; }));
    CustomerBookingDialog *dialog = bookingDialog();
    fillBooking(dialog);
    dialog->findChild<QLineEdit *>(u"customerBookingPhone"_s)->setText(u"9876543210"_s);

    secure.failWith(std::make_exception_ptr(SecureApiException(timedOut)));
    submitBooking(dialog);
    ASSERT_TRUE(waitUntil([&] {
        auto *error = dialog->findChild<QLabel *>(u"customerBookingError"_s);
        return error->isVisibleTo(dialog) && error->text() == timedOut;
    }));
    EXPECT_TRUE(recorded.empty());

    // The failure is switched off before the second press; the reply alone would not say that it
    // has ended.
    secure.failWith(nullptr);
    secure.setReply(bookReply(u"biz-1"_s, 9));
    submitBooking(dialog);
    ASSERT_TRUE(waitUntil([&] { return !recorded.empty(); }));
    ASSERT_EQ(secure.sent().size(), 2);
    const ValueMap &first = secure.sent().at(0).payload;
    const ValueMap &second = secure.sent().at(1).payload;
    EXPECT_FALSE(first.contains(u"age"));
    // If the key were missing from both requests, the two could compare equal, so it is first
    // shown to be there.
    EXPECT_TRUE(first[u"idempotencyKey"].isText());
    EXPECT_EQ(first[u"idempotencyKey"], second[u"idempotencyKey"]);
    EXPECT_EQ(first, second);
}

TEST_F(CustomerTrackerTest, AnotherAccountNeverBooksOrRecordsForTheFirst)
{
    auth.addAccount(u"customer-2"_s, u"second@example.com"_s, u"secret-2"_s);
    putQueue(u"biz-1"_s, u"Salon"_s);
    open();
    searchUntilBookable(u"Salon"_s);
    book(u"biz-1"_s);
    ASSERT_TRUE(waitUntil([&] { return bookingDialog() != nullptr; }));
    CustomerBookingDialog *dialog = bookingDialog();
    fillBooking(dialog);
    dialog->findChild<QLineEdit *>(u"customerBookingPhone"_s)->setText(u"9876543210"_s);

    // The account changes after the form is filled in but before it is submitted. The dialog must
    // compare accounts before sending, so no request leaves.
    auth.setCurrentUser(u"customer-2"_s);
    submitBooking(dialog);
    ASSERT_TRUE(waitUntil([&] {
        auto *error = dialog->findChild<QLabel *>(u"customerBookingError"_s);
        return error->isVisibleTo(dialog)
            && error->text() == u"Your sign-in session changed. Please sign in again."_s;
    }));
    EXPECT_TRUE(secure.sent().isEmpty());
    EXPECT_TRUE(recorded.empty());
}

TEST_F(CustomerTrackerTest, AnAnswerAfterAnAccountSwitchIsNeitherRecordedNorConfirmed)
{
    auth.addAccount(u"customer-2"_s, u"second@example.com"_s, u"secret-2"_s);
    putQueue(u"biz-1"_s, u"Salon"_s);
    open();
    searchUntilBookable(u"Salon"_s);
    book(u"biz-1"_s);
    ASSERT_TRUE(waitUntil([&] { return bookingDialog() != nullptr; }));
    CustomerBookingDialog *dialog = bookingDialog();
    fillBooking(dialog);
    dialog->findChild<QLineEdit *>(u"customerBookingPhone"_s)->setText(u"9876543210"_s);

    secure.setReply(bookReply(u"biz-1"_s, 4));
    // Holding the reply makes room for the account switch between request and answer. Waiting
    // until one request is pending proves that it left under the first account.
    secure.hold();
    submitBooking(dialog);
    ASSERT_TRUE(waitUntil([&] { return secure.waiting() == 1; }));
    auth.setCurrentUser(u"customer-2"_s);
    settle();
    secure.release();
    ASSERT_TRUE(waitUntil([&] {
        auto *error = dialog->findChild<QLabel *>(u"customerBookingError"_s);
        return error->isVisibleTo(dialog)
            && error->text() == u"Your sign-in session changed. Please sign in again."_s;
    }));
    // The request was sent here, unlike in the test above, so the account has to be compared again
    // once the answer arrives.
    EXPECT_TRUE(recorded.empty());
    EXPECT_FALSE(snackBarText().startsWith(u"Booking request"_s));
}

TEST_F(CustomerTrackerTest, ThePaymentChoiceLeadsNowhereOnceTheAccountChanged)
{
    auth.addAccount(u"customer-2"_s, u"second@example.com"_s, u"secret-2"_s);
    putQueue(u"biz-1"_s, u"Clinic"_s);
    open();
    searchUntilBookable(u"Clinic"_s);
    for (const QString &choice : {u"payAtClinic"_s, u"payOnline"_s}) {
        SCOPED_TRACE(choice.toStdString());
        // The round before ended with the second account signed in, so the first is restored
        // before booking.
        auth.setCurrentUser(kCustomer);
        settle();
        book(u"biz-1"_s);
        ASSERT_TRUE(waitUntil([&] { return openDialog(u"bookingPaymentChooser"_s) != nullptr; }));
        auth.setCurrentUser(u"customer-2"_s);
        openDialog(u"bookingPaymentChooser"_s)->findChild<QPushButton *>(choice)->click();
        settle();
        EXPECT_EQ(bookingDialog(), nullptr);
        EXPECT_TRUE(urls.requested().empty());
        // Both choices end silently: no form, no page and no message for the account that is now
        // signed in.
        EXPECT_EQ(snackBarText(), QString());
    }

    // Nobody signed in: the booking does not start at all.
    auth.setCurrentUser(std::nullopt);
    settle();
    book(u"biz-1"_s);
    settle();
    EXPECT_EQ(openDialog(u"bookingPaymentChooser"_s), nullptr);
    EXPECT_EQ(bookingDialog(), nullptr);
}

} // namespace
} // namespace parvelo::customer_tracker_test

namespace parvelo::customer_tracker_test {
namespace {

// Pictures for a person to look at: live and cached cards, the payment choice and the dialog.
TEST_F(CustomerTrackerTest, Screenshots)
{
    // The pictures are not compared with anything, so ordinary runs skip the work.
    if (qEnvironmentVariable("PARVELO_SCREENSHOT_DIR").isEmpty())
        GTEST_SKIP() << "pictures only when PARVELO_SCREENSHOT_DIR is set";
    putQueue(
        u"biz-1"_s, u"Clinic"_s,
        {{u"businessName"_s, u"Sehat Clinic"_s}, {u"currentToken"_s, 12}, {u"waitingCount"_s, 5}});
    // The empty address shows how a card looks without one.
    putQueue(u"biz-2"_s, u"Pathology"_s,
             {{u"businessName"_s, u"Jeevan Pathology Lab"_s}, {u"address"_s, QString()}});
    open();
    searchUntilBookable(u"All"_s);
    test::keepScreenshot(window, u"customer_finder_live"_s);

    test::runTask(client->disableNetwork());
    ASSERT_TRUE(waitUntil([&] { return everyBookingOffered(false); }));
    test::keepScreenshot(window, u"customer_finder_cached"_s);
    test::runTask(client->enableNetwork());
    ASSERT_TRUE(waitUntil([&] { return everyBookingOffered(true); }));

    book(u"biz-1"_s);
    ASSERT_TRUE(waitUntil([&] { return openDialog(u"bookingPaymentChooser"_s) != nullptr; }));
    test::keepScreenshot(openDialog(u"bookingPaymentChooser"_s), u"customer_payment_chooser"_s);
    openDialog(u"bookingPaymentChooser"_s)->findChild<QPushButton *>(u"payAtClinic"_s)->click();
    ASSERT_TRUE(waitUntil([&] { return bookingDialog() != nullptr; }));
    test::keepScreenshot(bookingDialog(), u"customer_booking_dialog_clinic"_s);
    closeDialogs();

    book(u"biz-2"_s);
    ASSERT_TRUE(waitUntil([&] { return bookingDialog() != nullptr; }));
    // The form is submitted untouched so that the picture shows its error messages.
    submitBooking(bookingDialog());
    test::keepScreenshot(bookingDialog(), u"customer_booking_dialog_errors"_s);
}

} // namespace
} // namespace parvelo::customer_tracker_test
