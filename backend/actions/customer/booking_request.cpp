/*
 * Checks a booking sent from home and builds the token document for it. checkedBookingRequest()
 * turns the raw payload into a BookingRequest; bookableDate(), takesHomeBookings() and
 * queueTakesBookings() tell whether the day, the business and the queue accept it;
 * homeBookingBill() gives the bill that homeBookedToken() puts on the token along with the
 * request. No function here takes a store or a transaction: the caller passes in the profile and
 * the queue as it read them, and writes the returned map itself. Bad fields end in refuse(), while
 * the other checks answer through their return value.
 */
#include "backend/actions/customer/booking_request.h"

#include "backend/actions/queue/issue_counter_token.h"
#include "backend/host/action_error.h"
#include "models/accounts/phone_number.h"
#include "models/accounts/user_schema.h"
#include "models/booking/patient_intake_rules.h"
#include "models/business/business_access.h"
#include "models/business/business_category.h"
#include "models/business/business_clock.h"
#include "models/queue/queue_document.h"
#include "models/queue/queue_logic.h"
#include "models/queue/token_schema.h"
#include "platform/store/field_value.h"

#include <algorithm>

namespace parvelo {

namespace {

using namespace Qt::StringLiterals;

// Ours: the dialog sets no limit, but a token's name is printed on slips and read aloud.
constexpr qsizetype kMaxBookingNameLength = 100;
// Like the name's limit, this counts UTF-16 units of the trimmed text, so a character outside the
// basic plane counts as two.
constexpr qsizetype kMaxBookingAddressLength = 300;

// A value that is not text gets the general text, since the dialog has no field message for a
// wrong type.
QString bookingTextField(const ValueMap &payload, QStringView key)
{
    const Value &value = payload.value(key);
    if (!value.isText())
        refuse(ActionErrorCode::InvalidArgument, BookingRequestText::details);
    return value.text();
}

} // namespace

// Looks for foreign keys only: an empty payload passes, and a missing key has to be caught by the
// field checks.
bool hasOnlyKeys(const ValueMap &payload, std::span<const QStringView> allowed)
{
    for (const auto &[key, value] : payload) {
        if (std::find(allowed.begin(), allowed.end(), key) == allowed.end())
            return false;
    }
    return true;
}

// All types are checked before any content, so an address that is not text is refused with the
// general text even when the name is empty. Name, phone and address are trimmed; gender and age
// are taken as sent, so " Male" is refused.
BookingRequest checkedBookingRequest(const ValueMap &payload, QStringView businessKey)
{
    BookingRequest request;
    if (!isValidBusinessId(payload.value(businessKey)))
        refuse(ActionErrorCode::InvalidArgument, BookingRequestText::details);
    request.businessId = payload.value(businessKey).text();
    request.name = bookingTextField(payload, u"customerName").trimmed();
    request.phone = bookingTextField(payload, u"customerPhone").trimmed();
    request.gender = bookingTextField(payload, u"gender");
    request.address = bookingTextField(payload, u"address").trimmed();
    if (payload.contains(u"age"_s))
        request.age = bookingTextField(payload, u"age");

    // The booking dialog's texts, in its order, for a client that skipped its checks.
    if (request.name.isEmpty())
        refuse(ActionErrorCode::InvalidArgument, u"Enter your name."_s);
    if (request.name.size() > kMaxBookingNameLength)
        refuse(ActionErrorCode::InvalidArgument, u"Enter a name of up to 100 characters."_s);
    if (!isValidPhone(request.phone))
        refuse(ActionErrorCode::InvalidArgument, u"Enter a valid 10-digit mobile number."_s);
    // An exact, case-sensitive match, because the text goes onto the token unchanged.
    if (request.gender != u"Male" && request.gender != u"Female" && request.gender != u"Other")
        refuse(ActionErrorCode::InvalidArgument, u"Choose the patient gender."_s);
    if (request.address.isEmpty() || request.address.size() > kMaxBookingAddressLength)
        refuse(ActionErrorCode::InvalidArgument, u"Enter the patient address."_s);
    if (request.age && !isPatientAgeText(*request.age))
        refuse(ActionErrorCode::InvalidArgument,
               u"Patient age must be a whole number from 0 to 130."_s);
    return request;
}

// With an India date of 9 March at `now`, the keys of 9 and 10 March give a date; those of 8 and
// 11 March, a malformed key or a value that is not text give none.
std::optional<QDate> bookableDate(const Value &date, Timestamp now)
{
    const std::optional<QDate> parsed
        = date.isText() ? parseQueueDateKey(date.text()) : std::optional<QDate>();
    if (!parsed || (*parsed != businessDate(now) && *parsed != businessDate(now, 1)))
        return std::nullopt;
    return parsed;
}

// isMap() comes first because the other tests look fields up in the profile. Role and status must
// match exactly, while the category is compared after normalize().
bool takesHomeBookings(const Value &profile)
{
    return profile.isMap() && profile[UserSchema::Field::role] == Value(u"owner"_s)
        && profile[UserSchema::Field::status] == Value(u"active"_s) && !queueProfileRefusal(profile)
        && BusinessCategory::normalize(profile[UserSchema::Field::category]) != u"Medical";
}

// Just today's date is treated specially: a missing queue refuses today and is accepted for any
// other day. The caller must therefore have limited `day` with bookableDate() first.
bool queueTakesBookings(const DocumentSnapshot &queue, const QueueDay &day, Timestamp now)
{
    const bool today = day.date() == businessDate(now);
    return !((today && !queue.exists())
             || (queue.exists() && QueueDocument::fromSnapshot(queue).isClosed()));
}

// counterTokenBill() refuses by throwing; that refusal becomes an empty result so that the caller
// can choose its own answer. Errors of other types still pass through.
std::optional<BillingSnapshot> homeBookingBill(const Value &profile, QDate queueDate)
{
    const bool visitor = BusinessCategory::usesVisitorWorkflow(profile[u"category"]);
    try {
        return counterTokenBill(profile, visitor, {}, 0, Value(), queueDate);
    } catch (const ActionError &) {
        return std::nullopt;
    }
}

// The common fields go through TokenDocument's setters, and the patient's fields are then added to
// its map by key. Number, status and bill are taken as given.
ValueMap homeBookedToken(const BookingRequest &asked, const QueueDay &day, qint64 number,
                         QStringView status, const Value &profile, const BillingSnapshot &bill,
                         const ValueMap &bookedBy)
{
    const Value &category = profile[u"category"];
    TokenDocument token;
    token.setTokenNumber(number);
    token.setStatus(status);
    token.setBusinessId(asked.businessId);
    token.setQueueId(day.id());
    token.setQueueDate(day.key());
    // A placeholder that the store replaces with its own time at the commit, so the server's clock
    // dates the token.
    token.setTimestamp(FieldValue::serverTimestamp());
    token.setBill(bill);
    token.setCategory(BusinessCategory::normalize(category));
    token.setPaymentStatus(u"unpaid");
    token.setBookedByCustomer(true);
    token.setIssuer(tokenIssuerOf(profile));
    ValueMap data = token.toMap();
    for (const auto &[key, value] : bookedBy)
        data.insert(key, value);
    // The counter confirms a follow-up before it takes the fee of a booking made from home.
    if (bill.kind() == BillingKind::consultation)
        data.insert(TokenSchema::Field::consultationFeeFinalized.toString(), false);
    data.insert(TokenSchema::Field::customerName.toString(), asked.name);
    data.insert(TokenSchema::Field::customerPhone.toString(), asked.phone);
    data.insert(TokenSchema::Field::gender.toString(), asked.gender);
    data.insert(TokenSchema::Field::address.toString(), asked.address);
    // A clinical token has an age field in any case, empty when the request had none; for other
    // categories a sent age is dropped.
    if (BusinessCategory::isClinical(category))
        data.insert(TokenSchema::Field::age.toString(), asked.age.value_or(QString()));
    return data;
}

} // namespace parvelo
