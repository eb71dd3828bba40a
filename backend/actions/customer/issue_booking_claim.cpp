/*
 * Gives whoever runs a queue the booking code of one of its tokens: the live one already stored,
 * or a freshly drawn one. The ids are parsed first, then control of the queue is checked, and only
 * then is the token read and refused if it is unfit. The caller's transaction carries the token
 * and claim reads as well as the writes, so the code on the token and its claim document change
 * together. The draw function is handed in at registration, which keeps the random source
 * replaceable.
 */
#include "backend/actions/customer/issue_booking_claim.h"

#include "backend/actions/business/business_action_access.h"
#include "backend/actions/customer/claimed_token.h"
#include "backend/auth/sodium_init.h"
#include "backend/host/action_error.h"
#include "models/accounts/phone_number.h"
#include "models/customer/booking_claim_code.h"
#include "models/queue/queue_day.h"
#include "models/queue/token_schema.h"
#include "platform/store/firestore.h"

#include <sodium.h>

namespace parvelo {

namespace {

using namespace Qt::StringLiterals;

const QString kBadToken = u"टोकन की पहचान सही नहीं है।"_s;
const QString kTokenGone = u"यह टोकन अब उपलब्ध नहीं है। कतार दोबारा खोलें।"_s;
const QString kTokenFinished = u"पूरी या रद्द बुकिंग का कोड नहीं बनता।"_s;
const QString kTokenHeld = u"यह टोकन पहले से मरीज की ऐप में जुड़ा है।"_s;
const QString kNoMobile = u"बुकिंग में सही मोबाइल दर्ज होना चाहिए।"_s;

// Ten digits as stored, nothing around them: only such a number can be proven by an OTP.
bool hasTenDigitMobile(const Value &token)
{
    // The length is tested on the stored text itself, so a number kept as +91 and ten digits, 13
    // characters, is refused whatever isValidPhone accepts.
    const Value &phone = token[TokenSchema::Field::customerPhone];
    return phone.isText() && phone.text().size() == 10 && isValidPhone(phone.text());
}

} // namespace

quint32 secureBookingCodeDraw()
{
    // libsodium must be initialised before use. The draw is from 0 up to but not including
    // codeCount, without the bias a modulo would bring.
    ensureSodium();
    return randombytes_uniform(BookingClaimCode::codeCount);
}

QCoro::Task<ValueMap> issueBookingClaim(ActionRequest request, BookingCodeDraw draw)
{
    // Both ids become a document path: only a real queue id and the exact decimal form.
    const Value &queueId = request.payload.value(u"queueId");
    const Value &tokenId = request.payload.value(u"tokenId");
    // An id that is not text ends as an empty optional, just like one the parser rejects, so both
    // get the same refusal below.
    const std::optional<QueueDay> day
        = queueId.isText() ? QueueDay::fromId(queueId.text()) : std::nullopt;
    const std::optional<qint64> number
        = tokenId.isText() ? TokenSchema::parseTokenId(tokenId.text()) : std::nullopt;
    if (!day || !number)
        refuse(ActionErrorCode::InvalidArgument, kBadToken);
    if (!request.transaction || !request.store)
        refuse(ActionErrorCode::Internal, ActionMessage::internal);
    // The business comes from the parsed queue id, not from a payload field. This is awaited
    // before the token is read, so a caller it refuses learns nothing about which tokens exist.
    auto authorising = authoriseQueueControl(request, day->businessId());
    co_await authorising;

    Transaction transaction = *request.transaction;
    const DocumentReference tokenRef = request.store->doc(TokenSchema::path(day->id(), *number));
    auto reading = transaction.get(tokenRef);
    const DocumentSnapshot token = co_await reading;
    // A token of another business, or of a day whose codes have all expired, is not one the
    // console still shows.
    if (!token.exists() || token[TokenSchema::Field::businessId] != Value(day->businessId())
        || !(request.now < BookingClaimCode::expiryOf(day->date())))
        refuse(ActionErrorCode::NotFound, kTokenGone);
    // Tested before the held check, so a token that is both finished and held gets the finished
    // text.
    if (BookingClaimCode::isFinished(token.data()))
        refuse(ActionErrorCode::FailedPrecondition, kTokenFinished);
    if (isTokenHeld(token.data()))
        refuse(ActionErrorCode::FailedPrecondition, kTokenHeld);
    if (!hasTenDigitMobile(token.data()))
        refuse(ActionErrorCode::FailedPrecondition, kNoMobile);

    ValueMap reply {{u"queueId"_s, day->id()}, {u"tokenId"_s, TokenSchema::tokenId(*number)}};
    // The code on the token is not enough by itself: its claim document must exist and be live for
    // this queue, number and token. Otherwise control falls through to a new draw.
    const Value &current = token[BookingClaimCode::tokenCodeField];
    if (current.isText() && BookingClaimCode::isCode(current.text())) {
        auto readingClaim
            = transaction.get(request.store->doc(BookingClaimCode::path(current.text())));
        const DocumentSnapshot claim = co_await readingClaim;
        if (claim.exists()
            && BookingClaimCode::isLiveFor(claim.data(), current.text(), day->id(), *number,
                                           token.data(), request.now)) {
            reply.insert(u"bookingCode"_s, current);
            co_return reply;
        }
    }

    // Firestore wants a transaction's reads before its writes, so the search for a free code is
    // awaited before the claim and the token are written.
    auto drawing = drawFreeBookingCode(transaction, request.store, draw, request.now);
    const QString code = co_await drawing;
    writeBookingCode(transaction, *request.store, code, *day, *number, request.now);
    transaction.update(tokenRef,
                       Value(ValueMap {{BookingClaimCode::tokenCodeField.toString(), code}}));
    reply.insert(u"bookingCode"_s, code);
    co_return reply;
}

void addIssueBookingClaim(ActionRegistry &registry, BookingCodeDraw draw)
{
    registry.add(
        ActionEndpoint::SecurityApi, u"issueBookingClaim"_s,
        [draw](ActionRequest request) { return issueBookingClaim(std::move(request), draw); });
}

} // namespace parvelo
