#pragma once

#include "models/queue/queue_day.h"
#include "platform/store/transaction.h"
#include "platform/value.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace parvelo {

class DocumentSnapshot;
class Firestore;

/// Draws a number below BookingClaimCode::codeCount for a new code.
using BookingCodeDraw = std::function<quint32()>;

/// A token that a claim names, as read in the request's transaction.
struct ClaimedToken
{
    QueueDay day;
    qint64 number = 0;
    Value data;
};

/// True when `token` exists and belongs to the business whose day `day` is.
bool isTokenOfDay(const DocumentSnapshot &token, const QueueDay &day);

/// True when a customer's account holds the token.
bool isTokenHeld(const Value &token);

/// The token that the six-digit `code` names while the code is live for it and the token still
/// takes claims; none for any other code. Reads the code's claim document and the token in
/// `transaction`: "issueBookingClaim" asks it whether a drawn code is taken, "claimBooking"
/// which booking a typed code stands for.
QCoro::Task<std::optional<ClaimedToken>> tokenOfLiveCode(Transaction transaction,
                                                         std::shared_ptr<const Firestore> store,
                                                         QString code, Timestamp now);

/// A six-digit code that no live code holds at `now`, drawn by `draw`, for a token that is to
/// get a new one. Only reads in `transaction`: a caller that must still read the token's queue
/// (to number a new token) draws first and writes the code with writeBookingCode() after.
/// Refuses "internal" when every draw is taken: the random source or the store is broken.
QCoro::Task<QString> drawFreeBookingCode(Transaction transaction,
                                         std::shared_ptr<const Firestore> store,
                                         BookingCodeDraw draw, Timestamp now);

/// Writes in `transaction` the claim that makes `code` the live code of the token `number` of
/// `day`; the caller sets the token's own code field, writing the token as it does.
void writeBookingCode(Transaction transaction, const Firestore &store, const QString &code,
                      const QueueDay &day, qint64 number, Timestamp now);

} // namespace parvelo
