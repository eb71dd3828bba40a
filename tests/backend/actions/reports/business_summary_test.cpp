/*
 * Sends businessSummary requests through a store host and checks the replies, the paths read and
 * that no idempotency key is kept. The fixture puts a recording forwarder in front of the host's
 * store, and summary() empties that record before each call, so the read lists describe the latest
 * request alone. Plain tests cover a day's items, paging and damaged records, while a table of
 * refusals runs through one parameterised test. The expected messages are compared whole, so a
 * reworded reply needs the matching constant changed too.
 */
#include "backend/actions/back_end_actions.h"
#include "platform/json.h"

#include "support/case_name.h"
#include "support/debug_lines.h"
#include "support/fakes/forwarding_document_server.h"
#include "support/fixtures/document_builders.h"
#include "support/fixtures/payments/online_payment_seeds.h"
#include "support/fixtures/store_host_fixture.h"

#include <QStringList>

#include <functional>

namespace parvelo::business_summary_test {
namespace {

using namespace Qt::StringLiterals;
using test::with;

const QString kOwner = u"Owner0000000000000000000001"_s;
const QString kOtherOwner = u"Owner0000000000000000000002"_s;
const QString kStaff = u"Staff0000000000000000000001"_s;
const QString kStaffPhone = u"+919812345678"_s;
const QString kDay = u"2026-05-29"_s;
const QString kNextDay = u"2026-05-30"_s;
const QString kOwnerOnly = u"ऑनलाइन भुगतान रिपोर्ट केवल क्लिनिक संचालक देख सकते हैं।"_s;
const QString kBadRequest = u"रिपोर्ट की तारीख या पहचान सही नहीं है।"_s;
const QString kInvalidRecord = u"इस तारीख का एक ऑनलाइन भुगतान रिकॉर्ड अमान्य है। सहायता से संपर्क करें।"_s;

// One day fills both dateFrom and dateTo, because a request naming two different days is refused,
// as the TwoDifferentDays case shows.
ValueMap request(const QString &businessId = kOwner, const QString &day = kDay)
{
    return {{u"businessId"_s, businessId}, {u"dateFrom"_s, day}, {u"dateTo"_s, day}};
}

// Takes a Value and not a string, so that a number or a null can be sent as the cursor as well.
ValueMap withCursor(const Value &cursor)
{
    return with(request(), {{u"cursor"_s, cursor}});
}

// Every read the back end makes, by the paths and collections it names.
class ReadRecordingServer final : public test::ForwardingDocumentServer
{
public:
    using ForwardingDocumentServer::ForwardingDocumentServer;

    QCoro::Task<std::vector<std::optional<StoredDocument>>>
    batchGet(CallerIdentity caller, std::vector<QString> paths) override
    {
        // The paths have to be noted before the call below moves the vector away. A batch adds one
        // entry per path, where a query adds just one.
        for (const QString &path : paths)
            reads.append(path);
        return ForwardingDocumentServer::batchGet(std::move(caller), std::move(paths));
    }
    QCoro::Task<std::vector<StoredDocument>> runQuery(CallerIdentity caller,
                                                      QuerySpec query) override
    {
        // Only the collection path is kept, so a page of 100 records still shows as a single read.
        reads.append(query.collectionPath);
        return ForwardingDocumentServer::runQuery(std::move(caller), std::move(query));
    }

    /// The reads of online payment records.
    QStringList paymentReads() const { return reads.filter(u"online_payments/"_s); }

    // Kept in call order with repeats, so comparing with a one-entry list also proves that the
    // read happened once.
    QStringList reads;
};

class BusinessSummaryTest : public test::StoreHostFixture
{
public:
    void SetUp() override
    {
        // The recorder wraps the store found in the settings and then takes its place there, so
        // the host reads through it while the documents stay in the wrapped store.
        startHost(backEndActions(), [this](BackEndHost::Settings &settings) {
            recorder = std::make_shared<ReadRecordingServer>(settings.store);
            settings.store = recorder;
        });
        // Both owners get the same profile. When the other owner is refused, the reason is
        // therefore whose records were asked for and not the state of the account.
        seed({{u"users/"_s + kOwner, test::clinicOwnerProfile()},
              {u"users/"_s + kOtherOwner, test::clinicOwnerProfile()}});
    }

    // Commits on the fixture's store directly and not through the recorder.
    void seedRecords(const std::vector<OnlinePaymentIntent> &records)
    {
        store->commitWrites(test::onlinePaymentWrites(records));
    }

    // An empty bearer means kOwner's token. The record is cleared first, so that a second request
    // in the same test is not judged by the reads of the first.
    Reply summary(const ValueMap &payload, const QByteArray &bearer = {})
    {
        recorder->reads.clear();
        return call(u"businessSummary"_s, payload, bearer.isEmpty() ? token(kOwner) : bearer,
                    ActionEndpoint::PatientBookingApi);
    }

    // Keeps the order of the reply, which lets the callers check sorting as well as content.
    static QStringList idsOf(const Value &data)
    {
        QStringList ids;
        for (const Value &item : data[u"items"].list())
            ids.append(item[u"intentId"].text());
        return ids;
    }

    // Shared with the host's settings, so tests can inspect the same object that the host reads
    // through.
    std::shared_ptr<ReadRecordingServer> recorder;
};

TEST_F(BusinessSummaryTest, TheOwnerGetsTheDaysRecordsInIdOrderAndNothingIsWritten)
{
    // Seeded as C, A, B, so the sorted reply cannot simply repeat the order of insertion. pi_0
    // belongs to the next day and pi_1 to the other owner; both sort before pi_A, so either would
    // show up at the front if it leaked in.
    seedRecords({test::bookedOnlinePayment(kOwner, kDay, u"pi_C"_s, 3),
                 test::refundedOnlinePayment(kOwner, kDay, u"pi_A"_s),
                 test::bookedOnlinePayment(kOwner, kDay, u"pi_B"_s, 2),
                 test::bookedOnlinePayment(kOwner, kNextDay, u"pi_0"_s, 1),
                 test::bookedOnlinePayment(kOtherOwner, kDay, u"pi_1"_s, 1)});
    const Reply reply = summary(request());
    ASSERT_EQ(reply.status, 200) << encodeJson(reply.body).toStdString();
    EXPECT_EQ(idsOf(reply.data()), (QStringList {u"pi_A"_s, u"pi_B"_s, u"pi_C"_s}));
    EXPECT_EQ(reply.data()[u"pageOnly"], Value(true));
    // One query of the day's collection makes the page.
    EXPECT_EQ(recorder->paymentReads(),
              QStringList {u"online_payments/"_s + kOwner + u"/days/"_s + kDay + u"/intents"_s});
    // Presence is checked apart from the value: the key has to be sent even when no page follows.
    EXPECT_TRUE(reply.data().map().contains(u"nextCursor"));
    EXPECT_TRUE(reply.data()[u"nextCursor"].isNull());

    const ValueList &items = reply.data()[u"items"].list();
    // Has to stop the test on a wrong count, because items are indexed below.
    ASSERT_EQ(items.size(), 3u);
    // Amounts as JSON integers: the wire keeps 31500 and 31500.0 apart, and so does the reader.
    EXPECT_EQ(items[1],
              test::fields({{u"intentId"_s, u"pi_B"_s},
                            {u"status"_s, u"booked"_s},
                            {u"settlementStatus"_s, u"scheduled"_s},
                            {u"totalPaise"_s, 31500},
                            {u"consultationPaise"_s, 30000},
                            {u"clinicDuePaise"_s, 30000},
                            {u"serviceChargePaise"_s, 1500},
                            {u"booking"_s, test::fields({{u"tokenNumber"_s, 2}})},
                            {u"settlementEligibleAt"_s, u"2026-05-31T06:00:00.000000Z"_s},
                            {u"paymentId"_s, u"pay_pi_B"_s}}));
    // A refunded record keeps its total of 31500, but the clinic is due 0, and the item has
    // neither a booking nor a settlementEligibleAt.
    EXPECT_EQ(items[0],
              test::fields({{u"intentId"_s, u"pi_A"_s},
                            {u"status"_s, u"refunded"_s},
                            {u"settlementStatus"_s, u"none"_s},
                            {u"totalPaise"_s, 31500},
                            {u"consultationPaise"_s, 30000},
                            {u"clinicDuePaise"_s, 0},
                            {u"serviceChargePaise"_s, 1500},
                            {u"paymentId"_s, u"pay_pi_A"_s}}));
    // pi_C is not compared in full above, so this loop is what checks the type of its amounts.
    for (const Value &item : items) {
        for (const char16_t *amount :
             {u"totalPaise", u"consultationPaise", u"clinicDuePaise", u"serviceChargePaise"})
            EXPECT_TRUE(item[amount].isInt()) << item[amount].typeName().toStdString();
    }

    // A read: no key kept, no record touched.
    EXPECT_TRUE(collection(u"backend_idempotency"_s).empty());
    // Compares the stored record with a newly built one, which relies on the builder giving equal
    // values for equal arguments.
    EXPECT_EQ(document(u"online_payments/"_s + kOwner + u"/days/"_s + kDay + u"/intents/pi_A"_s),
              Value(test::refundedOnlinePayment(kOwner, kDay, u"pi_A"_s).toData()));

    const Reply otherDay = summary(request(kOwner, kNextDay));
    EXPECT_EQ(idsOf(otherDay.data()), QStringList {u"pi_0"_s});
    // A day without records is a success with an empty list, not an error.
    const Reply emptyDay = summary(request(kOwner, u"2026-05-28"_s));
    ASSERT_EQ(emptyDay.status, 200);
    EXPECT_TRUE(emptyDay.data()[u"items"].isList());
    EXPECT_TRUE(emptyDay.data()[u"items"].list().empty());
    EXPECT_TRUE(emptyDay.data()[u"nextCursor"].isNull());
}

TEST_F(BusinessSummaryTest, PagesFollowTheCursorToANullLastPage)
{
    struct Paging
    {
        int records;
        std::vector<int> pages;
    };
    // Pages hold up to 100 records. Exactly 100 gives one page with a null cursor and no empty
    // page after it, 101 leaves one record for a second page, and 0 still answers with one empty
    // page.
    const Paging cases[] = {{250, {100, 100, 50}}, {100, {100}}, {101, {100, 1}}, {0, {0}}};
    for (const Paging &c : cases) {
        SCOPED_TRACE(c.records);
        // Gives each case its own day, since all of them share one store: 250 % 28 + 1 is 27, 100
        // gives 17, 101 gives 18 and 0 gives 01. A new count needs a different remainder, or its
        // records would mix with those of another case.
        const QString day
            = u"2026-06-"_s + QString::number(c.records % 28 + 1).rightJustified(2, u'0');
        seedRecords(test::bookedOnlinePaymentDay(kOwner, day, c.records));
        QStringList seen;
        ValueMap payload = request(kOwner, day);
        for (std::size_t page = 0; page < c.pages.size(); ++page) {
            const Reply reply = summary(payload);
            ASSERT_EQ(reply.status, 200) << encodeJson(reply.body).toStdString();
            const QStringList ids = idsOf(reply.data());
            EXPECT_EQ(ids.size(), c.pages[page]);
            seen += ids;
            const Value &next = reply.data()[u"nextCursor"];
            if (page + 1 == c.pages.size()) {
                EXPECT_TRUE(next.isNull()) << next.typeName().toStdString();
            } else {
                ASSERT_TRUE(next.isText());
                // The cursor is the last id already delivered, so the next page starts after it
                // and not at it.
                EXPECT_EQ(next.text(), ids.back());
                // Only the cursor changes between pages; business and day are sent again each
                // time.
                payload.insert(u"cursor"_s, next);
            }
        }
        // Comparing the joined pages with the full run of ids catches a record skipped, repeated
        // or out of order at a page boundary.
        QStringList expected;
        for (int n = 1; n <= c.records; ++n)
            expected.append(test::onlineIntentId(n));
        EXPECT_EQ(seen, expected);
    }
}

// One refused request. An empty arrange leaves the seeded state as it is, and an empty bearer
// sends kOwner's token.
struct Refusal
{
    const char *name;
    // Both callbacks receive the test as an argument because the table is built before any fixture
    // exists; seeds and tokens can only be made once a test runs.
    std::function<void(BusinessSummaryTest &)> arrange;
    std::function<QByteArray(BusinessSummaryTest &)> bearer;
    ValueMap payload;
    const char *code;
    QString message;
    /// The payload is refused before anything at all is read.
    bool nothingRead;

    // GoogleTest finds this by argument-dependent lookup and prints the case's name in failures.
    friend void PrintTo(const Refusal &c, std::ostream *os) { *os << c.name; }
};

class BusinessSummaryRefusal : public BusinessSummaryTest,
                               public ::testing::WithParamInterface<Refusal>
{ };

TEST_P(BusinessSummaryRefusal, ReadsNoRecord)
{
    const Refusal &c = GetParam();
    // The requested day has records, so a request that slipped through would have something to
    // return.
    seedRecords(test::bookedOnlinePaymentDay(kOwner, kDay, 3));
    if (c.arrange)
        c.arrange(*this);
    // The arranging and a case's own token come before summary() clears the record, so their reads
    // cannot count against the request.
    const Reply reply = summary(c.payload, c.bearer ? c.bearer(*this) : QByteArray());
    EXPECT_EQ(reply.errorCode(), Value(QString::fromLatin1(c.code)))
        << encodeJson(reply.body).toStdString();
    EXPECT_EQ(reply.errorMessage(), Value(c.message));
    EXPECT_EQ(recorder->paymentReads(), QStringList());
    // Permission refusals may read other documents, such as accounts, to reach their decision;
    // only a malformed payload has to be turned away before the first read.
    if (c.nothingRead) {
        EXPECT_EQ(recorder->reads, QStringList());
    }
    EXPECT_TRUE(collection(u"backend_idempotency"_s).empty());
}

// The grant includes canManagePayments, so the refusal shows that even staff with payment rights
// are kept out of the report.
void addStaffWithPayments(BusinessSummaryTest &t)
{
    t.seed({{u"users/"_s + kStaff, test::activeStaff(kOwner)},
            {test::staffGrantPath(kOwner, kStaffPhone),
             with(test::staffGrant(kOwner, kStaffPhone), {{u"canManagePayments"_s, true}})}});
}

// The token carries the same phone number that the grant is stored under in addStaffWithPayments.
QByteArray staffToken(BusinessSummaryTest &t)
{
    return t.token(kStaff, kStaffPhone);
}

std::function<void(BusinessSummaryTest &)> ownerWith(const QString &flag)
{
    // The flag is captured by value because the lambda stays in the table long after this call
    // returns. It seeds the owner's profile again, now with that flag set to true.
    return [flag](BusinessSummaryTest &t) {
        t.seed({{u"users/"_s + kOwner, with(test::clinicOwnerProfile(), {{flag, true}})}});
    };
}

// Has to stand above kRefusals: these objects are initialised from top to bottom, and the table
// copies this text.
const QString kInactive = u"भुगतान खाते की सक्रिय अनुमति नहीं है।"_s;

// The permission cases come first, then the malformed payloads, which share one code and message
// and must cause no read. Staff naming their own id get a different message from staff naming the
// clinic. A null cursor is refused although a last page returns nextCursor as null, so a caller
// must leave the key out to ask for the first page.
const Refusal kRefusals[] = {
    {"StaffWithPaymentRights", addStaffWithPayments, staffToken, request(), "permission-denied",
     kOwnerOnly, false},
    {"StaffNamingThemselves", addStaffWithPayments, staffToken, request(kStaff),
     "permission-denied", u"इस क्लिनिक का भुगतान खाता सक्रिय नहीं है।"_s, false},
    {"AnotherClinicsOwner",
     {},
     [](BusinessSummaryTest &t) { return t.token(kOtherOwner); },
     request(),
     "permission-denied",
     kOwnerOnly,
     false},
    {"BlockedOwner",
     ownerWith(u"adminAccessBlocked"_s),
     {},
     request(),
     "permission-denied",
     kInactive,
     false},
    {"DeactivatedOwner",
     ownerWith(u"accountDeactivated"_s),
     {},
     request(),
     "permission-denied",
     kInactive,
     false},
    {"NoBusiness",
     {},
     {},
     test::without(request(), u"businessId"),
     "invalid-argument",
     kBadRequest,
     true},
    {"BusinessWithSlash",
     {},
     {},
     with(request(), {{u"businessId"_s, QString(kOwner + u"/x"_s)}}),
     "invalid-argument",
     kBadRequest,
     true},
    {"NotARealDay",
     {},
     {},
     request(kOwner, u"2024-02-30"_s),
     "invalid-argument",
     kBadRequest,
     true},
    {"TwoDifferentDays",
     {},
     {},
     with(request(), {{u"dateTo"_s, kNextDay}}),
     "invalid-argument",
     kBadRequest,
     true},
    {"NoDateTo",
     {},
     {},
     test::without(request(), u"dateTo"),
     "invalid-argument",
     kBadRequest,
     true},
    {"DayWithTime",
     {},
     {},
     with(request(), {{u"dateFrom"_s, QString(kDay + u"T00:00"_s)}}),
     "invalid-argument",
     kBadRequest,
     true},
    {"CursorWithSlash",
     {},
     {},
     withCursor(u"intent/0001"_s),
     "invalid-argument",
     kBadRequest,
     true},
    {"CursorOf129", {}, {}, withCursor(QString(129, u'a')), "invalid-argument", kBadRequest, true},
    {"EmptyCursor", {}, {}, withCursor(u""_s), "invalid-argument", kBadRequest, true},
    {"NumericCursor", {}, {}, withCursor(100), "invalid-argument", kBadRequest, true},
    {"NullCursor", {}, {}, withCursor(Value()), "invalid-argument", kBadRequest, true},
};

INSTANTIATE_TEST_SUITE_P(Callers, BusinessSummaryRefusal, ::testing::ValuesIn(kRefusals),
                         test::CaseName());

TEST_F(BusinessSummaryTest, ACursorOf128CharactersIsAccepted)
{
    seedRecords(test::bookedOnlinePaymentDay(kOwner, kDay, 2));
    // 128 is the longest cursor accepted, as the CursorOf129 case shows. It matches no seeded
    // record, so a cursor is a position in the order and need not be an existing id.
    const Reply reply = summary(withCursor(QString(128, u'-')));
    ASSERT_EQ(reply.status, 200) << encodeJson(reply.body).toStdString();
    // "-" sorts before the digits and letters: the whole day follows it.
    EXPECT_EQ(idsOf(reply.data()).size(), 2);
}

TEST_F(BusinessSummaryTest, ADamagedRecordFailsThePageAndLogsOnlyItsPath)
{
    std::vector<OnlinePaymentIntent> day = test::bookedOnlinePaymentDay(kOwner, kDay, 3);
    seedRecords(day);
    const QString damaged = day[1].path();
    // Replaces the middle one of three records with a fractional amount. The records on either
    // side stay valid, yet the whole page has to fail.
    seed({{damaged, with(day[1].toData(), {{u"clinicDuePaise"_s, 12.5}})}});

    const test::LogLines logged;
    const Reply reply = summary(request());
    EXPECT_EQ(reply.errorCode(), Value(u"failed-precondition"_s))
        << encodeJson(reply.body).toStdString();
    EXPECT_EQ(reply.errorMessage(), Value(kInvalidRecord));
    // No partial page may come with the error.
    EXPECT_FALSE(reply.body.map().contains(u"data"));

    // Support needs the path to find the record, so exactly one line has to name it.
    const QStringList naming = logged.lines().filter(damaged);
    EXPECT_EQ(naming.size(), 1) << logged.lines().join(u'\n').toStdString();
    for (const QString &line : logged.lines()) {
        // 12.5 is the damaged amount, and pay_ begins payment ids such as pay_pi_B. As the path
        // itself is logged, no fragment listed here may occur in a record path.
        for (const QString &secret : {u"12.5"_s, u"30000"_s, u"pay_"_s, u"Sehat"_s})
            EXPECT_FALSE(line.contains(secret)) << line.toStdString();
    }
}

TEST_F(BusinessSummaryTest, ADamagedRecordPastThePageWaitsForItsOwnPage)
{
    std::vector<OnlinePaymentIntent> day = test::bookedOnlinePaymentDay(kOwner, kDay, 101);
    seedRecords(day);
    // Index 100 is the 101st record, the first of the second page. The first page has to succeed
    // and hand out a cursor without judging what lies beyond its own 100 records.
    seed({{day[100].path(), with(day[100].toData(), {{u"totalPaise"_s, -1}})}});
    const Reply first = summary(request());
    ASSERT_EQ(first.status, 200) << encodeJson(first.body).toStdString();
    EXPECT_EQ(first.data()[u"nextCursor"], Value(test::onlineIntentId(100)));
    // Following that cursor reaches the damaged record, and only now does the request fail.
    const Reply second = summary(withCursor(test::onlineIntentId(100)));
    EXPECT_EQ(second.errorCode(), Value(u"failed-precondition"_s));
}

} // namespace
} // namespace parvelo::business_summary_test
