/*
 * Finds the token behind a short booking code, and picks and stores new codes. A code leads to a
 * claim document, which names a queue day and a number, which lead to the token; tokenOfLiveCode()
 * accepts the chain only when both ends agree. drawFreeBookingCode() uses the same lookup to see
 * whether a code is taken. It only reads, so a caller can finish its other reads before
 * writeBookingCode() stages the write.
 */
#include "backend/actions/customer/claimed_token.h"

#include "backend/host/action_error.h"
#include "models/customer/booking_claim_code.h"
#include "models/queue/token_schema.h"
#include "platform/store/firestore.h"

namespace parvelo {

namespace {

// A million codes against the few thousand alive at once: twenty taken draws in a row mean
// the random source or the store is broken, not bad luck.
constexpr int kBookingCodeDraws = 20;

} // namespace

// Compares the business alone; callers here reach the token by a path made from the day's id and
// the number.
bool isTokenOfDay(const DocumentSnapshot &token, const QueueDay &day)
{
    return token.exists() && token[TokenSchema::Field::businessId] == Value(day.businessId());
}

// A missing, non-text or empty uid means that the token is free to claim.
bool isTokenHeld(const Value &token)
{
    const Value &uid = token[TokenSchema::Field::customerUid];
    return uid.isText() && !uid.text().isEmpty();
}

QCoro::Task<std::optional<ClaimedToken>> tokenOfLiveCode(Transaction transaction,
                                                         std::shared_ptr<const Firestore> store,
                                                         QString code, Timestamp now)
{
    auto readingClaim = transaction.get(store->doc(BookingClaimCode::path(code)));
    const DocumentSnapshot claim = co_await readingClaim;
    const std::optional<QueueDay> day
        = QueueDay::fromId(claim[BookingClaimCode::Field::queueId].text());
    const std::optional<qint64> number = claim[BookingClaimCode::Field::tokenNumber].toInt();
    // The number becomes part of the token's path next, so a value below 1 stops here.
    if (!claim.exists() || !day || !number || *number < 1)
        co_return std::nullopt;
    auto readingToken = transaction.get(store->doc(TokenSchema::path(day->id(), *number)));
    const DocumentSnapshot token = co_await readingToken;
    // The claim must be live for this very token, and the token itself must still take claims;
    // either one failing makes the code name nothing.
    if (!isTokenOfDay(token, *day)
        || !BookingClaimCode::isLiveFor(claim.data(), code, day->id(), *number, token.data(), now)
        || !BookingClaimCode::tokenTakesClaims(token.data(), day->date(), now))
        co_return std::nullopt;
    co_return ClaimedToken {*day, *number, token.data()};
}

QCoro::Task<QString> drawFreeBookingCode(Transaction transaction,
                                         std::shared_ptr<const Firestore> store,
                                         BookingCodeDraw draw, Timestamp now)
{
    // A code whose claim has run out counts as free, so its old document may be replaced by the
    // new claim.
    for (int i = 0; i < kBookingCodeDraws; ++i) {
        const QString code = BookingClaimCode::codeOf(draw());
        // Taken while another token's code is live under it.
        auto checking = tokenOfLiveCode(transaction, store, code, now);
        const std::optional<ClaimedToken> taken = co_await checking;
        if (!taken)
            co_return code;
    }
    refuse(ActionErrorCode::Internal, ActionMessage::internal);
}

void writeBookingCode(Transaction transaction, const Firestore &store, const QString &code,
                      const QueueDay &day, qint64 number, Timestamp now)
{
    transaction.set(store.doc(BookingClaimCode::path(code)),
                    Value(BookingClaimCode::document(code, day, number, now)));
}

} // namespace parvelo
