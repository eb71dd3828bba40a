/*
 * Checks how a booking receipt, a public queue document and the customer's own booking document
 * are combined into one token update, and which label that update shows. The receipt is the
 * reference: both documents must agree with it before their fields are used, and a mismatch raises
 * a FormatError that tells which one was refused. Most merge tests go through one helper that
 * wraps plain values in snapshots, so cases vary only data or metadata. The label tests skip
 * merging and build the update directly.
 */
#include "models/customer/customer_token_update.h"

#include "models/customer/customer_booking_receipt.h"
#include "platform/errors.h"
#include "platform/store/snapshots.h"
#include "support/case_name.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>

using namespace Qt::StringLiterals;

namespace parvelo::customer_token_update_test {
namespace {

// Its business, day and token number 7 are what the two base documents below repeat, so changing
// one here means changing them too, along with the expected paths.
const CustomerBookingReceipt kReceipt(u"uid-1"_s, u"clinic-1"_s, u"Asha Clinic"_s,
                                      QDate(2026, 1, 5), 7);

// The current token equals the receipt's token, which is what makes the unmodified merge read
// "Your turn".
const Value kQueue = ValueMap {
    {u"businessId"_s, u"clinic-1"_s}, {u"date"_s, u"2026-01-05"_s},      {u"status"_s, u"active"_s},
    {u"currentToken"_s, 7},           {u"address"_s, u"Station Road"_s}, {u"waitingCount"_s, 3},
};
// The day is stored under queueDate here but under date in the queue, so the mismatch cases must
// alter a different key for each document.
const Value kBooking = ValueMap {
    {u"businessId"_s, u"clinic-1"_s},
    {u"queueDate"_s, u"2026-01-05"_s},
    {u"tokenNumber"_s, 7},
    {u"status"_s, u"waiting"_s},
};

// Returns an altered copy and leaves the base document as it was, since many cases start from the
// same constant.
Value with(const Value &map, std::initializer_list<ValueMap::Entry> changes)
{
    ValueMap copy = map.map();
    for (const auto &[key, value] : changes)
        copy.insert(key, value);
    return copy;
}

// Builds a snapshot without a real source: the first argument is null and both documents get the
// same made-up path, so the merge has to succeed on data and metadata alone. A nullopt stands for
// a missing document.
DocumentSnapshot snapshotOf(std::optional<Value> data, SnapshotMetadata metadata = {})
{
    return DocumentSnapshot(nullptr, u"any/path"_s, std::move(data), metadata);
}

// The default metadata has neither flag set, so a case that does not mention it merges as
// confirmed by the server.
CustomerTokenUpdate mergeOf(const std::optional<Value> &queue, const std::optional<Value> &booking,
                            SnapshotMetadata queueMetadata = {},
                            SnapshotMetadata bookingMetadata = {})
{
    return CustomerTokenUpdate::merge(kReceipt, snapshotOf(queue, queueMetadata),
                                      snapshotOf(booking, bookingMetadata));
}

TEST(CustomerTokenUpdateTest, FollowsTheQueueAndTheCustomersCopy)
{
    // The queue id joins business and day with one underscore. The booking id appends two more
    // underscores and the token number, giving clinic-1_2026-01-05__7, so two tokens of one
    // customer in the same queue get separate paths.
    EXPECT_EQ(CustomerTokenUpdate::queuePath(kReceipt), u"public_queues/clinic-1_2026-01-05"_s);
    EXPECT_EQ(CustomerTokenUpdate::bookingPath(kReceipt),
              u"users/uid-1/bookings/clinic-1_2026-01-05__7"_s);
}

TEST(CustomerTokenUpdateTest, MergesBothConfirmedDocuments)
{
    const CustomerTokenUpdate update = mergeOf(kQueue, kBooking);
    EXPECT_EQ(update,
              (CustomerTokenUpdate {u"waiting"_s, u"active"_s, 7, u"Station Road"_s, true, true}));
    // The token passed to label() is compared with the current token: both are 7, and the queue is
    // active.
    EXPECT_EQ(update.label(7), u"Your turn"_s);
}

TEST(CustomerTokenUpdateTest, IsLiveOnlyWhenNeitherSnapshotIsCachedOrPending)
{
    const SnapshotMetadata server;
    // The two flags are positional: the second marks a cached snapshot and the first, set in the
    // next line, a pending write.
    const SnapshotMetadata cached {false, true};
    const SnapshotMetadata pending {true, false};
    EXPECT_TRUE(mergeOf(kQueue, kBooking, server, server).live);
    // One flag on one of the two snapshots is enough to lose live, so the four cases set them one
    // at a time.
    EXPECT_FALSE(mergeOf(kQueue, kBooking, cached, server).live);
    EXPECT_FALSE(mergeOf(kQueue, kBooking, server, cached).live);
    EXPECT_FALSE(mergeOf(kQueue, kBooking, pending, server).live);
    EXPECT_FALSE(mergeOf(kQueue, kBooking, server, pending).live);
}

TEST(CustomerTokenUpdateTest, AMissingDocumentLeavesTheOthersLines)
{
    // Without the booking, the queue's fields are still filled in, but exists turns false and the
    // label no longer depends on the current token, although it is 7.
    const CustomerTokenUpdate noBooking = mergeOf(kQueue, std::nullopt);
    EXPECT_FALSE(noBooking.exists);
    EXPECT_EQ(noBooking.tokenStatus, QString());
    EXPECT_EQ(noBooking.queueStatus, u"active"_s);
    EXPECT_EQ(noBooking.currentToken, 7);
    EXPECT_EQ(noBooking.address, u"Station Road"_s);
    EXPECT_EQ(noBooking.label(7), u"Token unavailable"_s);

    // The reverse case keeps the booking's status. The current token falls back to 0, and a
    // waiting status alone does not bring back the "Waiting" label.
    const CustomerTokenUpdate noQueue = mergeOf(std::nullopt, kBooking);
    EXPECT_FALSE(noQueue.exists);
    EXPECT_EQ(noQueue.tokenStatus, u"waiting"_s);
    EXPECT_EQ(noQueue.queueStatus, QString());
    EXPECT_EQ(noQueue.currentToken, 0);
    EXPECT_EQ(noQueue.label(7), u"Token unavailable"_s);
}

struct MismatchCase
{
    const char *name;
    Value queue;
    Value booking;
    QString message;
};

class CustomerTokenUpdateMismatchTest : public testing::TestWithParam<MismatchCase>
{ };

// The expected message matters as much as the exception, because both kinds of mismatch throw the
// same type and differ only in their text.
TEST_P(CustomerTokenUpdateMismatchTest, RefusesADocumentOfAnotherBooking)
{
    const MismatchCase &c = GetParam();
    try {
        mergeOf(c.queue, c.booking);
        ADD_FAILURE() << "merged";
    } catch (const FormatError &error) {
        EXPECT_EQ(error.message(), c.message);
    }
}

const QString kQueueRefused = u"The clinic queue could not be verified."_s;
const QString kBookingRefused = u"This booking reference could not be verified."_s;

// Each case breaks one field of one document and leaves the other intact, so the message shows
// which check fired. A null day counts as a mismatch, and the text "7" does not match token number
// 7.
INSTANTIATE_TEST_SUITE_P(
    Documents, CustomerTokenUpdateMismatchTest,
    testing::Values(
        MismatchCase {"QueueOfAnotherBusiness", with(kQueue, {{u"businessId"_s, u"clinic-2"_s}}),
                      kBooking, kQueueRefused},
        MismatchCase {"QueueOfAnotherDay", with(kQueue, {{u"date"_s, u"2026-01-06"_s}}), kBooking,
                      kQueueRefused},
        MismatchCase {"QueueWithoutADay", with(kQueue, {{u"date"_s, Value()}}), kBooking,
                      kQueueRefused},
        MismatchCase {"BookingOfAnotherBusiness", kQueue,
                      with(kBooking, {{u"businessId"_s, u"clinic-2"_s}}), kBookingRefused},
        MismatchCase {"BookingOfAnotherDay", kQueue,
                      with(kBooking, {{u"queueDate"_s, u"2026-01-06"_s}}), kBookingRefused},
        MismatchCase {"BookingOfAnotherToken", kQueue, with(kBooking, {{u"tokenNumber"_s, 8}}),
                      kBookingRefused},
        MismatchCase {"BookingTokenAsText", kQueue, with(kBooking, {{u"tokenNumber"_s, u"7"_s}}),
                      kBookingRefused}),
    test::CaseName());

TEST(CustomerTokenUpdateTest, ReadsATokenNumberStoredAsAWholeDouble)
{
    // A whole number may come back as a double, so 7.0 has to match the receipt's 7 instead of
    // being refused as another booking.
    EXPECT_TRUE(mergeOf(kQueue, with(kBooking, {{u"tokenNumber"_s, 7.0}})).exists);
}

// Pairs altered documents with the three fields read from them. The changes leave business, day
// and token number alone, so the merge does not throw.
struct FieldCase
{
    const char *name;
    Value queue;
    Value booking;
    QString tokenStatus;
    QString queueStatus;
    qint64 currentToken;
};

class CustomerTokenUpdateFieldTest : public testing::TestWithParam<FieldCase>
{ };

TEST_P(CustomerTokenUpdateFieldTest, ReadsWhatCountsAndNothingElse)
{
    const FieldCase &c = GetParam();
    const CustomerTokenUpdate update = mergeOf(c.queue, c.booking);
    EXPECT_EQ(update.tokenStatus, c.tokenStatus);
    EXPECT_EQ(update.queueStatus, c.queueStatus);
    EXPECT_EQ(update.currentToken, c.currentToken);
}

// Two booking fields together decide the hold: skipped with awaiting_tests becomes
// diagnostic_hold, while either skipped with returned or waiting with awaiting_tests keeps its own
// status. A current token counts when it is a positive whole number, so 6.0 gives 6, and 6.5, -3,
// infinity and the text "7" all give 0.
INSTANTIATE_TEST_SUITE_P(
    Fields, CustomerTokenUpdateFieldTest,
    testing::Values(
        FieldCase {
            "SkippedForTests", kQueue,
            with(kBooking,
                 {{u"status"_s, u"skipped"_s}, {u"diagnosticStatus"_s, u"awaiting_tests"_s}}),
            u"diagnostic_hold"_s, u"active"_s, 7},
        FieldCase {
            "SkippedBackFromTests", kQueue,
            with(kBooking, {{u"status"_s, u"skipped"_s}, {u"diagnosticStatus"_s, u"returned"_s}}),
            u"skipped"_s, u"active"_s, 7},
        FieldCase {"WaitingForTestsStaysWaiting", kQueue,
                   with(kBooking, {{u"diagnosticStatus"_s, u"awaiting_tests"_s}}), u"waiting"_s,
                   u"active"_s, 7},
        FieldCase {"StatusesNotText", with(kQueue, {{u"status"_s, 1}}),
                   with(kBooking, {{u"status"_s, true}}), u""_s, u""_s, 7},
        FieldCase {"CurrentTokenZero", with(kQueue, {{u"currentToken"_s, 0}}), kBooking,
                   u"waiting"_s, u"active"_s, 0},
        FieldCase {"CurrentTokenNegative", with(kQueue, {{u"currentToken"_s, -3}}), kBooking,
                   u"waiting"_s, u"active"_s, 0},
        FieldCase {"CurrentTokenFractional", with(kQueue, {{u"currentToken"_s, 6.5}}), kBooking,
                   u"waiting"_s, u"active"_s, 0},
        FieldCase {"CurrentTokenWholeDouble", with(kQueue, {{u"currentToken"_s, 6.0}}), kBooking,
                   u"waiting"_s, u"active"_s, 6},
        FieldCase {"CurrentTokenAsText", with(kQueue, {{u"currentToken"_s, u"7"_s}}), kBooking,
                   u"waiting"_s, u"active"_s, 0},
        FieldCase {"CurrentTokenNotFinite",
                   with(kQueue, {{u"currentToken"_s, std::numeric_limits<double>::infinity()}}),
                   kBooking, u"waiting"_s, u"active"_s, 0}),
    test::CaseName());

struct LabelCase
{
    const char *name;
    CustomerTokenUpdate update;
    QString label;
};

class CustomerTokenUpdateLabelTest : public testing::TestWithParam<LabelCase>
{ };

// The customer's token is fixed at 7, so a case moves the turn by changing the current token
// instead.
TEST_P(CustomerTokenUpdateLabelTest, TakesTheFirstMatchingRow)
{
    EXPECT_EQ(GetParam().update.label(7), GetParam().label);
}

// The defaults describe the customer's turn: an active queue at token 7 with both documents
// present. A case therefore names only what moves it away from that. The address is left empty and
// live is set to true.
CustomerTokenUpdate updateOf(QString token, QString queue = u"active"_s, qint64 current = 7,
                             bool exists = true)
{
    return {std::move(token), std::move(queue), current, QString(), true, exists};
}

// The Missing case has a pending_approval status yet expects "Token unavailable", which fixes that
// existence is tested before the status. "Your turn" needs three things at once: waiting, an
// active queue and an equal token. With current token 6 or a paused queue the same status reads
// "Waiting". An empty or unknown status falls through to the last text.
INSTANTIATE_TEST_SUITE_P(
    Labels, CustomerTokenUpdateLabelTest,
    testing::Values(
        LabelCase {"Missing", updateOf(u"pending_approval"_s, u"active"_s, 7, false),
                   u"Token unavailable"_s},
        LabelCase {"Request", updateOf(u"pending_approval"_s), u"Awaiting clinic confirmation"_s},
        LabelCase {"YourTurn", updateOf(u"waiting"_s), u"Your turn"_s},
        LabelCase {"AnotherTokenServed", updateOf(u"waiting"_s, u"active"_s, 6), u"Waiting"_s},
        LabelCase {"QueuePaused", updateOf(u"waiting"_s, u"paused"_s), u"Waiting"_s},
        LabelCase {"Completed", updateOf(u"completed"_s), u"Completed"_s},
        LabelCase {"Cancelled", updateOf(u"cancelled"_s), u"Cancelled"_s},
        LabelCase {"Skipped", updateOf(u"skipped"_s), u"Skipped"_s},
        LabelCase {"WithDiagnostics", updateOf(u"diagnostic_hold"_s), u"With diagnostics"_s},
        LabelCase {"Empty", updateOf(u""_s), u"Check with the clinic"_s},
        LabelCase {"Unknown", updateOf(u"called"_s), u"Check with the clinic"_s}),
    test::CaseName());

} // namespace
} // namespace parvelo::customer_token_update_test
