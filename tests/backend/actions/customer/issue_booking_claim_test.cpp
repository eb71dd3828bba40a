/*
 * Calls the issueBookingClaim action through the fixture's host and checks who is refused, what a
 * successful call writes and how a six-digit code is picked. The refusal table spoils one part of
 * a sound call per row, then compares the whole store before and after. The later tests let
 * issuing succeed and move the clock or edit documents to turn live codes into dead ones. The last
 * group registers the action with a scripted draw, so that collisions happen on demand. A code is
 * recorded on its token as bookingClaimCode and under booking_claims by its digits, and the two
 * must agree for it to count.
 */
#include "backend/actions/customer/issue_booking_claim.h"
#include "models/queue/queue_day.h"

#include "booking_claim_fixture.h"

#include "support/case_name.h"

#include <deque>
#include <set>

using namespace std::chrono_literals;

namespace parvelo::issue_booking_claim_test {
namespace {

using namespace Qt::StringLiterals;
using test::BookingClaimFixture;
using test::with;

const QString kBadToken = u"टोकन की पहचान सही नहीं है।"_s;
const QString kTokenGone = u"यह टोकन अब उपलब्ध नहीं है। कतार दोबारा खोलें।"_s;
const QString kTokenFinished = u"पूरी या रद्द बुकिंग का कोड नहीं बनता।"_s;
const QString kTokenHeld = u"यह टोकन पहले से मरीज की ऐप में जुड़ा है।"_s;
const QString kNoMobile = u"बुकिंग में सही मोबाइल दर्ज होना चाहिए।"_s;

enum class Caller { Owner, StaffWithQueueControl, StaffWithoutQueueControl, OtherOwner };

// ---- Refusals: each leaves every document as it was.

struct Refusal
{
    const char *name;
    /// Entries that replace those of the console's {queueId, tokenId "4"}.
    std::vector<std::pair<QString, Value>> payload;
    /// Entries set on token 4 as seeded; a null value drops the entry. No token at all when
    /// `noToken`.
    std::vector<std::pair<QString, Value>> token = {};
    Caller caller = Caller::Owner;
    QString code = u"invalid-argument"_s;
    // An empty text means that only the error code is compared, which the two permission-denied
    // rows use.
    QString message = kBadToken;
    bool noToken = false;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Refusal; without it a failing case would print as raw bytes.
void PrintTo(const Refusal &c, std::ostream *os)
{
    *os << c.name;
}

std::vector<Refusal> refusals()
{
    const QString precondition = u"failed-precondition"_s;
    const QString notFound = u"not-found"_s;
    const QString queue = BookingClaimFixture::queueId();
    // A row spoils one thing in a call that would otherwise succeed, so the expected error can be
    // put down to that one change. Type counts as well as value: tokenId as the number 4 is
    // refused although the text "4" is what the sound payload sends. Fields are positional, so a
    // row that names a later field must fill the ones before it, with {} where nothing changes.
    return {
        {"TokenIdWithALeadingZero", {{u"tokenId"_s, Value(u"04"_s)}}},
        {"TokenIdAsANumber", {{u"tokenId"_s, Value(4)}}},
        {"TokenIdZero", {{u"tokenId"_s, Value(u"0"_s)}}},
        {"TokenIdMissing", {{u"tokenId"_s, Value()}}},
        {"QueueIdWithASlash", {{u"queueId"_s, Value(queue + u"/tokens"_s)}}},
        {"QueueIdOfNoRealDay",
         {{u"queueId"_s, Value(BookingClaimFixture::kOwner + u"_2026-02-30"_s)}}},
        {"QueueIdMissing", {{u"queueId"_s, Value()}}},
        {"StaffWithoutQueueControl",
         {},
         {},
         Caller::StaffWithoutQueueControl,
         u"permission-denied"_s,
         {}},
        {"OwnerOfAnotherBusiness", {}, {}, Caller::OtherOwner, u"permission-denied"_s, {}},
        {"TokenMissing", {}, {}, Caller::Owner, notFound, kTokenGone, true},
        {"TokenOfAnotherBusiness",
         {},
         {{u"businessId"_s, Value(BookingClaimFixture::kOtherOwner)}},
         Caller::Owner,
         notFound,
         kTokenGone},
        {"Completed",
         {},
         {{u"status"_s, Value(u"completed"_s)}},
         Caller::Owner,
         precondition,
         kTokenFinished},
        {"Cancelled",
         {},
         {{u"status"_s, Value(u"cancelled"_s)}},
         Caller::StaffWithQueueControl,
         precondition,
         kTokenFinished},
        {"HeldByACustomer",
         {},
         {{u"customerUid"_s, Value(BookingClaimFixture::kOtherCustomer)}},
         Caller::Owner,
         precondition,
         kTokenHeld},
        {"MobileOfNineDigits",
         {},
         {{u"customerPhone"_s, Value(u"981234567"_s)}},
         Caller::Owner,
         precondition,
         kNoMobile},
        {"MobileWithCountryCode",
         {},
         {{u"customerPhone"_s, Value(u"+919812345678"_s)}},
         Caller::Owner,
         precondition,
         kNoMobile},
        {"NoMobile", {}, {{u"customerPhone"_s, Value()}}, Caller::Owner, precondition, kNoMobile},
    };
}

class IssueBookingClaimRefusal : public BookingClaimFixture,
                                 public testing::WithParamInterface<Refusal>
{
public:
    void SetUp() override
    {
        startHost(actions());
        // The flag is false for StaffWithoutQueueControl alone. Both staff callers get the same
        // bearer token below, so the seeded account is what tells them apart.
        seedAccounts(GetParam().caller != Caller::StaffWithoutQueueControl);
    }

    QByteArray bearer(Caller caller) const
    {
        switch (caller) {
        case Caller::Owner:
            return ownerToken();
        case Caller::OtherOwner:
            return token(kOtherOwner);
        case Caller::StaffWithQueueControl:
        case Caller::StaffWithoutQueueControl:
            return staffToken();
        }
        // The switch names all four callers, so this line serves a value outside the enum and
        // keeps the function from ending without a return.
        return {};
    }
};

TEST_P(IssueBookingClaimRefusal, RefusesWithItsTextAndWritesNothing)
{
    const Refusal &c = GetParam();
    if (!c.noToken) {
        ValueMap token = counterToken(4);
        for (const auto &[key, value] : c.token) {
            // A null value removes the key instead of storing null: NoMobile leaves the token
            // without customerPhone, while MobileOfNineDigits overwrites it.
            if (value.isNull())
                token.remove(key);
            else
                token.insert(key, value);
        }
        put(tokenPath(4), token);
    }
    ValueMap payload {{u"queueId"_s, queueId()}, {u"tokenId"_s, u"4"_s}};
    for (const auto &[key, value] : c.payload) {
        if (value.isNull())
            payload.remove(key);
        else
            payload.insert(key, value);
    }
    // Taken after the token is seeded, so the comparison at the end covers the call alone.
    const auto before = world();

    const Reply reply = call(u"issueBookingClaim"_s, payload, bearer(c.caller));

    EXPECT_EQ(reply.errorCode(), Value(c.code)) << reply.body.debugString().toStdString();
    if (!c.message.isEmpty()) {
        EXPECT_EQ(reply.errorMessage(), Value(c.message));
    }
    EXPECT_EQ(world(), before);
}

INSTANTIATE_TEST_SUITE_P(Cases, IssueBookingClaimRefusal, testing::ValuesIn(refusals()),
                         test::CaseName());

// ---- What issuing writes, and when it writes nothing.

class IssueBookingClaimTest : public BookingClaimFixture
{ };

TEST_F(IssueBookingClaimTest, OwnerAndQueueStaffGetSixDigitsWrittenWithTheTokenInOneGo)
{
    struct Case
    {
        const char *name;
        qint64 number;
        bool staff;
    };
    // Each caller gets a token number of its own, 1 and 2, so the second issue starts from a token
    // that carries no code yet.
    for (const Case &c : {Case {"Owner", 1, false}, Case {"StaffWithQueueControl", 2, true}}) {
        SCOPED_TRACE(c.name);
        put(tokenPath(c.number), counterToken(c.number));
        const Reply reply = issue(c.number, c.staff ? staffToken() : ownerToken());
        ASSERT_EQ(reply.status, 200) << reply.body.debugString().toStdString();
        const QString code = reply.data()[u"bookingCode"].text();
        EXPECT_TRUE(BookingClaimCode::isCode(code)) << code.toStdString();
        EXPECT_EQ(reply.data(),
                  test::fields({{u"queueId"_s, queueId()},
                                {u"tokenId"_s, QString::number(c.number)},
                                {u"bookingCode"_s, code}}));
        // Comparing the whole token shows that bookingClaimCode is the one field added. The expiry
        // checked below follows from the day: 29 May plus seven is 5 June, and 18:30 UTC on 5 June
        // is the midnight that ends it in India, five and a half hours ahead.
        EXPECT_EQ(document(tokenPath(c.number)),
                  Value(with(counterToken(c.number), {{u"bookingClaimCode"_s, code}})));
        // The code lives through the day and seven more, to India midnight.
        EXPECT_EQ(
            document(u"booking_claims/"_s + code),
            test::fields({{u"code"_s, code},
                          {u"queueId"_s, queueId()},
                          {u"businessId"_s, kOwner},
                          {u"tokenNumber"_s, c.number},
                          {u"createdAt"_s, clock.now()},
                          {u"expiresAt"_s, *Timestamp::fromIso8601(u"2026-06-05T18:30:00Z"_s)}}));
    }
}

TEST_F(IssueBookingClaimTest, ALiveCodeComesBackWithNothingWrittenAndADeadOneIsReplaced)
{
    put(tokenPath(1), counterToken(1));
    const QString code = codeFor(1);
    const auto before = world();
    // Three hours on it is still 29 May in India, well inside the code's life, so asking again
    // must return the stored code.
    clock.advance(3h);
    EXPECT_EQ(codeFor(1), code);
    EXPECT_EQ(world(), before);

    // A claim document that names another token no longer stands for this one.
    put(u"booking_claims/"_s + code,
        BookingClaimCode::document(code, *QueueDay::fromId(queueId()), 9, clock.now()));
    // Token 1 still carries the old code here, but the claim document under that code names token
    // 9. One side alone does not keep a code alive, so a new one is written to the token.
    const QString fresh = codeFor(1);
    EXPECT_NE(fresh, code);
    EXPECT_EQ(document(tokenPath(1))[u"bookingClaimCode"], Value(fresh));
}

TEST_F(IssueBookingClaimTest, ATokenOfADayWhoseCodesHaveExpiredIsGone)
{
    const QString day = u"2026-05-21"_s;
    put(tokenPath(1, day), counterToken(1, day));
    // 29 May 01:56 India is past the end of 28 May, the seventh day after the 21st.
    const Reply reply = issue(1, ownerToken(), day);
    EXPECT_EQ(reply.errorCode(), Value(u"not-found"_s));
    EXPECT_EQ(reply.errorMessage(), Value(kTokenGone));
    // A token of the 22nd still takes one.
    const QString later = u"2026-05-22"_s;
    // The 22nd plus seven days is the 29th, which ends about 22 hours after the fixture's 01:56,
    // so this code would still have time to live.
    put(tokenPath(1, later), counterToken(1, later));
    EXPECT_EQ(issue(1, ownerToken(), later).status, 200);
}

// A thousand uniform draws from a million six-digit strings hold about half a colliding pair on
// average (1000 x 999 / 2 / 1,000,000), so distinct codes here depend on taken ones being drawn
// again.
TEST_F(IssueBookingClaimTest, AThousandLiveCodesAreAllDifferent)
{
    std::vector<test::Seed> tokens;
    for (qint64 n = 1; n <= 1000; ++n)
        tokens.push_back({tokenPath(n), counterToken(n)});
    seed(tokens);
    std::set<QString> codes;
    for (qint64 n = 1; n <= 1000; ++n) {
        const QString code = codeFor(n);
        ASSERT_TRUE(BookingClaimCode::isCode(code)) << n;
        codes.insert(code);
        ASSERT_EQ(document(u"booking_claims/"_s + code)[u"tokenNumber"], Value(n));
    }
    EXPECT_EQ(codes.size(), 1000U);
}

// ---- Drawing codes, with the draws scripted.

class ScriptedDrawTest : public BookingClaimFixture
{
public:
    ActionRegistry actions() override
    {
        ActionRegistry registry;
        // The draw function holds `this`, so the host may draw only while this fixture lives. Once
        // the script is empty it goes on returning 123456, which lets a test script one draw and
        // have the rest collide with it.
        addIssueBookingClaim(registry, [this] {
            const quint32 next = draws.empty() ? 123456 : draws.front();
            if (!draws.empty())
                draws.pop_front();
            ++drawn;
            return next;
        });
        return registry;
    }

    std::deque<quint32> draws;
    int drawn = 0;
};

TEST_F(ScriptedDrawTest, ATakenCodeIsDrawnAgainAndADeadOnesCodeIsFree)
{
    for (qint64 n = 1; n <= 3; ++n)
        put(tokenPath(n), counterToken(n));
    draws = {123456};
    EXPECT_EQ(codeFor(1), u"123456"_s);
    draws = {123456, 123456, 42};
    EXPECT_EQ(codeFor(2), u"000042"_s);
    // One draw for token 1, then three for token 2: 123456 is refused twice because token 1 holds
    // it, and 42 is taken, padded to 000042.
    EXPECT_EQ(drawn, 4);

    // Token 1 is completed: its code is dead, so token 3 may take it over.
    put(tokenPath(1),
        with(counterToken(1),
             {{u"status"_s, u"completed"_s}, {u"bookingClaimCode"_s, u"123456"_s}}));
    // The claim document still names token 1 at this point; the token's completed status is what
    // frees the code, and the document is then overwritten for token 3.
    draws = {123456};
    EXPECT_EQ(codeFor(3), u"123456"_s);
    EXPECT_EQ(document(u"booking_claims/123456"_s)[u"tokenNumber"], Value(3));
}

TEST_F(ScriptedDrawTest, TwentyTakenDrawsEndInternalWithNothingWritten)
{
    put(tokenPath(1), counterToken(1));
    put(tokenPath(2), counterToken(2));
    draws = {123456};
    ASSERT_EQ(codeFor(1), u"123456"_s);
    // Reset so that the count covers the failing call alone. Its script is already empty, so each
    // draw falls back to 123456, which token 1 holds, until the action gives up after the
    // twentieth.
    drawn = 0;
    const auto before = world();
    const Reply reply = issue(2, ownerToken());
    EXPECT_EQ(reply.errorCode(), Value(u"internal"_s));
    EXPECT_EQ(drawn, 20);
    EXPECT_EQ(world(), before);
}

} // namespace
} // namespace parvelo::issue_booking_claim_test
