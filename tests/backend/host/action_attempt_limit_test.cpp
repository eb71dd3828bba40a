#include "backend/host/action_error.h"
#include "platform/store/firestore.h"

#include "support/case_name.h"
#include "support/fixtures/store_host_fixture.h"

#include <map>

using namespace std::chrono_literals;

namespace parvelo::action_attempt_limit_test {
namespace {

using namespace Qt::StringLiterals;

const QString kAlice = u"Alice000000000000000000000001"_s;
const QString kBob = u"Bob00000000000000000000000001"_s;
const QString kWrong = u"Wrong guess."_s;
const QString kTooMany = u"Too many guesses."_s;

// Writes a guess of its own, then ends as the payload asks: the write must vanish with every
// refusal, counted or not, while a counted refusal still leaves its count.
QCoro::Task<ValueMap> guess(ActionRequest request)
{
    request.transaction->set(request.store->doc(u"guesses/"_s + request.caller.uid),
                             Value(ValueMap {{u"at"_s, request.now}}));
    const QString ending = request.payload.value(u"end").text();
    if (ending == u"wrong")
        throw ActionError(ActionErrorCode::NotFound, kWrong);
    if (ending == u"wrongText")
        throw ActionError(ActionErrorCode::FailedPrecondition, kWrong);
    if (ending == u"otherText")
        throw ActionError(ActionErrorCode::FailedPrecondition, u"Something else."_s);
    if (ending == u"denied")
        throw ActionError(ActionErrorCode::PermissionDenied, kWrong);
    if (ending == u"explode")
        throw std::runtime_error("disk on fire");
    co_return ValueMap {{u"ok"_s, true}};
}

// Counts a start of the payload's mobile in its own transaction beside a write of its own, then
// ends as the payload asks: a count must commit or vanish with what the attempt writes.
QCoro::Task<ValueMap> start(ActionRequest request)
{
    ActionAttemptLimit limit;
    limit.name = u"start"_s;
    limit.perCaller = 5;
    limit.overall = std::nullopt;
    limit.window = 1h;
    limit.refusal = ActionError(ActionErrorCode::ResourceExhausted, kTooMany);
    const QString mobile = request.payload.value(u"mobile").text();
    auto counting
        = countActionAttempt(*request.transaction, request.store, limit, mobile, request.now);
    co_await counting;
    request.transaction->set(request.store->doc(u"guesses/"_s + request.caller.uid),
                             Value(ValueMap {{u"at"_s, request.now}}));
    if (request.payload.value(u"end").text() == u"explode")
        throw std::runtime_error("disk on fire");
    co_return ValueMap {{u"ok"_s, true}};
}

ActionRegistry guessingActions()
{
    ActionAttemptLimit limit;
    limit.name = u"guess"_s;
    limit.perCaller = 10;
    limit.overall = 500;
    limit.window = 1h;
    limit.counts = [](const ActionError &refusal) {
        return refusal.code() == ActionErrorCode::NotFound
            || (refusal.code() == ActionErrorCode::FailedPrecondition
                && refusal.message() == kWrong);
    };
    limit.refusal = ActionError(ActionErrorCode::ResourceExhausted, kTooMany);
    ActionOptions options;
    options.attemptLimit = limit;
    ActionRegistry actions;
    actions.add(
        ActionEndpoint::SecurityApi, u"guess"_s,
        [](ActionRequest r) { return guess(std::move(r)); }, options);
    actions.add(ActionEndpoint::SecurityApi, u"unlimited"_s,
                [](ActionRequest r) { return guess(std::move(r)); });
    actions.add(ActionEndpoint::SecurityApi, u"start"_s,
                [](ActionRequest r) { return start(std::move(r)); });
    return actions;
}

class ActionAttemptLimitTest : public test::StoreHostFixture
{
public:
    void SetUp() override { startHost(guessingActions()); }

    Reply attempt(const QString &uid, const QString &ending, const QString &action = u"guess"_s)
    {
        return call(action, ValueMap {{u"end"_s, ending}}, token(uid));
    }

    void expectRefused(const Reply &reply, const QString &code, const QString &message)
    {
        EXPECT_EQ(reply.errorCode(), Value(code));
        EXPECT_EQ(reply.errorMessage(), Value(message));
    }

    /// Every document of the collections the host or the action could write.
    std::map<QString, Value> world() const
    {
        std::map<QString, Value> out;
        for (const QString &name :
             QStringList {u"guesses"_s, u"action_limits"_s, u"action_limits/guess/callers"_s,
                          u"action_limits/unlimited/callers"_s, u"action_limits/start/callers"_s,
                          u"backend_idempotency"_s}) {
            for (const StoredDocument &document : collection(name))
                out.emplace(document.path, document.data);
        }
        return out;
    }
};

// ---- Which refusals count: only those the limit names, and only on the limited action.

struct Counting
{
    const char *name;
    QString action;
    QString ending;
    bool counts;
};

void PrintTo(const Counting &c, std::ostream *os)
{
    *os << c.name;
}

class AttemptCounting : public ActionAttemptLimitTest, public testing::WithParamInterface<Counting>
{ };

TEST_P(AttemptCounting, TenOfACountedRefusalFillTheCallersShareAndNothingElseIsWritten)
{
    const Counting &c = GetParam();
    const Reply first = attempt(kAlice, c.ending, c.action);
    const Value code = first.errorCode();
    ASSERT_TRUE(code.isText());
    for (int i = 1; i < 10; ++i)
        EXPECT_EQ(attempt(kAlice, c.ending, c.action).errorCode(), code);

    const Reply eleventh = attempt(kAlice, u"ok"_s, c.action);
    if (c.counts) {
        expectRefused(eleventh, u"resource-exhausted"_s, kTooMany);
        // Only the counters: the action's own write went with each refusal.
        const std::map<QString, Value> written = world();
        ASSERT_EQ(written.size(), 2U);
        EXPECT_TRUE(written.begin()->first.startsWith(u"action_limits/guess"_s));
        // The full caller is refused before the action runs, and nothing changes.
        expectRefused(attempt(kAlice, u"wrong"_s, c.action), u"resource-exhausted"_s, kTooMany);
        EXPECT_EQ(world(), written);
        // Someone else still has their own share.
        EXPECT_EQ(attempt(kBob, u"ok"_s, c.action).data()[u"ok"], Value(true));
    } else {
        EXPECT_EQ(eleventh.status, 200);
        EXPECT_EQ(eleventh.data()[u"ok"], Value(true));
        for (const auto &[path, data] : world())
            EXPECT_FALSE(path.startsWith(u"action_limits"_s)) << path.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, AttemptCounting,
    testing::Values(Counting {"NotFound", u"guess"_s, u"wrong"_s, true},
                    Counting {"CountedMessage", u"guess"_s, u"wrongText"_s, true},
                    Counting {"SameCodeOtherMessage", u"guess"_s, u"otherText"_s, false},
                    Counting {"OtherCodeSameMessage", u"guess"_s, u"denied"_s, false},
                    Counting {"Internal", u"guess"_s, u"explode"_s, false},
                    Counting {"ActionWithoutALimit", u"unlimited"_s, u"wrong"_s, false}),
    test::CaseName());

// ---- The window slides: each attempt stops counting an hour after it was made.

TEST_F(ActionAttemptLimitTest, TheOldestAttemptLeavingTheHourFreesOneMore)
{
    for (int i = 0; i < 10; ++i) {
        expectRefused(attempt(kAlice, u"wrong"_s), u"not-found"_s, kWrong);
        clock.advance(1min);
    }
    // Ten minutes after the first attempt: fifty more to wait.
    clock.advance(50min - 1s);
    expectRefused(attempt(kAlice, u"ok"_s), u"resource-exhausted"_s, kTooMany);
    clock.advance(1s);
    EXPECT_EQ(attempt(kAlice, u"ok"_s).data()[u"ok"], Value(true));
    // Only one slot came free; it is taken again.
    expectRefused(attempt(kAlice, u"wrong"_s), u"not-found"_s, kWrong);
    expectRefused(attempt(kAlice, u"ok"_s), u"resource-exhausted"_s, kTooMany);
    clock.advance(1min);
    EXPECT_EQ(attempt(kAlice, u"ok"_s).data()[u"ok"], Value(true));
}

TEST_F(ActionAttemptLimitTest, TheCountSurvivesARestartOfTheHost)
{
    for (int i = 0; i < 10; ++i)
        attempt(kAlice, u"wrong"_s);
    host.reset();
    store.reset();
    startHost(guessingActions());
    expectRefused(attempt(kAlice, u"ok"_s), u"resource-exhausted"_s, kTooMany);
}

// ---- Everyone's share: the 501st counted refusal in an hour is refused for every caller.

TEST_F(ActionAttemptLimitTest, FiveHundredRefusalsOfManyCallersCloseItForEveryone)
{
    for (int caller = 0; caller < 50; ++caller) {
        const QString uid = u"Caller%1"_s.arg(caller, 23, 10, QLatin1Char('0'));
        for (int i = 0; i < 10; ++i)
            ASSERT_EQ(attempt(uid, u"wrong"_s).errorCode(), Value(u"not-found"_s));
    }
    expectRefused(attempt(kBob, u"wrong"_s), u"resource-exhausted"_s, kTooMany);
    expectRefused(attempt(kBob, u"ok"_s), u"resource-exhausted"_s, kTooMany);
    // Another action is not held by this one's counters.
    EXPECT_EQ(attempt(kBob, u"ok"_s, u"unlimited"_s).data()[u"ok"], Value(true));
    clock.advance(1h + 1s);
    EXPECT_EQ(attempt(kBob, u"ok"_s).data()[u"ok"], Value(true));
}

// ---- Counted in the action's own transaction: a start of a mobile counts only when it commits.

TEST_F(ActionAttemptLimitTest, AStartCountsWithItsOwnCommitAndTheSixthIsRefusedWritingNothing)
{
    const auto startOf = [this](const QString &mobile, const QString &ending = u"ok"_s) {
        return call(u"start"_s, ValueMap {{u"mobile"_s, mobile}, {u"end"_s, ending}},
                    token(kAlice));
    };
    const QString mobile = u"+919812345678"_s;
    // An attempt that fails after counting rolls its count back with everything else.
    const auto untouched = world();
    EXPECT_EQ(startOf(mobile, u"explode"_s).errorCode(), Value(u"internal"_s));
    EXPECT_EQ(world(), untouched);

    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(startOf(mobile).data()[u"ok"], Value(true));
        clock.advance(1min);
    }
    const auto before = world();
    expectRefused(startOf(mobile), u"resource-exhausted"_s, kTooMany);
    EXPECT_EQ(world(), before);
    // Keyed by the mobile alone, and no counter for everyone is kept or rewritten.
    EXPECT_EQ(startOf(u"+919800000000"_s).data()[u"ok"], Value(true));
    EXPECT_TRUE(document(u"action_limits/start"_s).isNull());
    EXPECT_EQ(collection(u"action_limits/start/callers"_s).size(), 2u);
    // The window slides as it does for counted refusals.
    clock.advance(55min + 1s);
    EXPECT_EQ(startOf(mobile).data()[u"ok"], Value(true));
    expectRefused(startOf(mobile), u"resource-exhausted"_s, kTooMany);
}

} // namespace
} // namespace parvelo::action_attempt_limit_test
