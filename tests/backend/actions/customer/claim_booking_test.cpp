/*
 * Drives the claimBooking action through the fixture's host, with token 4 claimable by a six-digit
 * code and token 5 by a long code. A table of refusals runs through one parameterized test, which
 * checks the error, its text, the untouched documents and whether the attempt was counted. The
 * tests after it follow successful claims, re-verification of a held token, the moment a code
 * expires, and the limits per caller and over all callers. Each test gets a freshly seeded store,
 * so attempts and holders do not carry over from one to the next.
 */
#include "models/customer/customer_booking_receipt.h"

#include "booking_claim_fixture.h"

#include "support/case_name.h"

using namespace std::chrono_literals;

namespace parvelo::claim_booking_test {
namespace {

using namespace Qt::StringLiterals;
using test::BookingClaimFixture;
using test::with;

// The refusal tests compare these texts whole with the reply's message, so any change of wording
// in the action has to be made here too.
const QString kBadCode = u"6 अंकों का बुकिंग कोड डालें। पुराना पूरा RQ57. कोड भी जोड़ सकते हैं।"_s;
const QString kNoProof = u"बुकिंग वाले मोबाइल के OTP से पुष्टि करें।"_s;
// One text answers a wrong code, an expired one, a completed or cancelled token and a token the
// caller does not hold, so the reply does not tell these apart.
const QString kNoBooking = u"बुकिंग कोड सही नहीं है या अब मान्य नहीं है।"_s;
const QString kOtherMobile = u"बुकिंग वाला मोबाइल अपने खाते में जोड़ें या उसी मोबाइल वाले खाते से लॉगिन करें।"_s;
const QString kHeldElsewhere = u"यह बुकिंग किसी दूसरे खाते में जुड़ी है। क्लिनिक से संपर्क करें।"_s;
const QString kTooMany = u"बहुत बार गलत कोड डाला गया। एक घंटे बाद फिर कोशिश करें।"_s;
// Exactly 32 characters, long enough to pass the shape check that turns down the 23-character
// secret in the ShortSecret case.
const QString kSecret = u"s3cret-of-thirty-two-characters!"_s;
const QString kOtherProvedMobile = u"+919800000000"_s;

class ClaimBookingFixture : public BookingClaimFixture
{
public:
    void SetUp() override
    {
        // The order matters: the base starts the host and seeds the owner, token 4 must exist
        // before a code can be issued for it, and codeFor() then stores that code on the token.
        // Token 5 never gets a six-digit code.
        BookingClaimFixture::SetUp();
        put(tokenPath(4), counterToken(4));
        code = codeFor(4);
        // The long code's secret, as the admin tool mints it.
        put(tokenPath(5),
            with(counterToken(5), {{u"claimSecretHash"_s, BookingClaimCode::secretHash(kSecret)}}));
    }

    QByteArray proving(const QString &uid = kCustomer, const QString &phone = kProvedMobile) const
    {
        return signedIn(uid, phone);
    }

    ValueMap byCode() const { return {{u"bookingCode"_s, code}}; }

    static ValueMap byLongCode(const QString &secret = kSecret, qint64 number = 5)
    {
        // Encodes the long code and decodes it again, so the payload has the form the decoder
        // produces from a customer's input instead of one written by hand.
        return decodeBookingClaim(
            BookingClaimCode::longCode(BookingClaimFixture::queueId(), number, secret));
    }

    static ValueMap reverifying(qint64 number = 4)
    {
        // Carries neither code nor secret. It succeeds only for the account that already holds the
        // token, on a kept or a fresh proof of the mobile.
        return {{u"queueId"_s, queueId()}, {u"tokenId"_s, QString::number(number)}};
    }

    static Value receiptOf(qint64 number)
    {
        return test::fields({{u"queueId"_s, queueId()},
                             {u"businessId"_s, kOwner},
                             {u"businessName"_s, "Sehat Clinic"},
                             {u"queueDate"_s, kToday},
                             {u"tokenNumber"_s, number}});
    }

    // Filled by SetUp() and different from run to run as far as the tests assume, hence the checks
    // that a wrong code does not happen to equal it.
    QString code;
};

// ---- Refusals: each writes nothing but, when it counts, its attempt.

enum class Holder { Nobody, Caller, Another };

// One row of the refusal table. The payload and the ID token are functions because the table is
// built before any fixture exists, while the live code and the host's token codec are there only
// once SetUp() has run.
struct Refusal
{
    const char *name;
    /// The request, made from the fixture's live code of token 4 and long code of token 5.
    std::function<ValueMap(const ClaimBookingFixture &)> payload;
    /// The caller's ID token.
    std::function<QByteArray(const ClaimBookingFixture &)> bearer;
    QString code;
    QString message;
    // True when the refusal uses up one of the caller's attempts. Malformed requests, missing
    // phone proof, a booking held by another account and a caller who is no customer leave it
    // false.
    bool counted = false;
    /// Entries set on tokens 4 and 5 before the request.
    std::vector<std::pair<QString, Value>> token = {};
    // Whose uid the test writes as customerUid on both tokens; Nobody leaves them unheld.
    Holder holder = Holder::Nobody;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name when a test fails,
// instead of the raw bytes of the struct.
void PrintTo(const Refusal &c, std::ostream *os)
{
    *os << c.name;
}

// Works on its own copy of the payload. A key already present gets the new value, which is how a
// valid request is turned into one with a single bad field.
ValueMap withEntry(ValueMap payload, const QString &key, const Value &value)
{
    payload.insert(key, value);
    return payload;
}

// The rows also fix the order of the checks. A malformed request fails first, even with a good
// proof. Then comes the phone proof, so a wrong code and a live one give the same answer to a
// caller without a phone. Only after that is the booking looked up, and from there on nearly every
// refusal counts as an attempt.
std::vector<Refusal> refusals()
{
    using F = const ClaimBookingFixture &;
    const QString invalid = u"invalid-argument"_s;
    const QString verify = u"phone-verification-required"_s;
    const QString notFound = u"not-found"_s;
    const QString precondition = u"failed-precondition"_s;
    const auto proving = [](F f) { return f.proving(); };
    // The empty braces become an empty optional, so the ID token proves no phone at all.
    const auto noPhone = [](F f) { return f.signedIn(BookingClaimFixture::kCustomer, {}); };
    const auto code = [](F f) { return f.byCode(); };
    const auto wrongCode = [](F f) {
        // Keeps the guess wrong in every run: it is 000000 unless that is the live code, and then
        // 000001.
        const QString other = f.code == u"000000" ? u"000001"_s : u"000000"_s;
        return ValueMap {{u"bookingCode"_s, other}};
    };
    const auto shortText = [](QString text) {
        // Captures the text by value, because the returned function is called long after shortText
        // has returned.
        return [text](F) { return ValueMap {{u"bookingCode"_s, text}}; };
    };
    // Two phone rows are easy to misread. LiveCodeWithAPhoneAbroad proves +19812345678, whose last
    // ten digits equal the booking's 9812345678, so the +91 prefix must be checked and not just
    // the ending. ReverifyingAfterStaffChangedTheMobile keeps a proof of +919811111111 on a
    // booking for 9812345678, so a kept proof counts only while it matches the booking's present
    // mobile.
    return {
        {"FiveDigits", shortText(u"12345"_s), proving, invalid, kBadCode},
        {"SevenDigits", shortText(u"1234567"_s), proving, invalid, kBadCode},
        {"ALetter", shortText(u"12a456"_s), proving, invalid, kBadCode},
        {"DevanagariDigits", shortText(u"१२३४५६"_s), proving, invalid, kBadCode},
        {"CodeAsANumber",
         [](F) {
             // Six digits, but sent as a number: the code must arrive as text, which also keeps
             // leading zeros such as those of 000001.
             return ValueMap {{u"bookingCode"_s, 123456}};
         },
         proving, invalid, kBadCode},
        {"TwoShapesAtOnce",
         [](F f) { return withEntry(f.byCode(), u"queueId"_s, BookingClaimFixture::queueId()); },
         proving, invalid, kBadCode},
        {"CodeAndLongCodeAtOnce",
         [](F f) { return withEntry(ClaimBookingFixture::byLongCode(), u"bookingCode"_s, f.code); },
         proving, invalid, kBadCode},
        {"NothingAtAll", [](F) { return ValueMap {}; }, proving, invalid, kBadCode},
        {"TokenIdWithALeadingZero",
         [](F) { return withEntry(ClaimBookingFixture::reverifying(), u"tokenId"_s, u"04"_s); },
         proving, invalid, kBadCode},
        {"QueueIdWithASlash",
         [](F) {
             // Queue ids become part of a document path, where the extra slash would add a segment
             // and point to a different place.
             return withEntry(ClaimBookingFixture::reverifying(), u"queueId"_s,
                              QString(BookingClaimFixture::queueId() + u"/x"_s));
         },
         proving, invalid, kBadCode},
        {"QueueIdOfNoRealDay",
         [](F) {
             // Has the right pattern of digits and dashes but a thirteenth month, so checking the
             // pattern alone would let it through.
             return withEntry(ClaimBookingFixture::byLongCode(), u"queueId"_s,
                              QString(BookingClaimFixture::kOwner + u"_2026-13-01"_s));
         },
         proving, invalid, kBadCode},
        {"ShortSecret",
         [](F) {
             // One secret of 23 characters is refused as malformed and uncounted, whereas 32 wrong
             // characters in LongCodeWithAnotherSecret pass the shape check and cost an attempt.
             return withEntry(ClaimBookingFixture::byLongCode(), u"claimSecret"_s,
                              QString(23, u'x'));
         },
         proving, invalid, kBadCode},
        {"LiveCodeWithoutAPhone", code, noPhone, verify, kNoProof},
        {"WrongCodeWithoutAPhone", wrongCode, noPhone, verify, kNoProof},
        {"LiveCodeSignedInEightDaysAgo", code,
         [](F f) {
             return f.signedIn(BookingClaimFixture::kCustomer, BookingClaimFixture::kProvedMobile,
                               8 * 24h);
         },
         verify, kNoProof},
        {"LiveCodeSignedInSixMinutesAgo", code,
         [](F f) {
             // The mobile is the right one, yet a sign-in 360 seconds old is already too old to
             // prove it. The accepted claims in the tests below use a sign-in of age zero.
             return f.signedIn(BookingClaimFixture::kCustomer, BookingClaimFixture::kProvedMobile,
                               6min);
         },
         verify, kNoProof},
        {"LiveCodeWithAPhoneAbroad", code,
         [](F f) { return f.signedIn(BookingClaimFixture::kCustomer, u"+19812345678"_s); }, verify,
         kNoProof},
        {"WrongCode", wrongCode, proving, notFound, kNoBooking, true},
        {"CodeOfACompletedToken",
         code,
         proving,
         notFound,
         kNoBooking,
         true,
         {{u"status"_s, Value(u"completed"_s)}}},
        {"CodeOfACancelledToken",
         code,
         proving,
         notFound,
         kNoBooking,
         true,
         {{u"status"_s, Value(u"cancelled"_s)}}},
        {"CodeTheTokenNoLongerNames",
         code,
         proving,
         notFound,
         kNoBooking,
         true,
         {{u"bookingClaimCode"_s, Value(u"999999"_s)}}},
        {"LongCodeWithAnotherSecret",
         [](F) { return ClaimBookingFixture::byLongCode(QString(32, u'z')); }, proving, notFound,
         kNoBooking, true},
        {"LongCodeOfATokenWithoutASecret",
         [](F) { return ClaimBookingFixture::byLongCode(kSecret, 4); }, proving, notFound,
         kNoBooking, true},
        {"LongCodeOfAnotherBusinesssToken",
         [](F) { return ClaimBookingFixture::byLongCode(); },
         proving,
         notFound,
         kNoBooking,
         true,
         {{u"businessId"_s, Value(BookingClaimFixture::kOtherOwner)}}},
        {"AnotherMobile", code,
         [](F f) { return f.proving(BookingClaimFixture::kCustomer, kOtherProvedMobile); },
         precondition, kOtherMobile, true},
        {"ABookingWithoutATenDigitMobile",
         [](F) { return ClaimBookingFixture::byLongCode(); },
         proving,
         precondition,
         kOtherMobile,
         true,
         {{u"customerPhone"_s, Value(u"98123"_s)}}},
        {"HeldByAnotherAccount",
         code,
         proving,
         precondition,
         kHeldElsewhere,
         false,
         {},
         Holder::Another},
        {"ReverifyingATokenNotHeld", [](F) { return ClaimBookingFixture::reverifying(); }, proving,
         notFound, kNoBooking, true},
        {"ReverifyingAnotherAccountsToken",
         [](F) { return ClaimBookingFixture::reverifying(); },
         proving,
         notFound,
         kNoBooking,
         true,
         {},
         Holder::Another},
        {"ReverifyingWithoutAPhoneOrAKeptProof",
         [](F) { return ClaimBookingFixture::reverifying(); },
         noPhone,
         verify,
         kNoProof,
         false,
         {},
         Holder::Caller},
        {"ReverifyingAfterStaffChangedTheMobile",
         [](F) { return ClaimBookingFixture::reverifying(); },
         noPhone,
         verify,
         kNoProof,
         false,
         {{u"customerVerifiedPhone"_s, Value(u"+919811111111"_s)}},
         Holder::Caller},
        {"ReverifyingWithAnotherMobile",
         [](F) { return ClaimBookingFixture::reverifying(); },
         [](F f) { return f.proving(BookingClaimFixture::kCustomer, kOtherProvedMobile); },
         precondition,
         kOtherMobile,
         true,
         {},
         Holder::Caller},
        {"NotACustomer", code,
         [](F f) { return f.signedIn(BookingClaimFixture::kOwner, u"+919812345678"_s); },
         u"permission-denied"_s, u"This customer profile is unavailable. Please sign in again."_s},
    };
}

class ClaimBookingRefusal : public ClaimBookingFixture, public testing::WithParamInterface<Refusal>
{ };

TEST_P(ClaimBookingRefusal, RefusesWithItsTextAndWritesNothing)
{
    const Refusal &c = GetParam();
    // Both tokens get the same changes, so a row need not say which one its payload names. Each
    // starts from the stored document, which keeps the issued code on token 4 and the secret hash
    // on token 5.
    for (const qint64 number : {4, 5}) {
        ValueMap token = document(tokenPath(number)).map();
        for (const auto &[key, value] : c.token)
            token.insert(key, value);
        // Set without customerVerifiedPhone, so a row with Holder::Caller has no kept proof unless
        // its own entries add one.
        if (c.holder != Holder::Nobody)
            token.insert(u"customerUid"_s, c.holder == Holder::Caller ? kCustomer : kOtherCustomer);
        put(tokenPath(number), token);
    }
    // Taken after the tokens are prepared, so that only the claim itself can make a difference.
    const auto before = world();

    const Reply reply = claim(c.payload(*this), c.bearer(*this));

    EXPECT_EQ(reply.errorCode(), Value(c.code)) << reply.body.debugString().toStdString();
    EXPECT_EQ(reply.errorMessage(), Value(c.message));
    EXPECT_EQ(world(), before);
    // The snapshot leaves the counters out, so they are checked here. A counted refusal creates
    // one document in this collection; zero for the other rows also shows that issuing the code in
    // SetUp() adds none.
    EXPECT_EQ(collection(u"action_limits"_s).size(), c.counted ? 1U : 0U);
}

INSTANTIATE_TEST_SUITE_P(Cases, ClaimBookingRefusal, testing::ValuesIn(refusals()),
                         test::CaseName());

// ---- Claims that attach or re-verify.

class ClaimBookingTest : public ClaimBookingFixture
{ };

TEST_F(ClaimBookingTest, ALiveCodeAttachesTheBookingAndARepeatGivesTheSameReply)
{
    const Reply reply = claim(byCode(), proving());
    ASSERT_EQ(reply.status, 200) << reply.body.debugString().toStdString();
    EXPECT_EQ(reply.data(), receiptOf(4));
    const CustomerBookingReceipt receipt
        = CustomerBookingReceipt::fromServerMap(kCustomer, reply.data());
    EXPECT_EQ(receipt.tokenNumber(), 4);
    EXPECT_EQ(receipt.queueId(), queueId());
    // Compares the whole token: the claim adds the holder and the proved mobile, and the booking
    // code stays, which is what lets the same caller repeat the claim below.
    EXPECT_EQ(document(tokenPath(4)),
              Value(with(counterToken(4),
                         {{u"bookingClaimCode"_s, code},
                          {u"customerUid"_s, kCustomer},
                          {u"customerVerifiedPhone"_s, kProvedMobile}})));
    // The customer's own copy has just these five fields; the patient's name, mobile and payment
    // status stay on the clinic's token.
    EXPECT_EQ(document(copyPath(kCustomer, 4)),
              test::fields({{u"businessId"_s, kOwner},
                            {u"queueDate"_s, kToday},
                            {u"tokenNumber"_s, 4},
                            {u"status"_s, "waiting"},
                            {u"businessName"_s, "Sehat Clinic"}}));

    // The repeat must succeed without writing a thing, so a client that lost the first reply can
    // simply send the claim again.
    const auto before = world();
    clock.advance(2min);
    const Reply again = claim(byCode(), proving());
    EXPECT_EQ(again.status, 200);
    EXPECT_EQ(again.data(), reply.data());
    EXPECT_EQ(world(), before);

    // The console now shows the token as held: no code for it any more.
    EXPECT_EQ(issue(4, ownerToken()).errorCode(), Value(u"failed-precondition"_s));
}

TEST_F(ClaimBookingTest, ALongCodeAttachesItsToken)
{
    const Reply reply = claim(byLongCode(), proving());
    ASSERT_EQ(reply.status, 200) << reply.body.debugString().toStdString();
    EXPECT_EQ(reply.data(), receiptOf(5));
    // No customerUid was there before the claim, so its presence shows that the secret alone
    // picked and opened token 5.
    EXPECT_EQ(document(tokenPath(5))[u"customerUid"], Value(kCustomer));
    EXPECT_TRUE(document(copyPath(kCustomer, 5)).isMap());
}

TEST_F(ClaimBookingTest, AHeldTokenIsReverifiedByItsKeptProofOrAFreshOne)
{
    ASSERT_EQ(claim(byCode(), proving()).status, 200);

    // Days later, with the sign-in long stale: the kept proof answers, nothing is written.
    clock.advance(24h);
    auto before = world();
    // This sign-in is three days old and would be refused for a first claim. It passes because the
    // token holds customerVerifiedPhone from the claim above and that still matches the booking's
    // mobile.
    const Reply kept = claim(reverifying(), signedIn(kCustomer, kProvedMobile, 3 * 24h));
    ASSERT_EQ(kept.status, 200) << kept.body.debugString().toStdString();
    EXPECT_EQ(kept.data(), receiptOf(4));
    EXPECT_EQ(world(), before);

    // Staff change the mobile: proof is asked again, and a fresh OTP of the new one keeps it.
    put(tokenPath(4), with(document(tokenPath(4)).map(), {{u"customerPhone"_s, u"9811111111"_s}}));
    // The kept +919812345678 no longer fits 9811111111, and this ID token proves no phone, so
    // nothing is left to vouch for the caller.
    EXPECT_EQ(claim(reverifying(), signedIn(kCustomer, {})).errorCode(),
              Value(u"phone-verification-required"_s));
    const Reply fresh = claim(reverifying(), proving(kCustomer, u"+919811111111"_s));
    ASSERT_EQ(fresh.status, 200) << fresh.body.debugString().toStdString();
    // The new proof replaces the old one while the holder stays the same, so the next
    // re-verification can again do without a fresh sign-in.
    EXPECT_EQ(document(tokenPath(4))[u"customerVerifiedPhone"], Value(u"+919811111111"_s));
    EXPECT_EQ(document(tokenPath(4))[u"customerUid"], Value(kCustomer));
}

TEST_F(ClaimBookingTest, ACodeDiesSevenDaysAfterItsDayAtIndiaMidnight)
{
    // The code lives to 6 June 00:00 India time, 5 June 18:30 UTC.
    clock.setNow(*Timestamp::fromIso8601(u"2026-06-05T18:29:59Z"_s));
    const auto before = world();
    // Checks that the code is still alive without using it up. A caller with another mobile gets
    // the mobile refusal, which is reached only once the code has been found valid, and the token
    // stays unheld for the next step.
    EXPECT_EQ(claim(byCode(), signedIn(kOtherCustomer, u"+919800000000"_s)).errorMessage(),
              Value(kOtherMobile));
    EXPECT_EQ(world(), before);
    // One second later the limit itself is reached, and it no longer belongs to the code's life:
    // even the right mobile gets the answer for an unknown code. The day ends on 30 May at 00:00
    // India time, and seven more days lead to 6 June.
    clock.setNow(*Timestamp::fromIso8601(u"2026-06-05T18:30:00Z"_s));
    EXPECT_EQ(claim(byCode(), proving()).errorMessage(), Value(kNoBooking));
    EXPECT_EQ(world(), before);
}

// ---- The attempt limit over the real action.

TEST_F(ClaimBookingTest, TheEleventhWrongCodeOfACallerIsRefusedEvenWhenRight)
{
    const QString wrong = code == u"000000" ? u"000001"_s : u"000000"_s;
    // Uses up the caller's whole share: each of the ten is still answered as a wrong code, so the
    // limit starts with the attempt after them.
    for (int i = 0; i < 10; ++i) {
        ASSERT_EQ(claim({{u"bookingCode"_s, wrong}}, proving()).errorMessage(), Value(kNoBooking))
            << i;
    }
    // Includes the counters, so the comparison below also shows that a refusal by the limit is not
    // itself counted and does not prolong the wait.
    const auto before = world(true);
    const Reply eleventh = claim(byCode(), proving());
    EXPECT_EQ(eleventh.errorCode(), Value(u"resource-exhausted"_s));
    EXPECT_EQ(eleventh.errorMessage(), Value(kTooMany));
    EXPECT_EQ(world(true), before);

    // Another customer with the same mobile still has a share; the first an hour later.
    EXPECT_EQ(claim(reverifying(5), proving(kOtherCustomer)).errorCode(), Value(u"not-found"_s));
    // An hour after the attempts the same caller and the same code succeed, so the refused
    // eleventh claim did the booking no harm.
    clock.advance(1h);
    EXPECT_EQ(claim(byCode(), proving()).status, 200);
}

TEST_F(ClaimBookingTest, TheFiveHundredAndFirstWrongCodeOfAnyoneIsRefused)
{
    std::vector<test::Seed> customers;
    // Fifty callers spend the shared limit and the fifty-first stays unused. Each needs a customer
    // profile, since a caller who is no customer is refused before anything is counted.
    for (int i = 0; i < 51; ++i)
        customers.push_back(
            {u"users/Guesser%1"_s.arg(i, 18, 10, QLatin1Char('0')), customerProfile()});
    seed(customers);
    const QString wrong = code == u"000000" ? u"000001"_s : u"000000"_s;
    // Fifty callers with ten wrong codes each make 500 attempts. Nobody goes beyond their own ten,
    // so no claim in these loops is stopped by the limit per caller, and the clock stands still
    // throughout.
    for (int i = 0; i < 50; ++i) {
        const QString uid = u"Guesser%1"_s.arg(i, 18, 10, QLatin1Char('0'));
        for (int n = 0; n < 10; ++n) {
            ASSERT_EQ(claim({{u"bookingCode"_s, wrong}}, proving(uid)).errorCode(),
                      Value(u"not-found"_s));
        }
    }
    // Must be built with the same width and padding as the seeded path, or the caller would have
    // no profile.
    const QString last = u"Guesser%1"_s.arg(50, 18, 10, QLatin1Char('0'));
    // Neither this caller nor kCustomer has made an attempt before, and both send the right code
    // with the right mobile. Only the limit over all callers can refuse them.
    EXPECT_EQ(claim(byCode(), proving(last)).errorCode(), Value(u"resource-exhausted"_s));
    EXPECT_EQ(claim(byCode(), proving()).errorCode(), Value(u"resource-exhausted"_s));
}

} // namespace
} // namespace parvelo::claim_booking_test
