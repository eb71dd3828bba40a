#pragma once

#include "models/queue/queue_day.h"
#include "platform/store/transaction.h"
#include "platform/value.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace parvelo {

class DocumentSnapshot;
class Firestore;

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

} // namespace parvelo
