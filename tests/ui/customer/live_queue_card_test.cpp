/*
 * Checks the live queue card and the tracker error panel, first as plain functions over tables of
 * inputs, then as a widget on screen fed from a store. The table tests build no widget. The
 * fixture tests usually write a queue document, build a card on a source over the world's client,
 * wait until the counts show and then read child widgets by object name. The card's time limit
 * runs on a clock the tests move by hand, while store answers arrive during waitUntil. The source
 * has to outlive the card built on it, and a test that makes a second card deletes the first one
 * before.
 */
#include "ui/customer/live_queue_card.h"

#include "platform/store/store_exception.h"
#include "services/customer/customer_tracker_source.h"
#include "ui/customer/customer_link_actions.h"
#include "ui/customer/customer_tracker_world.h"
#include "ui/customer/tracker_error_panel.h"

#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include <stdexcept>

namespace parvelo::live_queue_card_test {
namespace {

using namespace Qt::StringLiterals;
using test::tracker_world::CustomerTrackerWorld;

using Summary = FirestoreCustomerTrackerSource::WaitingSummary;

// Builds the items through TrackerQueue::waitingItems instead of filling them in by hand, so the
// table also covers how raw values of the wrong type are read. An absent field is passed as an
// empty Value.
Summary summaryOf(const Value &waiting, const Value &current)
{
    Summary summary;
    summary.items = TrackerQueue::waitingItems(
        Value(ValueMap {{u"waitingCount"_s, waiting}, {u"currentToken"_s, current}}));
    return summary;
}

// A served token counts when it is a whole number above zero; 7.0 passes, while 2.5, -3, 0 and
// text give no token. A counted token takes one person off the waiting number: 5 waiting with
// token 12 gives 4, and 0 waiting stays at 0 instead of -1. Waiting given as text reads as 0. The
// last row expects exactly 1'000'000'000 although a token is served, so the served token does not
// push a capped count below the cap.
TEST(LiveQueueCardCountsTest, TheServedTokenLeavesTheWaitingCountAndNothingGoesBelowZero)
{
    using Counts = LiveQueueCard::Counts;
    const struct
    {
        const char *name;
        Value waiting;
        Value current;
        Counts counts;
    } cases[] = {
        {"served 12 of 5", 5, 12, {12, 4}},
        {"served 3, none waiting", 0, 3, {3, 0}},
        {"nothing served", 5, 0, {std::nullopt, 5}},
        {"served absent", 5, Value(), {std::nullopt, 5}},
        {"served fractional", 5, 2.5, {std::nullopt, 5}},
        {"served whole double", 5, 7.0, {7, 4}},
        {"served negative", 5, -3, {std::nullopt, 5}},
        {"served as text", 5, u"4"_s, {std::nullopt, 5}},
        {"waiting as text", u"5"_s, 2, {2, 0}},
        {"waiting negative", -4, Value(), {std::nullopt, 0}},
        {"waiting past the cap", qint64(5'000'000'000), 1, {1, 1'000'000'000}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LiveQueueCard::counts(summaryOf(c.waiting, c.current)), c.counts);
    }
    // A missing document: no summary at all.
    EXPECT_EQ(LiveQueueCard::counts(Summary {}), (Counts {std::nullopt, 0}));
}

// Two store codes, permission-denied and unavailable, have texts of their own. Another code, an
// exception of a foreign type and a null pointer, which stands for the time-out, share the general
// text.
TEST(TrackerErrorPanelTest, TheMessageSaysWhatTheStoreRefused)
{
    const struct
    {
        const char *name;
        std::exception_ptr error;
        QString message;
    } cases[] = {
        {"refused", std::make_exception_ptr(StoreException(u"permission-denied"_s, u"no"_s)),
         u"Queue access is unavailable. Sign in again or contact the business."_s},
        {"unreachable", std::make_exception_ptr(StoreException(u"unavailable"_s, u"down"_s)),
         u"Unable to connect. Check your internet connection."_s},
        {"other code", std::make_exception_ptr(StoreException(u"internal"_s, u"x"_s)),
         u"Unable to load live queue updates. Please try again."_s},
        {"not the store's", std::make_exception_ptr(std::runtime_error("x")),
         u"Unable to load live queue updates. Please try again."_s},
        {"time-out", nullptr, u"Unable to load live queue updates. Please try again."_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TrackerErrorPanel::messageFor(c.error), c.message);
    }
}

// Owns one card and the source it listens through. The card gets no parent, so the fixture deletes
// it itself.
class LiveQueueCardTest : public CustomerTrackerWorld
{
public:
    // The card goes first because it was built on the source, and the source goes before the base
    // class takes down the client it was built on. Deleting is harmless when a test made no card,
    // since the pointer is then null.
    void TearDown() override
    {
        delete card.data();
        source.reset();
        CustomerTrackerWorld::TearDown();
    }

    // Joins business and day the way the card's document is keyed: "biz-1", an underscore and the
    // world's date key. The label names "current-…" and "waiting-…" end in this same id.
    QString queueId(const QString &businessId = u"biz-1"_s) const
    {
        return businessId + u"_"_s + dateKey();
    }

    // Replaces the pointer without deleting an earlier card, so a test that calls this in a loop
    // deletes the old one first. The booking callback adds to `booked`, which lets a test tell a
    // click that took effect from one that was ignored.
    LiveQueueCard *makeCard(TrackerQueue queue, bool searchConfirmed)
    {
        card = new LiveQueueCard(std::move(queue), *source, clock, urls, searchConfirmed,
                                 u"Port Blair, South Andaman"_s, [this] { ++booked; });
        card->resize(420, 320);
        card->show();
        return card;
    }

    LiveQueueCard *makeCard(bool searchConfirmed = true)
    {
        return makeCard(TrackerQueue {queueId(), u"biz-1"_s, u"Asha Clinic"_s, u"Clinic"_s,
                                      u"12 Market Road"_s},
                        searchConfirmed);
    }

    // Gives null both when there is no card and when no child has this name and type, so shows()
    // and text() can ask about parts the card has not built.
    template<typename Widget = QWidget>
    Widget *cardPart(const QString &name) const
    {
        return card ? card->findChild<Widget *>(name) : nullptr;
    }

    // Visibility is judged relative to the card, so the answer does not depend on whether the
    // window system has the window on screen.
    bool shows(const QString &name) const
    {
        QWidget *widget = cardPart(name);
        return widget && widget->isVisibleTo(card);
    }

    QString text(const QString &name) const
    {
        auto *label = cardPart<QLabel>(name);
        return label ? label->text() : QString();
    }

    bool countsShown() const { return shows(u"liveQueueCounts"_s); }

    // The base class comes first, since the source is built from the client it provides.
    void SetUp() override
    {
        CustomerTrackerWorld::SetUp();
        source = std::make_unique<FirestoreCustomerTrackerSource>(*client);
    }

    std::unique_ptr<FirestoreCustomerTrackerSource> source;
    // Becomes null by itself when the card is deleted, which is what makes the repeated `delete
    // card.data()` in loops and in TearDown valid.
    QPointer<LiveQueueCard> card;
    int booked = 0;
};

// The same counting rules seen through the labels: no token shows as "-", and the waiting number
// is followed by "People" whatever its value. None of these cases may raise the notice or block
// booking, odd values included.
TEST_F(LiveQueueCardTest, ShowsTheServedTokenAndThePeopleWaitingFromItsDocument)
{
    const struct
    {
        const char *name;
        // An initializer_list only points at its elements. Here they live as long as `cases`,
        // because they belong to its initializer; a copy kept beyond the table would dangle.
        std::initializer_list<ValueMap::Entry> fields;
        QString current;
        QString waiting;
    } cases[] = {
        {"served 12 of 5",
         {{u"waitingCount"_s, 5}, {u"currentToken"_s, 12}},
         u"12"_s,
         u"4 People"_s},
        {"served 3, none waiting",
         {{u"waitingCount"_s, 0}, {u"currentToken"_s, 3}},
         u"3"_s,
         u"0 People"_s},
        {"nothing served", {{u"waitingCount"_s, 2}, {u"currentToken"_s, 0}}, u"-"_s, u"2 People"_s},
        {"served absent",
         {{u"waitingCount"_s, 2}, {u"currentToken"_s, Value()}},
         u"-"_s,
         u"2 People"_s},
        {"served 2.5", {{u"waitingCount"_s, 2}, {u"currentToken"_s, 2.5}}, u"-"_s, u"2 People"_s},
        {"waiting as text",
         {{u"waitingCount"_s, u"7"_s}, {u"currentToken"_s, 0}},
         u"-"_s,
         u"0 People"_s},
    };
    int round = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A new business for each case (biz-1, biz-2 and so on) gives each its own document, so
        // counts left from the case before cannot satisfy the wait.
        const QString businessId = u"biz-"_s + QString::number(++round);
        putQueue(businessId, u"Clinic"_s, c.fields);
        delete card.data();
        makeCard(TrackerQueue {queueId(businessId), businessId, u"Asha Clinic"_s, u"Clinic"_s,
                               u"12 Market Road"_s},
                 true);
        // Ends the test here on failure, because the lines below read labels and dereference the
        // booking button.
        ASSERT_TRUE(waitUntil([&] { return countsShown(); }));
        EXPECT_EQ(text(u"current-"_s + queueId(businessId)), c.current);
        EXPECT_EQ(text(u"waiting-"_s + queueId(businessId)), c.waiting);
        EXPECT_FALSE(shows(u"liveQueueNotice"_s));
        EXPECT_TRUE(cardPart<QPushButton>(u"liveQueueBook"_s)->isEnabled());
    }
}

TEST_F(LiveQueueCardTest, AMissingDocumentShowsNoTokenAndNobodyWaiting)
{
    makeCard();
    ASSERT_TRUE(waitUntil([&] { return countsShown(); }));
    EXPECT_EQ(text(u"current-"_s + queueId()), u"-"_s);
    EXPECT_EQ(text(u"waiting-"_s + queueId()), u"0 People"_s);
}

// Booking needs two confirmations: the search that found the queue and the counts themselves. Here
// the counts are confirmed and the search is not, which alone is enough to show the notice and
// disable the button.
TEST_F(LiveQueueCardTest, AnUnconfirmedSearchOffersNoBookingEvenOverConfirmedCounts)
{
    putQueue(u"biz-1"_s, u"Clinic"_s, {{u"waitingCount"_s, 3}});
    makeCard(false);
    ASSERT_TRUE(waitUntil([&] { return countsShown(); }));
    EXPECT_TRUE(shows(u"liveQueueNotice"_s));
    EXPECT_EQ(text(u"liveQueueNotice"_s),
              u"Cached or pending data; live counts are not confirmed."_s);
    auto *book = cardPart<QPushButton>(u"liveQueueBook"_s);
    EXPECT_FALSE(book->isEnabled());
    // Qt ignores click() on a disabled button, so `booked` has to stay at 0.
    book->click();
    EXPECT_EQ(booked, 0);

    // The finder's next answer is the server's: booking opens up.
    card->setSearchConfirmed(true);
    // Read without a wait: setSearchConfirmed has to update the card before it returns.
    EXPECT_FALSE(shows(u"liveQueueNotice"_s));
    EXPECT_TRUE(book->isEnabled());
    book->click();
    EXPECT_EQ(booked, 1);
}

// Here the search is confirmed and the counts lose their confirmation when the network goes. The
// notice and the disabled button follow the connection in both directions, without a new card.
TEST_F(LiveQueueCardTest, CountsFromTheCacheAreNotConfirmed)
{
    putQueue(u"biz-1"_s, u"Clinic"_s, {{u"waitingCount"_s, 3}});
    makeCard();
    ASSERT_TRUE(waitUntil([&] { return countsShown(); }));
    ASSERT_TRUE(cardPart<QPushButton>(u"liveQueueBook"_s)->isEnabled());

    test::runTask(client->disableNetwork());
    EXPECT_TRUE(waitUntil([&] { return shows(u"liveQueueNotice"_s); }));
    EXPECT_FALSE(cardPart<QPushButton>(u"liveQueueBook"_s)->isEnabled());
    test::runTask(client->enableNetwork());
    EXPECT_TRUE(waitUntil([&] { return !shows(u"liveQueueNotice"_s); }));
    EXPECT_TRUE(cardPart<QPushButton>(u"liveQueueBook"_s)->isEnabled());
}

TEST_F(LiveQueueCardTest, TheAddressFallsBackOnlyWhenEmptyAndDirectionsNeedAText)
{
    const struct
    {
        const char *name;
        QString address;
        QString shown;
        bool directions;
    } cases[] = {
        {"an address", u"12 Market Road"_s, u"12 Market Road"_s, true},
        {"empty", QString(), u"Port Blair, South Andaman"_s, false},
        {"blanks", u"   "_s, u"   "_s, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        delete card.data();
        makeCard(TrackerQueue {queueId(), u"biz-1"_s, u"Asha Clinic"_s, u"Clinic"_s, c.address},
                 true);
        // Needs neither a document nor a wait, since the address comes from the TrackerQueue
        // handed to the card. Blanks count as an address for the label but not for directions.
        EXPECT_EQ(text(u"liveQueueAddress"_s), c.shown);
        EXPECT_EQ(shows(u"liveQueueDirections"_s), c.directions);
    }
}

// The ampersand is there because it would split a query if it went into the address unescaped.
TEST_F(LiveQueueCardTest, DirectionsOpenAMapSearchForTheAddress)
{
    makeCard(TrackerQueue {queueId(), u"biz-1"_s, u"Asha Clinic"_s, u"Clinic"_s,
                           u"12 Market Road & Sons"_s},
             true);
    cardPart<QPushButton>(u"liveQueueDirections"_s)->click();
    ASSERT_TRUE(waitUntil([&] { return !urls.requested().empty(); }));
    EXPECT_EQ(urls.requested().front(), clinicDirectionsUrl(u"12 Market Road & Sons"_s));
}

// The clock is moved before the event loop gets a chance to deliver the answer: at 19 seconds
// progress still shows, and 19 + 1 = 20 brings the error.
TEST_F(LiveQueueCardTest, NoAnswerIn20SecondsShowsTheErrorAndALateAnswerTheCounts)
{
    putQueue(u"biz-1"_s, u"Clinic"_s, {{u"waitingCount"_s, 6}, {u"currentToken"_s, 2}});
    makeCard();
    // The time limit runs out before the store has answered.
    clock.advance(std::chrono::seconds(19));
    EXPECT_TRUE(shows(u"liveQueueProgress"_s));
    clock.advance(std::chrono::seconds(1));
    EXPECT_TRUE(shows(u"trackerError"_s));
    EXPECT_EQ(text(u"trackerErrorMessage"_s),
              u"Unable to load live queue updates. Please try again."_s);
    EXPECT_FALSE(cardPart<QPushButton>(u"liveQueueBook"_s)->isEnabled());

    // The listener survives the time-out, so the answer replaces the error without a retry. Six
    // waiting with token 2 served shows 5.
    ASSERT_TRUE(waitUntil([&] { return countsShown(); }));
    EXPECT_FALSE(shows(u"trackerError"_s));
    EXPECT_EQ(text(u"current-"_s + queueId()), u"2"_s);
    EXPECT_EQ(text(u"waiting-"_s + queueId()), u"5 People"_s);
}

// A retry goes back to the progress state at once and drops the error before an answer arrives.
// The document has no served token, so the one person waiting is not taken off.
TEST_F(LiveQueueCardTest, RetryListensAgainFromTheStart)
{
    putQueue(u"biz-1"_s, u"Clinic"_s, {{u"waitingCount"_s, 1}});
    makeCard();
    clock.advance(std::chrono::seconds(20));
    ASSERT_TRUE(shows(u"trackerError"_s));
    cardPart<QPushButton>(u"trackerErrorRetry"_s)->click();
    EXPECT_TRUE(shows(u"liveQueueProgress"_s));
    EXPECT_FALSE(shows(u"trackerError"_s));
    ASSERT_TRUE(waitUntil([&] { return countsShown(); }));
    EXPECT_EQ(text(u"waiting-"_s + queueId()), u"1 People"_s);
}

} // namespace
} // namespace parvelo::live_queue_card_test
