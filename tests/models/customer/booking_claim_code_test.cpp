/*
 * Checks the six-digit booking claim codes, how long a token accepts claims, when a stored claim
 * document still counts, and the long code that carries a secret. The short code needs agreement
 * from both sides: the claim document names the queue and token number, and the token names the
 * code. The long code is decoded back into its parts, and its secret is checked against a stored
 * hash. The tests pass the time in, so they do not depend on the clock.
 */
#include "models/customer/booking_claim_code.h"
#include "models/customer/customer_booking_receipt.h"
#include "models/queue/queue_day.h"

#include <gtest/gtest.h>

namespace parvelo::booking_claim_code_test {
namespace {

using namespace Qt::StringLiterals;

// The owner id and the day, joined by an underscore; QueueDay::fromId takes the day from it.
const QString kQueueId = u"Owner0000000000000000000001_2026-05-29"_s;

TEST(BookingClaimCodeTest, CodesAreSixAsciiDigitsZeroPadded)
{
    // Devanagari digits are digits to Unicode but not here, and a trailing blank is refused rather
    // than trimmed.
    struct Case
    {
        const char *name;
        QString text;
        bool code;
    };
    for (const Case &c :
         {Case {"SixDigits", u"012345"_s, true}, Case {"FiveDigits", u"12345"_s, false},
          Case {"SevenDigits", u"1234567"_s, false}, Case {"ALetter", u"12a456"_s, false},
          Case {"DevanagariDigits", u"१२३४५६"_s, false}, Case {"ASpace", u"12345 "_s, false}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BookingClaimCode::isCode(c.text), c.code);
    }
    // The zeros are part of the code: 42 becomes "000042", and the document path uses that same
    // text.
    EXPECT_EQ(BookingClaimCode::codeOf(42), u"000042"_s);
    EXPECT_EQ(BookingClaimCode::codeOf(999999), u"999999"_s);
    EXPECT_EQ(BookingClaimCode::path(u"000042"_s), u"booking_claims/000042"_s);
}

TEST(BookingClaimCodeTest, ATokenTakesClaimsUntilItEndsOrItsSeventhDayAfterEnds)
{
    const QDate day(2026, 5, 29);
    // 6 June 00:00 India time.
    const Timestamp end = *Timestamp::fromIso8601(u"2026-06-05T18:30:00Z"_s);
    // The seventh day after 29 May is 5 June. It ends at midnight in India, which is 5:30 ahead of
    // UTC, hence 18:30 UTC on 5 June.
    EXPECT_EQ(BookingClaimCode::expiryOf(day), end);
    struct Case
    {
        const char *name;
        QString status;
        Timestamp at;
        bool takes;
    };
    // The last microsecond that still counts. The end itself is already too late, as the AtTheEnd
    // case shows.
    const Timestamp before = end + (-std::chrono::microseconds(1));
    for (const Case &c :
         {Case {"Waiting", u"waiting"_s, before, true},
          Case {"Skipped", u"skipped"_s, before, true}, Case {"AtTheEnd", u"waiting"_s, end, false},
          Case {"Completed", u"completed"_s, before, false},
          Case {"Cancelled", u"cancelled"_s, before, false}}) {
        SCOPED_TRACE(c.name);
        const Value token(ValueMap {{u"status"_s, c.status}});
        EXPECT_EQ(BookingClaimCode::tokenTakesClaims(token, day, c.at), c.takes);
    }
    // A missing token takes no claims even while its day is still open.
    EXPECT_FALSE(BookingClaimCode::tokenTakesClaims(Value(), day, before));
}

TEST(BookingClaimCodeTest, AClaimDocumentIsLiveOnlyForTheTokenThatNamesItsCode)
{
    const QueueDay day = *QueueDay::fromId(kQueueId);
    const Timestamp now = *Timestamp::fromIso8601(u"2026-05-29T04:00:00Z"_s);
    const Value claim(BookingClaimCode::document(u"123456"_s, day, 4, now));
    // The token must name the code in return; a matching claim document alone is not enough.
    const Value token(ValueMap {{u"bookingClaimCode"_s, u"123456"_s}});
    EXPECT_TRUE(BookingClaimCode::isLiveFor(claim, u"123456"_s, kQueueId, 4, token, now));
    // Each case changes one argument of the live call above, so each condition is shown to be
    // needed by itself. Expired uses the exact end time, which no longer counts.
    struct Case
    {
        const char *name;
        QString code;
        QString queueId;
        qint64 number;
        Value token;
        Timestamp at;
    };
    const Timestamp end = BookingClaimCode::expiryOf(day.date());
    for (const Case &c : {
             Case {"AnotherCode", u"654321"_s, kQueueId, 4, token, now},
             Case {"AnotherQueue", u"123456"_s, u"Owner0000000000000000000001_2026-05-30"_s, 4,
                   token, now},
             Case {"AnotherNumber", u"123456"_s, kQueueId, 5, token, now},
             Case {"TheTokenNamesAnotherCode", u"123456"_s, kQueueId, 4,
                   Value(ValueMap {{u"bookingClaimCode"_s, u"111111"_s}}), now},
             Case {"Expired", u"123456"_s, kQueueId, 4, token, end},
         }) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(
            BookingClaimCode::isLiveFor(claim, c.code, c.queueId, c.number, c.token, c.at));
    }
}

TEST(BookingClaimCodeTest, ALongCodeCarriesItsSecretWhichOnlyItsHashMatches)
{
    const QString secret = u"secret-of-at-least-twenty-four"_s;
    // The token number goes in as 7 and comes back as the text "7".
    const ValueMap claim = decodeBookingClaim(BookingClaimCode::longCode(kQueueId, 7, secret));
    EXPECT_EQ(
        claim,
        (ValueMap {{u"queueId"_s, kQueueId}, {u"tokenId"_s, u"7"_s}, {u"claimSecret"_s, secret}}));

    const QString hash = BookingClaimCode::secretHash(secret);
    // SHA-256 of the UTF-8 bytes, in lower-case hex.
    EXPECT_EQ(BookingClaimCode::secretHash(u"abc"_s),
              u"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"_s);
    // The stored value must be the exact lower-case hash. Cutting it to 63 characters or adding a
    // 65th fails, so a comparison of prefixes would not do, and neither an empty value nor the
    // plain secret is accepted in place of a hash.
    struct Case
    {
        const char *name;
        QString secret;
        Value stored;
        bool matches;
    };
    for (const Case &c :
         {Case {"TheSecret", secret, Value(hash), true},
          Case {"AnotherSecret", secret + u'x', Value(hash), false},
          Case {"UpperCaseHash", secret, Value(hash.toUpper()), false},
          Case {"ShortenedHash", secret, Value(hash.left(63)), false},
          Case {"LongerHash", secret, Value(hash + u'0'), false},
          Case {"NoHash", secret, Value(), false}, Case {"EmptyHash", secret, Value(u""_s), false},
          Case {"TheSecretItselfStored", secret, Value(secret), false}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BookingClaimCode::secretMatches(c.secret, c.stored), c.matches);
    }
}

} // namespace
} // namespace parvelo::booking_claim_code_test
