/*
 * Attaches an existing booking to the signed-in customer, or confirms one the customer already
 * holds. claimBooking() checks the caller, sorts the payload into one of three shapes, asks for a
 * phone proof, finds the token, compares its mobile and holder, and then stages the token's two
 * changed fields and the customer's copy. Lookups and writes share the request's transaction, with
 * the reads before the first write as Firestore demands. The lookups report a failure as an empty
 * result, which claimBooking() turns into one common refusal.
 */
#include "backend/actions/customer/claim_booking.h"

#include "backend/actions/customer/claimed_token.h"
#include "backend/actions/customer/customer_caller.h"
#include "backend/host/action_error.h"
#include "models/customer/booking_claim_code.h"
#include "models/customer/booking_copy.h"
#include "models/customer/customer_booking_receipt.h"
#include "models/queue/queue_day.h"
#include "models/queue/token_schema.h"
#include "platform/store/firestore.h"

namespace parvelo {

namespace {

using namespace Qt::StringLiterals;

const QString kNoProof = u"बुकिंग वाले मोबाइल के OTP से पुष्टि करें।"_s;
const QString kNoBooking = u"बुकिंग कोड सही नहीं है या अब मान्य नहीं है।"_s;
// claimBookingAttemptLimit() recognises a mobile mismatch by this very text, so the refusal and
// the limit must go on sharing the constant.
const QString kOtherMobile = u"बुकिंग वाला मोबाइल अपने खाते में जोड़ें या उसी मोबाइल वाले खाते से लॉगिन करें।"_s;
const QString kHeldElsewhere = u"यह बुकिंग किसी दूसरे खाते में जुड़ी है। क्लिनिक से संपर्क करें।"_s;
const QString kTooManyAttempts = u"बहुत बार गलत कोड डाला गया। एक घंटे बाद फिर कोशिश करें।"_s;

// The shape decides how the token is found, and whether a proof kept on the token may stand in for
// a fresh one: that holds for Reverify alone.
enum class Shape { ShortCode, LongCode, Reverify };

// A decoded payload. `code` is filled for ShortCode and `secret` for LongCode; `day` and `number`
// are filled for LongCode and Reverify, which lets the code for those two dereference `day`
// without asking again.
struct ClaimRequest
{
    Shape shape = Shape::ShortCode;
    QString code;
    std::optional<QueueDay> day;
    qint64 number = 0;
    QString secret;
};

// Equal sizes plus the presence of each listed key mean that the two sets are the same, provided
// `keys` holds no duplicate. A payload with one extra key fails on its size.
bool hasExactKeys(const ValueMap &payload, std::initializer_list<QStringView> keys)
{
    if (payload.size() != qsizetype(keys.size()))
        return false;
    for (const QStringView key : keys) {
        if (!payload.contains(key.toString()))
            return false;
    }
    return true;
}

// Being noreturn, it lets claimRequest() use its optionals right after the check. Each malformed
// payload gets the same text, whichever part was wrong.
[[noreturn]] void refuseClaimShape()
{
    refuse(ActionErrorCode::InvalidArgument, BookingClaimCode::badCodeText);
}

// Exactly one shape, each part as the claim dialog's decoder gives it: the ids become a
// document path, so the queue id must be a real day's and the token id its exact decimal form.
ClaimRequest claimRequest(const ValueMap &payload)
{
    ClaimRequest asked;
    if (hasExactKeys(payload, {u"bookingCode"})) {
        const Value &code = payload.value(u"bookingCode");
        if (!code.isText() || !BookingClaimCode::isCode(code.text()))
            refuseClaimShape();
        asked.code = code.text();
        return asked;
    }
    const bool longCode = hasExactKeys(payload, {u"queueId", u"tokenId", u"claimSecret"});
    // A payload that mixes shapes, such as a booking code together with a queue id, matches none
    // of them and ends here.
    if (!longCode && !hasExactKeys(payload, {u"queueId", u"tokenId"}))
        refuseClaimShape();
    const Value &queueId = payload.value(u"queueId");
    const Value &tokenId = payload.value(u"tokenId");
    asked.day = queueId.isText() ? QueueDay::fromId(queueId.text()) : std::nullopt;
    const std::optional<qint64> number
        = tokenId.isText() ? TokenSchema::parseTokenId(tokenId.text()) : std::nullopt;
    if (!asked.day || !number)
        refuseClaimShape();
    asked.number = *number;
    asked.shape = longCode ? Shape::LongCode : Shape::Reverify;
    if (longCode) {
        const Value &secret = payload.value(u"claimSecret");
        // Both bounds are inclusive, and they are checked before the secret is compared with
        // anything stored.
        if (!secret.isText() || secret.text().size() < BookingClaimCode::secretMinimum
            || secret.text().size() > BookingClaimCode::secretLimit)
            refuseClaimShape();
        asked.secret = secret.text();
    }
    return asked;
}

// A missing token, a wrong secret and a token that no longer takes claims all give the same empty
// result, so the answer does not tell them apart. The arguments are taken by value because the
// coroutine still needs them after it has been suspended for the read.
QCoro::Task<std::optional<ClaimedToken>> tokenOfSecret(Transaction transaction,
                                                       std::shared_ptr<const Firestore> store,
                                                       ClaimRequest asked, Timestamp now)
{
    auto reading = transaction.get(store->doc(TokenSchema::path(asked.day->id(), asked.number)));
    const DocumentSnapshot token = co_await reading;
    if (!isTokenOfDay(token, *asked.day)
        || !BookingClaimCode::secretMatches(asked.secret,
                                            token[BookingClaimCode::tokenSecretHashField])
        || !BookingClaimCode::tokenTakesClaims(token.data(), asked.day->date(), now))
        co_return std::nullopt;
    co_return ClaimedToken {*asked.day, asked.number, token.data()};
}

// The uid must be a real one: claimBooking() gets here after requireCustomer() has refused an
// empty uid, so a token with an empty holder field cannot match.
bool isHeldBy(const Value &token, const QString &uid)
{
    return token[TokenSchema::Field::customerUid] == Value(uid);
}

// False for a token that nobody holds, which is the normal case of a first claim.
bool isHeldByAnother(const Value &token, const QString &uid)
{
    return isTokenHeld(token) && !isHeldBy(token, uid);
}

// Built from the day, the number and the business name, none of which the claim changes, so a
// repeated claim yields the same receipt. A name that is not text becomes empty.
ValueMap receiptOf(const ClaimedToken &found, const QString &uid)
{
    const Value &name = found.data[TokenSchema::Field::businessName];
    const CustomerBookingReceipt receipt(uid, found.day.businessId(),
                                         name.isText() ? name.text() : QString(), found.day.date(),
                                         found.number);
    return receipt.toServerMap().map();
}

} // namespace

QCoro::Task<ValueMap> claimBooking(ActionRequest request)
{
    auto checkingCaller = requireCustomer(request);
    co_await checkingCaller;
    // The payload is decoded before the phone proof is looked at, so a malformed request is
    // refused as such even when the sign-in is old.
    const ClaimRequest asked = claimRequest(request.payload);
    const QString uid = request.caller.uid;
    const Timestamp now = request.now;
    // Without a fresh OTP nothing is looked up, so this answer never tells a live code from a
    // wrong one. Only a booking the caller holds may lean on a proof it keeps.
    const bool freshProof = hasFreshPhoneProof(request.caller, now);
    // requireCustomer() has already refused a request without a transaction or a store, so both
    // can be dereferenced from here on.
    Transaction transaction = *request.transaction;

    std::optional<ClaimedToken> found;
    bool proofKept = false;
    if (asked.shape == Shape::Reverify) {
        auto reading
            = transaction.get(request.store->doc(TokenSchema::path(asked.day->id(), asked.number)));
        const DocumentSnapshot token = co_await reading;
        const bool holds = isTokenOfDay(token, *asked.day) && isHeldBy(token.data(), uid);
        proofKept = holds && keepsBookingPhoneProof(token.data());
        // This comes before `holds` is acted on: without a fresh proof, a booking of someone else
        // and an own booking with no kept proof get the same refusal.
        if (!proofKept && !freshProof)
            refuse(ActionErrorCode::PhoneVerificationRequired, kNoProof);
        if (holds)
            found = ClaimedToken {*asked.day, asked.number, token.data()};
    } else {
        if (!freshProof)
            refuse(ActionErrorCode::PhoneVerificationRequired, kNoProof);
        if (asked.shape == Shape::ShortCode) {
            auto finding = tokenOfLiveCode(transaction, request.store, asked.code, now);
            found = co_await finding;
        } else {
            auto finding = tokenOfSecret(transaction, request.store, asked, now);
            found = co_await finding;
        }
    }
    if (!found)
        refuse(ActionErrorCode::NotFound, kNoBooking);
    const QString phone = found->data[TokenSchema::Field::customerPhone].text();
    // Up to here a fresh proof may belong to any Indian mobile; now that the booking is known, it
    // must be the booking's own.
    if (!proofKept && !provesBookingPhone(request.caller, phone, now))
        refuse(ActionErrorCode::FailedPrecondition, kOtherMobile);
    // Asked after the mobile check, so only a caller who proved the booking's mobile learns that
    // another account holds it.
    if (isHeldByAnother(found->data, uid))
        refuse(ActionErrorCode::FailedPrecondition, kHeldElsewhere);

    const QString verified = u"+91"_s + phone;
    // When the caller holds the token and the verified phone is already the current one, nothing
    // is written and a repeat just returns the receipt.
    if (!isHeldBy(found->data, uid)
        || found->data[TokenSchema::Field::customerVerifiedPhone] != Value(verified)) {
        ValueMap changes {{TokenSchema::Field::customerUid.toString(), uid},
                          {TokenSchema::Field::customerVerifiedPhone.toString(), verified}};
        // found->data still shows the token as it was read, so the copy is built from that data
        // with the two changes laid over it; otherwise it would lack the new holder.
        ValueMap token = found->data.map();
        for (const auto &[key, value] : changes)
            token.insert(key, value);
        const std::optional<ValueMap> copy
            = BookingCopy::fromToken(found->day.id(), found->number, Value(token));
        // Refused before either write is staged, so the token is not claimed without its copy.
        if (!copy)
            refuse(ActionErrorCode::Internal, ActionMessage::internal);
        // update() touches the two named fields and leaves the rest of the token alone. `changes`
        // is moved away here, so the loop above has to run first.
        transaction.update(request.store->doc(TokenSchema::path(found->day.id(), found->number)),
                           Value(std::move(changes)));
        // The copy rides the claim's commit, as "book" writes it, so "myBookings" shows the
        // booking at once.
        transaction.set(request.store->doc(BookingCopy::path(uid, found->day.id(), found->number)),
                        Value(*copy));
    }
    co_return receiptOf(*found, uid);
}

ActionAttemptLimit claimBookingAttemptLimit()
{
    ActionAttemptLimit limit;
    limit.name = u"claimBooking"_s;
    limit.perCaller = 10;
    limit.overall = 500;
    limit.window = std::chrono::hours(1);
    // Two refusals share the code FailedPrecondition, hence the look at the message: a wrong
    // mobile counts, a booking held by another account does not. A request for a fresh proof does
    // not count either.
    limit.counts = [](const ActionError &refusal) {
        return refusal.code() == ActionErrorCode::NotFound
            || (refusal.code() == ActionErrorCode::FailedPrecondition
                && refusal.message() == kOtherMobile);
    };
    limit.refusal = ActionError(ActionErrorCode::ResourceExhausted, kTooManyAttempts);
    return limit;
}

// claimBooking() counts no attempts itself; the limit takes effect through the options given at
// registration.
void addClaimBooking(ActionRegistry &registry)
{
    ActionOptions options;
    options.attemptLimit = claimBookingAttemptLimit();
    registry.add(
        ActionEndpoint::SecurityApi, u"claimBooking"_s,
        [](ActionRequest request) { return claimBooking(std::move(request)); }, options);
}

} // namespace parvelo
