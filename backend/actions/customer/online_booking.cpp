/*
 * Sells a home booking online in three steps: quote the amounts, start a payment by storing an
 * intent beside a gateway order, and confirm it by turning the intent into a paid token. Each
 * public function checks its body first and then works inside one Firestore transaction. The
 * intent is the state the steps share: it starts as "payment_pending", and a confirmation can move
 * it to "booked" or "refund_required". The gateway vouches for signature and capture before the
 * confirming transaction begins.
 */
#include "backend/actions/customer/online_booking.h"

#include "backend/actions/customer/booking_request.h"
#include "backend/actions/customer/claimed_token.h"
#include "backend/actions/payments/payment_status.h"
#include "backend/actions/payments/payment_writer.h"
#include "backend/actions/queue/issue_counter_token.h"
#include "backend/gateway/payment_gateway.h"
#include "backend/host/action_attempt_limit.h"
#include "backend/host/action_error.h"
#include "models/accounts/user_schema.h"
#include "models/business/business_access.h"
#include "models/business/business_category.h"
#include "models/business/business_clock.h"
#include "models/customer/booking_claim_code.h"
#include "models/payments/online_payment_intent.h"
#include "models/payments/payment_ledger.h"
#include "models/queue/token_schema.h"
#include "platform/errors.h"
#include "platform/store/firestore.h"

#include <array>
#include <functional>

namespace parvelo {

namespace {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
namespace IntentSchema = OnlinePaymentIntentSchema;
namespace IntentField = OnlinePaymentIntentSchema::Field;
namespace OrderField = OnlinePaymentIntentSchema::OrderField;

// The first three are statuses stored in the intent and compared again by confirmIn, so changing a
// text would cut off intents already stored. kScheduled is the settlement status a booked intent
// gets.
const QString kPending = u"payment_pending"_s;
const QString kBooked = u"booked"_s;
const QString kRefundRequired = u"refund_required"_s;
const QString kScheduled = u"scheduled"_s;
// The ledger's actor of an entry that no signed-in user recorded.
const QString kOnlineActor = u"online-payment"_s;
// A signature is 64 bytes in base64url; anything far longer is not one.
constexpr qsizetype kMaxSignatureLength = 200;

// The keys each body may carry. A new field has to be added here as well as where it is read, or
// bodies that send it are refused.
constexpr std::array<QStringView, 2> kQuoteKeys {u"clinicId", u"date"};
constexpr std::array<QStringView, 8> kStartKeys {
    u"clinicId",      u"date",   u"requestId", u"customerName",
    u"customerPhone", u"gender", u"address",   u"age"};
constexpr std::array<QStringView, 3> kConfirmKeys {u"orderId", u"paymentId", u"signature"};

// One text for each reason that an online booking is not on offer. Callers go on to use the bill
// or date they have just tested, which relies on this never returning.
[[noreturn]] void unavailableOnline()
{
    refuse(ActionErrorCode::FailedPrecondition, OnlinePaymentText::unavailable);
}

// Malformed input, an unknown order, a wrong payment and a wrong amount share this refusal, so the
// answer does not tell which check failed.
[[noreturn]] void notConfirmed()
{
    refuse(ActionErrorCode::FailedPrecondition, OnlinePaymentText::notConfirmed);
}

// Five starts a mobile an hour, counted only when a start writes its intent. No counter for
// everyone: every start would rewrite that one document.
ActionAttemptLimit startLimit()
{
    // The caller counted here is a mobile number: startIn passes the phone asked for, as these
    // functions are given no signed-in user. A retry that finds its intent returns before the
    // count and uses up none of the five.
    ActionAttemptLimit limit;
    limit.name = u"onlinePaymentStart"_s;
    limit.perCaller = 5;
    limit.overall = std::nullopt;
    limit.window = 1h;
    limit.refusal
        = ActionError(ActionErrorCode::ResourceExhausted, OnlinePaymentText::tooManyStarts);
    return limit;
}

// The clinic's bill for an online booking of `day`, or none when it takes no such booking:
// only an active clinic or hospital that takes bookings from home, on today's or tomorrow's
// queue as "book" needs it, with a fee to pay.
std::optional<BillingSnapshot> onlineBill(const Value &profile, const DocumentSnapshot &queue,
                                          const QueueDay &day, Timestamp now)
{
    // quoteIn, startIn and confirmIn share this test. A condition added here therefore also
    // decides whether a payment already taken books a token or goes to a refund.
    const QString category = BusinessCategory::normalize(profile[UserSchema::Field::category]);
    if (!bookableDate(Value(day.key()), now) || !takesHomeBookings(profile)
        || (category != u"Clinic" && category != u"Hospital")
        || !queueTakesBookings(queue, day, now))
        return std::nullopt;
    // Only a consultation bill above zero counts. A fee of 0 paise gives none, since there would
    // be nothing for the gateway to collect.
    const std::optional<BillingSnapshot> bill = homeBookingBill(profile, day.date());
    if (!bill || bill->kind() != BillingKind::consultation || bill->consultationPaise() <= 0)
        return std::nullopt;
    return bill;
}

Value businessNameOf(const Value &profile)
{
    // A missing or non-text name becomes an empty text, so the reply's field keeps its type.
    const Value &name = profile[UserSchema::Field::businessName];
    return name.isText() ? name : Value(u""_s);
}

ValueMap amountsReply(const Value &profile, const QueueDay &day, qint64 consultationPaise,
                      qint64 serviceChargePaise)
{
    // The base of both the quote and the receipt. The total is added up here; receiptOf then puts
    // the intent's stored total under the same key.
    return {{u"businessName"_s, businessNameOf(profile)},
            {u"date"_s, day.key()},
            {u"consultationPaise"_s, consultationPaise},
            {u"serviceChargePaise"_s, serviceChargePaise},
            {u"totalPaise"_s, consultationPaise + serviceChargePaise}};
}

// The amounts of an intent: the consultation is all the clinic is due.
OnlinePaymentIntent::Fields pendingFields(qint64 consultationPaise, qint64 serviceChargePaise,
                                          Timestamp now)
{
    // With a fee of 50000 paise and a service charge of 1000, the patient pays a total of 51000
    // and the clinic is due 50000. The settlement status stays empty until the booking is made,
    // and startIn adds the customer's details and the order id.
    OnlinePaymentIntent::Fields fields;
    fields.status = kPending;
    fields.settlementStatus = QString();
    fields.consultationPaise = consultationPaise;
    fields.clinicDuePaise = consultationPaise;
    fields.serviceChargePaise = serviceChargePaise;
    fields.totalPaise = consultationPaise + serviceChargePaise;
    fields.createdAt = now;
    return fields;
}

// ---- "/pay/quote"

QCoro::Task<ValueMap> quoteIn(Transaction transaction, OnlineBookingSettings settings, QueueDay day,
                              Timestamp now)
{
    // The snapshots come back in the order asked for: the profile at 0, the queue day at 1.
    auto reading = transaction.getAll(
        {settings.store->doc(UserSchema::path(day.businessId())), settings.store->doc(day.path())});
    const std::vector<DocumentSnapshot> read = co_await reading;
    const Value profile = read.at(0).data();
    const std::optional<BillingSnapshot> bill = onlineBill(profile, read.at(1), day, now);
    if (!bill)
        unavailableOnline();
    co_return amountsReply(profile, day, bill->consultationPaise(), settings.serviceChargePaise);
}

// ---- "/pay/start"

struct StartRequest
{
    // Holds checked values only, so a transaction that runs again need not parse the body again.
    // The clinic is in both the booking and the day, and the two agree because the day is built
    // from the booking.
    BookingRequest asked;
    QueueDay day;
    QString requestId;
};

// "book"'s checks and texts on "book"'s fields; the day, as the quote's, is the page's to ask
// again.
StartRequest startRequestOf(const ValueMap &body, Timestamp now)
{
    if (!hasOnlyKeys(body, kStartKeys))
        refuse(ActionErrorCode::InvalidArgument, BookingRequestText::details);
    // The page chooses this id, and it becomes the intent's document id and goes to the gateway
    // with the order. Its form is therefore checked before a path is built from it.
    const Value &requestId = body.value(u"requestId");
    if (!requestId.isText() || !IntentSchema::isValidRequestId(requestId.text()))
        refuse(ActionErrorCode::InvalidArgument, BookingRequestText::details);
    BookingRequest asked = checkedBookingRequest(body, u"clinicId");
    const std::optional<QDate> date = bookableDate(body.value(u"date"), now);
    if (!date)
        unavailableOnline();
    // Built before the booking is moved into the result below; the other way round it would read
    // the id from a moved-from value.
    QueueDay day(asked.businessId, *date);
    return {std::move(asked), std::move(day), requestId.text()};
}

bool sameDetails(const OnlinePaymentIntent::Fields &fields, const BookingRequest &asked)
{
    // Clinic and day need no comparison: they are part of the intent's path, so a retry that names
    // another day looks up another document. Amounts are left out because the page does not send
    // them.
    return fields.customerName == asked.name && fields.customerPhone == asked.phone
        && fields.gender == asked.gender && fields.address == asked.address
        && fields.age == asked.age;
}

ValueMap startReply(const QString &intentId, const QString &orderId, const QUrl &checkout)
{
    return {{u"intentId"_s, intentId},
            {u"orderId"_s, orderId},
            {u"checkoutUrl"_s, checkout.toString(QUrl::FullyEncoded)}};
}

OnlinePaymentIntent storedIntent(const QueueDay &day, const QString &intentId,
                                 const DocumentSnapshot &document)
{
    // A stored record that cannot be parsed is not the caller's mistake, so the format error turns
    // into an internal refusal.
    try {
        return OnlinePaymentIntent::fromData(intentId, day.businessId(), day.key(),
                                             document.data());
    } catch (const FormatError &) {
        refuse(ActionErrorCode::Internal, ActionMessage::internal);
    }
}

QCoro::Task<ValueMap> startIn(Transaction transaction, OnlineBookingSettings settings,
                              StartRequest request, Timestamp now)
{
    const Firestore &store = *settings.store;
    const QueueDay &day = request.day;
    // Clinic, day and request id make up the path, so the same request finds the same document
    // again. This is what keeps a repeated start from making a second order.
    const DocumentReference intentRef
        = store.doc(IntentSchema::path(day.businessId(), day.key(), request.requestId));
    auto reading = transaction.getAll(
        {store.doc(UserSchema::path(day.businessId())), store.doc(day.path()), intentRef});
    const std::vector<DocumentSnapshot> read = co_await reading;

    // A retry of the page's request: its intent and checkout again, nothing written.
    if (read.at(2).exists()) {
        const OnlinePaymentIntent intent = storedIntent(day, request.requestId, read.at(2));
        // startIn sets the order id before it stores an intent, and without one there is no
        // checkout to send the page back to.
        if (!intent.fields().orderId)
            refuse(ActionErrorCode::Internal, ActionMessage::internal);
        // The same request id with other details is not a retry. Handing out the old checkout
        // would take money for a booking under the earlier details.
        if (!sameDetails(intent.fields(), request.asked))
            refuse(ActionErrorCode::InvalidArgument, ActionMessage::invalidRequest);
        const QString orderId = *intent.fields().orderId;
        co_return startReply(intent.intentId(), orderId, settings.gateway->checkoutUrl(orderId));
    }

    // Reached only by a new request. Since retries are answered above, a page that asks again
    // after the clinic has stopped taking bookings still gets the checkout it was given.
    const Value profile = read.at(0).data();
    const std::optional<BillingSnapshot> bill = onlineBill(profile, read.at(1), day, now);
    if (!bill)
        unavailableOnline();
    // The price comes from the clinic's profile and the settings at this moment, not from the
    // body. It is stored because confirmIn measures both the payment and the later bill against
    // it.
    OnlinePaymentIntent::Fields fields
        = pendingFields(bill->consultationPaise(), settings.serviceChargePaise, now);
    fields.requestId = request.requestId;
    fields.customerName = request.asked.name;
    fields.customerPhone = request.asked.phone;
    fields.gender = request.asked.gender;
    fields.address = request.asked.address;
    fields.age = request.asked.age;
    try {
        // Amounts the record cannot hold are refused before anything is counted or ordered.
        [[maybe_unused]] const OnlinePaymentIntent checked(request.requestId, day.businessId(),
                                                           day.key(), fields);
    } catch (const FormatError &) {
        unavailableOnline();
    }

    // Awaited before the order is made, so a mobile over its limit is refused without the gateway
    // being asked for anything.
    auto counting
        = countActionAttempt(transaction, settings.store, startLimit(), request.asked.phone, now);
    co_await counting;
    // After every check: a retried transaction may leave an unpaid order behind, which nobody
    // can pay without its intent.
    auto ordering = settings.gateway->createOrder(request.requestId, fields.totalPaise);
    const GatewayOrder order = co_await ordering;
    // This id becomes a document path, and confirmationOf puts the same test to the id the page
    // sends back. An order that failed it could be paid but not confirmed, so it stops here.
    if (!IntentSchema::isValidIntentId(order.orderId))
        refuse(ActionErrorCode::Internal, ActionMessage::internal);
    fields.orderId = order.orderId;
    // Built a second time because the order id was not known at the first check; what is stored
    // has passed the constructor with all its fields.
    const OnlinePaymentIntent intent(request.requestId, day.businessId(), day.key(), fields);
    transaction.set(intentRef, Value(intent.toData()));
    // A confirmation brings only the order id, and this small document leads from it back to
    // clinic, day and intent. It is set in the same transaction as the intent, so neither is
    // stored without the other.
    transaction.set(store.doc(IntentSchema::orderPath(order.orderId)),
                    Value(ValueMap {{OrderField::businessId.toString(), day.businessId()},
                                    {OrderField::queueDate.toString(), day.key()},
                                    {OrderField::intentId.toString(), intent.intentId()}}));
    co_return startReply(intent.intentId(), order.orderId, order.checkoutUrl);
}

// ---- "/pay/confirm"

struct Confirmation
{
    QString orderId;
    QString paymentId;
    QString signature;
};

Confirmation confirmationOf(const ValueMap &body)
{
    if (!hasOnlyKeys(body, kConfirmKeys))
        notConfirmed();
    const Value &orderId = body.value(u"orderId");
    const Value &paymentId = body.value(u"paymentId");
    const Value &signature = body.value(u"signature");
    // The order id becomes a document path later and all three values go to the gateway, so
    // malformed ones stop before a call is made. The signature is only bounded in length here;
    // whether it is right is for the gateway to say.
    if (!orderId.isText() || !IntentSchema::isValidIntentId(orderId.text()) || !paymentId.isText()
        || !IntentSchema::isValidIntentId(paymentId.text()) || !signature.isText()
        || signature.text().isEmpty() || signature.text().size() > kMaxSignatureLength)
        notConfirmed();
    return {orderId.text(), paymentId.text(), signature.text()};
}

/// What the confirmation's transaction ends with: a receipt, or the intent turned (or found)
/// "refund_required", which the route answers with its refusal once the commit is made.
struct ConfirmOutcome
{
    ValueMap receipt;
    bool refundRequired = false;
};

ValueMap receiptOf(const Value &profile, const QueueDay &day,
                   const OnlinePaymentIntent::Fields &fields, qint64 tokenNumber,
                   const QString &bookingCode)
{
    ValueMap receipt
        = amountsReply(profile, day, fields.consultationPaise, fields.serviceChargePaise);
    receipt.insert(u"totalPaise"_s, fields.totalPaise);
    receipt.insert(u"tokenNumber"_s, tokenNumber);
    receipt.insert(u"bookingCode"_s, bookingCode);
    return receipt;
}

// The order's lookup, read first: only it says which business, day and intent the order pays.
struct OrderLookup
{
    QueueDay day;
    QString intentId;
};

OrderLookup lookupOf(const DocumentSnapshot &lookup)
{
    // The three values become the paths of the next reads, so their form is checked again although
    // startIn wrote them. A missing or damaged lookup is answered like an order that was never
    // made.
    const Value &businessId = lookup[OrderField::businessId];
    const Value &queueDate = lookup[OrderField::queueDate];
    const Value &intentId = lookup[OrderField::intentId];
    const std::optional<QDate> date
        = queueDate.isText() ? parseQueueDateKey(queueDate.text()) : std::nullopt;
    if (!lookup.exists() || !isValidBusinessId(businessId) || !date || !intentId.isText()
        || !IntentSchema::isValidIntentId(intentId.text()))
        notConfirmed();
    return {QueueDay(businessId.text(), *date), intentId.text()};
}

// A booked intent's receipt again, with the token's code while it is still live: once the
// patient has added the booking in the app the code is spent.
QCoro::Task<ValueMap> bookedReceipt(Transaction transaction, std::shared_ptr<Firestore> store,
                                    QueueDay day, OnlinePaymentIntent intent, Value profile,
                                    Timestamp now)
{
    // A reference into the intent this coroutine holds by value, so it stays valid across the
    // awaits below.
    const OnlinePaymentIntent::Fields &fields = intent.fields();
    const std::optional<qint64> number
        = fields.booking ? fields.booking->value(u"tokenNumber").toInt() : std::nullopt;
    // confirmIn stores the number together with the booked status. A booked intent without it
    // cannot be led back to its token.
    if (!number)
        refuse(ActionErrorCode::Internal, ActionMessage::internal);
    auto readingToken = transaction.get(store->doc(TokenSchema::path(day.id(), *number)));
    const DocumentSnapshot token = co_await readingToken;
    // Stays empty when the token is gone or its code is no longer live; the receipt still goes out
    // with the token number and the amounts.
    QString code;
    const Value &current = token[BookingClaimCode::tokenCodeField];
    // As in issueBookingClaim, a code counts only if the token's field and the claim document
    // agree at this moment.
    if (token.exists() && current.isText() && BookingClaimCode::isCode(current.text())) {
        auto readingClaim = transaction.get(store->doc(BookingClaimCode::path(current.text())));
        const DocumentSnapshot claim = co_await readingClaim;
        if (claim.exists()
            && BookingClaimCode::isLiveFor(claim.data(), current.text(), day.id(), *number,
                                           token.data(), now))
            code = current.text();
    }
    co_return receiptOf(profile, day, fields, *number, code);
}

BookingRequest bookingOf(const QueueDay &day, const OnlinePaymentIntent::Fields &fields)
{
    // The record may lack these fields, but startIn fills them, so a gap means a damaged intent.
    // The age is not tested and is passed on as stored.
    if (!fields.customerName || !fields.customerPhone || !fields.gender || !fields.address)
        refuse(ActionErrorCode::Internal, ActionMessage::internal);
    return {day.businessId(), *fields.customerName, *fields.customerPhone,
            *fields.gender,   *fields.address,      fields.age};
}

QCoro::Task<ConfirmOutcome> confirmIn(Transaction transaction, OnlineBookingSettings settings,
                                      Confirmation confirmation, GatewayPayment payment,
                                      Timestamp now)
{
    const std::shared_ptr<Firestore> store = settings.store;
    auto readingLookup = transaction.get(store->doc(IntentSchema::orderPath(confirmation.orderId)));
    const DocumentSnapshot lookupDocument = co_await readingLookup;
    const OrderLookup lookup = lookupOf(lookupDocument);
    const QueueDay &day = lookup.day;
    const DocumentReference intentRef
        = store->doc(IntentSchema::path(day.businessId(), day.key(), lookup.intentId));
    // The order matters to the read.at calls below: intent at 0, profile at 1, queue day at 2, and
    // at 3 the ledger entry that this intent would write.
    auto reading = transaction.getAll(
        {intentRef, store->doc(UserSchema::path(day.businessId())), store->doc(day.path()),
         store->doc(PaymentPaths::entry(day.businessId(), lookup.intentId))});
    const std::vector<DocumentSnapshot> read = co_await reading;
    if (!read.at(0).exists())
        notConfirmed();
    const OnlinePaymentIntent intent = storedIntent(day, lookup.intentId, read.at(0));
    // A working copy. Each change of status is made on it and then passed through a new
    // OnlinePaymentIntent, so the constructor checks the record before it is stored.
    OnlinePaymentIntent::Fields fields = intent.fields();
    // The gateway's word on the amount, not the page's: a payment of another amount books
    // nothing.
    if (fields.orderId != confirmation.orderId || fields.totalPaise != payment.amountPaise)
        notConfirmed();
    const Value profile = read.at(1).data();

    // A repeated confirmation of the same payment gets its receipt again and makes no second
    // token. Another payment id for an order already booked is refused.
    if (fields.status == kBooked) {
        if (fields.paymentId != confirmation.paymentId)
            notConfirmed();
        auto receipting = bookedReceipt(transaction, store, day, intent, profile, now);
        const ValueMap receipt = co_await receipting;
        co_return ConfirmOutcome {receipt, false};
    }
    if (fields.status == kRefundRequired)
        co_return ConfirmOutcome {{}, true};
    // Only a pending intent may go on to be booked; a status unknown here changes nothing.
    if (fields.status != kPending)
        notConfirmed();

    const DocumentSnapshot &queue = read.at(2);
    // Worked out anew from the clinic's profile as it stands now. If 50000 paise was agreed and
    // the fee has since become 60000, the comparison below fails and the intent goes to a refund;
    // a lowered fee does the same.
    const std::optional<BillingSnapshot> bill = onlineBill(profile, queue, day, now);
    // Set before the branch, so the refund record names the payment just as the booked one does.
    fields.paymentId = confirmation.paymentId;
    // The money is taken: a token that can no longer be made at the price paid (or an entry
    // already under the intent's id) leaves the intent for a refund, committed, instead of a
    // refusal that would forget the payment.
    if (!bill || bill->consultationPaise() != fields.consultationPaise || read.at(3).exists()) {
        fields.status = kRefundRequired;
        const OnlinePaymentIntent refund(intent.intentId(), day.businessId(), day.key(), fields);
        transaction.set(intentRef, Value(refund.toData()));
        co_return ConfirmOutcome {{}, true};
    }

    // The customer's details come from the stored intent, because the confirmation carries nothing
    // but ids and a signature.
    const BookingRequest asked = bookingOf(day, fields);
    auto drawing = drawFreeBookingCode(transaction, store, settings.draw, now);
    const QString code = co_await drawing;
    auto allocating = allocateTokenNumber(transaction, store, day, queue, profile);
    const std::optional<qint64> allocated = co_await allocating;
    if (!allocated)
        co_return ConfirmOutcome {};
    const qint64 number = *allocated;

    // Kept in memory until the ledger part is done: the payment view below is made from this map,
    // and its payment status is known only once the entry has been written. The intent's id on the
    // token ties it to the payment.
    ValueMap token = homeBookedToken(
        asked, day, number, TokenStatus::waiting, profile, *bill,
        {{TokenSchema::Field::onlinePaymentIntentId.toString(), intent.intentId()},
         {TokenSchema::Field::onlinePaymentStatus.toString(), u"paid"_s}});
    token.insert(BookingClaimCode::tokenCodeField.toString(), code);
    const PaymentTarget target
        = PaymentTarget::consultation(day.businessId(), day.id(), QString::number(number));
    // The first booking of a day may find no queue document, so business and date are put in here
    // and the view has them either way.
    ValueMap queueData = queue.exists() ? queue.data().map() : ValueMap {};
    queueData.insert(u"businessId"_s, day.businessId());
    queueData.insert(u"date"_s, day.key());
    std::optional<PaymentAccountView> view;
    // The totals are empty because nothing has been recorded for this new token yet. A failure
    // here lies in data assembled on this side, so the error's own text is not passed to the
    // payer.
    try {
        view.emplace(PaymentAccountView::fromConsultation(target, Value(queueData), Value(token),
                                                          PaymentTotals {}));
    } catch (const UserFacingError &) {
        refuse(ActionErrorCode::Internal, ActionMessage::internal);
    }
    // The entry takes the intent's id, so an intent has one place in the ledger and the read above
    // can notice it is taken. Only the consultation is entered: of 51000 paise paid with a charge
    // of 1000, the ledger gets 50000.
    PaymentEntryWrite entry;
    entry.entryId = intent.intentId();
    entry.method = kOnlinePaymentMethod.toString();
    entry.amountPaise = fields.consultationPaise;
    entry.reference = confirmation.paymentId;
    entry.actorUid = kOnlineActor;
    entry.billId = Value(view->billId());
    entry.sourceAmountPaise = view->amountPaise();
    const PaymentTotals totals
        = writePaymentEntry(transaction, *store, entry, *view, Value(), std::nullopt, now);
    // Needs the totals that writePaymentEntry returns, so it must come after that call and before
    // the token is stored.
    token.insert(TokenSchema::Field::paymentStatus.toString(),
                 tokenPaymentStatus(view->amountPaise(), totals));
    transaction.set(store->doc(TokenSchema::path(day.id(), number)), Value(token));
    // The other half of the code put on the token above; bookedReceipt and issueBookingClaim
    // accept the code only when both halves are there.
    writeBookingCode(transaction, *store, code, day, number, now);

    // These fields are what a repeated confirmation relies on: the status leads it to
    // bookedReceipt, which reads the token number from the booking map. For a booking on 14 March
    // the settlement time set below is the start of 15 March.
    fields.status = kBooked;
    fields.settlementStatus = kScheduled;
    fields.booking = ValueMap {{u"queueId"_s, day.id()}, {u"tokenNumber"_s, number}};
    // Ours: the clinic's share is paid out once the booked day is over.
    fields.settlementEligibleAt = businessDayStart(day.date().addDays(1));
    const OnlinePaymentIntent booked(intent.intentId(), day.businessId(), day.key(), fields);
    transaction.set(intentRef, Value(booked.toData()));
    co_return ConfirmOutcome {receiptOf(profile, day, fields, number, code), false};
}

} // namespace

QCoro::Task<ValueMap> quoteOnlineBooking(OnlineBookingSettings settings, ValueMap body,
                                         Timestamp now)
{
    // A key outside the list is an invalid request, while a malformed clinic id or a date that
    // cannot be booked gets the same answer as a clinic that takes no online bookings.
    if (!hasOnlyKeys(body, kQuoteKeys))
        refuse(ActionErrorCode::InvalidArgument, ActionMessage::invalidRequest);
    const Value &clinicId = body.value(u"clinicId");
    const std::optional<QDate> date = bookableDate(body.value(u"date"), now);
    if (!isValidBusinessId(clinicId) || !date)
        unavailableOnline();
    const QueueDay day(clinicId.text(), *date);
    // Captured by value and kept in a named variable that lasts until the await is done, because
    // the transaction may call it more than once.
    const std::function<QCoro::Task<ValueMap>(Transaction)> run
        = [settings, day, now](Transaction transaction) {
              return quoteIn(transaction, settings, day, now);
          };
    auto running = settings.store->runTransaction(run);
    const ValueMap reply = co_await running;
    co_return reply;
}

QCoro::Task<ValueMap> startOnlineBooking(OnlineBookingSettings settings, ValueMap body,
                                         Timestamp now)
{
    // Parsed once, outside the transaction. The time is fixed as well, so a rerun judges the same
    // request at the same moment.
    const StartRequest request = startRequestOf(body, now);
    const std::function<QCoro::Task<ValueMap>(Transaction)> run
        = [settings, request, now](Transaction transaction) {
              return startIn(transaction, settings, request, now);
          };
    auto running = settings.store->runTransaction(run);
    const ValueMap reply = co_await running;
    co_return reply;
}

QCoro::Task<ValueMap> confirmOnlineBooking(OnlineBookingSettings settings, ValueMap body,
                                           Timestamp now)
{
    const Confirmation confirmation = confirmationOf(body);
    // The browser's word alone never books: the gateway must back the signature, and the
    // payment must be captured for this very order.
    auto verifying = settings.gateway->verify(confirmation.orderId, confirmation.paymentId,
                                              confirmation.signature);
    const bool verified = co_await verifying;
    if (!verified)
        notConfirmed();
    // Asked only once the signature holds. The amount is not compared here because the expected
    // total is in the intent, which confirmIn reads.
    auto asking = settings.gateway->payment(confirmation.paymentId);
    const std::optional<GatewayPayment> payment = co_await asking;
    if (!payment || !payment->captured || payment->orderId != confirmation.orderId)
        notConfirmed();
    // The gateway's answer is captured with the rest, so a rerun of the transaction works from the
    // same payment and does not ask again.
    const GatewayPayment paid = *payment;
    const std::function<QCoro::Task<ConfirmOutcome>(Transaction)> run
        = [settings, confirmation, paid, now](Transaction transaction) {
              return confirmIn(transaction, settings, confirmation, paid, now);
          };
    auto running = settings.store->runTransaction(run);
    const ConfirmOutcome outcome = co_await running;
    // Not definite: the payment is recorded against the intent, and a retry answers the same.
    if (outcome.refundRequired)
        refuse(ActionErrorCode::Aborted, OnlinePaymentText::refundRequired);
    co_return outcome.receipt;
}

} // namespace parvelo
