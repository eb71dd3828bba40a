/*
 * Takes an online booking through its three routes, quote, start and confirm, by running their
 * coroutines directly against the fixture's store and a local payment gateway. A start records a
 * pending intent and opens a gateway order, paying captures that order, and a confirmation turns
 * the intent into a token with its ledger entry and booking code, or marks it for a refund. The
 * fixture listens to the store's changes, so a test can name the documents a call wrote or show
 * that it wrote none. The fixture's clock decides which days may be booked, when starts are
 * limited and when codes die. The last test reads the results back through the owner's report.
 */
#include "backend/actions/back_end_actions.h"
#include "backend/actions/customer/online_booking.h"
#include "backend/actions/payments/payment_status.h"
#include "backend/gateway/local_payment_gateway.h"
#include "models/customer/booking_claim_code.h"
#include "models/payments/online_payment_intent.h"
#include "models/payments/payment_ledger.h"
#include "platform/store/firestore.h"

#include "support/async/wait_until.h"
#include "support/case_name.h"
#include "support/fakes/forwarding_document_server.h"
#include "support/fixtures/document_builders.h"
#include "support/fixtures/store_host_fixture.h"

#include <QUrlQuery>

#include <algorithm>
#include <map>

namespace parvelo::online_booking_test {
namespace {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using test::runTask;
using test::with;

const QString kOwner = u"Owner0000000000000000000001"_s;
const QString kOtherOwner = u"Owner0000000000000000000002"_s;
// The fixture's clock reads 29 May 2026, 01:56 India time (still 28 May in UTC).
const QString kToday = u"2026-05-29"_s;
const QString kTomorrow = u"2026-05-30"_s;
// 32 characters long. The field cases cut it to 31 to show that a shorter id is refused.
const QString kRequestId = u"Ab3_kZ9-qWe4rTy6uIo8pAs0dFg2hJk4"_s;
const QString kDetails = u"Please check your booking details."_s;
const QString kUnavailable = u"इस क्लिनिक में अभी ऑनलाइन भुगतान उपलब्ध नहीं है।"_s;
const QString kTooManyStarts = u"इस मोबाइल से बहुत से भुगतान शुरू हुए। एक घंटे बाद फिर प्रयास करें।"_s;
const QString kNotConfirmed = u"भुगतान की पुष्टि नहीं हुई। फिर प्रयास करें।"_s;
const QString kRefund = u"भुगतान मिला, पर टोकन नहीं बन सका। राशि लौटाई जाएगी; सहायता से संपर्क करें।"_s;
const QString kInvalidRequest = u"The request is not valid."_s;
// The clinic's fee of ₹250 and the service charge the settings give.
constexpr qint64 kFee = 25000;
// Amounts are in paise, so a patient pays 25000 + 1000 = 26000 while the clinic is owed the 25000.
constexpr qint64 kServiceCharge = 1000;

QString queueIdOf(const QString &date)
{
    return kOwner + u'_' + date;
}

QString queuePath(const QString &date = kToday)
{
    return u"daily_queues/"_s + queueIdOf(date);
}

QString tokenPath(qint64 number, const QString &date = kToday)
{
    return queuePath(date) + u"/tokens/"_s + QString::number(number);
}

QString intentPath(const QString &intentId, const QString &date = kToday)
{
    // Intents are filed under the business and the day, so a test that books for tomorrow must
    // pass that date here too.
    return OnlinePaymentIntentSchema::path(kOwner, date, intentId);
}

ValueMap openQueue(const QString &date = kToday)
{
    return {{u"businessId"_s, kOwner}, {u"date"_s, date},         {u"currentToken"_s, 0},
            {u"totalIssued"_s, 0},     {u"completedTokens"_s, 0}, {u"status"_s, u"active"_s}};
}

ValueMap quoteBody(const QString &date = kToday)
{
    return {{u"clinicId"_s, kOwner}, {u"date"_s, date}};
}

/// What the page sends for a clinic, as the patient typed it.
ValueMap startBody(const QString &requestId = kRequestId, const QString &date = kToday)
{
    // The spaces around name, phone and address are deliberate: the test of a pending intent
    // expects them to be trimmed before anything is stored.
    return {{u"clinicId"_s, kOwner},
            {u"date"_s, date},
            {u"requestId"_s, requestId},
            {u"customerName"_s, u"  Ravi Kumar "_s},
            {u"customerPhone"_s, u"9812345678 "_s},
            {u"gender"_s, u"Male"_s},
            {u"address"_s, u" Ward 5, Bassi "_s},
            {u"age"_s, u"34"_s}};
}

/// A request id of the page's shape, one per number.
QString requestIdOf(int n)
{
    // "request-" is 8 characters and the number is padded with zeros to 24, which gives the 32
    // that kRequestId also has.
    return u"request-%1"_s.arg(n, 24, 10, QLatin1Char('0'));
}

/// A route's answer: its reply, or its refusal.
struct Answer
{
    // Empty when the route refused. Tests look at `refusal` before they trust a field read from
    // here.
    ValueMap reply;
    std::optional<ActionError> refusal;

    // Null when the route did not refuse, so comparing with an expected code fails cleanly instead
    // of reading an empty optional.
    Value code() const { return refusal ? Value(refusal->codeText()) : Value(); }
    Value message() const { return refusal ? Value(refusal->message()) : Value(); }
};

using Route = QCoro::Task<ValueMap> (*)(OnlineBookingSettings, ValueMap, Timestamp);

// Holds one clinic with an open queue for today, a local gateway and the settings that the routes
// take. Unlike the actions behind the host, the routes are called as plain functions, with the
// clock's time passed in.
class OnlineBookingFixture : public test::StoreHostFixture
{
public:
    void SetUp() override
    {
        startHost(backEndActions());
        // The gateway takes its store and the host's base URL, so the host has to be started
        // first.
        gateway = std::make_unique<LocalPaymentGateway>(LocalPaymentGateway::Settings {
            store, dir.filePath(u"payment_gateway.key"_s), host->baseUrl()});
        settings.store
            = std::make_shared<Firestore>(store, CallerIdentity {QString(), QString(), true});
        // A plain pointer to the gateway that the fixture owns. `settings` is declared after
        // `gateway` and is therefore destroyed first, so the pointer does not outlive its target.
        settings.gateway = gateway.get();
        settings.serviceChargePaise = kServiceCharge;
        seed({{u"users/"_s + kOwner, test::clinicOwnerProfile()}, {queuePath(), openQueue()}});
        // The listener writes into `changed` through `this`, so the subscription has to end before
        // that member goes; TearDown sees to it.
        changes = store->listenChanges([this](const std::vector<DocumentChange> &committed) {
            for (const DocumentChange &change : committed)
                changed.push_back(change.path);
        });
        settle();
    }

    // Members are destroyed in reverse order, so `changed` would go before the subscription that
    // fills it. Dropping the subscription here avoids a delivery into a list that no longer
    // exists.
    void TearDown() override { changes = {}; }

    /// Delivers what was committed so far into `changed`.
    void settle()
    {
        store->pollChanges();
        QCoreApplication::processEvents();
    }

    /// The paths the store's change log took since the last look, and a fresh start.
    std::vector<QString> takeChanges()
    {
        // Tests call this twice: once before the step under test, to throw away the writes of the
        // set-up, and once after it, to see that step's writes alone.
        settle();
        return std::exchange(changed, {});
    }

    // Runs the route to its end and turns a thrown ActionError into a value, so a test can check a
    // refusal and the writes that went with it. Any other exception passes through and fails the
    // test.
    Answer run(Route route, const ValueMap &body)
    {
        Answer answer;
        try {
            answer.reply = runTask(route(settings, body, clock.now()));
        } catch (const ActionError &refusal) {
            answer.refusal = refusal;
        }
        return answer;
    }

    Answer quote(const ValueMap &body = quoteBody()) { return run(quoteOnlineBooking, body); }
    Answer start(const ValueMap &body = startBody()) { return run(startOnlineBooking, body); }
    Answer confirm(const ValueMap &body) { return run(confirmOnlineBooking, body); }

    /// The checkout's "भुगतान करें" on the order a start opened.
    GatewayCapture pay(const QString &orderId)
    {
        // A helper that returns a value cannot use ASSERT, so a failed capture is recorded by
        // EXPECT and an empty one is handed back.
        const std::optional<GatewayCapture> captured = runTask(gateway->capture(orderId));
        EXPECT_TRUE(captured.has_value());
        return captured.value_or(GatewayCapture {});
    }

    // The three fields the browser brings back from the checkout. They name no clinic, day or
    // intent, so the confirmation has to find those from the order id.
    static ValueMap confirmation(const GatewayCapture &capture)
    {
        return {{u"orderId"_s, capture.orderId},
                {u"paymentId"_s, capture.paymentId},
                {u"signature"_s, capture.signature}};
    }

    /// A started and paid booking, as the browser comes back from the checkout.
    GatewayCapture startedAndPaid(const ValueMap &body = startBody())
    {
        const Answer started = start(body);
        EXPECT_FALSE(started.refusal) << started.message().debugString().toStdString();
        return pay(started.reply.value(u"orderId").text());
    }

    OnlinePaymentIntent intent(const QString &intentId = kRequestId,
                               const QString &date = kToday) const
    {
        // Reads the document through the model's own reader, so a record that the model could not
        // take would show up here as well.
        return OnlinePaymentIntent::fromData(intentId, kOwner, date,
                                             document(intentPath(intentId, date)));
    }

    void put(const QString &path, const ValueMap &data) { seed({{path, data}}); }

    std::unique_ptr<LocalPaymentGateway> gateway;
    OnlineBookingSettings settings;
    Subscription changes;
    // Paths in the order they were delivered. A path written by two commits appears twice, which
    // is how a repeated write would be noticed.
    std::vector<QString> changed;
};

// ---- "/pay/quote" and "/pay/start": a clinic or day that takes no online booking.

enum class Queue { Open, Missing, Closed };

// One reason why a clinic or day takes no online booking. Each case is run against both quote and
// start, which must give the same answer.
struct ClinicCase
{
    const char *name;
    /// Entries that replace those of the page's body.
    std::vector<std::pair<QString, Value>> body = {};
    /// Entries set on the business's profile.
    std::vector<std::pair<QString, Value>> business = {};
    Queue queue = Queue::Open;
};

void PrintTo(const ClinicCase &c, std::ostream *os)
{
    *os << c.name;
}

std::vector<ClinicCase> clinicCases()
{
    const auto field = [](const QString &key, const Value &value) {
        return std::vector<std::pair<QString, Value>> {{key, value}};
    };
    // The fixture's 01:56 on 29 May in India is 20:26 on 28 May in UTC, so the case Yesterday also
    // fails a route that took its day from UTC. With tomorrow as the last day allowed, 31 May is
    // one too many. DateNotAKey names today, but without the padded month.
    return {
        {"ForeignClinic", field(u"clinicId"_s, Value(kOtherOwner))},
        {"PoliticiansOffice", {}, field(u"category"_s, Value(u"Politician"_s))},
        {"Salon", {}, field(u"category"_s, Value(u"Salon"_s))},
        {"PathologyLab", {}, field(u"category"_s, Value(u"Pathology"_s))},
        {"MedicalStore", {}, field(u"category"_s, Value(u"Medical"_s))},
        {"FeeOfZero", {}, field(u"consultationFee"_s, Value(0))},
        {"FeeUnreadable", {}, field(u"consultationFee"_s, Value(u"two hundred"_s))},
        {"ClinicDeactivated", {}, field(u"accountDeactivated"_s, Value(true))},
        {"ClinicNotRegistered", {}, field(u"status"_s, Value(u"pending_registration"_s))},
        {"DayAfterTomorrow", field(u"date"_s, Value(u"2026-05-31"_s))},
        {"Yesterday", field(u"date"_s, Value(u"2026-05-28"_s))},
        {"DateNotAKey", field(u"date"_s, Value(u"2026-5-29"_s))},
        {"TodaysQueueNotOpen", {}, {}, Queue::Missing},
        {"QueueClosed", {}, {}, Queue::Closed},
    };
}

class OnlineClinicRefusal : public OnlineBookingFixture,
                            public ::testing::WithParamInterface<ClinicCase>
{ };

TEST_P(OnlineClinicRefusal, QuoteAndStartAnswerTheQuotesTextAndWriteNothing)
{
    const ClinicCase &c = GetParam();
    ValueMap business = test::clinicOwnerProfile();
    for (const auto &[key, value] : c.business)
        business.insert(key, value);
    // Replaces the profile that SetUp seeded, with the case's entries laid over a sound one.
    put(u"users/"_s + kOwner, business);
    // SetUp opened today's queue, so the case of a missing one has to delete it again.
    if (c.queue == Queue::Missing)
        store->commitWrites({{DocumentWrite::Kind::Delete, queuePath(), {}, {}, false}});
    if (c.queue == Queue::Closed)
        put(queuePath(), with(openQueue(), {{u"status"_s, u"closed"_s}}));
    takeChanges();

    // Quote comes first, and the takeChanges() that closes its round also clears the list for
    // start.
    for (const auto &[route, body] : std::vector<std::pair<Route, ValueMap>> {
             {quoteOnlineBooking, quoteBody()}, {startOnlineBooking, startBody()}}) {
        SCOPED_TRACE(route == quoteOnlineBooking ? "quote" : "start");
        ValueMap sent = body;
        for (const auto &[key, value] : c.body)
            sent.insert(key, value);
        const Answer answer = run(route, sent);
        EXPECT_EQ(answer.code(), Value(u"failed-precondition"_s));
        EXPECT_EQ(answer.message(), Value(kUnavailable));
        EXPECT_EQ(takeChanges(), std::vector<QString> {});
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, OnlineClinicRefusal, ::testing::ValuesIn(clinicCases()),
                         test::CaseName());

TEST_F(OnlineBookingFixture, QuoteGivesTheClinicsAmountsForTodayAndTomorrow)
{
    // SetUp seeds a queue for today only. Tomorrow is quoted without one, while for today a
    // missing queue is a refusal, as TodaysQueueNotOpen shows.
    for (const QString &date : {kToday, kTomorrow}) {
        SCOPED_TRACE(date.toStdString());
        const Answer answer = quote(quoteBody(date));
        ASSERT_FALSE(answer.refusal) << answer.message().debugString().toStdString();
        EXPECT_EQ(Value(answer.reply),
                  test::fields({{u"businessName"_s, "Sehat Clinic"},
                                {u"date"_s, date},
                                {u"consultationPaise"_s, kFee},
                                {u"serviceChargePaise"_s, kServiceCharge},
                                {u"totalPaise"_s, kFee + kServiceCharge}}));
    }
    // A hospital takes them too; reading writes nothing.
    put(u"users/"_s + kOwner, with(test::clinicOwnerProfile(), {{u"category"_s, u"Hospital"_s}}));
    // Drops the profile just written, so that the empty list below speaks for the quote alone.
    takeChanges();
    EXPECT_FALSE(quote().refusal);
    EXPECT_EQ(takeChanges(), std::vector<QString> {});
}

// ---- "/pay/start": "book"'s fields with "book"'s texts.

struct FieldCase
{
    const char *name;
    QString key;
    /// Null drops the key.
    Value value;
    // The general text is expected for input that is wrong in type or shape, such as a number for
    // a name, a bad request or clinic id or an unknown key. Mistakes a patient can type have texts
    // of their own.
    QString message = kDetails;
};

void PrintTo(const FieldCase &c, std::ostream *os)
{
    *os << c.name;
}

class StartFieldRefusal : public OnlineBookingFixture,
                          public ::testing::WithParamInterface<FieldCase>
{ };

TEST_P(StartFieldRefusal, RefusesWithTheBookingFormsTextAndWritesNothing)
{
    const FieldCase &c = GetParam();
    // Starts from a complete body and changes or removes a single key, so the text in the answer
    // can be tied to that key.
    ValueMap body = startBody();
    if (c.value.isNull())
        body.remove(c.key);
    else
        body.insert(c.key, c.value);
    takeChanges();
    const Answer answer = start(body);
    EXPECT_EQ(answer.code(), Value(u"invalid-argument"_s));
    EXPECT_EQ(answer.message(), Value(c.message));
    EXPECT_EQ(takeChanges(), std::vector<QString> {});
}

// Some cases sit just beyond a limit: 101 characters for a name of up to 100, age 131 where 130 is
// the last allowed, 31 characters of a request id. RequestIdWithASlash keeps the full 32
// characters, so the slash is its one fault. GenderUnknown shows that "male" does not pass for
// "Male".
INSTANTIATE_TEST_SUITE_P(
    Cases, StartFieldRefusal,
    ::testing::Values(
        FieldCase {"BlankName", u"customerName"_s, Value(u"   "_s), u"Enter your name."_s},
        FieldCase {"NameOf101Characters", u"customerName"_s, Value(QString(101, u'क')),
                   u"Enter a name of up to 100 characters."_s},
        FieldCase {"NameNotText", u"customerName"_s, Value(7)},
        FieldCase {"PhoneOfNineDigits", u"customerPhone"_s, Value(u"981234567"_s),
                   u"Enter a valid 10-digit mobile number."_s},
        FieldCase {"PhoneWithCountryCode", u"customerPhone"_s, Value(u"+919876543210"_s),
                   u"Enter a valid 10-digit mobile number."_s},
        FieldCase {"GenderUnknown", u"gender"_s, Value(u"male"_s), u"Choose the patient gender."_s},
        FieldCase {"AddressBlank", u"address"_s, Value(u" "_s), u"Enter the patient address."_s},
        FieldCase {"AgeAbove130", u"age"_s, Value(u"131"_s),
                   u"Patient age must be a whole number from 0 to 130."_s},
        FieldCase {"AgeAsNumber", u"age"_s, Value(34)},
        FieldCase {"RequestIdOf31Characters", u"requestId"_s, Value(kRequestId.left(31))},
        FieldCase {"RequestIdWithASlash", u"requestId"_s, Value(kRequestId.left(31) + u'/')},
        FieldCase {"RequestIdMissing", u"requestId"_s, Value()},
        FieldCase {"ClinicIdWithAPath", u"clinicId"_s, Value(kOwner + u"/x"_s)},
        FieldCase {"ClinicIdMissing", u"clinicId"_s, Value()},
        FieldCase {"UnknownKey", u"status"_s, Value(u"booked"_s)}),
    test::CaseName());

TEST_F(OnlineBookingFixture, TheSixthStartOfAMobileInAnHourIsRefusedWritingNothing)
{
    // The five starts fall at minutes 0, 1, 2, 3 and 4, and the clock stands at minute 5
    // afterwards. Each has its own request id, so each counts as a new start.
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const Answer answer = start(startBody(requestIdOf(i)));
        EXPECT_FALSE(answer.refusal) << answer.message().debugString().toStdString();
        clock.advance(1min);
    }
    // A repeated start writes nothing and is no new start.
    EXPECT_FALSE(start(startBody(requestIdOf(0))).refusal);
    // The repeat of request 0 above passed although five starts already stood, so a known request
    // is answered before the limit is applied. The sixth id is new and meets the limit.
    takeChanges();
    const Answer sixth = start(startBody(requestIdOf(5)));
    EXPECT_EQ(sixth.code(), Value(u"resource-exhausted"_s));
    EXPECT_EQ(sixth.message(), Value(kTooManyStarts));
    EXPECT_EQ(takeChanges(), std::vector<QString> {});
    // Another mobile starts as before, and the hour frees the first.
    EXPECT_FALSE(
        start(with(startBody(requestIdOf(6)), {{u"customerPhone"_s, u"9800000000"_s}})).refusal);
    // From minute 5 this leads to 60 minutes and one second after the first start, which drops out
    // of the hour. Four starts remain in it, so there is room for one more.
    clock.advance(55min + 1s);
    EXPECT_FALSE(start(startBody(requestIdOf(7))).refusal);
}

TEST_F(OnlineBookingFixture, TheSameRequestGivesTheSameIntentAndCheckout)
{
    const Answer first = start();
    ASSERT_FALSE(first.refusal) << first.message().debugString().toStdString();
    const QString orderId = first.reply.value(u"orderId").text();
    // The address is taken apart instead of compared whole, because the host's port is not fixed
    // here: path, order id and host are what must hold.
    const QUrl checkout(first.reply.value(u"checkoutUrl").text());
    EXPECT_EQ(first.reply.value(u"intentId"), Value(kRequestId));
    EXPECT_EQ(checkout.path(), u"/gateway/checkout"_s);
    EXPECT_EQ(QUrlQuery(checkout).queryItemValue(u"order"_s), orderId);
    EXPECT_EQ(checkout.host(), u"127.0.0.1"_s);

    takeChanges();
    const Answer again = start();
    // Equal replies mean the same order id and the same checkout, so a page that lost its answer
    // can ask again without opening a second order.
    EXPECT_EQ(again.reply, first.reply);
    EXPECT_EQ(takeChanges(), std::vector<QString> {});
    EXPECT_EQ(collection(u"local_gateway_orders"_s).size(), 1u);

    // The same request id with another address is a different booking. It must be refused, since
    // answering with the stored intent would drop the change silently.
    const Answer other = start(with(startBody(), {{u"address"_s, u"Ward 6, Bassi"_s}}));
    EXPECT_EQ(other.code(), Value(u"invalid-argument"_s));
    EXPECT_EQ(other.message(), Value(kInvalidRequest));
    EXPECT_EQ(takeChanges(), std::vector<QString> {});
}

TEST_F(OnlineBookingFixture, AStartWritesThePendingIntentAndItsOrdersLookup)
{
    // Booked for tomorrow, which has no queue yet, so the test can also show that a start does not
    // open one.
    const Answer started = start(startBody(kRequestId, kTomorrow));
    ASSERT_FALSE(started.refusal) << started.message().debugString().toStdString();
    const QString orderId = started.reply.value(u"orderId").text();

    const OnlinePaymentIntent read = intent(kRequestId, kTomorrow);
    const OnlinePaymentIntent::Fields &f = read.fields();
    EXPECT_EQ(f.status, u"payment_pending"_s);
    // Settlement has no status until the booking stands; a confirmed one reads "scheduled".
    EXPECT_EQ(f.settlementStatus, QString());
    EXPECT_EQ(f.consultationPaise, kFee);
    // The clinic is due the fee without the service charge: 25000 of the 26000 paid.
    EXPECT_EQ(f.clinicDuePaise, kFee);
    EXPECT_EQ(f.serviceChargePaise, kServiceCharge);
    EXPECT_EQ(f.totalPaise, kFee + kServiceCharge);
    EXPECT_EQ(f.createdAt, clock.now());
    EXPECT_EQ(f.requestId, kRequestId);
    EXPECT_EQ(f.orderId, orderId);
    // The typed "  Ravi Kumar " arrives trimmed, as do the phone and the address below.
    EXPECT_EQ(f.customerName, u"Ravi Kumar"_s);
    EXPECT_EQ(f.customerPhone, u"9812345678"_s);
    EXPECT_EQ(f.gender, u"Male"_s);
    EXPECT_EQ(f.address, u"Ward 5, Bassi"_s);
    EXPECT_EQ(f.age, u"34"_s);
    EXPECT_FALSE(f.booking);
    EXPECT_FALSE(f.paymentId);
    // This small record leads from an order id back to the intent. A confirmation carries no
    // clinic, day or request id, so without it the intent could not be found.
    EXPECT_EQ(
        document(OnlinePaymentIntentSchema::orderPath(orderId)),
        test::fields(
            {{u"businessId"_s, kOwner}, {u"queueDate"_s, kTomorrow}, {u"intentId"_s, kRequestId}}));
    // The gateway's order is for the total; no token or queue is made before the payment.
    EXPECT_EQ(runTask(gateway->capture(orderId))->orderId, orderId);
    // The order was captured just above. pay() captures it a second time and must still get a
    // payment, which the gateway then reports with the full 26000 paise.
    EXPECT_EQ(runTask(gateway->payment(pay(orderId).paymentId))->amountPaise,
              kFee + kServiceCharge);
    EXPECT_TRUE(document(queuePath(kTomorrow)).isNull());
}

// ---- "/pay/confirm": only the gateway's own word on this order's payment books.

struct ConfirmCase
{
    const char *name;
    /// Makes the confirmation from the booking's own paid capture; may change the store.
    std::function<ValueMap(OnlineBookingFixture &, const GatewayCapture &)> make;
};

void PrintTo(const ConfirmCase &c, std::ostream *os)
{
    *os << c.name;
}

// Each case spoils a confirmation for an intent that really was paid, so a refusal must come from
// the spoilt part. The static helpers make further captures for cases that mix payments up.
class ConfirmRefusal : public OnlineBookingFixture,
                       public ::testing::WithParamInterface<ConfirmCase>
{
public:
    // A second booking's paid capture, of another intent.
    static GatewayCapture otherPaid(OnlineBookingFixture &f)
    {
        // The cast holds because the cases are run from the TEST_P below, which passes itself as
        // the fixture.
        return static_cast<ConfirmRefusal &>(f).startedAndPaid(
            with(startBody(requestIdOf(9)), {{u"customerPhone"_s, u"9800000000"_s}}));
    }

    // An order of the gateway that no start opened, paid.
    static GatewayCapture strayPaid(OnlineBookingFixture &f, qint64 amountPaise)
    {
        auto &self = static_cast<ConfirmRefusal &>(f);
        // The order is made at the gateway directly, without a start, so no lookup record leads
        // from it to an intent.
        const GatewayOrder order = runTask(self.gateway->createOrder(u"stray"_s, amountPaise));
        return self.pay(order.orderId);
    }
};

std::vector<ConfirmCase> confirmCases()
{
    // Between them the cases spoil the signature, the order, the payment and the amount. A case
    // may write to the store while it builds its body, because the test clears the change list
    // only afterwards.
    return {
        {"ForgedSignature",
         [](OnlineBookingFixture &, const GatewayCapture &mine) {
             GatewayCapture forged = mine;
             // Swaps the character for a different one whichever it was. It lies inside the text
             // and not at its end, where the last base64url character can carry bits that decoding
             // ignores.
             forged.signature[3] = forged.signature[3] == u'A' ? u'B' : u'A';
             return OnlineBookingFixture::confirmation(forged);
         }},
        {"SignatureOfAnotherKey",
         [](OnlineBookingFixture &, const GatewayCapture &mine) {
             // The signed text is the right one, with the true ids, amount and status. The freshly
             // generated key is all that differs, so checking the form of a signature would not be
             // enough.
             const QByteArray message = LocalPaymentGateway::signedMessage(
                 mine.orderId, mine.paymentId, kFee + kServiceCharge, u"captured"_s);
             GatewayCapture forged = mine;
             forged.signature = QString::fromLatin1(SigningKey::generate().sign(message).toBase64(
                 QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
             return OnlineBookingFixture::confirmation(forged);
         }},
        {"PaymentOfAnotherOrder",
         [](OnlineBookingFixture &f, const GatewayCapture &mine) {
             GatewayCapture other = ConfirmRefusal::otherPaid(f);
             // The payment id and signature belong to the other booking. The signed message
             // includes the order id, so putting this booking's order beside them breaks the
             // match.
             other.orderId = mine.orderId;
             return OnlineBookingFixture::confirmation(other);
         }},
        {"ForeignPaymentWithItsOwnSignature",
         [](OnlineBookingFixture &f, const GatewayCapture &) {
             // Signed and captured, but for an order no intent of this page opened.
             return OnlineBookingFixture::confirmation(
                 ConfirmRefusal::strayPaid(f, kFee + kServiceCharge));
         }},
        {"ChangedAmount",
         [](OnlineBookingFixture &f, const GatewayCapture &) {
             // A paid order of one rupee put in the intent's place: the gateway backs it, but
             // not the intent's total.
             const GatewayCapture cheap = ConfirmRefusal::strayPaid(f, 100);
             auto &self = static_cast<ConfirmRefusal &>(f);
             // The intent and the lookup record are both pointed at the cheap order, so they agree
             // with each other and with the genuine signature. What is left to refuse is the
             // amount, 100 paise against the intent's 26000.
             self.put(intentPath(kRequestId),
                      with(self.document(intentPath(kRequestId)).map(),
                           {{u"orderId"_s, cheap.orderId}}));
             self.put(OnlinePaymentIntentSchema::orderPath(cheap.orderId),
                      {{u"businessId"_s, kOwner},
                       {u"queueDate"_s, kToday},
                       {u"intentId"_s, kRequestId}});
             return OnlineBookingFixture::confirmation(cheap);
         }},
        {"UnknownPayment",
         [](OnlineBookingFixture &, const GatewayCapture &mine) {
             // The order and signature stay genuine; only the payment id is one the gateway did
             // not give out.
             GatewayCapture made = mine;
             made.paymentId = u"pay_made_up"_s;
             return OnlineBookingFixture::confirmation(made);
         }},
        {"OrderIdThatIsAPath",
         [](OnlineBookingFixture &, const GatewayCapture &mine) {
             // An order id becomes part of a document path, so one that contains a slash has to be
             // refused before it is looked up.
             return with(OnlineBookingFixture::confirmation(mine),
                         {{u"orderId"_s, QString(mine.orderId + u"/x"_s)}});
         }},
        {"SignatureMissing",
         [](OnlineBookingFixture &, const GatewayCapture &mine) {
             ValueMap body = OnlineBookingFixture::confirmation(mine);
             body.remove(u"signature");
             return body;
         }},
    };
}

TEST_P(ConfirmRefusal, LeavesTheIntentPendingAndWritesNothing)
{
    const GatewayCapture mine = startedAndPaid();
    const ValueMap body = GetParam().make(*this, mine);
    // Placed after the case has built its body, so that its own set-up writes are not taken for
    // writes of the confirmation.
    takeChanges();
    const Answer answer = confirm(body);
    EXPECT_EQ(answer.code(), Value(u"failed-precondition"_s));
    EXPECT_EQ(answer.message(), Value(kNotConfirmed));
    EXPECT_EQ(takeChanges(), std::vector<QString> {});
    EXPECT_EQ(intent().fields().status, u"payment_pending"_s);
    EXPECT_TRUE(collection(queuePath() + u"/tokens"_s).empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, ConfirmRefusal, ::testing::ValuesIn(confirmCases()),
                         test::CaseName());

TEST_F(OnlineBookingFixture, ACancelledCheckoutLeavesNothingToConfirm)
{
    const Answer started = start();
    ASSERT_FALSE(started.refusal);
    const QString orderId = started.reply.value(u"orderId").text();
    ASSERT_TRUE(runTask(gateway->cancel(orderId)));
    // A cancelled order can no longer be captured, so no payment id or signature exists for it and
    // the confirmation below has to make them up.
    EXPECT_FALSE(runTask(gateway->capture(orderId)).has_value());
    takeChanges();
    const Answer answer = confirm(
        {{u"orderId"_s, orderId}, {u"paymentId"_s, u"pay_none"_s}, {u"signature"_s, u"AAAA"_s}});
    EXPECT_EQ(answer.message(), Value(kNotConfirmed));
    EXPECT_EQ(takeChanges(), std::vector<QString> {});
    EXPECT_EQ(intent().fields().status, u"payment_pending"_s);
    EXPECT_TRUE(collection(queuePath() + u"/tokens"_s).empty());
}

// ---- A paid booking: the token, its ledger entry, the intent booked and the code, at once.

TEST_F(OnlineBookingFixture, APaidBookingBecomesAWaitingTokenWithItsEntryAndCode)
{
    // With four tokens issued the new one must be number 5, whichever token is being served. The
    // number follows totalIssued and not currentToken.
    put(queuePath(), with(openQueue(), {{u"totalIssued"_s, 4}, {u"currentToken"_s, 2}}));
    const GatewayCapture paid = startedAndPaid();
    takeChanges();
    const Answer first = confirm(confirmation(paid));
    ASSERT_FALSE(first.refusal) << first.message().debugString().toStdString();
    const QString code = first.reply.value(u"bookingCode").text();
    const PaymentTarget target = PaymentTarget::consultation(kOwner, queueIdOf(kToday), u"5"_s);
    // One commit, and nothing of the gateway's: its capture was made before.
    std::vector<QString> written = takeChanges();
    // Both lists are sorted because the order of writes inside the commit is not what is tested.
    std::sort(written.begin(), written.end());
    // Six documents belong together: the queue with its count, the token, the intent, the ledger
    // entry, the account's totals and the code. If one were missing or written apart, a paid
    // booking could be left half made.
    std::vector<QString> expected {queuePath(),
                                   tokenPath(5),
                                   intentPath(kRequestId),
                                   PaymentPaths::entry(kOwner, kRequestId),
                                   PaymentPaths::account(target),
                                   BookingClaimCode::path(code)};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(written, expected);
    EXPECT_TRUE(BookingClaimCode::isCode(code));
    EXPECT_EQ(Value(first.reply),
              test::fields({{u"businessName"_s, "Sehat Clinic"},
                            {u"date"_s, kToday},
                            {u"tokenNumber"_s, 5},
                            {u"consultationPaise"_s, kFee},
                            {u"serviceChargePaise"_s, kServiceCharge},
                            {u"totalPaise"_s, kFee + kServiceCharge},
                            {u"bookingCode"_s, code}}));

    const Value token = document(tokenPath(5));
    EXPECT_EQ(token[u"status"], Value(u"waiting"_s));
    EXPECT_EQ(token[u"bookedByCustomer"], Value(true));
    EXPECT_EQ(token[u"onlinePaymentIntentId"], Value(kRequestId));
    EXPECT_EQ(token[u"onlinePaymentStatus"], Value(u"paid"_s));
    // The payment is complete, yet the fee is not final. The counter still has to settle it, which
    // needsFeeFinalization() checks further down.
    EXPECT_EQ(token[u"consultationFeeFinalized"], Value(false));
    EXPECT_EQ(token[u"paymentStatus"], Value(u"paid"_s));
    EXPECT_EQ(token[u"bookingClaimCode"], Value(code));
    EXPECT_EQ(token[u"customerName"], Value(u"Ravi Kumar"_s));
    EXPECT_EQ(token[u"customerPhone"], Value(u"9812345678"_s));
    EXPECT_EQ(token[u"age"], Value(u"34"_s));
    // The bill holds the clinic's fee alone. The service charge appears on the receipt and the
    // intent but not here.
    EXPECT_EQ(token[u"billing"][u"consultationPaise"], Value(kFee));
    // No customer holds it yet, and the clinic has nothing to admit: it was paid.
    EXPECT_FALSE(token.map().contains(u"customerUid"_s));
    EXPECT_FALSE(token.map().contains(u"bookingAdmissionStatus"_s));
    EXPECT_EQ(document(queuePath())[u"totalIssued"], Value(5));

    // The ledger reads the entry and the account as the counter's own.
    const Value entry = document(PaymentPaths::entry(kOwner, kRequestId));
    EXPECT_EQ(entry[u"method"], Value(kOnlinePaymentMethod.toString()));
    EXPECT_EQ(entry[u"operation"], Value(u"payment"_s));
    EXPECT_EQ(entry[u"amountPaise"], Value(kFee));
    // The gateway's payment id is the link from the clinic's ledger back to the payment itself.
    EXPECT_EQ(entry[u"reference"], Value(paid.paymentId));
    EXPECT_EQ(entry[u"actorUid"], Value(u"online-payment"_s));
    EXPECT_EQ(entry[u"accountId"], Value(target.accountId()));
    EXPECT_NO_THROW(PaymentReceipt(kRequestId, entry));
    // The account view is built from the stored queue, token and totals. 25000 due less 25000
    // received leaves a balance of 0, and the status worked out from the totals must match the one
    // written on the token.
    const PaymentTotals totals = PaymentTotals::fromData(document(PaymentPaths::account(target)));
    EXPECT_EQ(totals.receivedPaise, kFee);
    const PaymentAccountView view
        = PaymentAccountView::fromConsultation(target, document(queuePath()), token, totals);
    EXPECT_EQ(view.amountPaise(), kFee);
    EXPECT_EQ(view.balancePaise(), 0);
    EXPECT_EQ(tokenPaymentStatus(view.amountPaise(), totals), token[u"paymentStatus"].text());
    // The counter still confirms a follow-up before the fee stands.
    EXPECT_TRUE(view.needsFeeFinalization());
    EXPECT_FALSE(view.canCollect());

    const OnlinePaymentIntent booked = intent();
    EXPECT_EQ(booked.fields().status, u"booked"_s);
    EXPECT_EQ(booked.fields().settlementStatus, u"scheduled"_s);
    EXPECT_EQ(booked.fields().paymentId, paid.paymentId);
    // The intent keeps the queue and number of its token, the two facts needed to find that token
    // again.
    EXPECT_EQ(booked.fields().booking,
              (ValueMap {{u"queueId"_s, queueIdOf(kToday)}, {u"tokenNumber"_s, 5}}));
    EXPECT_TRUE(booked.fields().settlementEligibleAt);
    EXPECT_EQ(booked.fields().clinicDuePaise, kFee);

    // The code is live for this token, as the app's "बुकिंग जोड़ें" will find it.
    const Value claim = document(BookingClaimCode::path(code));
    // Liveness is judged from both sides, the claim document and the token, at the current time.
    EXPECT_TRUE(BookingClaimCode::isLiveFor(claim, code, queueIdOf(kToday), 5, token, clock.now()));

    // A confirmation repeated (a lost reply, a reload) answers the same receipt, writing nothing.
    takeChanges();
    // The browser may send the same confirmation again. The intent is booked by now, so the answer
    // comes from what is stored and neither a token nor a ledger entry is added.
    const Answer second = confirm(confirmation(paid));
    EXPECT_EQ(second.reply, first.reply);
    EXPECT_EQ(takeChanges(), std::vector<QString> {});
    EXPECT_EQ(collection(queuePath() + u"/tokens"_s).size(), 1u);
    EXPECT_EQ(collection(PaymentPaths::entries(kOwner)).size(), 1u);

    // Once the code has died the receipt still answers, without it.
    clock.setNow(BookingClaimCode::expiryOf(QDate(2026, 5, 29)));
    // The clock stands exactly on the expiry, which already counts as dead. The booked day has
    // passed as well, yet the receipt still answers, because the checks on the day apply to an
    // intent that is not booked yet.
    EXPECT_EQ(confirm(confirmation(paid)).reply, with(first.reply, {{u"bookingCode"_s, u""_s}}));
}

TEST_F(OnlineBookingFixture, TomorrowsFirstPaidBookingOpensItsQueue)
{
    const GatewayCapture paid = startedAndPaid(startBody(kRequestId, kTomorrow));
    const Answer answer = confirm(confirmation(paid));
    ASSERT_FALSE(answer.refusal) << answer.message().debugString().toStdString();
    // Tomorrow has no queue document until this confirmation, which creates it as active and
    // counts from zero, so the token is number 1.
    EXPECT_EQ(answer.reply.value(u"tokenNumber"), Value(1));
    EXPECT_EQ(document(queuePath(kTomorrow))[u"status"], Value(u"active"_s));
    EXPECT_EQ(document(tokenPath(1, kTomorrow))[u"status"], Value(u"waiting"_s));
    EXPECT_EQ(intent(kRequestId, kTomorrow).fields().status, u"booked"_s);
}

// Answers every read a turn of the event loop late, as a store off the back end's thread does,
// so that two confirmations both read the intent before either commits.
class LateReadsServer final : public test::ForwardingDocumentServer
{
public:
    using ForwardingDocumentServer::ForwardingDocumentServer;

    QCoro::Task<std::vector<std::optional<StoredDocument>>>
    batchGet(CallerIdentity caller, std::vector<QString> paths) override
    {
        auto reading = inner()->batchGet(std::move(caller), std::move(paths));
        std::vector<std::optional<StoredDocument>> read = co_await reading;
        // Even a wait of zero goes through the event loop, which gives the other confirmation its
        // turn between this read and the commit that follows it.
        auto waiting = sleepFor(_timers, std::chrono::milliseconds(0));
        co_await waiting;
        co_return read;
    }

private:
    SystemTimerFactory _timers;
};

TEST_F(OnlineBookingFixture, TwoConfirmationsAtOnceMakeOneTokenAndAnswerTheSameReceipt)
{
    const GatewayCapture paid = startedAndPaid();
    // Swapped in after the start and the payment, so the late reads affect the two confirmations
    // and not the set-up. It wraps the same store, so the checks below see what was committed.
    settings.store = std::make_shared<Firestore>(std::make_shared<LateReadsServer>(store),
                                                 CallerIdentity {QString(), QString(), true});
    // Both tasks are under way before the loop below waits on either, which makes their reads
    // overlap.
    const auto first
        = test::startTask(confirmOnlineBooking(settings, confirmation(paid), clock.now()));
    const auto second
        = test::startTask(confirmOnlineBooking(settings, confirmation(paid), clock.now()));
    ASSERT_TRUE(test::waitUntil([&] { return first->done() && second->done(); }));
    // The confirmation that comes second must end with the other's receipt and not with an error
    // or a second token, so totalIssued stays at 1.
    EXPECT_EQ(second->result(), first->result());
    EXPECT_EQ(collection(queuePath() + u"/tokens"_s).size(), 1u);
    EXPECT_EQ(collection(PaymentPaths::entries(kOwner)).size(), 1u);
    EXPECT_EQ(document(queuePath())[u"totalIssued"], Value(1));
    EXPECT_EQ(collection(u"booking_claims"_s).size(), 1u);
}

// ---- A payment taken for a token that can no longer be made.

TEST_F(OnlineBookingFixture, AQueueClosedBeforeTheConfirmationLeavesTheIntentForARefund)
{
    struct Case
    {
        const char *name;
        std::function<void(OnlineBookingFixture &)> change;
    };
    // Each case changes something after the payment that the confirmation checks again. FeeChanged
    // sets a fee that is no longer the one recorded in the intent. DayPassed stands last because
    // the clock is not set back between rounds: a case after it would try to start a booking for a
    // day already gone.
    const std::vector<Case> cases {
        {"QueueClosed",
         [](OnlineBookingFixture &f) {
             f.put(queuePath(), with(openQueue(), {{u"status"_s, u"closed"_s}}));
         }},
        {"ClinicStoppedBookings",
         [](OnlineBookingFixture &f) {
             f.put(u"users/"_s + kOwner,
                   with(test::clinicOwnerProfile(), {{u"accountDeactivated"_s, true}}));
         }},
        {"FeeChanged",
         [](OnlineBookingFixture &f) {
             f.put(u"users/"_s + kOwner,
                   with(test::clinicOwnerProfile(), {{u"consultationFee"_s, 300}}));
         }},
        {"DayPassed", [](OnlineBookingFixture &f) { f.clock.advance(24h); }},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Profile and queue are put back for each round, which undoes the change of the case
        // before.
        put(u"users/"_s + kOwner, test::clinicOwnerProfile());
        put(queuePath(), openQueue());
        // A new request id per round, since the earlier intents are still stored and marked for a
        // refund. Four starts from one mobile stay under the limit of five an hour.
        const QString requestId = requestIdOf(n++);
        const GatewayCapture paid = startedAndPaid(startBody(requestId));
        c.change(*this);
        const Answer answer = confirm(confirmation(paid));
        ASSERT_TRUE(answer.refusal);
        EXPECT_EQ(answer.message(), Value(kRefund));
        // This refusal comes together with a write, the change to refund_required, and must not
        // present itself as definite.
        EXPECT_FALSE(answer.refusal->isDefinite());
        const OnlinePaymentIntent refund = intent(requestId);
        EXPECT_EQ(refund.fields().status, u"refund_required"_s);
        // The payment id is kept although no booking was made, because the refund needs to know
        // which payment to return.
        EXPECT_EQ(refund.fields().paymentId, paid.paymentId);
        EXPECT_FALSE(refund.fields().booking);
        EXPECT_TRUE(collection(queuePath() + u"/tokens"_s).empty());
        EXPECT_TRUE(collection(PaymentPaths::entries(kOwner)).empty());
        // Asked again, the same answer and nothing more written.
        takeChanges();
        EXPECT_EQ(confirm(confirmation(paid)).message(), Value(kRefund));
        EXPECT_EQ(takeChanges(), std::vector<QString> {});
    }
}

// ---- What the owner's report reads of every record written.

TEST_F(OnlineBookingFixture, TheReportListsEveryIntentWithWhatIsDue)
{
    // One booked, one waiting for its payment, one for a refund.
    const GatewayCapture booked = startedAndPaid(startBody(requestIdOf(1)));
    ASSERT_FALSE(confirm(confirmation(booked)).refusal);
    ASSERT_FALSE(start(startBody(requestIdOf(2))).refusal);
    const GatewayCapture refunded = startedAndPaid(startBody(requestIdOf(3)));
    // This replaces the whole queue document, and one token has already been issued, so
    // totalIssued has to be given as 1; openQueue() alone would put it back to 0.
    put(queuePath(), with(openQueue(), {{u"status"_s, u"closed"_s}, {u"totalIssued"_s, 1}}));
    ASSERT_EQ(confirm(confirmation(refunded)).message(), Value(kRefund));

    const std::vector<StoredDocument> written
        = collection(OnlinePaymentIntentSchema::dayCollectionPath(kOwner, kToday));
    ASSERT_EQ(written.size(), 3u);
    for (const StoredDocument &document : written) {
        SCOPED_TRACE(document.path.toStdString());
        // The last part of the path is the intent id, which fromData takes separately from the
        // document's fields.
        const QString id = document.path.section(u'/', -1);
        EXPECT_NO_THROW(OnlinePaymentIntent::fromData(id, kOwner, kToday, document.data));
    }

    // The report is asked for through the host, with the owner's own token and on the
    // PatientBookingApi endpoint, so it is tested as a caller sees it and not through the route
    // functions.
    const Reply reply
        = call(u"businessSummary"_s,
               {{u"businessId"_s, kOwner}, {u"dateFrom"_s, kToday}, {u"dateTo"_s, kToday}},
               token(kOwner), ActionEndpoint::PatientBookingApi);
    ASSERT_EQ(reply.status, 200) << reply.body.debugString().toStdString();
    // Keyed by intent id, so the checks do not depend on the order in which the report lists its
    // items.
    std::map<QString, Value> items;
    for (const Value &item : reply.data()[u"items"].list())
        items.emplace(item[u"intentId"].text(), item);
    // Has to stop the test here, because operator[] on the map below would quietly create an empty
    // item for an id that is absent.
    ASSERT_EQ(items.size(), 3u);
    const Value &b = items[requestIdOf(1)];
    EXPECT_EQ(b[u"status"], Value(u"booked"_s));
    EXPECT_EQ(b[u"settlementStatus"], Value(u"scheduled"_s));
    EXPECT_EQ(b[u"clinicDuePaise"], Value(kFee));
    EXPECT_EQ(b[u"consultationPaise"], Value(kFee));
    EXPECT_EQ(b[u"totalPaise"], Value(kFee + kServiceCharge));
    EXPECT_EQ(b[u"booking"][u"tokenNumber"], Value(1));
    EXPECT_EQ(b[u"paymentId"], Value(booked.paymentId));
    // The reply carries the time as text, while the stored intent holds a timestamp.
    EXPECT_TRUE(b[u"settlementEligibleAt"].isText());
    EXPECT_EQ(items[requestIdOf(2)][u"status"], Value(u"payment_pending"_s));
    EXPECT_EQ(items[requestIdOf(3)][u"status"], Value(u"refund_required"_s));
    // The intent marked for a refund is listed without a booking, so the owner sees the payment
    // but no token for it.
    EXPECT_TRUE(items[requestIdOf(3)][u"booking"].isNull());
}

} // namespace
} // namespace parvelo::online_booking_test
