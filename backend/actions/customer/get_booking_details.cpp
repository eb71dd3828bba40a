/*
 * Answers a customer's question about one booking with the business, patient, payment,
 * prescription and tests in a single map. getBookingDetails() checks the caller, the token's
 * holder and the phone proof first, then reads the related documents together and hands them to
 * the helpers, each of which builds one part. A helper that meets unreadable data returns a
 * reduced part or a state such as "unavailable" instead of failing the whole answer. The finished
 * map is run through the customer's own reader before it is returned.
 */
#include "backend/actions/customer/get_booking_details.h"

#include "backend/actions/customer/customer_caller.h"
#include "backend/host/action_error.h"
#include "models/accounts/user_schema.h"
#include "models/billing/billing.h"
#include "models/business/business_category.h"
#include "models/consultation/encounter_rules.h"
#include "models/customer/customer_booking_details.h"
#include "models/diagnostics/diagnostic_paths.h"
#include "models/diagnostics/diagnostic_referral.h"
#include "models/payments/payment_ledger.h"
#include "models/payments/token_payment_summary.h"
#include "models/queue/queue_day.h"
#include "models/queue/token_schema.h"
#include "platform/errors.h"
#include "platform/store/firestore.h"

#include <QRegularExpression>

#include <algorithm>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace booking_details_answer {
namespace {

const QString kBadIds = u"टोकन की पहचान सही नहीं है।"_s;
const QString kNotHeld = u"यह बुकिंग इस खाते में नहीं मिली।"_s;
const QString kProveMobile = u"बुकिंग वाले मोबाइल के OTP से पुष्टि करें।"_s;
// Serves both as the stored status to look for and as the status sent in the answer.
const QString kRefundReview = u"refund_review"_s;

/// A stored text as the answer carries it: no more than the reader's limit, never ending
/// inside a surrogate pair, and trimmed as the reader keeps it, so that the reader need not
/// copy it; anything but a text is empty.
QString cut(const Value &value)
{
    if (!value.isText())
        return {};
    const QString &text = value.text();
    qsizetype length = std::min(text.size(), CustomerBookingDetails::textLimit);
    // A high surrogate in the last kept place has its low half beyond the cut. With a limit of n
    // units, a character stored at units n-1 and n (counted from 0) is dropped whole, leaving n-1
    // units.
    if (length < text.size() && length > 0 && text.at(length - 1).isHighSurrogate())
        --length;
    // Trimming comes after the cut, so spaces that the cut has moved to the end go as well.
    return text.left(length).trimmed();
}

// A value that cannot be read as a time becomes null, and the answer keeps its key.
Value isoOf(const Value &stored)
{
    const std::optional<Timestamp> at = stored.toTimestamp();
    return at ? Value(at->toIso8601()) : Value();
}

// Both ends are inclusive. Amounts outside the range are left out or shown as unknown rather than
// clamped.
bool inPaiseRange(qint64 paise)
{
    return paise >= 0 && paise <= CustomerBookingDetails::maxPaise;
}

/// A payment whose bill or account cannot be read: nothing known, nothing to collect.
ValueMap unreadablePayment()
{
    return {{u"hasBillTotal"_s, false}, {u"verified"_s, false}, {u"canCollect"_s, false}};
}

/// The account as the ledger reads it: verified only when the slip's own summary knows the
/// totals, the balance only while the counter may still collect.
ValueMap paymentOf(const PaymentAccountView &view, const QString &onlinePaymentStatus)
{
    // A total outside the range makes the whole payment unknown, since the other amounts would
    // mean little beside it.
    if (!inPaiseRange(view.amountPaise()))
        return unreadablePayment();
    // `verified` starts as false, so each early return below leaves an answer that shows the bill
    // but claims no received amounts.
    ValueMap payment {{u"hasBillTotal"_s, true},
                      {u"verified"_s, false},
                      {u"canCollect"_s, view.canCollect()},
                      {u"amountPaise"_s, view.amountPaise()},
                      {u"legacyPaid"_s, view.legacyPaid()},
                      {u"needsFeeFinalization"_s, view.needsFeeFinalization()},
                      {u"onlinePaymentStatus"_s, onlinePaymentStatus}};
    // While the fee is still open, the bill may change, so no totals or balance are given.
    if (view.needsFeeFinalization())
        return payment;
    std::optional<TokenPaymentSummary> summary;
    try {
        summary = TokenPaymentSummary::fromAccount(view);
    } catch (const FormatError &) {
        // An account that the summary rejects still shows its bill total, unverified.
        return payment;
    }
    if (!summary->totals())
        return payment;
    const PaymentTotals &totals = *summary->totals();
    payment.insert(u"verified"_s, true);
    // The answer names the amounts as the account stores them (the online pair only when
    // either is not 0, which the reader takes as 0).
    for (const auto &[key, amount] : totals.fields())
        payment.insert(key, amount);
    // What the business has kept: 50000 paise received and 20000 refunded give 30000.
    payment.insert(u"netPaise"_s, totals.receivedPaise - totals.refundedPaise);
    // A missing balance leaves the key out, whereas a missing credit is sent as 0.
    if (const std::optional<qint64> balance = summary->balancePaise())
        payment.insert(u"balancePaise"_s, *balance);
    payment.insert(u"creditPaise"_s, summary->creditPaise().value_or(0));
    return payment;
}

/// The totals of `target`'s account document (none when it does not exist); none when the
/// document belongs to another account or its totals are broken.
std::optional<PaymentTotals> totalsOf(const PaymentTarget &target, const DocumentSnapshot &account)
{
    // Without this test, the amounts of a document that names another account would be shown as
    // this one's.
    if (account.exists() && !target.matches(account.data()))
        return std::nullopt;
    try {
        return PaymentTotals::fromData(account.exists() ? account.data() : Value());
    } catch (const FormatError &) {
        return std::nullopt;
    }
}

// Takes one of three ways: a token under refund review shows just its bill, an account with broken
// totals shows an unknown payment, and the rest goes through the ledger's view to paymentOf().
ValueMap consultationPayment(const Value &token, const std::optional<Value> &queue,
                             const PaymentTarget &target, const DocumentSnapshot &account)
{
    // The ledger refuses such a token; the patient still learns the bill and that it is held.
    if (token[TokenSchema::Field::onlinePaymentStatus] == Value(kRefundReview)) {
        ValueMap payment {{u"hasBillTotal"_s, false},
                          {u"verified"_s, false},
                          {u"canCollect"_s, false},
                          {u"onlinePaymentStatus"_s, kRefundReview}};
        // The bill is optional here: if it cannot be read, the empty catch leaves hasBillTotal
        // false and the review status is still reported.
        try {
            const BillingSnapshot bill
                = BillingSnapshot::fromMap(token[TokenSchema::Field::billing]);
            // Both parts of the bill count: 30000 paise for the consultation and 45000 for tests
            // give 75000.
            const qint64 amount = bill.consultationPaise() + bill.diagnosticPaise();
            if (inPaiseRange(amount)) {
                payment.insert(u"hasBillTotal"_s, true);
                payment.insert(u"amountPaise"_s, amount);
            }
        } catch (const StateError &) { }
        return payment;
    }
    const std::optional<PaymentTotals> totals = totalsOf(target, account);
    if (!totals)
        return unreadablePayment();
    try {
        const PaymentAccountView view
            = PaymentAccountView::fromConsultation(target, queue, token, *totals);
        return paymentOf(view, cut(token[TokenSchema::Field::onlinePaymentStatus]));
    } catch (const UserFacingError &) {
        // A visitor's token, a missing queue or a bill that cannot be verified.
        return unreadablePayment();
    }
}

// Tells apart four cases: a business with the visitor workflow has no prescriptions, a revision
// below 1 means none was saved yet, broken data is "unavailable", and otherwise the medicines are
// listed.
ValueMap prescriptionOf(const Value &token, bool visitorWorkflow)
{
    // Gives each state the same three keys, with an empty list and a null time unless the caller
    // passes them.
    const auto state = [](const char16_t *name, ValueList medicines = {}, Value savedAt = {}) {
        return ValueMap {{u"state"_s, QString::fromUtf16(name)},
                         {u"medicines"_s, std::move(medicines)},
                         {u"savedAt"_s, std::move(savedAt)}};
    };
    if (visitorWorkflow)
        return state(u"not_applicable");
    qint64 revision = 0;
    try {
        revision = encounterRevision(token);
    } catch (const StateError &) {
        return state(u"unavailable");
    }
    if (revision < 1)
        return state(u"not_saved");
    const Value &saved = token[TokenSchema::Field::prescribedMedicines];
    // A list over the limit is reported as unavailable, not shortened, since a patient could take
    // a shortened prescription for the full one.
    if (!saved.isList() || qsizetype(saved.list().size()) > CustomerBookingDetails::medicineLimit)
        return state(u"unavailable");
    ValueList medicines;
    medicines.reserve(saved.list().size());
    for (const Value &medicine : saved.list()) {
        // One entry that is not text rejects the whole list, for the same reason: a gap would go
        // unnoticed.
        if (!medicine.isText())
            return state(u"unavailable");
        medicines.emplace_back(cut(medicine));
    }
    return state(u"saved", std::move(medicines), isoOf(token[u"encounterSavedAt"]));
}

/// The tests booked with the token, as its "tests" lines hold them; none when they are not a
/// readable list.
std::optional<ValueList> bookingTestsOf(const Value &token)
{
    const Value &lines = token[TokenSchema::Field::tests];
    // A token without the field was booked without tests, which is an empty list and not an error.
    if (lines.isNull())
        return ValueList {};
    if (!lines.isList() || qsizetype(lines.list().size()) > CustomerBookingDetails::testLimit)
        return std::nullopt;
    ValueList tests;
    for (const Value &line : lines.list()) {
        if (!line.isMap())
            return std::nullopt;
        // Stays null when the price cannot be read or is out of range; the test is still listed by
        // name.
        Value price;
        try {
            const qint64 paise = moneyToPaise(line[u"price"]);
            if (inPaiseRange(paise))
                price = paise;
        } catch (const StateError &) { }
        tests.emplace_back(ValueMap {{u"testName"_s, cut(line[u"testName"])},
                                     {u"pricePaise"_s, price},
                                     {u"clinicAvailable"_s, true}});
    }
    return tests;
}

/// The token's latest order id, when it is one of this token's ids (it becomes a path).
std::optional<QString> orderIdOf(const Value &token, const QueueDay &day, qint64 number)
{
    // One to nine digits with no leading zero. For token 7 the id must start with the day's id and
    // "_7_"; a rest of "2" passes, while "02", "0" or "2/x" does not. The underscore after the
    // number keeps token 7 from accepting an id of token 71.
    static const QRegularExpression revision(
        QRegularExpression::anchoredPattern(u"[1-9][0-9]{0,8}"_s));
    const Value &stored = token[TokenSchema::Field::diagnosticOrderId];
    const QString prefix = day.id() + u'_' + QString::number(number) + u'_';
    if (!stored.isText() || !stored.text().startsWith(prefix)
        || !revision.match(QStringView(stored.text()).mid(prefix.size())).hasMatch())
        return std::nullopt;
    return stored.text();
}

// The documents of one order as read together. They may not exist, so orderOf() asks before it
// uses them. getBookingDetails() fills the struct by position, so the order of the fields matters.
struct OrderDocuments
{
    QString orderId;
    DocumentSnapshot order;
    DocumentSnapshot bill;
    DocumentSnapshot account;
};

/// The order answer; none when the order cannot be shown.
std::optional<ValueMap> orderOf(const QueueDay &day, qint64 number, const OrderDocuments &read)
{
    if (!read.order.exists())
        return std::nullopt;
    std::optional<DiagnosticReferral> referral;
    try {
        referral.emplace(DiagnosticReferral::fromMap(read.order.data()));
    } catch (const StateError &) {
        return std::nullopt;
    }
    // The order was found through an id stored on the token; its own content must also name this
    // business, queue and number before it is shown.
    if (!referral->isOf(day.businessId(), read.orderId) || referral->queueId() != day.id()
        || referral->tokenNumber() != number)
        return std::nullopt;
    ValueList tests;
    for (const Value &test : referral->tests()) {
        const std::optional<qint64> price = test[u"pricePaise"].toInt();
        // A price that is missing or out of range becomes null. Only an explicit false marks a
        // test as not available at the clinic; a missing flag counts as available.
        tests.emplace_back(
            ValueMap {{u"testName"_s, cut(test[u"testName"])},
                      {u"pricePaise"_s, price && inPaiseRange(*price) ? Value(*price) : Value()},
                      {u"clinicAvailable"_s, test[u"clinicAvailable"] != Value(false)}});
    }
    // Too many tests hide the order as a whole, so the customer does not see a partial list.
    if (qsizetype(tests.size()) > CustomerBookingDetails::testLimit)
        return std::nullopt;
    const std::optional<Timestamp> createdAt = referral->createdAt();
    ValueMap order {{u"status"_s, cut(Value(referral->status()))},
                    {u"instructions"_s, cut(Value(referral->instructions()))},
                    {u"createdAt"_s, createdAt ? Value(createdAt->toIso8601()) : Value()},
                    {u"returnedAt"_s, isoOf(referral->field(u"returnedAt"))},
                    {u"tests"_s, std::move(tests)},
                    {u"billSaved"_s, read.bill.exists()},
                    {u"payment"_s, Value()}};
    // Payment stays null while no bill is saved. With a bill it is a map in any case, at worst the
    // unreadable one, so the two situations can be told apart.
    if (read.bill.exists()) {
        const PaymentTarget target = PaymentTarget::diagnostic(day.businessId(), read.orderId);
        ValueMap payment = unreadablePayment();
        if (const std::optional<PaymentTotals> totals = totalsOf(target, read.account)) {
            try {
                // The empty text is the online payment status, which is not taken from any
                // document for a test bill.
                payment = paymentOf(
                    PaymentAccountView::fromDiagnosticBill(target, read.bill.data(), *totals),
                    QString());
            } catch (const UserFacingError &) { }
        }
        order.insert(u"payment"_s, std::move(payment));
    }
    return order;
}

ValueMap businessOf(const Value &profile)
{
    namespace F = UserSchema::Field;
    QString degree = cut(profile[F::doctorDegree]);
    // The professional designation stands in when the degree is missing, is not text or is blank
    // after trimming.
    if (degree.isEmpty())
        degree = cut(profile[u"professionalDesignation"]);
    return {{u"name"_s, cut(profile[F::businessName])},
            {u"ownerName"_s, cut(profile[F::name])},
            {u"degree"_s, degree},
            {u"registrationNumber"_s, cut(profile[F::doctorRegistrationNumber])},
            {u"category"_s, cut(profile[F::category])}};
}

// Age may be stored as a number or as text, and the answer always carries text: a stored 42
// becomes "42".
ValueMap patientOf(const Value &token)
{
    namespace F = TokenSchema::Field;
    const Value &age = token[F::age];
    const std::optional<qint64> years = age.toInt();
    return {{u"name"_s, cut(token[F::customerName])},
            {u"phone"_s, cut(token[F::customerPhone])},
            {u"age"_s, years ? QString::number(*years) : cut(age)},
            {u"gender"_s, cut(token[F::gender])},
            {u"address"_s, cut(token[F::address])}};
}

} // namespace
} // namespace booking_details_answer

// The order of the checks matters: the caller's profile, then the ids, then the holder, then the
// phone proof, and only after these the reads of the profile, bill and order documents. The answer
// is built in memory and nothing is written.
QCoro::Task<ValueMap> getBookingDetails(ActionRequest request)
{
    namespace A = booking_details_answer;
    auto checkingCaller = requireCustomer(request);
    co_await checkingCaller;

    // These references point into `request`, which the coroutine keeps as its own parameter, so
    // they stay valid across the awaits.
    const Value &queueId = request.payload.value(u"queueId");
    const Value &tokenId = request.payload.value(u"tokenId");
    const std::optional<QueueDay> day
        = queueId.isText() ? QueueDay::fromId(queueId.text()) : std::nullopt;
    const std::optional<qint64> number
        = tokenId.isText() ? TokenSchema::parseTokenId(tokenId.text()) : std::nullopt;
    // Both ids become parts of a document path, so they must parse before the store is asked.
    if (!day || !number)
        refuse(ActionErrorCode::InvalidArgument, A::kBadIds);

    // requireCustomer() has refused a request without a transaction, so the dereference needs no
    // check of its own.
    Transaction transaction = *request.transaction;
    auto readingToken = transaction.get(request.store->doc(TokenSchema::path(day->id(), *number)));
    const DocumentSnapshot tokenSnapshot = co_await readingToken;
    const Value token = tokenSnapshot.exists() ? tokenSnapshot.data() : Value();
    // A token that does not exist and one held by another account get the same refusal, so the
    // answer does not reveal which bookings exist.
    if (!tokenSnapshot.exists()
        || token[TokenSchema::Field::customerUid] != Value(request.caller.uid))
        refuse(ActionErrorCode::NotFound, A::kNotHeld);
    // A proof kept on the token is enough for as long as the booking's mobile is unchanged;
    // otherwise the sign-in must be fresh and for that mobile. Only the holder gets as far as this
    // refusal.
    if (!keepsBookingPhoneProof(token)
        && !provesBookingPhone(request.caller, token[TokenSchema::Field::customerPhone].text(),
                               request.now))
        refuse(ActionErrorCode::PhoneVerificationRequired, A::kProveMobile);

    const PaymentTarget consultation
        = PaymentTarget::consultation(day->businessId(), day->id(), TokenSchema::tokenId(*number));
    const std::optional<QString> orderId = A::orderIdOf(token, *day, *number);
    // The results are picked by position below: 0 is the business's profile, 1 the queue, 2 the
    // consultation account, and with an order 3 is the order, 4 its bill and 5 its account. A new
    // reference must not shift these places.
    std::vector<DocumentReference> refs {
        request.store->doc(UserSchema::path(day->businessId())),
        request.store->doc(day->path()),
        request.store->doc(PaymentPaths::account(consultation)),
    };
    if (orderId) {
        refs.push_back(request.store->doc(DiagnosticPaths::order(day->businessId(), *orderId)));
        refs.push_back(request.store->doc(DiagnosticPaths::bill(day->businessId(), *orderId)));
        refs.push_back(request.store->doc(
            PaymentPaths::account(PaymentTarget::diagnostic(day->businessId(), *orderId))));
    }
    auto reading = transaction.getAll(std::move(refs));
    const std::vector<DocumentSnapshot> read = co_await reading;

    // A missing profile is passed on as a null value, and a missing queue as an empty optional,
    // instead of refusing the request here.
    const Value profile = read.at(0).exists() ? read.at(0).data() : Value();
    const bool visitorWorkflow
        = BusinessCategory::usesVisitorWorkflow(profile[UserSchema::Field::category]);
    const std::optional<Value> queue
        = read.at(1).exists() ? std::optional<Value>(read.at(1).data()) : std::nullopt;

    // Starts as the answer for a token with no tests and no order; the branches below replace what
    // they know better.
    ValueMap tests {
        {u"state"_s, u"none"_s}, {u"bookingTests"_s, ValueList {}}, {u"latestOrder"_s, Value()}};
    if (visitorWorkflow) {
        tests.insert(u"state"_s, u"not_applicable"_s);
    } else {
        const std::optional<ValueList> booked = A::bookingTestsOf(token);
        std::optional<ValueMap> order;
        // Places 3 to 5 exist only when an order id was found, so they are read under that
        // condition.
        if (orderId)
            order = A::orderOf(*day, *number, {*orderId, read.at(3), read.at(4), read.at(5)});
        if (booked)
            tests.insert(u"bookingTests"_s, *booked);
        if (order)
            tests.insert(u"latestOrder"_s, *order);
        // One unreadable half makes the state "unavailable", yet the readable half stays in the
        // answer: two booked tests with a broken order are still listed. An order id whose order
        // could not be shown counts as unreadable, while no id at all does not.
        if (!booked || (orderId && !order))
            tests.insert(u"state"_s, u"unavailable"_s);
        else if (!booked->empty() || order)
            tests.insert(u"state"_s, u"available"_s);
    }

    ValueMap payment = A::consultationPayment(token, queue, consultation, read.at(2));

    // The identity is taken from the parsed ids and not from the token's fields, so it names
    // exactly the booking that was asked for.
    const ValueMap answer {
        {u"schemaVersion"_s, 1},
        {u"identity"_s,
         ValueMap {{u"queueId"_s, day->id()},
                   {u"tokenId"_s, TokenSchema::tokenId(*number)},
                   {u"businessId"_s, day->businessId()},
                   {u"queueDate"_s, day->key()},
                   {u"tokenNumber"_s, *number}}},
        {u"business"_s, A::businessOf(profile)},
        {u"patient"_s, A::patientOf(token)},
        {u"status"_s, A::cut(token[TokenSchema::Field::status])},
        {u"diagnosticStatus"_s, A::cut(token[TokenSchema::Field::diagnosticStatus])},
        {u"payment"_s, std::move(payment)},
        {u"prescription"_s, A::prescriptionOf(token, visitorWorkflow)},
        {u"tests"_s, std::move(tests)},
    };
    // The customer's reader refuses an answer whole; one it would refuse never leaves.
    try {
        const CustomerBookingReceipt receipt(request.caller.uid, day->businessId(), QString(),
                                             day->date(), *number);
        // Run for its checks alone; the result is dropped. A FormatError means that the customer's
        // reader would reject the map, so the caller gets an internal error instead.
        CustomerBookingDetails::fromResponse(receipt, Value(answer));
    } catch (const FormatError &) {
        refuse(ActionErrorCode::Internal, ActionMessage::internal);
    }
    co_return answer;
}

void addGetBookingDetails(ActionRegistry &registry)
{
    // The request is moved into the coroutine's parameter, which owns it while the reads are
    // pending.
    registry.add(ActionEndpoint::SecurityApi, u"getBookingDetails"_s,
                 [](ActionRequest request) { return getBookingDetails(std::move(request)); });
}

} // namespace parvelo
