/*
 * Turns a customer's booking request into a numbered token that waits for approval, with a copy in
 * the customer's own bookings. Control passes from the caller check to the payload, then to the
 * business profile, the queue and the bill, and a number is allocated only once all of these have
 * passed. The token is built from what was read and the copy is built from the token, so the two
 * agree. Repeats are tied to an idempotency key, whose handling is set up at registration.
 */
#include "backend/actions/customer/book.h"

#include "backend/actions/customer/booking_request.h"
#include "backend/actions/customer/customer_caller.h"
#include "backend/actions/queue/issue_counter_token.h"
#include "backend/host/action_error.h"
#include "models/accounts/user_schema.h"
#include "models/customer/booking_copy.h"
#include "models/queue/counter_token_request.h"
#include "models/queue/token_schema.h"
#include "platform/store/firestore.h"

#include <array>

namespace parvelo {

namespace {

using namespace Qt::StringLiterals;

// Handed to the registry in addBook; book itself does not raise it.
const QString kKeyReused
    = u"This booking request was already used for other details. Close this dialog and book again."_s;

// The complete set of accepted keys: a field added to the request must be listed here too, or the
// booking is refused.
constexpr std::array<QStringView, 8> kRequestKeys {
    u"businessId", u"date",    u"customerName", u"customerPhone",
    u"gender",     u"address", u"age",          u"idempotencyKey"};

// Checks the key set and the idempotency key, then leaves the booking details to
// checkedBookingRequest, which is told under which key the business id stands.
BookingRequest checkedRequest(const ValueMap &payload)
{
    if (!hasOnlyKeys(payload, kRequestKeys))
        refuse(ActionErrorCode::InvalidArgument, BookingRequestText::details);
    const Value &key = payload.value(u"idempotencyKey");
    if (!key.isText() || !isValidIdempotencyKey(key.text()))
        refuse(ActionErrorCode::InvalidArgument, BookingRequestText::details);
    return checkedBookingRequest(payload, u"businessId");
}

// Runs after checkedRequest, because it takes the business id straight from the payload. The date
// is judged against the request's time, so one that was bookable when the dialog opened can be
// refused by now.
QueueDay bookedDay(const ValueMap &payload, Timestamp now)
{
    const std::optional<QDate> date = bookableDate(payload.value(u"date"), now);
    if (!date)
        refuse(ActionErrorCode::FailedPrecondition, BookingRequestText::dateChanged);
    return QueueDay(payload.value(u"businessId").text(), *date);
}

// The token starts as pending in both its status and its admission status. The asked phone has no
// country prefix: "9000000000" counts as proven only when the ID token carries "+919000000000";
// otherwise the verified phone field is left out.
Value bookedToken(const BookingRequest &asked, const QueueDay &day, qint64 number,
                  const Value &profile, const BillingSnapshot &bill, const ActionCaller &caller)
{
    ValueMap data = homeBookedToken(asked, day, number, TokenStatus::pendingApproval, profile, bill,
                                    {{u"bookingAdmissionStatus"_s, u"pending"_s},
                                     {TokenSchema::Field::customerUid.toString(), caller.uid}});
    // Kept for the claim of a booking: this number was proven to be the customer's own.
    if (caller.phoneNumber && *caller.phoneNumber == u"+91"_s + asked.phone)
        data.insert(TokenSchema::Field::customerVerifiedPhone.toString(), *caller.phoneNumber);
    return Value(std::move(data));
}

} // namespace

QCoro::Task<ValueMap> book(ActionRequest request)
{
    auto checkingCaller = requireCustomer(request);
    co_await checkingCaller;
    const BookingRequest asked = checkedRequest(request.payload);
    const QueueDay day = bookedDay(request.payload, request.now);

    Transaction transaction = *request.transaction;
    // The profile is needed three times: to see whether home bookings are taken, to work out the
    // bill and to fill the token.
    auto readingProfile = transaction.get(request.store->doc(UserSchema::path(asked.businessId)));
    const DocumentSnapshot business = co_await readingProfile;
    const Value profile = business.data();
    if (!takesHomeBookings(profile))
        refuse(ActionErrorCode::FailedPrecondition, BookingRequestText::unavailable);
    auto readingQueue = transaction.get(request.store->doc(day.path()));
    const DocumentSnapshot queue = co_await readingQueue;
    // The queue is judged by its snapshot together with the day and the current time; the same
    // snapshot then goes to the allocation, so both work from one state.
    if (!queueTakesBookings(queue, day, request.now))
        refuse(ActionErrorCode::FailedPrecondition, BookingRequestText::unavailable);
    // A profile that yields no bill for this date stops the booking before a number is used up.
    const std::optional<BillingSnapshot> billed = homeBookingBill(profile, day.date());
    if (!billed)
        refuse(ActionErrorCode::FailedPrecondition, BookingRequestText::unavailable);
    const BillingSnapshot bill = *billed;

    auto allocating = allocateTokenNumber(transaction, request.store, day, queue, profile);
    const std::optional<qint64> allocated = co_await allocating;
    // With no number the reply is an empty map, and neither the token nor the copy is written.
    if (!allocated)
        co_return ValueMap {};
    const qint64 number = *allocated;
    const Value token = bookedToken(asked, day, number, profile, bill, request.caller);
    transaction.set(request.store->doc(TokenSchema::path(day.id(), number)), token);
    // The copy rides the token's commit, so the first page of "myBookings" holds the request
    // at once; the mirrors rewrite it from the token with the same builder later.
    const std::optional<ValueMap> copy = BookingCopy::fromToken(day.id(), number, token);
    // The builder can return nothing, and the copy is dereferenced next, so the action fails here
    // as an internal error.
    if (!copy)
        refuse(ActionErrorCode::Internal, ActionMessage::internal);
    transaction.set(request.store->doc(BookingCopy::path(request.caller.uid, day.id(), number)),
                    Value(*copy));

    // A business name that is not text is answered as an empty text, so the reply has the same
    // shape in both cases.
    const Value &businessName = token[TokenSchema::Field::businessName];
    co_return ValueMap {{u"queueId"_s, day.id()},
                        {u"businessId"_s, asked.businessId},
                        {u"businessName"_s, businessName.isText() ? businessName : Value(u""_s)},
                        {u"queueDate"_s, day.key()},
                        {u"tokenNumber"_s, number}};
}

void addBook(ActionRegistry &registry)
{
    // The options tell the registry which payload field holds the key, what to say when it is
    // reused and how to find its owner. The action checks only the key's form, so dropping these
    // options would leave repeats unhandled in book.
    ActionOptions options;
    options.idempotencyKeyField = u"idempotencyKey"_s;
    options.keyReusedMessage = kKeyReused;
    options.keyOwner = [](ActionRequest request) { return customerKeyOwner(std::move(request)); };
    registry.add(
        ActionEndpoint::SecurityApi, u"book"_s,
        [](ActionRequest request) { return book(std::move(request)); }, options);
}

} // namespace parvelo
