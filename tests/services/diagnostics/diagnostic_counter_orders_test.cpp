/*
 * Checks that a counter's list of diagnostic orders follows one day's store listener and reports
 * what happens when that listener can no longer be relied on. The scripted tests call watch(),
 * push snapshots, errors or an end into the fake stream, then read the list, the list error and
 * the recorded signals. A confirmed snapshot puts a list in place, while an interruption removes
 * it and sends a text for auto print. The access callback decides whether an arriving snapshot has
 * any effect at all. The last test runs against a local store instead, because a scripted stream
 * does no filtering by day.
 */
#include "services/diagnostics/diagnostic_counter_orders.h"

#include "services/diagnostics/diagnostic_service_world.h"
#include "support/async/wait_until.h"
#include "support/diagnostic_documents.h"
#include "support/fakes/scripted_query_stream.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

using namespace Qt::StringLiterals;

namespace parvelo::diagnostic_counter_orders_test {
namespace {

using test::counterReferralDocument;
using test::querySnapshot;
using test::ScriptedQueryStream;
using test::withDiagnosticField;

const QString kOrders = u"diagnostic_clinics/b1/orders"_s;
// The texts are spelled out here and compared exactly, so any change of wording in the class under
// test has to be repeated in these constants.
const QString kUnconfirmed = u"सर्वर से पुष्टि नहीं हुई। ऑटो प्रिंट बंद है; कनेक्शन जाँचें।"_s;
const QString kUnreadable = u"सेव टेस्ट पर्चा पढ़ा नहीं जा सका। डॉक्टर से पर्चा जाँचें।"_s;
const QString kQueryFailed = u"टेस्ट सूची उपलब्ध नहीं है। अनुमति और कनेक्शन जाँचें।"_s;
const QString kEnded = u"कनेक्शन बंद हुआ। सूची दोबारा खोलें।"_s;

// The minute is widened to qint64 before the multiplication, so the product can't overflow an int.
// As an example, at(5) lies 300,000 ms after at(0).
Timestamp at(int minute)
{
    return Timestamp::fromMSecs(1741113900000 + qint64(minute) * 60'000);
}

// Pairs a document id with its referral, so token 9 gets the id b1_2025-03-04_9_1. An empty `when`
// gives a referral without a creation time.
std::pair<QString, Value> entry(qint64 token, const QString &name, std::optional<Timestamp> when)
{
    return {u"b1_2025-03-04_%1_1"_s.arg(token), counterReferralDocument(token, name, when)};
}

// No list and an empty list both come out as an empty QStringList. A test that has to tell them
// apart must check orders() itself.
QStringList tokensOf(const std::optional<std::vector<DiagnosticReferral>> &orders)
{
    QStringList tokens;
    for (const DiagnosticReferral &r : orders.value_or(std::vector<DiagnosticReferral> {}))
        tokens.append(QString::number(r.tokenNumber()));
    return tokens;
}

/// The list over a scripted listener; what each watch asked for is kept.
struct ScriptedOrders
{
    // Declared ahead of `orders`, whose watch callback uses it, so the stream is built first and
    // destroyed last.
    ScriptedQueryStream stream;
    QStringList watchedDays;
    // The access callback reads this through `this` on every call, so a test can withdraw access
    // in the middle of a watch.
    bool mayShow = true;
    DiagnosticCounterOrders orders {
        [this](const QString &dateKey, SnapshotCallbacks<QuerySnapshot> callbacks) {
            watchedDays.append(dateKey);
            return stream.factory()(std::move(callbacks));
        },
        [this] { return mayShow; }};
    QStringList interruptions;
    int confirmed = 0;
    int changed = 0;

    ScriptedOrders()
    {
        QObject::connect(&orders, &DiagnosticCounterOrders::interrupted,
                         [this](const QString &text) { interruptions.append(text); });
        QObject::connect(&orders, &DiagnosticCounterOrders::confirmed, [this] { ++confirmed; });
        QObject::connect(&orders, &DiagnosticCounterOrders::changed, [this] { ++changed; });
    }
};

TEST(CounterOrders, ConfirmedSnapshotIsListedInTheCounterOrder)
{
    ScriptedOrders s;
    s.orders.watch(u"2025-03-04"_s);
    EXPECT_EQ(s.watchedDays, QStringList {u"2025-03-04"_s});
    // Neither a list nor an error is the waiting state that the screen shows as a spinner. It
    // lasts until the first confirmed snapshot or a failure.
    EXPECT_FALSE(s.orders.orders());
    EXPECT_FALSE(s.orders.listError());

    s.stream.push(querySnapshot(
        kOrders,
        {entry(9, u"B"_s, at(5)), entry(3, u"A"_s, at(1)), entry(4, u"Pending"_s, std::nullopt)}));
    // The order goes by creation time, not by token: 4 has no time yet and comes first, then 3 at
    // minute 1 and 9 at minute 5. The parentheses keep the commas inside the braces from splitting
    // the macro's arguments.
    EXPECT_EQ(tokensOf(s.orders.orders()), (QStringList {u"4"_s, u"3"_s, u"9"_s}));
    EXPECT_EQ(s.confirmed, 1);
    EXPECT_TRUE(s.interruptions.isEmpty());
    ASSERT_TRUE(s.orders.find(u"b1_2025-03-04_9_1"_s));
    EXPECT_EQ(s.orders.find(u"b1_2025-03-04_9_1"_s)->tokenNumber(), 9);
    EXPECT_FALSE(s.orders.find(u"b1_2025-03-04_5_1"_s));
}

struct Interruption
{
    const char *name;
    std::function<void(ScriptedQueryStream &)> happen;
    /// What stays shown instead of the list; none for the spinner.
    std::optional<QString> listError;
    // What auto print is told. It is set even where listError is empty, so a spinner on the screen
    // still comes with a reason for stopping.
    QString stopText;
};

class CounterOrdersInterrupted : public ::testing::TestWithParam<Interruption>
{ };

// Every way the store takes the list away leaves no list to act on and tells auto print why;
// only an unconfirmed snapshot leaves the spinner rather than an error.
TEST_P(CounterOrdersInterrupted, TakesTheListAwayAndSaysWhy)
{
    ScriptedOrders s;
    s.orders.watch(u"2025-03-04"_s);
    s.stream.push(querySnapshot(kOrders, {entry(7, u"Asha"_s, at(1))}));
    ASSERT_TRUE(s.orders.orders());
    // The first snapshot may already have raised the signal, so the count restarts here and the
    // check below sees only the interruption's own.
    s.changed = 0;

    GetParam().happen(s.stream);

    EXPECT_FALSE(s.orders.orders());
    EXPECT_FALSE(s.orders.find(u"b1_2025-03-04_7_1"_s));
    EXPECT_EQ(s.orders.listError(), GetParam().listError);
    EXPECT_EQ(s.interruptions, QStringList {GetParam().stopText});
    EXPECT_GE(s.changed, 1);
    EXPECT_EQ(s.confirmed, 1) << "nothing of it is offered to auto print";
}

// The generator at the end names each test after its case. GoogleTest accepts only letters, digits
// and underscores there, so a new case name can't hold spaces or dashes.
INSTANTIATE_TEST_SUITE_P(
    Cases, CounterOrdersInterrupted,
    ::testing::Values(
        Interruption {"FromCache",
                      [](ScriptedQueryStream &stream) {
                          // The entry is the same as in the confirmed snapshot, so the metadata
                          // flag alone is what takes the list away.
                          SnapshotMetadata cached;
                          cached.isFromCache = true;
                          stream.push(querySnapshot(kOrders, {entry(7, u"Asha"_s, at(1))}, cached));
                      },
                      std::nullopt, kUnconfirmed},
        Interruption {"PendingWrites",
                      [](ScriptedQueryStream &stream) {
                          SnapshotMetadata pending;
                          pending.hasPendingWrites = true;
                          stream.push(
                              querySnapshot(kOrders, {entry(7, u"Asha"_s, at(1))}, pending));
                      },
                      std::nullopt, kUnconfirmed},
        Interruption {"UnreadableReferral",
                      [](ScriptedQueryStream &stream) {
                          const auto [id, good] = entry(7, u"Asha"_s, at(1));
                          // An empty `tests` list makes this referral unreadable. A good referral
                          // is pushed beside it to show that one bad document costs the whole
                          // list, not just its own row.
                          const Value bad
                              = withDiagnosticField(counterReferralDocument(8, u"Bad"_s, at(2)),
                                                    {u"tests"_s}, Value(ValueList {}));
                          stream.push(querySnapshot(kOrders, {{id, good}, {u"bad"_s, bad}}));
                      },
                      kUnreadable, kUnreadable},
        Interruption {"QueryFails",
                      [](ScriptedQueryStream &stream) {
                          stream.error(StoreException(u"permission-denied"_s, u"denied"_s));
                      },
                      kQueryFailed, kQueryFailed},
        Interruption {"StreamEnds", [](ScriptedQueryStream &stream) { stream.end(); }, kEnded,
                      kEnded}),
    [](const auto &param) { return std::string(param.param.name); });

TEST(CounterOrders, NextConfirmedSnapshotListsAgainAndClearsTheError)
{
    ScriptedOrders s;
    s.orders.watch(u"2025-03-04"_s);
    SnapshotMetadata cached;
    cached.isFromCache = true;
    s.stream.push(querySnapshot(kOrders, {entry(7, u"Asha"_s, at(1))}, cached));
    EXPECT_FALSE(s.orders.orders());
    // No second watch() is needed: the listener outlives an unconfirmed snapshot, and the next
    // confirmed one on it brings the list.
    s.stream.push(querySnapshot(kOrders, {entry(7, u"Asha"_s, at(1))}));
    EXPECT_EQ(tokensOf(s.orders.orders()), QStringList {u"7"_s});
    EXPECT_FALSE(s.orders.listError());
}

TEST(CounterOrders, AnswersOfAnAbandonedWatchNeverLand)
{
    ScriptedOrders s;
    s.orders.watch(u"2025-03-03"_s);
    const std::size_t oldWatch = 0;
    s.orders.watch(u"2025-03-04"_s);
    EXPECT_EQ(s.watchedDays, (QStringList {u"2025-03-03"_s, u"2025-03-04"_s}));
    EXPECT_EQ(s.stream.started(), 2);

    // The scripted stream would still deliver to the first listener had it not been cancelled.
    s.stream.push(querySnapshot(kOrders, {entry(1, u"Old day"_s, at(1))}), oldWatch);
    EXPECT_FALSE(s.orders.orders());

    // Without an index the push reaches the second watch, which shows that dropping the first
    // listener left the new one working.
    s.stream.push(querySnapshot(kOrders, {entry(2, u"New day"_s, at(1))}));
    EXPECT_EQ(tokensOf(s.orders.orders()), QStringList {u"2"_s});
}

TEST(CounterOrders, ClearStopsFollowingAndKeepsTheError)
{
    ScriptedOrders s;
    s.orders.watch(u"2025-03-04"_s);
    s.stream.error(StoreException(u"unavailable"_s, u"down"_s));
    // Clearing ends the watch but leaves the error readable, so the reason for the failure isn't
    // lost with the list.
    s.orders.clear();
    EXPECT_FALSE(s.orders.watching());
    EXPECT_EQ(s.orders.listError(), kQueryFailed);

    s.orders.watch(u"2025-03-04"_s);
    s.stream.push(querySnapshot(kOrders, {entry(7, u"Asha"_s, at(1))}));
    // The confirmed snapshot has replaced the earlier error by now, so this clear has none to keep
    // and ends with neither list nor error.
    s.orders.clear();
    EXPECT_FALSE(s.stream.listening());
    EXPECT_FALSE(s.orders.orders());
    EXPECT_FALSE(s.orders.listError());
}

TEST(CounterOrders, SnapshotWhileAccessIsRefusedIsDropped)
{
    ScriptedOrders s;
    s.orders.watch(u"2025-03-04"_s);
    s.stream.push(querySnapshot(kOrders, {entry(7, u"Asha"_s, at(1))}));
    s.mayShow = false;
    s.changed = 0;
    SnapshotMetadata cached;
    cached.isFromCache = true;
    // With access this cached snapshot would remove the list and the next one would show token 8.
    // Refused, both pass without a signal and token 7 stays listed.
    s.stream.push(querySnapshot(kOrders, {}, cached));
    s.stream.push(querySnapshot(kOrders, {entry(8, u"Ravi"_s, at(2))}));
    EXPECT_EQ(s.changed, 0);
    EXPECT_TRUE(s.interruptions.isEmpty());
    EXPECT_EQ(tokensOf(s.orders.orders()), QStringList {u"7"_s});
}

TEST(CounterOrders, ListenerThatCannotStartIsAFailedQuery)
{
    ScriptedOrders s;
    // Set before watch(), so it is the start of the listener that fails. The outcome must match an
    // error that arrives later on a running stream.
    s.stream.refuseWith(std::make_exception_ptr(StoreException(u"internal"_s, u"no"_s)));
    s.orders.watch(u"2025-03-04"_s);
    EXPECT_FALSE(s.orders.orders());
    EXPECT_EQ(s.orders.listError(), kQueryFailed);
    EXPECT_EQ(s.interruptions, QStringList {kQueryFailed});
}

/// Over the local store: the day's filter and a referral written later.
class CounterOrdersStoreTest : public test::DiagnosticServiceTest
{ };

TEST_F(CounterOrdersStoreTest, FollowsOnlyTheChosenDayLive)
{
    put(kOrders + u"/b1_2025-03-04_7_1"_s, counterReferralDocument(7, u"Asha"_s, at(1)));
    Value otherDay = counterReferralDocument(9, u"Other day"_s, at(2));
    // Only the date field is moved to the next day while the id below still says 2025-03-04, so
    // the test proves that the filter reads the field and not the id.
    otherDay = withDiagnosticField(otherDay, {u"date"_s}, Value(u"2025-03-05"_s));
    put(kOrders + u"/b1_2025-03-04_9_1"_s, otherDay);

    DiagnosticCounterOrders orders(*store, kClinic, [] { return true; });
    orders.watch(u"2025-03-04"_s);
    ASSERT_TRUE(waitUntil([&] { return orders.orders().has_value(); }));
    EXPECT_EQ(tokensOf(orders.orders()), QStringList {u"7"_s});

    // Created at minute 0, one minute before token 7, so the live update has to insert it ahead of
    // the listed order instead of appending it.
    put(kOrders + u"/b1_2025-03-04_8_1"_s, counterReferralDocument(8, u"Ravi"_s, at(0)));
    ASSERT_TRUE(waitUntil([&] { return tokensOf(orders.orders()).size() == 2; }));
    EXPECT_EQ(tokensOf(orders.orders()), (QStringList {u"8"_s, u"7"_s}));
}

} // namespace
} // namespace parvelo::diagnostic_counter_orders_test
