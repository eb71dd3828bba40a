// A live token card over the customer's booking copy and the day's public queue in a local
// store: what each state of the two documents shows, the customer's turn and its highlight,
// the cache, the 20-second limit, answers that wait in a list's queue, documents that do not
// belong to the booking, another account, "Copy token" and "Directions".

#include "ui/customer/customer_token_card.h"

#include "services/customer/customer_token_source.h"
#include "support/async/run_task.h"
#include "support/async/wait_until.h"
#include "support/case_name.h"
#include "support/drivers/screenshots.h"
#include "support/fakes/silent_document_server.h"
#include "support/fixtures/customer/customer_dashboard_world.h"
#include "ui/widgets/snack_bar.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace parvelo::customer_token_card_test {
namespace {

using test::CustomerDashboardWorld;
using test::kCustomerUid;
using test::kOtherCustomerUid;
using test::runTask;
using test::waitUntil;

const QDate kToday = CustomerDashboardWorld::kToday;

/// One state of the two documents and what the card shows for it.
struct CardCase
{
    // Names the case in the test's output and in the screenshot file, so it has to be unique among
    // the cases.
    const char *name;
    /// The booking copy's fields beside its identity; none: no copy.
    std::optional<ValueMap> booking;
    /// The public queue's fields beside its identity.
    ValueMap queue;
    // Handed to the card as it is; the receipt's date stays the same, so a case can switch this
    // flag without touching the documents.
    bool isToday = true;
    bool cached = false;
    QString chip;
    // No value means the line must be hidden, which is a different expectation from a visible line
    // with empty text.
    std::optional<QString> queueLine;
    std::optional<QString> currentLine;
    bool turn = false;
    bool request = false;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in messages, where
// it would otherwise dump the raw bytes of the struct.
void PrintTo(const CardCase &c, std::ostream *os)
{
    *os << c.name;
}

// Adds a token source and the cards under test to the dashboard world. Tests write documents
// through `admin`, while the cards read through the customer's `client`, so what a card shows has
// gone through the store and its listeners.
class CustomerTokenCardTest : public CustomerDashboardWorld
{
public:
    // The base must run first, as the source is built on its client. The uid is read through a
    // callback at the time of use, so a test that switches accounts is noticed by the same source.
    void SetUp() override
    {
        CustomerDashboardWorld::SetUp();
        source = std::make_unique<FirestoreCustomerTokenSource>(
            *client, [this] { return auth.currentUid(); });
    }
    // The cards go before the world they use: they were given its clock and URL opener. They are
    // also children of the window while owned here, so a window destroyed first would delete them
    // a second time.
    void TearDown() override
    {
        cards.clear();
        CustomerDashboardWorld::TearDown();
    }

    // The receipt belongs to the main test customer whoever is signed in, which lets a test show
    // it under another account.
    CustomerBookingReceipt receiptOf(const QString &business, qint64 number, QDate date = kToday,
                                     const QString &name = u"Asha Clinic"_s) const
    {
        return CustomerBookingReceipt(kCustomerUid, business, name, date, number);
    }

    // Fills in the identity fields a valid queue document needs. A date supplied by the caller is
    // kept, so a test can store a queue whose date contradicts its own id.
    void writeQueue(const CustomerBookingReceipt &r, ValueMap queue)
    {
        queue.insert(u"businessId"_s, r.businessId());
        if (!queue.contains(u"date"_s))
            queue.insert(u"date"_s, r.dateKey());
        runTask(admin->doc(u"public_queues/"_s + r.queueId()).set(Value(queue)));
    }
    // The document id ends in the receipt's token number even when the caller supplies another
    // `tokenNumber` field. The card therefore finds the document at the expected path and has to
    // notice the mismatch in its content.
    void writeBooking(const CustomerBookingReceipt &r, ValueMap booking)
    {
        booking.insert(u"businessId"_s, r.businessId());
        booking.insert(u"queueDate"_s, r.dateKey());
        if (!booking.contains(u"tokenNumber"_s))
            booking.insert(u"tokenNumber"_s, r.tokenNumber());
        runTask(admin
                    ->doc(u"users/"_s + kCustomerUid + u"/bookings/"_s + r.queueId() + u"__"_s
                          + QString::number(r.tokenNumber()))
                    .set(Value(booking)));
    }

    // Creates the window on first use and puts later cards into the same one. The source is taken
    // at this moment, so a test that swaps it must do so before the call. The returned pointer is
    // borrowed and valid until `cards` is cleared.
    CustomerTokenCard *card(const CustomerBookingReceipt &r, bool isToday = true)
    {
        if (!window) {
            window = std::make_unique<QWidget>();
            window->resize(600, 800);
            window->show();
        }
        auto owned = std::make_unique<CustomerTokenCard>(
            CustomerTokenCard::Deps {.source = *source, .timers = clock, .urlOpener = urls}, r,
            isToday, [this] { ++opened; }, [this] { return current; }, window.get());
        owned->show();
        cards.push_back(std::move(owned));
        return cards.back().get();
    }

    static QString labelText(const CustomerTokenCard *card, const QString &name)
    {
        auto *label = card->findChild<QLabel *>(name);
        return label ? label->text() : u"<none>"_s;
    }
    // Visibility is judged relative to the card, so the state of the window around it does not
    // matter. A part that does not exist counts as not shown.
    static bool shows(const CustomerTokenCard *card, const QString &name)
    {
        auto *widget = card->findChild<QWidget *>(name);
        return widget && widget->isVisibleTo(card);
    }

    std::unique_ptr<FirestoreCustomerTokenSource> source;
    std::vector<std::unique_ptr<CustomerTokenCard>> cards;
    // What the card hears when it asks whether it may still act. It is separate from the signed-in
    // uid, so tests must switch both to imitate a full change of account.
    bool current = true;
    int opened = 0;
};

// A fixture of its own for the parameterized cases, which leaves the plain tests on the base
// fixture without a parameter.
class CardStateTest : public CustomerTokenCardTest, public testing::WithParamInterface<CardCase>
{ };

// Both documents are written before the card exists. The receipt's token is number 7, so a queue
// whose current token is 7 has reached this customer.
TEST_P(CardStateTest, ShowsTheMergedState)
{
    const CardCase &c = GetParam();
    const CustomerBookingReceipt r = receiptOf(u"clinic-9"_s, 7);
    writeQueue(r, c.queue);
    if (c.booking)
        writeBooking(r, *c.booking);
    // The reads must come before the network is disabled, since a document that was never fetched
    // has no cached copy for the card to show.
    if (c.cached) {
        // Read once from the server, then only the cache answers.
        runTask(client->doc(u"public_queues/"_s + r.queueId()).get());
        runTask(client->doc(u"users/"_s + kCustomerUid + u"/bookings/"_s + r.queueId() + u"__7"_s)
                    .get());
        runTask(client->disableNetwork());
    }
    CustomerTokenCard *shown = card(r, c.isToday);
    // Waits for the end of loading rather than for the wanted state, so a card that fails is
    // reported at once by the next assertion and not after a timeout.
    ASSERT_TRUE(waitUntil([&] { return shown->state() != CustomerTokenCard::State::loading; }));
    ASSERT_EQ(shown->state(), CustomerTokenCard::State::showing);
    test::keepScreenshot(shown, u"customer_token_card_"_s + QString::fromLatin1(c.name));

    EXPECT_EQ(labelText(shown, u"tokenCardChip"_s), c.chip);
    EXPECT_EQ(shows(shown, u"tokenCardQueue"_s), c.queueLine.has_value());
    if (c.queueLine) {
        EXPECT_EQ(labelText(shown, u"tokenCardQueue"_s), *c.queueLine);
    }
    EXPECT_EQ(shows(shown, u"tokenCardCurrent"_s), c.currentLine.has_value());
    if (c.currentLine) {
        EXPECT_EQ(labelText(shown, u"tokenCardCurrent"_s), *c.currentLine);
    }
    // The turn has to agree in three places: the card's own answer, the visible notice, and the
    // dynamic property that carries the highlight.
    EXPECT_EQ(shown->isCustomersTurn(), c.turn);
    EXPECT_EQ(shows(shown, u"tokenCardTurn"_s), c.turn);
    EXPECT_EQ(shown->property("customerTurn").toString(), c.turn ? u"true"_s : u"false"_s);
    // The offline note follows the origin of the answer, whatever the status in it says.
    EXPECT_EQ(shows(shown, u"tokenCardOffline"_s), c.cached);
    EXPECT_EQ(shows(shown, u"tokenCardRequest"_s), c.request);
}

// Matches the receipt's number, so with a waiting booking, today's date and a fresh answer it
// makes the customer's turn. Cases that keep this queue change one of the other conditions.
const ValueMap kActiveAtSeven {{u"status"_s, u"active"_s}, {u"currentToken"_s, 7}};

// The values after the queue are: today, cached, chip, queue line, current line, turn, request.
// "YourTurn" meets all the conditions; with today set to false the same documents give "Waiting",
// and from the cache the chip becomes "Saved status: Your turn" without the highlight. Current
// tokens of 0, -3, 2.5 and the text "7" are no usable number, so the line is hidden. A paused
// queue hides it even at 7, and a diagnostic status takes precedence over "Skipped".
INSTANTIATE_TEST_SUITE_P(
    States, CardStateTest,
    testing::Values(
        CardCase {"YourTurn", ValueMap {{u"status"_s, u"waiting"_s}}, kActiveAtSeven, true, false,
                  u"Your turn"_s, u"Queue open"_s, u"Current token: 7"_s, true, false},
        CardCase {"YourTurnOnAnotherDay", ValueMap {{u"status"_s, u"waiting"_s}}, kActiveAtSeven,
                  false, false, u"Waiting"_s, u"Queue open"_s, u"Current token: 7"_s, false, false},
        CardCase {"YourTurnFromTheCache", ValueMap {{u"status"_s, u"waiting"_s}}, kActiveAtSeven,
                  true, true, u"Saved status: Your turn"_s, u"Queue open"_s, u"Current token: 7"_s,
                  false, false},
        CardCase {"Request", ValueMap {{u"status"_s, u"pending_approval"_s}},
                  ValueMap {{u"status"_s, u"active"_s}, {u"currentToken"_s, 2}}, true, false,
                  u"Awaiting clinic confirmation"_s, u"Queue open"_s, u"Current token: 2"_s, false,
                  true},
        CardCase {
            "WithDiagnostics",
            ValueMap {{u"status"_s, u"skipped"_s}, {u"diagnosticStatus"_s, u"awaiting_tests"_s}},
            kActiveAtSeven, true, false, u"With diagnostics"_s, u"Queue open"_s,
            u"Current token: 7"_s, false, false},
        CardCase {"Skipped", ValueMap {{u"status"_s, u"skipped"_s}}, kActiveAtSeven, true, false,
                  u"Skipped"_s, u"Queue open"_s, u"Current token: 7"_s, false, false},
        CardCase {"PausedWithACurrentToken", ValueMap {{u"status"_s, u"waiting"_s}},
                  ValueMap {{u"status"_s, u"paused"_s}, {u"currentToken"_s, 7}}, true, false,
                  u"Waiting"_s, u"Queue paused"_s, std::nullopt, false, false},
        CardCase {"CurrentTokenZero", ValueMap {{u"status"_s, u"waiting"_s}},
                  ValueMap {{u"status"_s, u"active"_s}, {u"currentToken"_s, 0}}, true, false,
                  u"Waiting"_s, u"Queue open"_s, std::nullopt, false, false},
        CardCase {"CurrentTokenNegative", ValueMap {{u"status"_s, u"waiting"_s}},
                  ValueMap {{u"status"_s, u"active"_s}, {u"currentToken"_s, -3}}, true, false,
                  u"Waiting"_s, u"Queue open"_s, std::nullopt, false, false},
        CardCase {"CurrentTokenFractional", ValueMap {{u"status"_s, u"waiting"_s}},
                  ValueMap {{u"status"_s, u"active"_s}, {u"currentToken"_s, 2.5}}, true, false,
                  u"Waiting"_s, u"Queue open"_s, std::nullopt, false, false},
        CardCase {"CurrentTokenText", ValueMap {{u"status"_s, u"waiting"_s}},
                  ValueMap {{u"status"_s, u"active"_s}, {u"currentToken"_s, u"7"_s}}, true, false,
                  u"Waiting"_s, u"Queue open"_s, std::nullopt, false, false},
        CardCase {"StatusNotText", ValueMap {{u"status"_s, 7}}, kActiveAtSeven, true, false,
                  u"Check with the clinic"_s, u"Queue open"_s, u"Current token: 7"_s, false, false},
        CardCase {"UnknownQueueStatus", ValueMap {{u"status"_s, u"waiting"_s}},
                  ValueMap {{u"status"_s, u"moved"_s}}, true, false, u"Waiting"_s,
                  u"Check queue availability with the clinic"_s, std::nullopt, false, false},
        CardCase {"NoQueueStatus", ValueMap {{u"status"_s, u"completed"_s}}, ValueMap {}, true,
                  false, u"Completed"_s, std::nullopt, std::nullopt, false, false},
        CardCase {"NoBookingCopy", std::nullopt, kActiveAtSeven, true, false,
                  u"Token unavailable"_s, u"Queue open"_s, u"Current token: 7"_s, false, false}),
    test::CaseName {});

// Drives the limit with the manual clock, so no real time passes: after 19 seconds the card still
// loads, and one more second makes 20 and fails it.
TEST_F(CustomerTokenCardTest, WaitsForTheFirstAnswersAndGivesUpAfterTwentySeconds)
{
    const CustomerBookingReceipt r = receiptOf(u"clinic-1"_s, 3);
    writeBooking(r, {{u"status"_s, u"waiting"_s}});
    writeQueue(r, {{u"status"_s, u"active"_s}});
    // A server that does not answer yet.
    auto silent = std::make_shared<test::SilentServer>(server);
    silent->hold();
    // A second client over the held server, with the customer's identity. The documents were
    // written through the ordinary server beforehand, so they are ready when the hold ends.
    Firestore slow(silent, CallerIdentity {kCustomerUid, {}});
    // Replaced before the card is made, because a card keeps the source it was given.
    source = std::make_unique<FirestoreCustomerTokenSource>(slow,
                                                            [this] { return auth.currentUid(); });
    CustomerTokenCard *shown = card(r);
    drainEvents();
    EXPECT_EQ(shown->state(), CustomerTokenCard::State::loading);
    EXPECT_TRUE(shows(shown, u"tokenCardLoading"_s));

    clock.advance(19s);
    drainEvents();
    EXPECT_EQ(shown->state(), CustomerTokenCard::State::loading);
    clock.advance(1s);
    drainEvents();
    EXPECT_EQ(shown->state(), CustomerTokenCard::State::failed);
    EXPECT_TRUE(shows(shown, u"tokenCardFailed"_s));
    EXPECT_TRUE(shows(shown, u"tokenCardRetry"_s));
    EXPECT_EQ(labelText(shown, u"tokenCardFailed"_s),
              u"Live status unavailable. Check with the clinic."_s);

    // The listeners stay: their later answers replace the failed state.
    silent->release();
    ASSERT_TRUE(waitUntil([&] { return shown->state() == CustomerTokenCard::State::showing; }));
    EXPECT_EQ(labelText(shown, u"tokenCardChip"_s), u"Waiting"_s);
    // The slow client is local to this test and would be gone before TearDown, so the card and its
    // listeners have to end here.
    cards.clear();
}

// With an answer queue set, the card reports that it has an answer and holds it until
// showWaitingAnswer() is called. This lets a list decide when its cards change.
TEST_F(CustomerTokenCardTest, AQueuedCardTakesItsLatestAnswerOnlyWhenAsked)
{
    const CustomerBookingReceipt r = receiptOf(u"clinic-1"_s, 3);
    writeBooking(r, {{u"status"_s, u"waiting"_s}});
    writeQueue(r, {{u"status"_s, u"active"_s}, {u"currentToken"_s, 1}});
    CustomerTokenCard *shown = card(r);
    QList<CustomerTokenCard *> told;
    // Set right after the card is made, before the event loop runs again, so the first answer
    // cannot slip past the queue.
    shown->setAnswerQueue([&told](CustomerTokenCard *answered) { told.append(answered); });

    // The first answer waits: the queue hears of it, the card shows and reports nothing yet.
    ASSERT_TRUE(waitUntil([&] { return !told.isEmpty(); }));
    // Gives the card a chance to show the answer on its own, which the checks below would then
    // catch.
    drainEvents();
    EXPECT_EQ(told, QList<CustomerTokenCard *> {shown});
    EXPECT_EQ(shown->state(), CustomerTokenCard::State::loading);
    EXPECT_TRUE(shows(shown, u"tokenCardLoading"_s));
    EXPECT_FALSE(shows(shown, u"tokenCardChipPanel"_s));
    shown->showWaitingAnswer();
    EXPECT_EQ(shown->state(), CustomerTokenCard::State::showing);
    EXPECT_EQ(labelText(shown, u"tokenCardChip"_s), u"Waiting"_s);
    EXPECT_EQ(labelText(shown, u"tokenCardCurrent"_s), u"Current token: 1"_s);
    EXPECT_FALSE(shows(shown, u"tokenCardLoading"_s));

    // Answers that come while one waits: the queue hears once, the latest is the one taken.
    writeQueue(r, {{u"status"_s, u"active"_s}, {u"currentToken"_s, 2}});
    writeQueue(r, {{u"status"_s, u"paused"_s}, {u"currentToken"_s, 2}});
    // Two writes, one report: the count goes from 1 to 2. Draining again would reveal a third
    // report, and the card must still show the older "Queue open" until it is asked.
    ASSERT_TRUE(waitUntil([&] { return told.size() == 2; }));
    drainEvents();
    EXPECT_EQ(told.size(), 2);
    EXPECT_EQ(labelText(shown, u"tokenCardQueue"_s), u"Queue open"_s);
    shown->showWaitingAnswer();
    EXPECT_EQ(labelText(shown, u"tokenCardQueue"_s), u"Queue paused"_s);
    EXPECT_FALSE(shows(shown, u"tokenCardCurrent"_s));
    // The merged update keeps the current token 2, although the paused queue hides its line.
    EXPECT_EQ(shown->update()->currentToken, 2);

    // Shown to another booking, the card drops the older booking's waiting answer.
    writeQueue(r, {{u"status"_s, u"active"_s}, {u"currentToken"_s, 3}});
    ASSERT_TRUE(waitUntil([&] { return told.size() == 3; }));
    // Nothing was written for this second booking, so it has no answer of its own to show. If the
    // old answer survived the rebind, the next call would show the first clinic's status under the
    // second clinic's token.
    shown->rebind(receiptOf(u"clinic-2"_s, 5), true, {});
    shown->showWaitingAnswer();
    EXPECT_EQ(shown->state(), CustomerTokenCard::State::loading);
    EXPECT_TRUE(shows(shown, u"tokenCardLoading"_s));
    EXPECT_FALSE(shows(shown, u"tokenCardChipPanel"_s));
    // The queue callback refers to the local list, so the card must not outlive this scope.
    cards.clear();
}

// Both documents sit at the right paths but contradict the receipt inside: a queue with another
// date, and a booking with token 99 where the receipt has 4. Either one must fail the card rather
// than show a stranger's status.
TEST_F(CustomerTokenCardTest, DocumentsOfAnotherBookingFailTheCard)
{
    struct Case
    {
        const char *name;
        ValueMap queue;
        ValueMap booking;
    };
    const Case cases[] = {
        {"QueueOfAnotherDay", {{u"date"_s, u"2026-03-09"_s}}, {{u"status"_s, u"waiting"_s}}},
        {"BookingOfAnotherToken", {}, {{u"tokenNumber"_s, 99}, {u"status"_s, u"waiting"_s}}},
    };
    int business = 20;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Every case gets its own clinic, first "clinic-21" and then "clinic-22", so documents
        // left by one case cannot affect the next.
        const CustomerBookingReceipt r = receiptOf(u"clinic-"_s + QString::number(++business), 4);
        writeQueue(r, c.queue);
        writeBooking(r, c.booking);
        CustomerTokenCard *shown = card(r);
        ASSERT_TRUE(waitUntil([&] { return shown->state() != CustomerTokenCard::State::loading; }));
        EXPECT_EQ(shown->state(), CustomerTokenCard::State::failed);
    }
}

TEST_F(CustomerTokenCardTest, AnotherAccountSignedInFailsAtOnceAndBlocksTheActions)
{
    const CustomerBookingReceipt r = receiptOf(u"clinic-2"_s, 5);
    writeQueue(r, {{u"status"_s, u"active"_s}, {u"address"_s, u"12 MG Road, Pune"_s}});
    writeBooking(r, {{u"status"_s, u"waiting"_s}});
    auth.setCurrentUser(kOtherCustomerUid);
    drainEvents();
    // The failed state is checked without running the event loop: the card must find the wrong
    // account while it is being set up, not wait for an answer or for the time limit.
    CustomerTokenCard *shown = card(r);
    EXPECT_EQ(shown->state(), CustomerTokenCard::State::failed);

    current = false;
    // The clipboard is shared by the whole process, so a known text is put there first; any copy
    // by the blocked button would replace it.
    QGuiApplication::clipboard()->setText(u"before"_s);
    shown->findChild<QPushButton *>(u"tokenCardDetails"_s)->click();
    shown->findChild<QPushButton *>(u"tokenCardCopy"_s)->click();
    drainEvents();
    EXPECT_EQ(opened, 0);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), u"before"_s);

    // Signed in again, "Retry status" follows the booking.
    auth.setCurrentUser(kCustomerUid);
    current = true;
    drainEvents();
    shown->findChild<QPushButton *>(u"tokenCardRetry"_s)->click();
    ASSERT_TRUE(waitUntil([&] { return shown->state() == CustomerTokenCard::State::showing; }));
    shown->findChild<QPushButton *>(u"tokenCardDetails"_s)->click();
    EXPECT_EQ(opened, 1);
}

// Compares two cards that differ in name and address. The blank address is three spaces, which
// must count as no address and hide "Directions".
TEST_F(CustomerTokenCardTest, CopyAndDirections)
{
    const CustomerBookingReceipt named = receiptOf(u"clinic-3"_s, 7);
    const CustomerBookingReceipt unnamed = receiptOf(u"clinic-4"_s, 7, kToday, QString());
    writeQueue(named, {{u"status"_s, u"active"_s}, {u"address"_s, u"12 MG Road, Pune"_s}});
    writeBooking(named, {{u"status"_s, u"waiting"_s}});
    writeQueue(unnamed, {{u"status"_s, u"active"_s}, {u"address"_s, u"   "_s}});
    writeBooking(unnamed, {{u"status"_s, u"waiting"_s}});

    CustomerTokenCard *withAddress = card(named);
    CustomerTokenCard *blank = card(unnamed);
    ASSERT_TRUE(waitUntil([&] {
        return withAddress->state() == CustomerTokenCard::State::showing
            && blank->state() == CustomerTokenCard::State::showing;
    }));
    // The title falls back to "Clinic" for an empty name, but the copied text below does not use
    // that fallback.
    EXPECT_EQ(labelText(blank, u"tokenCardBusiness"_s), u"Clinic"_s);

    blank->findChild<QPushButton *>(u"tokenCardCopy"_s)->click();
    // An empty business name leaves the first line empty.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), u"\nToken #7\n2026-03-10 (India time)"_s);
    EXPECT_EQ(SnackBar::current(window.get())->text(), u"Booking reference copied."_s);
    withAddress->findChild<QPushButton *>(u"tokenCardCopy"_s)->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              u"Asha Clinic\nToken #7\n2026-03-10 (India time)"_s);

    EXPECT_FALSE(shows(blank, u"tokenCardDirections"_s));
    ASSERT_TRUE(shows(withAddress, u"tokenCardDirections"_s));
    EXPECT_EQ(labelText(withAddress, u"tokenCardAddress"_s), u"12 MG Road, Pune"_s);
    withAddress->findChild<QPushButton *>(u"tokenCardDirections"_s)->click();
    // The link is opened asynchronously, so the request is awaited before its path is read.
    ASSERT_TRUE(waitUntil([&] { return urls.requested().size() == 1; }));
    EXPECT_EQ(urls.requested()[0].path(), u"/maps/search/"_s);
}

} // namespace
} // namespace parvelo::customer_token_card_test
