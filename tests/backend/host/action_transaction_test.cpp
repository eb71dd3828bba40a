/*
 * Sends requests through the host and checks that a handler's writes, its reply and its
 * idempotency key are committed together or not at all. Small handlers count their runs in the
 * store, so a counter's value tells how many runs were committed. A test repeats a keyed request
 * unchanged, with other details, as another caller or at a later time, and compares the reply with
 * the stored documents. The fixture's clock is moved by hand, so days pass without waiting. The
 * last tests send bad tokens and expect no write.
 */
#include "backend/host/action_error.h"
#include "platform/store/field_value.h"
#include "platform/store/firestore.h"

#include "support/fixtures/store_host_fixture.h"

using namespace std::chrono_literals;

namespace parvelo::action_transaction_test {
namespace {

const QString kAlice = QStringLiteral("Alice000000000000000000000001");
const QString kBob = QStringLiteral("Bob00000000000000000000000001");
// Set as an option of the keyed actions and expected back word for word when a key is used for a
// different request.
const QString kKeyReused = QStringLiteral("This key belongs to another request.");

// Refuse throws an ActionError, whose code and message reach the caller. Explode throws a plain
// exception, which the caller sees as "internal".
enum class Ending { Reply, Refuse, Explode };

// Counts the caller's calls in the store, then ends as asked: a write that must vanish with
// a refusal shows that the handler's writes and the host's commit are one.
QCoro::Task<ValueMap> count(ActionRequest request, Ending ending)
{
    const DocumentReference counter
        = request.store->doc(QStringLiteral("counters/") + request.caller.uid);
    auto reading = request.transaction->get(counter);
    const DocumentSnapshot current = co_await reading;
    // A missing counter starts at 1, and so does one whose n is not an integer, since value_or(0)
    // + 1 is 1. A stored 3 gives 4.
    const qint64 n = current.exists() ? current[u"n"].toInt().value_or(0) + 1 : 1;
    // Written before the throws below, so that a refusal or a failure has a write to undo.
    request.transaction->set(counter, Value(ValueMap {{QStringLiteral("n"), n}}));
    if (ending == Ending::Refuse)
        throw ActionError(ActionErrorCode::PermissionDenied, QStringLiteral("Not yours."));
    if (ending == Ending::Explode)
        throw std::runtime_error("disk on fire");
    // The reply carries the count, so a replay shows the old number where a second run would show
    // a higher one.
    co_return ValueMap {{QStringLiteral("n"), n}};
}

// The shop whose keys a member's requests draw on; strangers are refused before any lookup.
QCoro::Task<QString> shopOfMember(ActionRequest request)
{
    // Membership is read when the request arrives, not remembered from the one that first used the
    // key, so someone who has left is refused even on a retry.
    auto reading = request.transaction->get(
        request.store->doc(QStringLiteral("members/") + request.caller.uid));
    const DocumentSnapshot member = co_await reading;
    if (!member.exists())
        throw ActionError(ActionErrorCode::PermissionDenied, QStringLiteral("Not a member."));
    // The shop's id takes the caller's place as owner of the key, so members of one shop share
    // their keys.
    co_return member[u"shop"].text();
}

// Stamps a document and replies with the stamp, as issuing a token does.
QCoro::Task<ValueMap> stamp(ActionRequest request)
{
    request.transaction->set(
        request.store->doc(QStringLiteral("stamps/") + request.caller.uid),
        Value(ValueMap {{QStringLiteral("at"), FieldValue::serverTimestamp()}}));
    // Placed at the top and inside a nested map, to show that the host also fills in timestamps
    // below the first level of a reply.
    co_return ValueMap {{QStringLiteral("at"), FieldValue::serverTimestamp()},
                        {QStringLiteral("inside"),
                         ValueMap {{QStringLiteral("at"), FieldValue::serverTimestamp()}}}};
}

class ActionTransactionTest : public test::StoreHostFixture
{
public:
    // Registers the same few handlers under several names and options, so that the tests differ in
    // how the host treats an action and not in what it does.
    void SetUp() override
    {
        ActionRegistry actions;
        ActionOptions keyed;
        // Names the payload field that holds the key; request() below fills the same field.
        keyed.idempotencyKeyField = QStringLiteral("requestId");
        keyed.keyReusedMessage = kKeyReused;
        actions.add(
            ActionEndpoint::SecurityApi, QStringLiteral("count"),
            [](ActionRequest r) { return count(std::move(r), Ending::Reply); }, keyed);
        actions.add(
            ActionEndpoint::SecurityApi, QStringLiteral("countThenRefuse"),
            [](ActionRequest r) { return count(std::move(r), Ending::Refuse); }, keyed);
        actions.add(
            ActionEndpoint::SecurityApi, QStringLiteral("countThenExplode"),
            [](ActionRequest r) { return count(std::move(r), Ending::Explode); }, keyed);
        // Registered without options, so it takes no key and identical calls each run.
        actions.add(ActionEndpoint::SecurityApi, QStringLiteral("countUnkeyed"),
                    [](ActionRequest r) { return count(std::move(r), Ending::Reply); });
        // A copy of the keyed options with an owner added, so the field and the refusal text stay
        // the same and just the scope of the keys changes.
        ActionOptions shopKeyed = keyed;
        shopKeyed.keyOwner = [](ActionRequest r) { return shopOfMember(std::move(r)); };
        actions.add(
            ActionEndpoint::SecurityApi, QStringLiteral("countForShop"),
            [](ActionRequest r) { return count(std::move(r), Ending::Reply); }, shopKeyed);
        actions.add(
            ActionEndpoint::SecurityApi, QStringLiteral("stamp"),
            [](ActionRequest r) { return stamp(std::move(r)); }, keyed);
        startHost(std::move(actions));
    }

    // Builds a payload whose details can vary while the key stays the same, or the other way
    // round.
    static ValueMap request(const QString &key, const Value &details)
    {
        return ValueMap {{QStringLiteral("requestId"), key}, {QStringLiteral("details"), details}};
    }

    // Gives a null Value when the caller has no counter, which is how a test sees that nothing was
    // committed for them.
    Value counterOf(const QString &uid) const
    {
        return document(QStringLiteral("counters/") + uid)[u"n"];
    }
};

TEST_F(ActionTransactionTest, TheSameKeyAndRequestReplaysTheReplyWithoutRunningAgain)
{
    const ValueMap first {{QStringLiteral("requestId"), QStringLiteral("key-0000000000000001")},
                          {QStringLiteral("a"), 1},
                          {QStringLiteral("b"), ValueMap {{QStringLiteral("x"), 1.0}}}};
    // The same request with its map keys in another order.
    const ValueMap retry {{QStringLiteral("b"), ValueMap {{QStringLiteral("x"), 1.0}}},
                          {QStringLiteral("a"), 1},
                          {QStringLiteral("requestId"), QStringLiteral("key-0000000000000001")}};
    const auto one = call(QStringLiteral("count"), first, token(kAlice));
    ASSERT_EQ(one.status, 200);
    EXPECT_EQ(one.data()[u"n"], Value(1));
    // A replay must rest on what the request contains, not on the order in which its fields were
    // sent.
    const auto two = call(QStringLiteral("count"), retry, token(kAlice));
    EXPECT_EQ(two.status, 200);
    EXPECT_EQ(two.data(), one.data());
    // Still 1 after two calls: the second reply came from the stored record.
    EXPECT_EQ(counterOf(kAlice), Value(1));

    // A new key is a new request.
    EXPECT_EQ(call(QStringLiteral("count"), request(QStringLiteral("key-0000000000000002"), 1),
                   token(kAlice))
                  .data()[u"n"],
              Value(2));
    // Unkeyed actions run every time.
    call(QStringLiteral("countUnkeyed"), {}, token(kAlice));
    call(QStringLiteral("countUnkeyed"), {}, token(kAlice));
    // One for the first key, none for its replay, one for the second key and two for the unkeyed
    // calls make 4.
    EXPECT_EQ(counterOf(kAlice), Value(4));
}

TEST_F(ActionTransactionTest, TheSameKeyWithOtherDetailsIsRefusedWithTheActionsText)
{
    const QString key = QStringLiteral("key-0000000000000001");
    ASSERT_EQ(call(QStringLiteral("count"), request(key, 1), token(kAlice)).status, 200);
    // 1 and 1.0 are different details, as are list items in another order.
    for (const Value &details : {Value(1.0), Value(2), Value(ValueList {1, 2})}) {
        // Writes the details into the failure message, since the three rounds share their EXPECT
        // lines.
        SCOPED_TRACE(encodeJson(details).toStdString());
        const auto reply = call(QStringLiteral("count"), request(key, details), token(kAlice));
        EXPECT_EQ(reply.status, 400);
        EXPECT_EQ(reply.errorCode(), Value(QStringLiteral("failed-precondition")));
        EXPECT_EQ(reply.errorMessage(), Value(kKeyReused));
    }
    // None of the three refused requests reached the counter.
    EXPECT_EQ(counterOf(kAlice), Value(1));
}

TEST_F(ActionTransactionTest, KeysBelongToOneCallerAndOneAction)
{
    const QString key = QStringLiteral("key-0000000000000001");
    ASSERT_EQ(call(QStringLiteral("count"), request(key, 1), token(kAlice)).status, 200);
    // Bob's request with Alice's key runs for Bob and never sees Alice's reply.
    const auto bob = call(QStringLiteral("count"), request(key, 2), token(kBob));
    // Bob's details are 2 where Alice's were 1. Had the two shared the key, he would have been
    // refused with 400 for reusing it.
    EXPECT_EQ(bob.status, 200);
    EXPECT_EQ(counterOf(kBob), Value(1));
    // The same key leaves two records, one for each caller.
    EXPECT_EQ(collection(QStringLiteral("backend_idempotency")).size(), 2u);
}

TEST_F(ActionTransactionTest, AnActionMayShareKeysAmongItsMembersAfterAuthorisingThem)
{
    // Writes the membership straight into the store, so no action or key is involved in setting it
    // up.
    const auto join = [this](const QString &uid, const QString &shop) {
        store->commitWrites({{DocumentWrite::Kind::Set,
                              QStringLiteral("members/") + uid,
                              Value(ValueMap {{QStringLiteral("shop"), shop}}),
                              {},
                              false}});
    };
    join(kAlice, QStringLiteral("shop-1"));
    join(kBob, QStringLiteral("shop-1"));
    const QString key = QStringLiteral("key-0000000000000001");
    const auto alice = call(QStringLiteral("countForShop"), request(key, 1), token(kAlice));
    ASSERT_EQ(alice.status, 200);
    // Bob retries Alice's request at another counter of the same shop: her reply, no new run.
    const auto bob = call(QStringLiteral("countForShop"), request(key, 1), token(kBob));
    EXPECT_EQ(bob.data(), alice.data());
    // Bob's counter was never created, so his answer cannot have come from a run of his own.
    EXPECT_EQ(counterOf(kBob), Value());

    // Alice leaves the shop: her own retry is refused before the stored reply is looked up.
    store->commitWrites(
        {{DocumentWrite::Kind::Delete, QStringLiteral("members/") + kAlice, {}, {}, false}});
    // The key and details are those of her first request, so a stored reply exists. The refusal
    // shows that the owner is worked out before that reply is used.
    const auto gone = call(QStringLiteral("countForShop"), request(key, 1), token(kAlice));
    EXPECT_EQ(gone.errorCode(), Value(QStringLiteral("permission-denied")));
    EXPECT_EQ(gone.errorMessage(), Value(QStringLiteral("Not a member.")));

    // Another shop's member with the same key runs a request of its own.
    join(kAlice, QStringLiteral("shop-2"));
    // Under shop-1 this key with details 2 would be refused as reused. It runs here because the
    // owner is now shop-2, and it gives 2 because the counter belongs to Alice, not to the shop,
    // and already stood at 1.
    EXPECT_EQ(call(QStringLiteral("countForShop"), request(key, 2), token(kAlice)).data()[u"n"],
              Value(2));
}

TEST_F(ActionTransactionTest, AServerTimestampInTheReplyIsTheCommitTimeOfTheDocuments)
{
    const QString key = QStringLiteral("key-0000000000000001");
    const auto first = call(QStringLiteral("stamp"), request(key, 1), token(kAlice));
    ASSERT_EQ(first.status, 200);
    const Value stored = document(QStringLiteral("stamps/") + kAlice)[u"at"];
    // Must hold before the next line dereferences the timestamp.
    ASSERT_TRUE(stored.toTimestamp());
    // The stored value is a timestamp, while the reply carries it as ISO 8601 text.
    EXPECT_EQ(first.data()[u"at"], Value(stored.toTimestamp()->toIso8601()));
    EXPECT_EQ(first.data()[u"inside"][u"at"], first.data()[u"at"]);

    // Moves the time so that a second run would give another stamp; an equal reply then proves a
    // replay.
    clock.advance(5min);
    const auto replay = call(QStringLiteral("stamp"), request(key, 1), token(kAlice));
    EXPECT_EQ(replay.data(), first.data());
}

TEST_F(ActionTransactionTest, AKeyIsKeptForEightDays)
{
    const QString key = QStringLiteral("key-0000000000000001");
    ASSERT_EQ(call(QStringLiteral("count"), request(key, 1), token(kAlice)).status, 200);
    // One minute short of the limit, at 7 days, 23 hours and 59 minutes, the key still replays the
    // first reply.
    clock.advance(8 * 24h - 1min);
    EXPECT_EQ(call(QStringLiteral("count"), request(key, 1), token(kAlice)).data()[u"n"], Value(1));
    // Now 8 days and 1 minute after the first request. The replay in between did not extend the
    // key's life.
    clock.advance(2min);
    // Forgotten: the key is free again, even for other details.
    EXPECT_EQ(call(QStringLiteral("count"), request(key, 2), token(kAlice)).data()[u"n"], Value(2));
    // Again 2 and not 3: the freed key was stored anew with the second request and replays that
    // one.
    EXPECT_EQ(call(QStringLiteral("count"), request(key, 2), token(kAlice)).data()[u"n"], Value(2));
}

TEST_F(ActionTransactionTest, ARefusalOrAFailureWritesNothingAndKeepsNoKey)
{
    const QString key = QStringLiteral("key-0000000000000001");
    const auto refused = call(QStringLiteral("countThenRefuse"), request(key, 1), token(kAlice));
    EXPECT_EQ(refused.errorCode(), Value(QStringLiteral("permission-denied")));
    const auto failed = call(QStringLiteral("countThenExplode"), request(key, 1), token(kAlice));
    EXPECT_EQ(failed.errorCode(), Value(QStringLiteral("internal")));
    // The document itself is missing, not merely back at an older count, because both handlers had
    // tried to create it.
    EXPECT_EQ(document(QStringLiteral("counters/") + kAlice), Value());
    // A kept key would make a retry replay a failure, so neither ending may leave a record.
    EXPECT_TRUE(collection(QStringLiteral("backend_idempotency")).empty());
    // Nothing was remembered, so the key may carry the request again.
    EXPECT_EQ(call(QStringLiteral("count"), request(key, 1), token(kAlice)).data()[u"n"], Value(1));
}

struct BadToken
{
    const char *name;
    // A function rather than a finished token, because the parameters are built before any fixture
    // exists and a token needs the fixture's key and claims.
    std::function<QByteArray(test::StoreHostFixture &)> make;
};

// Inherits the registered actions and helpers, so the refused calls go to an action that would
// otherwise count.
class RefusedTokenTest : public ActionTransactionTest,
                         public ::testing::WithParamInterface<BadToken>
{ };

TEST_P(RefusedTokenTest, IsRefusedUnauthenticatedAndNothingIsWritten)
{
    // The action takes no key, so a refusal here cannot come from a missing or reused one.
    const auto reply = call(QStringLiteral("countUnkeyed"), {}, GetParam().make(*this));
    EXPECT_EQ(reply.status, 401);
    EXPECT_EQ(reply.errorCode(), Value(QStringLiteral("unauthenticated")));
    EXPECT_EQ(document(QStringLiteral("counters/") + kAlice), Value());
    // Checks the whole collection too, in case a counter was written under some other uid.
    EXPECT_TRUE(collection(QStringLiteral("counters")).empty());
}

INSTANTIATE_TEST_SUITE_P(Tokens, RefusedTokenTest,
                         ::testing::Values(BadToken {"BadSignature",
                                                     [](test::StoreHostFixture &f) {
                                                         QByteArray token = f.token(kAlice);
                                                         // Swaps to 'B' if the character is 'A' and to 'A'
                                                         // otherwise, so the token differs from the good one
                                                         // whatever stood there.
                                                         token[token.size() - 3]
                                                             = token[token.size() - 3] == 'A' ? 'B'
                                                                                              : 'A';
                                                         return token;
                                                     }},
                                           BadToken {"AnotherInstallationsKey",
                                                     [](test::StoreHostFixture &f) {
                                                         // The key is generated on the spot, so the host has
                                                         // never seen it, while the claims are the fixture's
                                                         // own for Alice.
                                                         const IdTokenCodec other {
                                                             SigningKey::generate(),
                                                             QStringLiteral("parvelo-local"),
                                                             QStringLiteral("parvelo-test")};
                                                         return other.issue(f.claims(kAlice));
                                                     }},
                                           BadToken {"Expired",
                                                     [](test::StoreHostFixture &f) {
                                                         IdTokenClaims c = f.claims(kAlice);
                                                         // Both times go back by 7200 seconds, two hours, so
                                                         // the token keeps its length of life and simply lies
                                                         // in the past. The fixture's own codec signs it,
                                                         // which leaves the signature valid.
                                                         c.issuedAt -= 7200;
                                                         c.expiresAt -= 7200;
                                                         return f.codec.issue(c);
                                                     }}),
                         [](const auto &param) { return std::string(param.param.name); });

} // namespace
} // namespace parvelo::action_transaction_test
