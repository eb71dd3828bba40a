/*
 * Pins down how a booking is retried without being made twice. BookingSubmission holds a request
 * key, the frozen request and a flag for an uncertain outcome. Preparing freezes the first request
 * and adds the key; a rejection or a success then decides whether both are kept or released.
 * Drafts carry this state through JSON, and a restored request counts as uncertain. The tests feed
 * in requests and exceptions directly, with no back end involved.
 */
#include "platform/errors.h"
#include "platform/json.h"
#include "services/api/secure_api_exception.h"
#include "services/booking/booking_submission.h"
#include "support/fixtures/document_builders.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <set>

using namespace Qt::StringLiterals;

namespace parvelo::booking_submission_test {
namespace {

using test::with;
using test::without;

const QString kNotConfirmed = QStringLiteral(
    "The previous booking result is not confirmed. Keep the same details and retry to recover "
    "it. Check the queue before starting a different booking.");

// The base request for the tests. The fee is a double on purpose, since an integer 1 must count as
// a different request.
ValueMap request()
{
    return ValueMap {
        {u"businessId"_s, "owner1"},
        {u"date"_s, "2026-12-14"},
        {u"tokenData"_s,
         ValueMap {{u"customerName"_s, "Asha"}, {u"tests"_s, ValueList {"CBC", "ESR"}}}},
        {u"fee"_s, 1.0},
    };
}

// The same details with every map's keys in another order.
ValueMap reorderedRequest()
{
    return ValueMap {
        {u"fee"_s, 1.0},
        {u"tokenData"_s,
         ValueMap {{u"tests"_s, ValueList {"CBC", "ESR"}}, {u"customerName"_s, "Asha"}}},
        {u"date"_s, "2026-12-14"},
        {u"businessId"_s, "owner1"},
    };
}

std::exception_ptr secureError(std::optional<QString> code)
{
    return std::make_exception_ptr(SecureApiException(u"refused"_s, std::move(code)));
}

// Accepts lowercase digits only. The \A and \z anchors cover the whole string, whereas $ would
// also accept a line break at the end.
bool isHexKey(const QString &key)
{
    static const QRegularExpression hex(QStringLiteral("\\A[0-9a-f]{48}\\z"));
    return hex.match(key).hasMatch();
}

TEST(BookingRequestId, FreshKeysAreDistinct48HexDigits)
{
    // A repeated key would leave the set smaller than the number of rounds.
    std::set<QString> seen;
    for (int i = 0; i < 200; ++i) {
        const QString key = newBookingRequestId();
        EXPECT_TRUE(isHexKey(key)) << key.toStdString();
        seen.insert(key);
    }
    EXPECT_EQ(seen.size(), 200u);
    EXPECT_NE(BookingSubmission().requestId(), BookingSubmission().requestId());
}

TEST(BookingSubmission, PrepareFreezesTheFirstRequestAndAddsTheKey)
{
    BookingSubmission submission;
    const ValueMap first = submission.prepare(request());
    EXPECT_EQ(first.value(u"idempotencyKey"), Value(submission.requestId()));
    EXPECT_EQ(first.keys().front(), u"businessId"_s);

    // Same details in another key order: accepted, answered with the first request's entries.
    const ValueMap second = submission.prepare(reorderedRequest());
    // The second request came with its keys in another order, yet the answer has the order of the
    // first, so a retry repeats the request that was frozen.
    EXPECT_EQ(second.keys(), first.keys());
    EXPECT_EQ(Value(second), Value(first));

    ASSERT_TRUE(submission.pendingPayload());
    // The frozen request is stored without the key, which is kept separately and added when a
    // request is prepared.
    EXPECT_FALSE(submission.pendingPayload()->contains(u"idempotencyKey"));
    EXPECT_FALSE(submission.toDraft().value(u"payload").contains(u"idempotencyKey"));
}

TEST(BookingSubmission, OtherDetailsWhileFrozenAreRefusedAndChangeNothing)
{
    // Near misses, each differing from the frozen request in one respect. The order of a list and
    // the type of a number count as details; the order of a map's keys does not.
    const struct
    {
        const char *name;
        ValueMap changed;
    } cases[] = {
        {"changed value", with(request(), {{u"date"_s, "2026-12-15"}})},
        {"int instead of double", with(request(), {{u"fee"_s, 1}})},
        {"list order",
         with(request(),
              {{u"tokenData"_s,
                ValueMap {{u"customerName"_s, "Asha"}, {u"tests"_s, ValueList {"ESR", "CBC"}}}}})},
        {"extra key", with(request(), {{u"isVip"_s, true}})},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        BookingSubmission submission;
        submission.prepare(request());
        const QString key = submission.requestId();
        try {
            submission.prepare(c.changed);
            ADD_FAILURE() << "prepare accepted other details";
        } catch (const StateError &e) {
            EXPECT_EQ(e.message(), kNotConfirmed);
        }
        EXPECT_EQ(submission.requestId(), key);
        // The refused details must not have replaced the frozen ones, or a retry would send
        // another booking under the old key.
        EXPECT_EQ(Value(*submission.pendingPayload()), Value(request()));
    }
}

TEST(BookingSubmission, RequestThatIsNotJsonIsRefusedBeforeFreezing)
{
    BookingSubmission submission;
    // Freezing this request would block the form with a booking that cannot be sent.
    EXPECT_THROW(submission.prepare(with(request(), {{u"at"_s, Timestamp::fromMicros(1)}})),
                 FormatError);
    EXPECT_FALSE(submission.pendingPayload());
}

TEST(BookingSubmission, FailureClassification)
{
    // Definite means that the error proves no booking was made. Other errors leave open whether
    // one exists, so the request has to stay for a retry.
    const struct
    {
        const char *name;
        std::exception_ptr error;
        bool definite;
    } cases[] = {
        {"permission-denied", secureError(u"permission-denied"_s), true},
        {"failed-precondition", secureError(u"failed-precondition"_s), true},
        {"invalid-argument", secureError(u"invalid-argument"_s), true},
        {"not-found", secureError(u"not-found"_s), true},
        {"unauthenticated", secureError(u"unauthenticated"_s), true},
        {"resource-exhausted", secureError(u"resource-exhausted"_s), true},
        // Codes the back end never sends promise nothing: the booking stays for recovery.
        {"cancelled", secureError(u"cancelled"_s), false},
        {"data-loss", secureError(u"data-loss"_s), false},
        {"unimplemented", secureError(u"unimplemented"_s), false},
        {"made-up code", secureError(u"refused"_s), false},
        {"already-exists", secureError(u"already-exists"_s), false},
        {"deadline-exceeded", secureError(u"deadline-exceeded"_s), false},
        {"internal", secureError(u"internal"_s), false},
        {"unknown", secureError(u"unknown"_s), false},
        {"unavailable", secureError(u"unavailable"_s), false},
        {"aborted", secureError(u"aborted"_s), false},
        {"no code (time-out, lost reply)", secureError(std::nullopt), false},
        {"state error of the form", std::make_exception_ptr(StateError(u"x"_s)), false},
        {"anything else", std::make_exception_ptr(std::runtime_error("x")), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        BookingSubmission submission;
        submission.prepare(request());
        const QString key = submission.requestId();
        submission.rejected(c.error);
        // A definite refusal drops the request and takes a new key, so the next booking is
        // separate. Otherwise the key stays, so that a retry counts as the same booking.
        if (c.definite) {
            EXPECT_FALSE(submission.pendingPayload());
            EXPECT_NE(submission.requestId(), key);
            EXPECT_TRUE(isHexKey(submission.requestId()));
            EXPECT_FALSE(submission.uncertain());
        } else {
            EXPECT_TRUE(submission.pendingPayload());
            EXPECT_EQ(submission.requestId(), key);
            EXPECT_EQ(submission.toDraft().value(u"uncertain"), Value(true));
        }
    }
}

TEST(BookingSubmission, RefusalAfterAnUnknownOutcomeKeepsTheBooking)
{
    BookingSubmission submission;
    submission.prepare(request());
    const QString key = submission.requestId();
    submission.rejected(secureError(std::nullopt));
    // This refusal answers the retry and says nothing about the first attempt, which may have gone
    // through. Releasing the request here could lead to a second booking.
    submission.rejected(secureError(u"permission-denied"_s));
    EXPECT_EQ(submission.requestId(), key);
    EXPECT_EQ(Value(*submission.pendingPayload()), Value(request()));
    EXPECT_TRUE(submission.uncertain());
}

TEST(BookingSubmission, AnIssuedTokenFreesTheFormEvenAfterAnUnknownOutcome)
{
    BookingSubmission submission;
    submission.prepare(request());
    const QString key = submission.requestId();
    submission.rejected(secureError(std::nullopt));
    // Unlike a refusal, a success settles the earlier doubt, so the request is released although
    // its outcome was uncertain.
    submission.succeeded();
    EXPECT_FALSE(submission.pendingPayload());
    EXPECT_FALSE(submission.uncertain());
    EXPECT_NE(submission.requestId(), key);
    EXPECT_FALSE(submission.toDraft().contains(u"payload"_s));
    // The next booking is a new request, not the answered one again.
    ValueMap other = request();
    // Different details would be refused if the old request were still frozen, so this also shows
    // that it was let go.
    other.insert(u"businessId"_s, u"biz-2"_s);
    EXPECT_EQ(submission.prepare(other).value(u"idempotencyKey"), Value(submission.requestId()));
}

TEST(BookingSubmission, FailureBeforeAnythingWasSentChangesNothing)
{
    // Tries a definite and an unknown error. With no frozen request there is nothing to judge, so
    // even the key stays.
    for (auto error : {secureError(u"permission-denied"_s), secureError(std::nullopt)}) {
        BookingSubmission submission;
        const QString key = submission.requestId();
        submission.rejected(error);
        EXPECT_EQ(submission.requestId(), key);
        EXPECT_FALSE(submission.pendingPayload());
        EXPECT_FALSE(submission.uncertain());
    }
}

TEST(BookingSubmission, RestoreRefusesUnusableDrafts)
{
    const Value validPayload(request());
    // Each draft has one fault in its id or its shape. The case with a dot also has a usable
    // payload, which must not be taken over when the id is refused.
    const struct
    {
        const char *name;
        Value draft;
    } cases[] = {
        {"not a map", Value("abcdefghijklmnop")},
        {"id not text", Value(ValueMap {{u"id"_s, 12345678901234567}})},
        {"15 characters", Value(ValueMap {{u"id"_s, QString(15, u'a')}})},
        {"101 characters", Value(ValueMap {{u"id"_s, QString(101, u'a')}})},
        {"a dot", Value(ValueMap {{u"id"_s, "abcdefgh.ijklmnop"}, {u"payload"_s, validPayload}})},
        {"a space", Value(ValueMap {{u"id"_s, "abcdefgh ijklmnop"}})},
        {"a line break at the end", Value(ValueMap {{u"id"_s, "abcdefghijklmnop\n"}})},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        BookingSubmission submission;
        const QString key = submission.requestId();
        submission.restore(c.draft);
        // A refused draft leaves the submission with the fresh key it was created with.
        EXPECT_EQ(submission.requestId(), key);
        EXPECT_FALSE(submission.pendingPayload());
        EXPECT_FALSE(submission.uncertain());
    }
}

TEST(BookingSubmission, RestoredRequestAlwaysCountsAsUncertain)
{
    // The draft itself says it is certain, but that is overruled: once restored, a request may
    // already have been sent, so it is treated as unconfirmed.
    BookingSubmission withPayload;
    withPayload.restore(Value(ValueMap {{u"id"_s, "key_0123456789-AB"},
                                        {u"uncertain"_s, false},
                                        {u"payload"_s, Value(request())}}));
    EXPECT_EQ(withPayload.requestId(), u"key_0123456789-AB"_s);
    EXPECT_TRUE(withPayload.uncertain());
    EXPECT_EQ(Value(*withPayload.pendingPayload()), Value(request()));
    // A recovered booking is never released by a later refusal.
    withPayload.rejected(secureError(u"permission-denied"_s));
    EXPECT_TRUE(withPayload.pendingPayload());

    // The opposite case: the draft says uncertain, but without a request there is nothing to be
    // unsure about. The key is still taken over.
    BookingSubmission keyOnly;
    keyOnly.restore(Value(ValueMap {{u"id"_s, "key_0123456789-AB"}, {u"uncertain"_s, true}}));
    EXPECT_EQ(keyOnly.requestId(), u"key_0123456789-AB"_s);
    EXPECT_FALSE(keyOnly.pendingPayload());
    EXPECT_FALSE(keyOnly.uncertain());
}

TEST(BookingSubmission, DraftRoundTripThroughJsonKeepsKeyAndRequest)
{
    BookingSubmission original;
    original.prepare(request());
    original.rejected(secureError(std::nullopt));

    BookingSubmission restored;
    // The trip through JSON text must keep the fee 1.0 a double. If it came back as the integer 1,
    // preparing the same request below would be refused as other details.
    restored.restore(decodeJson(encodeJson(Value(original.toDraft()))));
    EXPECT_EQ(restored.requestId(), original.requestId());
    EXPECT_EQ(Value(*restored.pendingPayload()), Value(*original.pendingPayload()));
    EXPECT_TRUE(restored.uncertain());
    // The recovered booking is re-sent under the same key.
    EXPECT_EQ(restored.prepare(request()).value(u"idempotencyKey"), Value(original.requestId()));
}

} // namespace
} // namespace parvelo::booking_submission_test
