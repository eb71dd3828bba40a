// The customer's two back-end actions as the program sends them: over loopback to the local
// cloud on its own thread, with durable commits and the queue mirrors running. "myBookings"
// page 1 of 30 among 2,000 copies (caller check, the page's query, every copy read back), then
// "book" into today's open queue (caller and business checks, the counter, the token and the
// customer's copy in one commit), each a new request under a key of its own; then the finder's
// search among 5,000 public queues of one day, from the start of its live query to the first
// snapshot the server confirmed; then "claimBooking" of counter codes. p50, p99 and max.
// Then "getBookingDetails" of a paid token with 30 saved medicines (caller, holder and proof
// checks, the business, queue and ledger reads, the answer checked by the customer's reader),
// and that reader alone over the largest answer it accepts. Last, the pay page's routes as a
// browser sends them with the page's Origin: "/pay/start" of a new request and, after the
// checkout's capture (not timed), "/pay/confirm" of its payment.
#include "backend/actions/back_end_actions.h"
#include "backend/auth/account_store.h"
#include "backend/auth/auth_server.h"
#include "backend/host/local_cloud.h"
#include "backend/triggers/back_end_triggers.h"
#include "models/business/business_clock.h"
#include "models/customer/booking_claim_code.h"
#include "models/customer/booking_copy.h"
#include "models/customer/customer_booking_details.h"
#include "models/payments/payment_ledger.h"
#include "models/queue/queue_day.h"
#include "models/queue/token_schema.h"
#include "platform/auth/rest_auth_client.h"
#include "platform/clock.h"
#include "platform/http/http_client.h"
#include "platform/json.h"
#include "platform/store/firestore.h"
#include "services/api/secure_api.h"
#include "services/customer/customer_tracker_source.h"

#include "bench/bench_accounts.h"
#include "bench/bench_cloud.h"
#include "bench/latency_figures.h"
#include "bench/run_task.h"

#include <QCoreApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

using namespace parvelo;
using namespace Qt::StringLiterals;

namespace {

constexpr int kCopies = 2000;
constexpr int kCalls = 300;
constexpr int kPublicQueues = 5000;
constexpr int kSearches = 200;
const QString kOwner = u"BenchOwner00000000000001"_s;

DocumentWrite setWrite(const QString &path, const ValueMap &data)
{
    return DocumentWrite {DocumentWrite::Kind::Set, path, Value(data), {}, false};
}

// The business, today's open queue, the customer's profile and 2,000 earlier bookings, 20 a
// day over the 100 days before today, written as the back end keeps them.
void seed(LocalCloud &cloud, const QString &customer, QDate today)
{
    cloud.runOnCloudThread([&] {
        std::vector<DocumentWrite> writes {
            setWrite(u"users/"_s + kOwner,
                     {{u"role"_s, "owner"},
                      {u"status"_s, "active"},
                      {u"category"_s, "Clinic"},
                      {u"businessName"_s, "Bench Clinic"},
                      {u"name"_s, "Dr. Meera Rao"},
                      {u"consultationFee"_s, 300},
                      {u"followUpDays"_s, 7}}),
            setWrite(u"users/"_s + customer, {{u"role"_s, "customer"}, {u"name"_s, "Ravi"}}),
            setWrite(u"daily_queues/"_s + kOwner + u'_' + queueDateKey(today),
                     {{u"businessId"_s, kOwner},
                      {u"date"_s, queueDateKey(today)},
                      {u"currentToken"_s, 0},
                      {u"totalIssued"_s, 0},
                      {u"completedTokens"_s, 0},
                      {u"status"_s, "active"}})};
        for (int i = 0; i < kCopies; ++i) {
            const QString queueId = kOwner + u'_' + queueDateKey(today.addDays(-1 - i / 20));
            const qint64 number = 1 + i % 20;
            const Value token(
                ValueMap {{u"status"_s, "completed"}, {u"businessName"_s, "Bench Clinic"}});
            writes.push_back(setWrite(BookingCopy::path(customer, queueId, number),
                                      *BookingCopy::fromToken(queueId, number, token)));
        }
        cloud.store()->commitWrites(writes);
    });
}

ValueMap bookRequest(const QString &dateKey, int n)
{
    return {{u"businessId"_s, kOwner},
            {u"date"_s, dateKey},
            {u"customerName"_s, "Ravi Kumar"},
            {u"customerPhone"_s, "9812345678"},
            {u"gender"_s, "Male"},
            {u"address"_s, "Ward 5, Bassi"},
            {u"age"_s, "34"},
            {u"idempotencyKey"_s, u"bench-booking-key-%1"_s.arg(n, 6, 10, QChar(u'0'))}};
}

// 5,000 public queues of today as the queue mirrors write them, all active: the 100 of one
// tehsil (Bassi, clinics) that the finder lists, and 4,900 spread over 49 other tehsils of
// other districts and states, a mix of categories.
void seedPublicQueues(LocalCloud &cloud, const QString &dateKey)
{
    static const char *const categories[] = {"Clinic", "Hospital", "Pathology", "Salon", "Office"};
    cloud.runOnCloudThread([&] {
        std::vector<DocumentWrite> writes;
        for (int i = 0; i < kPublicQueues; ++i) {
            const bool listed = i % 50 == 7;
            const int place = listed ? 0 : 1 + i % 49;
            const QString businessId = u"BenchBusiness%1"_s.arg(i, 11, 10, QChar(u'0'));
            writes.push_back(setWrite(
                u"public_queues/"_s + businessId + u'_' + dateKey,
                {{u"businessId"_s, businessId},
                 {u"date"_s, dateKey},
                 {u"status"_s, "active"},
                 {u"state"_s, place == 0 ? u"राजस्थान (Rajasthan)"_s : u"State %1"_s.arg(place % 7)},
                 {u"district"_s, place == 0 ? u"जयपुर (Jaipur)"_s : u"District %1"_s.arg(place)},
                 {u"tehsil"_s, place == 0 ? u"बस्सी (Bassi)"_s : u"Tehsil %1"_s.arg(place)},
                 {u"category"_s, listed ? "Clinic" : categories[i % 5]},
                 {u"businessName"_s, u"Clinic %1"_s.arg(i)},
                 {u"address"_s, u"Ward %1, Main Road"_s.arg(i % 40)},
                 {u"currentToken"_s, i % 30},
                 {u"waitingCount"_s, i % 12}}));
        }
        cloud.store()->commitWrites(writes);
    });
}

// Runs the event loop until `done` holds; false after 30 s without it.
bool waitFor(const std::function<bool()> &done)
{
    bool late = false;
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &limit, [&late] { late = true; });
    limit.start(30'000);
    while (!done() && !late)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    return done();
}

// The finder's search as the screen starts it: the customer's own store client, a new live
// query each time, timed to the first snapshot confirmed by the server with the 100 listed.
// The client keeps its cache between searches, as the program's does; the query goes to the
// cloud's server every time.
std::vector<double> finderSearches(LocalCloud &cloud, const QString &customer,
                                   const QString &dateKey)
{
    Firestore firestore(cloud.clientServer(), CallerIdentity {customer, {}});
    const FirestoreCustomerTrackerSource source(firestore);
    SystemTimerFactory timers;
    const TrackerFilter filter {u"राजस्थान (Rajasthan)"_s, u"जयपुर (Jaipur)"_s, u"बस्सी (Bassi)"_s,
                                u"Clinic"_s};
    std::vector<double> searches;
    for (int i = 0; i <= kSearches; ++i) {
        QElapsedTimer timer;
        bool shown = false;
        std::unique_ptr<LiveQuery<FirestoreCustomerTrackerSource::QueueList>> search;
        search = source.queues(filter, dateKey, timers, [&] {
            const auto *list = search->value();
            if (!shown && list && list->confirmed() && list->items.size() == 100) {
                shown = true;
                if (i > 0)
                    searches.push_back(bench::elapsedMicros(timer));
            }
        });
        timer.start();
        search->start();
        if (!waitFor([&] { return shown; })) {
            std::fprintf(stderr, "search %d: no confirmed list of 100 (phase %d)\n", i,
                         int(search->phase()));
            return {};
        }
        search->cancel();
    }
    bench::run(firestore.terminate());
    return searches;
}

// Yesterday's counter tokens with the customer's mobile, each with a live code, as
// "issueBookingClaim" leaves them; the customer claims one after another with a fresh OTP's
// sign-in. Each claim reads the caller, the attempt counters, the code and the token, and writes
// the token and the customer's copy in one durable commit.
std::vector<double> codeClaims(LocalCloud &cloud, RestAuthClient &auth, const QString &customer,
                               QDate today)
{
    const QueueDay day(kOwner, today.addDays(-1));
    const SystemClock clock;
    cloud.runOnCloudThread([&] {
        cloud.auth()->accounts().setPhoneNumber(customer, u"+919812345678"_s);
        std::vector<DocumentWrite> writes;
        for (int i = 0; i <= kCalls; ++i) {
            const qint64 number = i + 1;
            const QString code = BookingClaimCode::codeOf(quint32(100000 + i));
            writes.push_back(
                setWrite(u"daily_queues/"_s + day.id() + u"/tokens/"_s + QString::number(number),
                         {{u"tokenNumber"_s, number},
                          {u"status"_s, "waiting"},
                          {u"businessId"_s, kOwner},
                          {u"queueId"_s, day.id()},
                          {u"queueDate"_s, day.key()},
                          {u"businessName"_s, "Bench Clinic"},
                          {u"customerName"_s, "Ravi Kumar"},
                          {u"customerPhone"_s, "9812345678"},
                          {u"bookingClaimCode"_s, code}}));
            writes.push_back(setWrite(BookingClaimCode::path(code),
                                      BookingClaimCode::document(code, day, number, clock.now())));
        }
        cloud.store()->commitWrites(writes);
    });
    // A new sign-in: the ID token now carries the verified mobile and a fresh sign-in time.
    bench::run(auth.signInWithEmailAndPassword(u"customer@example.in"_s, u"bench pass 1"_s));
    std::vector<double> claims;
    for (int i = 0; i <= kCalls; ++i) {
        QElapsedTimer timer;
        timer.start();
        const ValueMap reply = bench::run(
            SecureApi::call(u"claimBooking"_s,
                            {{u"bookingCode"_s, BookingClaimCode::codeOf(quint32(100000 + i))}}));
        if (i > 0)
            claims.push_back(bench::elapsedMicros(timer));
        if (reply[u"tokenNumber"] != Value(qint64(i + 1))) {
            std::fprintf(stderr, "claim %d gave token %s\n", i,
                         qPrintable(reply[u"tokenNumber"].debugString()));
            return {};
        }
    }
    return claims;
}

// A walk-in of the owner's at token 7 of a day long past, held by the customer with the
// mobile proven when it was claimed, ₹300 taken in cash and a visit saved with 30 medicines.
QString seedHeldVisit(LocalCloud &cloud, const QString &customer, QDate today)
{
    const QString queueId = kOwner + u'_' + queueDateKey(today.addDays(-200));
    const PaymentTarget target = PaymentTarget::consultation(kOwner, queueId, u"7"_s);
    ValueList medicines;
    for (int i = 1; i <= 30; ++i)
        medicines.emplace_back(u"Medicine %1 500 mg - 1-0-1 after food, 5 days"_s.arg(i));
    const ValueMap bill {{u"version"_s, 1},
                         {u"currency"_s, "INR"},
                         {u"kind"_s, "consultation"},
                         {u"baseConsultationPaise"_s, 30000},
                         {u"consultationPaise"_s, 30000},
                         {u"diagnosticPaise"_s, 0},
                         {u"totalPaise"_s, 30000},
                         {u"isFollowUp"_s, false},
                         {u"followUpDays"_s, 7},
                         {u"tests"_s, ValueList {}}};
    ValueMap account = target.fields();
    for (const auto &[key, value] : ValueMap {{u"schemaVersion"_s, 1},
                                              {u"revision"_s, 1},
                                              {u"receivedPaise"_s, 30000},
                                              {u"refundedPaise"_s, 0},
                                              {u"cashReceivedPaise"_s, 30000},
                                              {u"cashRefundedPaise"_s, 0},
                                              {u"upiReceivedPaise"_s, 0},
                                              {u"upiRefundedPaise"_s, 0}})
        account.insert(key, value);
    cloud.runOnCloudThread([&] {
        cloud.store()->commitWrites({setWrite(u"daily_queues/"_s + queueId,
                                              {{u"businessId"_s, kOwner},
                                               {u"date"_s, queueDateKey(today.addDays(-200))},
                                               {u"status"_s, "active"}}),
                                     setWrite(TokenSchema::path(queueId, 7),
                                              {{u"tokenNumber"_s, 7},
                                               {u"status"_s, "completed"},
                                               {u"businessId"_s, kOwner},
                                               {u"queueDate"_s, queueDateKey(today.addDays(-200))},
                                               {u"category"_s, "Clinic"},
                                               {u"billing"_s, bill},
                                               {u"paymentStatus"_s, "paid"},
                                               {u"customerUid"_s, customer},
                                               {u"customerName"_s, "Ravi Kumar"},
                                               {u"customerPhone"_s, "9812345678"},
                                               {u"customerVerifiedPhone"_s, "+919812345678"},
                                               {u"age"_s, "34"},
                                               {u"gender"_s, "Male"},
                                               {u"address"_s, "Ward 5, Bassi"},
                                               {u"patientId"_s, "BenchPatient0000000001"},
                                               {u"encounterRevision"_s, 1},
                                               {u"prescribedMedicines"_s, medicines}}),
                                     setWrite(PaymentPaths::account(target), account)});
    });
    return queueId;
}

// "getBookingDetails" of that visit, each answer read as the details screen reads it; empty
// when an answer is not the visit's.
std::vector<double> bookingDetailsCalls(const QString &customer, const QString &queueId, QDate day)
{
    const CustomerBookingReceipt receipt(customer, kOwner, u"Bench Clinic"_s, day, 7);
    std::vector<double> calls;
    for (int i = 0; i <= kCalls; ++i) {
        QElapsedTimer timer;
        timer.start();
        const ValueMap reply = bench::run(SecureApi::call(
            u"getBookingDetails"_s, {{u"queueId"_s, queueId}, {u"tokenId"_s, u"7"_s}}));
        if (i > 0)
            calls.push_back(bench::elapsedMicros(timer));
        const CustomerBookingDetails details
            = CustomerBookingDetails::fromResponse(receipt, Value(reply));
        if (details.medicines.size() != 30 || !details.payment.summary) {
            std::fprintf(stderr, "details %d: %lld medicines, verified %d\n", i,
                         qint64(details.medicines.size()), int(bool(details.payment.summary)));
            return {};
        }
    }
    return calls;
}

// Whether the largest answer's texts come with a space at each end, which the reader must cut
// off into a copy of its own, or already trimmed, which it keeps as they are.
enum class Padding { spaces, none };

// A text at the reader's limit, made distinct by `n` so that no two share their characters.
QString fullText(int n, Padding padding = Padding::spaces)
{
    QString text = padding == Padding::spaces
        ? u' ' + QString(CustomerBookingDetails::textLimit - 2, u'म') + u' '
        : u'म' + QString(CustomerBookingDetails::textLimit - 2, u'म') + u'म';
    text[1] = QChar(u'0' + n % 10);
    text[2] = QChar(u'0' + n / 10 % 10);
    text[3] = QChar(u'0' + n / 100 % 10);
    text[4] = QChar(u'0' + n / 1000 % 10);
    return text;
}

ValueList fullTests(int first, Padding padding)
{
    ValueList tests;
    for (int i = 0; i < CustomerBookingDetails::testLimit; ++i)
        tests.emplace_back(ValueMap {{u"testName"_s, fullText(first + i, padding)},
                                     {u"pricePaise"_s, CustomerBookingDetails::maxPaise},
                                     {u"clinicAvailable"_s, true}});
    return tests;
}

// The largest answer the reader accepts: every text at its limit, 1,000 medicines, 200 booked
// tests and an order of 200 tests with its paid bill.
Value maximalDetailsAnswer(const CustomerBookingReceipt &receipt, Padding padding)
{
    const QString text = fullText(9999, padding);
    ValueList medicines;
    for (int i = 0; i < CustomerBookingDetails::medicineLimit; ++i)
        medicines.emplace_back(fullText(i, padding));
    const ValueMap payment {{u"hasBillTotal"_s, true},
                            {u"verified"_s, true},
                            {u"canCollect"_s, true},
                            {u"amountPaise"_s, 30000},
                            {u"revision"_s, 2},
                            {u"receivedPaise"_s, 30000},
                            {u"refundedPaise"_s, 0},
                            {u"cashReceivedPaise"_s, 20000},
                            {u"cashRefundedPaise"_s, 0},
                            {u"upiReceivedPaise"_s, 10000},
                            {u"upiRefundedPaise"_s, 0},
                            {u"netPaise"_s, 30000},
                            {u"balancePaise"_s, 0},
                            {u"creditPaise"_s, 0},
                            {u"onlinePaymentStatus"_s, text}};
    return ValueMap {
        {u"schemaVersion"_s, 1},
        {u"identity"_s,
         ValueMap {{u"queueId"_s, receipt.queueId()},
                   {u"tokenId"_s, QString::number(receipt.tokenNumber())},
                   {u"businessId"_s, receipt.businessId()},
                   {u"queueDate"_s, receipt.dateKey()},
                   {u"tokenNumber"_s, receipt.tokenNumber()}}},
        {u"business"_s,
         ValueMap {{u"name"_s, text},
                   {u"ownerName"_s, text},
                   {u"degree"_s, text},
                   {u"registrationNumber"_s, text},
                   {u"category"_s, text}}},
        {u"patient"_s,
         ValueMap {{u"name"_s, text},
                   {u"phone"_s, text},
                   {u"age"_s, text},
                   {u"gender"_s, text},
                   {u"address"_s, text}}},
        {u"status"_s, text},
        {u"diagnosticStatus"_s, text},
        {u"payment"_s, payment},
        {u"prescription"_s,
         ValueMap {{u"state"_s, "saved"},
                   {u"medicines"_s, medicines},
                   {u"savedAt"_s, "2026-05-29T10:00:00.000000Z"}}},
        {u"tests"_s,
         ValueMap {{u"state"_s, "available"},
                   {u"bookingTests"_s, fullTests(1000, padding)},
                   {u"latestOrder"_s,
                    ValueMap {{u"status"_s, text},
                              {u"instructions"_s, text},
                              {u"createdAt"_s, "2026-05-29T10:00:00.000000Z"},
                              {u"returnedAt"_s, "2026-05-29T12:00:00.000000Z"},
                              {u"tests"_s, fullTests(1200, padding)},
                              {u"billSaved"_s, true},
                              {u"payment"_s, payment}}}}},
    };
}

std::vector<double> maximalDetailsReads(const QString &customer, QDate day, Padding padding)
{
    const CustomerBookingReceipt receipt(customer, kOwner, u"Bench Clinic"_s, day, 7);
    const Value answer = maximalDetailsAnswer(receipt, padding);
    std::vector<double> reads;
    for (int i = 0; i <= kSearches; ++i) {
        QElapsedTimer timer;
        timer.start();
        const CustomerBookingDetails details
            = CustomerBookingDetails::fromResponse(receipt, answer);
        if (i > 0)
            reads.push_back(bench::elapsedMicros(timer));
        if (details.medicines.size() != CustomerBookingDetails::medicineLimit)
            return {};
    }
    return reads;
}

} // namespace

/// One POST of the pay page or the checkout, with the page's Origin; the answer's data, or
/// none with the refusal printed.
std::optional<Value> pagePost(const QUrl &host, const QString &path, const ValueMap &body)
{
    QUrl url = host;
    url.setPath(path);
    const QByteArray origin = host.adjusted(QUrl::RemovePath).toString().toUtf8();
    const HttpResult result = bench::run(HttpClient::shared().postJson(
        url, {{"Origin", origin}}, encodeJson(Value(body)), std::chrono::seconds(20)));
    if (!result.isReply() || result.reply.status != 200) {
        std::fprintf(stderr, "%s: %d %s\n", qPrintable(path),
                     result.isReply() ? result.reply.status : 0,
                     result.isReply() ? result.reply.body.constData() : qPrintable(result.failure));
        return std::nullopt;
    }
    const Value answer = decodeJson(result.reply.body);
    return answer[u"data"].isMap() ? answer[u"data"] : answer;
}

struct PayFigures
{
    std::vector<double> starts;
    std::vector<double> confirms;
};

// Each booking from a mobile of its own, as patients pay, so that no mobile's hourly count
// limits the run. A start reads the business, the queue, the intent and the mobile's count and
// commits the intent with its order's lookup beside the gateway's order; a confirmation asks
// the gateway, then commits the token, its ledger entry and account, the intent and the
// booking code.
std::optional<PayFigures> payRoutes(const QUrl &host, QDate today)
{
    PayFigures figures;
    for (int i = 0; i <= kCalls; ++i) {
        const ValueMap start {{u"clinicId"_s, kOwner},
                              {u"date"_s, queueDateKey(today)},
                              {u"requestId"_s, u"benchPayRequest%1"_s.arg(i, 17, 10, QChar(u'0'))},
                              {u"customerName"_s, "Ravi Kumar"},
                              {u"customerPhone"_s, u"97%1"_s.arg(i, 8, 10, QChar(u'0'))},
                              {u"gender"_s, "Male"},
                              {u"address"_s, "Ward 5, Bassi"},
                              {u"age"_s, "34"}};
        QElapsedTimer timer;
        timer.start();
        const std::optional<Value> started = pagePost(host, u"/pay/start"_s, start);
        if (i > 0)
            figures.starts.push_back(bench::elapsedMicros(timer));
        if (!started)
            return std::nullopt;
        const std::optional<Value> paid
            = pagePost(host, u"/gateway/checkout/pay"_s, {{u"orderId"_s, (*started)[u"orderId"]}});
        if (!paid)
            return std::nullopt;
        timer.start();
        const std::optional<Value> receipt = pagePost(host, u"/pay/confirm"_s,
                                                      {{u"orderId"_s, (*paid)[u"orderId"]},
                                                       {u"paymentId"_s, (*paid)[u"paymentId"]},
                                                       {u"signature"_s, (*paid)[u"signature"]}});
        if (i > 0)
            figures.confirms.push_back(bench::elapsedMicros(timer));
        if (!receipt || !(*receipt)[u"bookingCode"].isText())
            return std::nullopt;
    }
    return figures;
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    bench::printLoad("at start");
    bench::BenchCloud local(backEndActions(), backEndTriggers());
    LocalCloud &cloud = local.cloud();
    RestAuthClient &auth = local.auth();
    SecureApi::configure({cloud.hostUrl(), &auth, nullptr});
    const QString customer = bench::run(bench::signUp(&auth, u"customer@example.in"_s));

    const SystemClock clock;
    const QDate today = businessDate(clock.now());
    seed(cloud, customer, today);

    int failures = 0;
    std::vector<double> pages;
    // The first call is not timed, so that no figure holds the first statement preparations.
    for (int i = 0; i <= kCalls; ++i) {
        QElapsedTimer timer;
        timer.start();
        const ValueMap reply = bench::run(SecureApi::call(u"myBookings"_s, {{u"pageSize"_s, 30}}));
        if (i > 0)
            pages.push_back(bench::elapsedMicros(timer));
        if (reply[u"bookings"].list().size() != 30 || !reply[u"nextCursor"].isText()) {
            std::fprintf(stderr, "call %d gave %zu bookings\n", i,
                         reply[u"bookings"].list().size());
            return 1;
        }
    }

    std::vector<double> books;
    for (int i = 0; i <= kCalls; ++i) {
        QElapsedTimer timer;
        timer.start();
        const ValueMap reply
            = bench::run(SecureApi::call(u"book"_s, bookRequest(queueDateKey(today), i)));
        if (i > 0)
            books.push_back(bench::elapsedMicros(timer));
        if (reply[u"tokenNumber"] != Value(qint64(i + 1))) {
            std::fprintf(stderr, "booking %d gave token %s\n", i,
                         qPrintable(reply[u"tokenNumber"].debugString()));
            return 1;
        }
    }

    std::vector<double> claims = codeClaims(cloud, auth, customer, today);
    if (claims.empty())
        return 1;

    seedPublicQueues(cloud, queueDateKey(today));
    std::vector<double> searches = finderSearches(cloud, customer, queueDateKey(today));
    if (searches.empty())
        return 1;

    const QString heldQueueId = seedHeldVisit(cloud, customer, today);
    std::vector<double> details = bookingDetailsCalls(customer, heldQueueId, today.addDays(-200));
    std::vector<double> detailReads = maximalDetailsReads(customer, today, Padding::spaces);
    std::vector<double> trimmedReads = maximalDetailsReads(customer, today, Padding::none);
    if (details.empty() || detailReads.empty() || trimmedReads.empty())
        return 1;

    std::optional<PayFigures> paying = payRoutes(cloud.hostUrl(), today);
    if (!paying)
        return 1;

    const bench::Figures page
        = bench::printFigures("myBookings, page 1 of 2,000 copies, loopback", std::move(pages));
    const bench::Figures booked
        = bench::printFigures("book, a new request, loopback", std::move(books));
    const bench::Figures found
        = bench::printFigures("finder, 100 of 5,000 queues, first confirmed", std::move(searches));
    const bench::Figures claimed
        = bench::printFigures("claimBooking, a live code, loopback", std::move(claims));
    const bench::Figures detailed
        = bench::printFigures("getBookingDetails, paid, 30 medicines", std::move(details));
    const bench::Figures readMaximal
        = bench::printFigures("fromResponse, the largest answer", std::move(detailReads));
    bench::printFigures("fromResponse, the largest answer already trimmed",
                        std::move(trimmedReads));
    const bench::Figures payStarts
        = bench::printFigures("/pay/start, a new request, loopback", std::move(paying->starts));
    const bench::Figures payConfirms = bench::printFigures(
        "/pay/confirm, a captured payment, loopback", std::move(paying->confirms));
    failures += bench::printGoal("myBookings page 1 p50", page.p50, 10);
    failures += bench::printGoal("book p50", booked.p50, 5);
    failures += bench::printGoal("book p99", booked.p99, 20);
    failures += bench::printGoal("finder first confirmed snapshot p50", found.p50, 20);
    failures += bench::printGoal("claimBooking p50", claimed.p50, 5);
    failures += bench::printGoal("claimBooking p99", claimed.p99, 20);
    failures += bench::printGoal("getBookingDetails p50", detailed.p50, 5);
    failures += bench::printGoal("fromResponse of the largest answer p50", readMaximal.p50, 5);
    failures += bench::printGoal("/pay/start p50", payStarts.p50, 10);
    failures += bench::printGoal("/pay/confirm p50", payConfirms.p50, 10);
    failures += bench::printGoal("/pay/confirm p99", payConfirms.p99, 30);
    bench::printLoad("at end");

    SecureApi::configure({});
    cloud.stop();
    return failures;
}
