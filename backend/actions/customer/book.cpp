#include "backend/actions/customer/book.h"

#include "backend/actions/customer/customer_caller.h"
#include "backend/actions/queue/issue_counter_token.h"
#include "backend/host/action_error.h"
#include "models/accounts/phone_number.h"
#include "models/accounts/user_schema.h"
#include "models/booking/patient_intake_rules.h"
#include "models/business/business_access.h"
#include "models/business/business_category.h"
#include "models/business/business_clock.h"
#include "models/customer/booking_copy.h"
#include "models/queue/counter_token_request.h"
#include "models/queue/queue_document.h"
#include "models/queue/queue_logic.h"
#include "models/queue/token_schema.h"
#include "platform/store/field_value.h"
#include "platform/store/firestore.h"

#include <array>

namespace parvelo {

namespace {

using namespace Qt::StringLiterals;

const QString kDetails = u"Please check your booking details."_s;
const QString kDateChanged
    = u"The business date has changed. Close this dialog and choose your booking date again."_s;
const QString kBookingUnavailable
    = u"Booking is not available for this business. Please contact the staff."_s;
const QString kKeyReused
    = u"This booking request was already used for other details. Close this dialog and book again."_s;
// Ours: the dialog sets no limit, but a token's name is printed on slips and read aloud.
constexpr qsizetype kMaxNameLength = 100;
constexpr qsizetype kMaxAddressLength = 300;

constexpr std::array<QStringView, 8> kRequestKeys {
    u"businessId", u"date",    u"customerName", u"customerPhone",
    u"gender",     u"address", u"age",          u"idempotencyKey"};

/// The request once every field has passed the booking dialog's own checks again.
struct BookRequest
{
    QString businessId;
    QString name;
    QString phone;
    QString gender;
    QString address;
    /// None when the request has no "age": the older clients' requests carry none.
    std::optional<QString> age;
};

QString textField(const ValueMap &payload, QStringView key)
{
    const Value &value = payload.value(key);
    if (!value.isText())
        refuse(ActionErrorCode::InvalidArgument, kDetails);
    return value.text();
}

BookRequest checkedRequest(const ValueMap &payload)
{
    for (const auto &[key, value] : payload) {
        if (std::find(kRequestKeys.begin(), kRequestKeys.end(), key) == kRequestKeys.end())
            refuse(ActionErrorCode::InvalidArgument, kDetails);
    }
    BookRequest request;
    const Value &key = payload.value(u"idempotencyKey");
    if (!key.isText() || !isValidIdempotencyKey(key.text()))
        refuse(ActionErrorCode::InvalidArgument, kDetails);
    if (!isValidBusinessId(payload.value(u"businessId")))
        refuse(ActionErrorCode::InvalidArgument, kDetails);
    request.businessId = payload.value(u"businessId").text();
    request.name = textField(payload, u"customerName").trimmed();
    request.phone = textField(payload, u"customerPhone").trimmed();
    request.gender = textField(payload, u"gender");
    request.address = textField(payload, u"address").trimmed();
    if (payload.contains(u"age"_s))
        request.age = textField(payload, u"age");

    // The booking dialog's texts, in its order, for a client that skipped its checks.
    if (request.name.isEmpty())
        refuse(ActionErrorCode::InvalidArgument, u"Enter your name."_s);
    if (request.name.size() > kMaxNameLength)
        refuse(ActionErrorCode::InvalidArgument, u"Enter a name of up to 100 characters."_s);
    if (!isValidPhone(request.phone))
        refuse(ActionErrorCode::InvalidArgument, u"Enter a valid 10-digit mobile number."_s);
    if (request.gender != u"Male" && request.gender != u"Female" && request.gender != u"Other")
        refuse(ActionErrorCode::InvalidArgument, u"Choose the patient gender."_s);
    if (request.address.isEmpty() || request.address.size() > kMaxAddressLength)
        refuse(ActionErrorCode::InvalidArgument, u"Enter the patient address."_s);
    if (request.age && !isPatientAgeText(*request.age))
        refuse(ActionErrorCode::InvalidArgument,
               u"Patient age must be a whole number from 0 to 130."_s);
    return request;
}

// Today's or tomorrow's India date: a dialog left open past midnight must not book into the
// day it was opened for.
QueueDay bookedDay(const ValueMap &payload, Timestamp now)
{
    const Value &date = payload.value(u"date");
    const std::optional<QDate> parsed
        = date.isText() ? parseQueueDateKey(date.text()) : std::optional<QDate>();
    if (!parsed || (*parsed != businessDate(now) && *parsed != businessDate(now, 1)))
        refuse(ActionErrorCode::FailedPrecondition, kDateChanged);
    return QueueDay(payload.value(u"businessId").text(), *parsed);
}

// A registered owner's business that takes online requests: politicians' offices receive
// visitors through their own list, and medical stores keep no queue.
void checkBusiness(const Value &profile)
{
    if (!profile.isMap() || profile[UserSchema::Field::role] != Value(u"owner"_s)
        || profile[UserSchema::Field::status] != Value(u"active"_s) || queueProfileRefusal(profile)
        || BusinessCategory::normalize(profile[UserSchema::Field::category]) == u"Medical")
        refuse(ActionErrorCode::FailedPrecondition, kBookingUnavailable);
}

BillingSnapshot bookingBill(const Value &profile, QDate queueDate)
{
    const bool visitor = BusinessCategory::usesVisitorWorkflow(profile[u"category"]);
    try {
        return counterTokenBill(profile, visitor, {}, 0, Value(), queueDate);
    } catch (const ActionError &) {
        refuse(ActionErrorCode::FailedPrecondition, kBookingUnavailable);
    }
}

Value bookedToken(const BookRequest &asked, const QueueDay &day, qint64 number,
                  const Value &profile, const BillingSnapshot &bill, const ActionCaller &caller)
{
    const Value &category = profile[u"category"];
    TokenDocument token;
    token.setTokenNumber(number);
    token.setStatus(TokenStatus::pendingApproval);
    token.setBusinessId(asked.businessId);
    token.setQueueId(day.id());
    token.setQueueDate(day.key());
    token.setTimestamp(FieldValue::serverTimestamp());
    token.setBill(bill);
    token.setCategory(BusinessCategory::normalize(category));
    token.setPaymentStatus(u"unpaid");
    token.setBookedByCustomer(true);
    token.setIssuer(tokenIssuerOf(profile));
    ValueMap data = token.toMap();
    data.insert(u"bookingAdmissionStatus"_s, u"pending"_s);
    data.insert(TokenSchema::Field::customerUid.toString(), caller.uid);
    // The counter confirms a follow-up before it takes the fee of a booking made from home.
    if (bill.kind() == BillingKind::consultation)
        data.insert(u"consultationFeeFinalized"_s, false);
    data.insert(TokenSchema::Field::customerName.toString(), asked.name);
    data.insert(TokenSchema::Field::customerPhone.toString(), asked.phone);
    data.insert(TokenSchema::Field::gender.toString(), asked.gender);
    data.insert(TokenSchema::Field::address.toString(), asked.address);
    if (BusinessCategory::isClinical(category))
        data.insert(TokenSchema::Field::age.toString(), asked.age.value_or(QString()));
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
    const BookRequest asked = checkedRequest(request.payload);
    const QueueDay day = bookedDay(request.payload, request.now);

    Transaction transaction = *request.transaction;
    auto readingProfile = transaction.get(request.store->doc(UserSchema::path(asked.businessId)));
    const DocumentSnapshot business = co_await readingProfile;
    const Value profile = business.data();
    checkBusiness(profile);
    auto readingQueue = transaction.get(request.store->doc(day.path()));
    const DocumentSnapshot queue = co_await readingQueue;
    // Today's queue is the business's to open; tomorrow's opens with its first booking.
    const bool today = day.date() == businessDate(request.now);
    if ((today && !queue.exists())
        || (queue.exists() && QueueDocument::fromSnapshot(queue).isClosed()))
        refuse(ActionErrorCode::FailedPrecondition, kBookingUnavailable);
    const BillingSnapshot bill = bookingBill(profile, day.date());

    auto allocating = allocateTokenNumber(transaction, request.store, day, queue, profile);
    const std::optional<qint64> allocated = co_await allocating;
    if (!allocated)
        co_return ValueMap {};
    const qint64 number = *allocated;
    const Value token = bookedToken(asked, day, number, profile, bill, request.caller);
    transaction.set(request.store->doc(TokenSchema::path(day.id(), number)), token);
    // The copy rides the token's commit, so the first page of "myBookings" holds the request
    // at once; the mirrors rewrite it from the token with the same builder later.
    const std::optional<ValueMap> copy = BookingCopy::fromToken(day.id(), number, token);
    if (!copy)
        refuse(ActionErrorCode::Internal, ActionMessage::internal);
    transaction.set(request.store->doc(BookingCopy::path(request.caller.uid, day.id(), number)),
                    Value(*copy));

    const Value &businessName = token[TokenSchema::Field::businessName];
    co_return ValueMap {{u"queueId"_s, day.id()},
                        {u"businessId"_s, asked.businessId},
                        {u"businessName"_s, businessName.isText() ? businessName : Value(u""_s)},
                        {u"queueDate"_s, day.key()},
                        {u"tokenNumber"_s, number}};
}

void addBook(ActionRegistry &registry)
{
    ActionOptions options;
    options.idempotencyKeyField = u"idempotencyKey"_s;
    options.keyReusedMessage = kKeyReused;
    options.keyOwner = [](ActionRequest request) { return customerKeyOwner(std::move(request)); };
    registry.add(
        ActionEndpoint::SecurityApi, u"book"_s,
        [](ActionRequest request) { return book(std::move(request)); }, options);
}

} // namespace parvelo
