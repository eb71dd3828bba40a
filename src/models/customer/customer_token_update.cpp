/*
 * Combines the customer's copy of a token with the day's public queue and words the result for
 * display. merge() first checks each existing document against the receipt and throws on a
 * mismatch, so no update is built from a wrong one. label() then reads the merged fields and
 * leaves the wording to statusLabel() unless the token is missing or its turn has come.
 */
#include "models/customer/customer_token_update.h"

#include "models/accounts/user_schema.h"
#include "models/api/json_integer.h"
#include "models/customer/customer_booking_receipt.h"
#include "models/queue/public_queue_schema.h"
#include "models/queue/queue_schema.h"
#include "models/queue/token_schema.h"
#include "platform/errors.h"
#include "platform/store/snapshots.h"

using namespace Qt::StringLiterals;

namespace parvelo {

namespace {

// The copy of a token keeps its day as "queueDate"; the public queue as "date".
constexpr QStringView kBookingQueueDate = u"queueDate";
constexpr QStringView kBookingDiagnosticStatus = u"diagnosticStatus";

QString tokenUpdateText(const Value &value)
{
    return value.isText() ? value.text() : QString();
}

} // namespace

QString CustomerTokenUpdate::queuePath(const CustomerBookingReceipt &receipt)
{
    return PublicQueueSchema::path(receipt.queueId());
}

QString CustomerTokenUpdate::bookingPath(const CustomerBookingReceipt &receipt)
{
    return UserSchema::bookingPath(receipt.ownerUid(), receipt.queueId(),
                                   QString::number(receipt.tokenNumber()));
}

CustomerTokenUpdate CustomerTokenUpdate::merge(const CustomerBookingReceipt &receipt,
                                               const DocumentSnapshot &queue,
                                               const DocumentSnapshot &booking)
{
    namespace Q = QueueSchema::Field;
    const Value businessId(receipt.businessId());
    const Value dateKey(receipt.dateKey());
    // Compared as Values, so a field that is absent or of another type fails like a wrong one. A
    // missing document skips the check and shows up in exists instead.
    if (queue.exists() && (queue[Q::businessId] != businessId || queue[Q::date] != dateKey))
        throw FormatError(u"The clinic queue could not be verified."_s);
    if (booking.exists()
        && (booking[Q::businessId] != businessId || booking[kBookingQueueDate] != dateKey
            || tokenNumberOf(booking.data()) != receipt.tokenNumber()))
        throw FormatError(u"This booking reference could not be verified."_s);

    CustomerTokenUpdate update;
    update.tokenStatus = tokenUpdateText(booking[TokenSchema::Field::status]);
    // Both must hold: awaiting tests under any other status leaves that status as it is. Without
    // this replacement statusLabel() would call the token "Skipped".
    if (update.tokenStatus == TokenStatus::skipped
        && booking[kBookingDiagnosticStatus] == Value(TokenDiagnosticStatus::awaitingTests))
        update.tokenStatus = diagnosticHold.toString();
    update.queueStatus = tokenUpdateText(queue[Q::status]);
    // Token numbers of valid receipts start at 1, so the fallback 0 can't match one and give "Your
    // turn".
    update.currentToken = jsonWholeNumber(queue[Q::currentToken]).value_or(0);
    update.address = tokenUpdateText(queue[Q::address]);
    // One cached or locally changed snapshot is enough to clear this, whether or not its document
    // exists.
    update.live = !queue.metadata().isFromCache && !queue.metadata().hasPendingWrites
        && !booking.metadata().isFromCache && !booking.metadata().hasPendingWrites;
    update.exists = queue.exists() && booking.exists();
    return update;
}

QString CustomerTokenUpdate::label(qint64 myToken) const
{
    if (!exists)
        return u"Token unavailable"_s;
    // For token 7, "waiting" with currentToken 7 and an active queue gives "Your turn"; with the
    // queue in any other state the same token reads "Waiting".
    if (tokenStatus == TokenStatus::waiting && currentToken == myToken
        && queueStatus == QueueStatus::active)
        return u"Your turn"_s;
    return statusLabel(tokenStatus);
}

QString CustomerTokenUpdate::statusLabel(QStringView tokenStatus)
{
    if (tokenStatus == TokenStatus::pendingApproval)
        return u"Awaiting clinic confirmation"_s;
    if (tokenStatus == TokenStatus::waiting)
        return u"Waiting"_s;
    if (tokenStatus == TokenStatus::completed)
        return u"Completed"_s;
    if (tokenStatus == TokenStatus::cancelled)
        return u"Cancelled"_s;
    if (tokenStatus == TokenStatus::skipped)
        return u"Skipped"_s;
    if (tokenStatus == diagnosticHold)
        return u"With diagnostics"_s;
    // Also reached by "", which merge() leaves for a status that is not a text.
    return u"Check with the clinic"_s;
}

} // namespace parvelo
