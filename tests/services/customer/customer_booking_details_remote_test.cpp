// The booking details loader over a scripted secure action: what it sends, the account checked
// before the request and after the answer, and the back end's refusals passed on with their
// codes.

#include "services/customer/customer_booking_details_remote.h"

#include "platform/errors.h"
#include "services/api/secure_api_exception.h"
#include "support/async/run_task.h"
#include "support/case_name.h"
#include "support/fixtures/fake_secure_action.h"
#include "support/thrown_message.h"

#include <QDate>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <ostream>

using namespace Qt::StringLiterals;

namespace parvelo::customer_booking_details_remote_test {
namespace {

using test::FakeSecureAction;
using test::runTask;
using test::thrownMessage;

// The account that owns kReceipt and the one the fixture starts signed in with, so a test that
// changes neither gets past both account checks.
const QString kUid = u"customer-1"_s;
const QString kOtherUid = u"customer-2"_s;
// Expected word for word from the check before the request and from the one after the answer
// alike. The tests tell the two apart by how many requests were sent: none or one.
const QString kSessionChanged = u"Your sign-in session changed. Please sign in again."_s;

// The clinic and the date make the queue id "clinic-1_2026-05-29", and number 14 goes out as the
// token id "14".
const CustomerBookingReceipt kReceipt(kUid, u"clinic-1"_s, u"Asha Clinic"_s, QDate(2026, 5, 29),
                                      14);

/// The least answer about kReceipt the reader accepts: nothing shared yet, nothing paid.
ValueMap answerFor(qint64 tokenNumber = 14)
{
    const ValueMap unpaid {
        {u"hasBillTotal"_s, false}, {u"verified"_s, false}, {u"canCollect"_s, true}};
    // Token id and token number both come from the argument, one as text and one as a number.
    // answerFor(15) therefore agrees with itself and differs from kReceipt in the token alone.
    return {{u"schemaVersion"_s, 1},
            {u"identity"_s,
             ValueMap {{u"queueId"_s, u"clinic-1_2026-05-29"_s},
                       {u"tokenId"_s, QString::number(tokenNumber)},
                       {u"businessId"_s, u"clinic-1"_s},
                       {u"queueDate"_s, u"2026-05-29"_s},
                       {u"tokenNumber"_s, tokenNumber}}},
            {u"business"_s, ValueMap {{u"name"_s, u"Asha Clinic"_s}}},
            {u"patient"_s, ValueMap {{u"name"_s, u"Ravi"_s}}},
            {u"status"_s, u"waiting"_s},
            {u"payment"_s, unpaid},
            {u"prescription"_s,
             ValueMap {{u"state"_s, u"not_saved"_s}, {u"medicines"_s, ValueList {}}}},
            {u"tests"_s, ValueMap {{u"state"_s, u"none"_s}, {u"bookingTests"_s, ValueList {}}}}};
}

// Pairs the scripted action with an account that a test can change at any moment, even while a
// load is running.
class BookingDetailsRemoteTest : public testing::Test
{
protected:
    CustomerBookingDetailsRemote remote()
    {
        // The lambda reads signedIn whenever it is called instead of keeping a copy, so a change
        // made after the loader is built still reaches its next check. It captures the fixture,
        // not the loader.
        return CustomerBookingDetailsRemote(action.call(), [this] { return signedIn; });
    }

    FakeSecureAction action;
    std::optional<QString> signedIn = kUid;
};

TEST_F(BookingDetailsRemoteTest, AsksForTheReceiptsTokenAndReadsTheAnswerForThatReceipt)
{
    action.setReply(answerFor());
    const CustomerBookingDetails details = runTask(remote().load(kReceipt));
    ASSERT_EQ(action.sent().size(), 1);
    EXPECT_EQ(action.sent()[0].action, u"getBookingDetails"_s);
    // The payload holds the two ids and nothing else, since the whole maps are compared. The token
    // id has to be text: a numeric 14 is not what is expected.
    EXPECT_EQ(Value(action.sent()[0].payload),
              Value(ValueMap {{u"queueId"_s, u"clinic-1_2026-05-29"_s}, {u"tokenId"_s, u"14"_s}}));
    EXPECT_EQ(details.receipt, kReceipt);
    EXPECT_EQ(details.patientName, u"Ravi"_s);
    EXPECT_EQ(details.status, u"waiting"_s);
}

TEST_F(BookingDetailsRemoteTest, AnAnswerAboutAnotherTokenIsRefusedByTheReader)
{
    // Account and clinic still match, so the failure is a FormatError from reading the answer, not
    // the StateError of a changed session.
    action.setReply(answerFor(15));
    EXPECT_EQ(thrownMessage<FormatError>([&] { runTask(remote().load(kReceipt)); }),
              u"Booking details do not match this visit."_s);
}

struct SessionCase
{
    const char *name;
    std::optional<QString> signedIn;
    CustomerBookingReceipt receipt;
};

void PrintTo(const SessionCase &c, std::ostream *os)
{
    *os << c.name;
}

class BookingDetailsSessionTest : public BookingDetailsRemoteTest,
                                  public testing::WithParamInterface<SessionCase>
{ };

TEST_P(BookingDetailsSessionTest, NothingIsSentForAReceiptThatIsNotTheSignedInAccounts)
{
    const SessionCase &c = GetParam();
    signedIn = c.signedIn;
    // A good answer is ready, so a load that wrongly got past the check would succeed and the test
    // would fail.
    action.setReply(answerFor());
    EXPECT_EQ(thrownMessage<StateError>([&] { runTask(remote().load(c.receipt)); }),
              kSessionChanged);
    EXPECT_TRUE(action.sent().isEmpty());
}

// ReceiptWithoutOwner guards against taking a missing account and an empty owner for a match.
// ReceiptNotSound has the right account but token number 0, and is refused with the same message.
INSTANTIATE_TEST_SUITE_P(
    Before, BookingDetailsSessionTest,
    testing::Values(
        SessionCase {"NobodySignedIn", std::nullopt, kReceipt},
        SessionCase {"AnotherAccount", kOtherUid, kReceipt},
        SessionCase {"ReceiptWithoutOwner", std::nullopt,
                     CustomerBookingReceipt({}, u"clinic-1"_s, {}, QDate(2026, 5, 29), 14)},
        SessionCase {"ReceiptNotSound", kUid,
                     CustomerBookingReceipt(kUid, u"clinic-1"_s, {}, QDate(2026, 5, 29), 0)}),
    test::CaseName());

struct SwitchCase
{
    const char *name;
    std::optional<QString> after;
};

void PrintTo(const SwitchCase &c, std::ostream *os)
{
    *os << c.name;
}

class BookingDetailsSwitchTest : public BookingDetailsRemoteTest,
                                 public testing::WithParamInterface<SwitchCase>
{ };

TEST_P(BookingDetailsSwitchTest, AnAnswerArrivingForAnotherAccountIsDropped)
{
    action.setReply(answerFor());
    // Runs during the call, when the first check has already passed with kUid, so only the check
    // after the answer can notice the change. The one recorded request confirms that order.
    action.onCall([this] { signedIn = GetParam().after; });
    EXPECT_EQ(thrownMessage<StateError>([&] { runTask(remote().load(kReceipt)); }),
              kSessionChanged);
    EXPECT_EQ(action.sent().size(), 1);
}

INSTANTIATE_TEST_SUITE_P(After, BookingDetailsSwitchTest,
                         testing::Values(SwitchCase {"SignedOut", std::nullopt},
                                         SwitchCase {"AnotherAccount", kOtherUid}),
                         test::CaseName());

TEST_F(BookingDetailsRemoteTest, ARefusalOfTheBackEndIsPassedOnWithItsCode)
{
    action.failWith(std::make_exception_ptr(SecureApiException(
        u"बुकिंग वाले मोबाइल के OTP से पुष्टि करें।"_s, u"phone-verification-required"_s)));
    const std::optional<SecureApiException> error
        = test::thrownBy<SecureApiException>([&] { runTask(remote().load(kReceipt)); });
    // Stops here if nothing was thrown, since the lines below dereference the optional.
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message(), u"बुकिंग वाले मोबाइल के OTP से पुष्टि करें।"_s);
    EXPECT_EQ(error->code(), u"phone-verification-required"_s);
}

TEST_F(BookingDetailsRemoteTest, ALoaderMayGoBeforeItsLoadEnds)
{
    action.setReply(answerFor());
    // Keeps the answer back so that the load is still unfinished when the loader goes out of
    // scope.
    action.hold();
    std::shared_ptr<TaskProbe<CustomerBookingDetails>> probe;
    {
        // Destroyed at the end of this block with its load under way. The task must therefore own
        // or share whatever it needs for the account check and the reading that follow the answer.
        const CustomerBookingDetailsRemote shortLived = remote();
        probe = test::startTask(shortLived.load(kReceipt));
    }
    // Waits until the call has reached the action, so the release below acts on a call that is
    // really being held.
    ASSERT_TRUE(test::waitUntil([&] { return action.waiting() == 1; }));
    action.release();
    ASSERT_TRUE(test::waitUntil([&] { return probe->done(); }));
    EXPECT_EQ(probe->result().receipt, kReceipt);
}

} // namespace
} // namespace parvelo::customer_booking_details_remote_test
