/*
 * Drives QueueService against a scripted back end and checks what a booking sends, what it refuses
 * to send and how it reads the answer. The fixture hands the service a handler that records each
 * call and then throws the scripted failure or returns the scripted reply. Both sides share that
 * script, so a test can change it between two bookings. Failures are turned into a type name and a
 * message, which lets tables of cases compare them. The default reply matches the default request
 * in number, business and date, so a test has to spoil just one of them.
 */
#include "services/queue/queue_service.h"
#include "support/fixtures/document_builders.h"

#include "platform/json.h"
#include "platform/store/firestore.h"
#include "support/async/run_task.h"
#include "support/fakes/failing_document_server.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

namespace parvelo::queue_service_test {
namespace {

using namespace test;

using test::with;
using test::without;

using namespace Qt::StringLiterals;

// 48 characters, well inside the accepted length of 16 to 100, so tests that don't concern the key
// are not stopped by it.
const QString kKey = u"0123456789abcdef0123456789abcdef0123456789abcdef"_s;
const QDate kDate(2026, 3, 12);
// Expected whenever a reply arrives but does not prove which token was issued. The call has gone
// out by then, so the text asks for a retry with the same details and does not say that the
// booking failed.
const QString kUnconfirmed
    = u"The booking response could not be confirmed. Retry with the same details to recover it."_s;

/// The back end as a script: records what was sent and answers with `reply` or `failure`.
struct BackEnd
{
    std::vector<std::pair<QString, ValueMap>> calls;
    ValueMap reply;
    std::optional<SecureApiException> failure;
};

// The parameters are taken by value because a coroutine copies them into its frame. A reference
// could dangle if the task outlived the caller's arguments.
QCoro::Task<ValueMap> answer(std::shared_ptr<BackEnd> backEnd, QString action, ValueMap payload)
{
    // Recorded before the failure is thrown, so a refused call still counts as sent.
    backEnd->calls.emplace_back(std::move(action), std::move(payload));
    if (backEnd->failure)
        throw *backEnd->failure;
    // A copy: QCoro 0.8's co_return moves from a non-const lvalue, emptying the script.
    ValueMap reply = backEnd->reply;
    co_return reply;
}

// A complete, valid patient booking that the cases spoil one field at a time. It also holds fields
// that must not be sent, such as totalAmount and paymentStatus, and lists patientId after the name
// and phone, so a payload in the right order can't come from copying this map as it stands. The
// null age and the blanks around the name are deliberate input too: both are expected to arrive
// unchanged.
ValueMap patientToken()
{
    return ValueMap {
        {u"totalAmount"_s, 500},
        {u"customerName"_s, " Asha Devi "},
        {u"customerPhone"_s, "9876543210"},
        {u"patientId"_s, "p-1"},
        {u"gender"_s, "Female"},
        {u"address"_s, "Ward 4, Sitapur"},
        {u"age"_s, Value()},
        {u"tests"_s, ValueList {ValueMap {{u"testName"_s, "CBC"}, {u"price"_s, 250.5}}}},
        {u"paymentStatus"_s, "paid"},
        {u"isVip"_s, true},
        {u"addedBy"_s, "Staff"}};
}

// The stored token as the back end returns it. Business and date agree with the defaults of
// issue() and with kDate; a reply is accepted only if these and the number match the request and
// the reply's own tokenNumber.
ValueMap issuedDocument(qint64 number)
{
    return ValueMap {{u"tokenNumber"_s, number},
                     {u"status"_s, "waiting"},
                     {u"businessId"_s, "owner-1"},
                     {u"queueDate"_s, "2026-03-12"},
                     {u"timestamp"_s, "2026-03-12T04:33:20.123456Z"},
                     {u"billing"_s, ValueMap {{u"kind"_s, "consultation"}}}};
}

class QueueServiceIssueTest : public testing::Test
{
protected:
    // The members are initialised before this body runs, so the script already exists and the
    // service sees the reply set here.
    QueueServiceIssueTest()
    {
        backEnd->reply = ValueMap {{u"tokenNumber"_s, 7}, {u"data"_s, issuedDocument(7)}};
    }

    // Runs one booking to its end and returns the receipt or lets the exception through. The
    // defaults form a request that succeeds, so a test names only what it varies.
    IssuedToken issue(ValueMap tokenData, bool visitor = false,
                      std::optional<QString> expectedAddress = std::nullopt, QString key = kKey,
                      QString businessId = u"owner-1"_s)
    {
        return runTask(service.issueTokenWithReceipt(kDate, key, businessId, std::move(tokenData),
                                                     visitor, expectedAddress));
    }
    /// The type and message of the failure, "none" when the issue succeeds.
    std::pair<std::string, QString> failureOf(const std::function<void()> &call)
    {
        // Exceptions of other types are not caught here and fail the test, so an unexpected kind
        // of error can't pass for one of the listed ones.
        try {
            call();
        } catch (const ArgumentError &e) {
            return {"ArgumentError", e.message()};
        } catch (const StateError &e) {
            return {"StateError", e.message()};
        } catch (const FormatError &e) {
            return {"FormatError", e.message()};
        } catch (const SecureApiException &e) {
            // The code becomes part of the type text: a failure with the code failed-precondition
            // gives "SecureApiException failed-precondition", one without a code gives the bare
            // name. Comparing with the bare name therefore also proves that no code was set.
            return {e.code() ? "SecureApiException " + e.code()->toStdString()
                             : "SecureApiException",
                    e.message()};
        }
        return {"none", {}};
    }

    std::shared_ptr<BackEnd> backEnd = std::make_shared<BackEnd>();
    // Issuing never touches the store; a server that refuses everything proves it.
    Firestore store {std::make_shared<FailingDocumentServer>(u"unavailable"_s)};
    // Members are built in the order of their declaration, so the script and the store must stay
    // above the service that uses them. The lambda holds its own share of the script.
    QueueService service {store, [backEnd = backEnd](QString action, ValueMap payload) {
                              return answer(backEnd, std::move(action), std::move(payload));
                          }};
};

TEST_F(QueueServiceIssueTest, SendsOnlyTheAllowedFieldsInTheirOrder)
{
    issue(patientToken(), false, u"Old address"_s);
    ASSERT_EQ(backEnd->calls.size(), 1u);
    EXPECT_EQ(backEnd->calls[0].first, u"issueCounterToken"_s);
    // Compared as encoded text because the order of the fields and the form of the values matter
    // here, not just their presence. The expected address stands beside tokenData, apart from the
    // new address inside it.
    EXPECT_EQ(encodeJson(Value(backEnd->calls[0].second)),
              QByteArray(R"({"businessId":"owner-1","date":"2026-03-12",)"
                         R"("idempotencyKey":"0123456789abcdef0123456789abcdef0123456789abcdef",)"
                         R"("visitorBooking":false,"tokenData":{"patientId":"p-1",)"
                         R"("customerName":" Asha Devi ","customerPhone":"9876543210",)"
                         R"("age":null,"gender":"Female","address":"Ward 4, Sitapur",)"
                         R"("tests":[{"testName":"CBC","price":250.5}],"isVip":true,)"
                         R"("addedBy":"Staff"},"expectedPatientAddress":"Old address"})"));
}

TEST_F(QueueServiceIssueTest, AVisitorTokenNeedsNoPatientAndSendsNoClinicalFields)
{
    // Symptoms are added so that a clinical field is there to be dropped, along with the age and
    // tests that the patient token already has.
    ValueMap visitor = with(patientToken(), {{u"symptoms"_s, "fever"}});
    visitor.remove(u"patientId");
    issue(visitor, true);
    ASSERT_EQ(backEnd->calls.size(), 1u);
    const ValueMap &payload = backEnd->calls[0].second;
    EXPECT_EQ(payload.value(u"visitorBooking"), Value(true));
    // No expected address was given, and the field is then left out, not sent as null.
    EXPECT_FALSE(payload.contains(u"expectedPatientAddress"));
    EXPECT_EQ(payload.value(u"tokenData").map().keys(),
              (std::vector<QString> {u"customerName"_s, u"customerPhone"_s, u"gender"_s,
                                     u"address"_s, u"isVip"_s}));
}

// Each case changes one thing in a valid request, so the named detail must be the cause of the
// refusal. Most end in ArgumentError; a missing or blank patient id is a StateError, and a value
// that can't be encoded is a FormatError.
TEST_F(QueueServiceIssueTest, InvalidRequestsAreRefusedBeforeSending)
{
    const QString blankAddress = u"   "_s;
    // 301 letters between blanks: the text is still one too long once the blanks are trimmed, so
    // trimming can't rescue it.
    const QString longAddress = u" "_s + QString(301, u'a') + u" "_s;
    const struct
    {
        const char *name;
        ValueMap tokenData;
        QString key;
        QString businessId;
        bool visitor;
        std::string type;
        // Left empty where only the type of the error is compared.
        QString message;
    } cases[] = {
        {"blank business id", patientToken(), kKey, u"  "_s, false, "ArgumentError",
         u"The business identifier is invalid. Search again."_s},
        {"business id with a slash", patientToken(), kKey, u"a/b"_s, false, "ArgumentError",
         u"The business identifier is invalid. Search again."_s},
        {"key of 15", patientToken(), QString(15, u'a'), u"owner-1"_s, false, "ArgumentError",
         u"The booking request is invalid. Reopen the form."_s},
        {"key of 101", patientToken(), QString(101, u'a'), u"owner-1"_s, false, "ArgumentError",
         u"The booking request is invalid. Reopen the form."_s},
        {"key with a full stop", patientToken(), kKey.left(20) + u'.', u"owner-1"_s, false,
         "ArgumentError", u"The booking request is invalid. Reopen the form."_s},
        {"key with a blank", patientToken(), kKey.left(20) + u' ', u"owner-1"_s, false,
         "ArgumentError", u"The booking request is invalid. Reopen the form."_s},
        {"blank name", with(patientToken(), {{u"customerName"_s, " "}}), kKey, u"owner-1"_s, false,
         "ArgumentError", u"Enter a name and a valid 10-digit mobile number."_s},
        {"phone with +91", with(patientToken(), {{u"customerPhone"_s, "+919876543210"}}), kKey,
         u"owner-1"_s, false, "ArgumentError",
         u"Enter a name and a valid 10-digit mobile number."_s},
        {"phone as a number", with(patientToken(), {{u"customerPhone"_s, 9876543210}}), kKey,
         u"owner-1"_s, false, "ArgumentError",
         u"Enter a name and a valid 10-digit mobile number."_s},
        {"gender in lower case", with(patientToken(), {{u"gender"_s, "female"}}), kKey,
         u"owner-1"_s, false, "ArgumentError", u"Choose the patient gender."_s},
        {"address of blanks", with(patientToken(), {{u"address"_s, blankAddress}}), kKey,
         u"owner-1"_s, false, "ArgumentError",
         u"Enter the patient address within 300 characters."_s},
        {"address of 301", with(patientToken(), {{u"address"_s, longAddress}}), kKey, u"owner-1"_s,
         false, "ArgumentError", u"Enter the patient address within 300 characters."_s},
        {"no patient record", without(patientToken(), u"patientId"_s), kKey, u"owner-1"_s, false,
         "StateError", u"Select or create the patient record before booking."_s},
        {"blank patient id", with(patientToken(), {{u"patientId"_s, " "}}), kKey, u"owner-1"_s,
         false, "StateError", u"Select or create the patient record before booking."_s},
        {"a value JSON cannot carry",
         with(patientToken(), {{u"age"_s, Timestamp()}}),
         kKey,
         u"owner-1"_s,
         false,
         "FormatError",
         {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto [type, message]
            = failureOf([&] { issue(c.tokenData, c.visitor, std::nullopt, c.key, c.businessId); });
        EXPECT_EQ(type, c.type);
        if (!c.message.isEmpty()) {
            EXPECT_EQ(message, c.message);
        }
    }
    // Checked once after the loop: a single request sent by any of the cases would show up here.
    EXPECT_TRUE(backEnd->calls.empty());
}

TEST_F(QueueServiceIssueTest, LimitsThatPass)
{
    // 304 characters in all but 300 without the outer blanks, so the limit applies to the trimmed
    // text.
    const QString address300 = u"  "_s + QString(300, u'a') + u"  "_s;
    issue(with(patientToken(), {{u"address"_s, address300}}), false, std::nullopt,
          QString(16, u'_'));
    issue(patientToken(), false, std::nullopt, QString(100, u'-'));
    // Dropped keys are not checked: a timestamp in them does not matter.
    issue(with(patientToken(), {{u"createdAt"_s, Timestamp()}}));
    EXPECT_EQ(backEnd->calls.size(), 3u);
    // Trimming serves the length check only; the address is sent with its blanks.
    EXPECT_EQ(backEnd->calls[0].second.value(u"tokenData")[u"address"], Value(address300));
}

TEST_F(QueueServiceIssueTest, TheReplyBecomesAnIssuedTokenWithATimestamp)
{
    const IssuedToken issued = issue(patientToken());
    EXPECT_EQ(issued.tokenNumber(), 7);
    ValueMap expected = issuedDocument(7);
    // The same instant as the text in the document, 04:33:20.123456 UTC, counted in microseconds
    // since 1970. The fraction must survive to its last digit.
    expected.insert(u"timestamp"_s, Timestamp::fromMicros(1'773'290'000'123'456));
    EXPECT_EQ(issued.token(), Value(expected));

    // Text that is no date and time stays as it came.
    backEnd->reply = ValueMap {{u"tokenNumber"_s, 7},
                               {u"data"_s, with(issuedDocument(7), {{u"timestamp"_s, "soon"}})}};
    EXPECT_EQ(issue(patientToken()).token()[u"timestamp"], Value(u"soon"));
}

// Covers each way a reply can fail to prove the booking. The number must be a positive integer:
// 7.0 is refused although it equals 7, and 0 is refused even with a document that agrees with it.
TEST_F(QueueServiceIssueTest, RepliesThatCannotBeConfirmedAreUncertainFailures)
{
    const struct
    {
        const char *name;
        ValueMap reply;
    } cases[] = {
        {"number as a double", {{u"tokenNumber"_s, 7.0}, {u"data"_s, issuedDocument(7)}}},
        {"number 0", {{u"tokenNumber"_s, 0}, {u"data"_s, issuedDocument(0)}}},
        {"number as text", {{u"tokenNumber"_s, "7"}, {u"data"_s, issuedDocument(7)}}},
        {"no document", {{u"tokenNumber"_s, 7}}},
        {"document not a map", {{u"tokenNumber"_s, 7}, {u"data"_s, "token"}}},
        {"document of another number", {{u"tokenNumber"_s, 7}, {u"data"_s, issuedDocument(8)}}},
        {"document of another business",
         {{u"tokenNumber"_s, 7},
          {u"data"_s, with(issuedDocument(7), {{u"businessId"_s, "owner-2"}})}}},
        {"document of another date",
         {{u"tokenNumber"_s, 7},
          {u"data"_s, with(issuedDocument(7), {{u"queueDate"_s, "2026-03-13"}})}}},
        {"empty reply", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        backEnd->reply = c.reply;
        const auto [type, message] = failureOf([&] { issue(patientToken()); });
        // The bare name shows that the exception has no code, unlike a refusal by the back end,
        // which keeps its own.
        EXPECT_EQ(type, "SecureApiException");
        EXPECT_EQ(message, kUnconfirmed);
    }
}

TEST_F(QueueServiceIssueTest, BackEndRefusalsReachTheCallerUnchanged)
{
    backEnd->failure = SecureApiException(u"This queue is closed."_s, u"failed-precondition"_s);
    const auto [type, message] = failureOf([&] { issue(patientToken()); });
    EXPECT_EQ(type, "SecureApiException failed-precondition");
    EXPECT_EQ(message, u"This queue is closed."_s);
}

// issueToken takes the expected address as its second argument and returns the bare number in
// place of a receipt. It always asks for a patient booking, which the visitorBooking value below
// confirms.
TEST_F(QueueServiceIssueTest, IssueTokenGivesTheNumberOfAPatientToken)
{
    EXPECT_EQ(runTask(service.issueToken(kDate, u"Ward 4"_s, kKey, u"owner-1"_s, patientToken())),
              7);
    ASSERT_EQ(backEnd->calls.size(), 1u);
    EXPECT_EQ(backEnd->calls[0].second.value(u"visitorBooking"), Value(false));
    EXPECT_EQ(backEnd->calls[0].second.value(u"expectedPatientAddress"), Value(u"Ward 4"));
}

} // namespace
} // namespace parvelo::queue_service_test
