#pragma once

#include "platform/value.h"

#include <QString>

#include <optional>

namespace parvelo {

/// The customer's own copy of one of their tokens, `users/{uid}/bookings/{queueId}__{n}`,
/// kept by the back end only: "book" writes it with the token and the queue mirrors rewrite it
/// whenever the token changes. Both build it here, since each rewrites the whole copy and must
/// not drop what the other writes.
class BookingCopy final
{
public:
    BookingCopy() = delete;

    /// "{queueId}__{tokenNumber}".
    static QString id(const QString &queueId, qint64 tokenNumber);
    /// "users/{uid}/bookings/{queueId}__{tokenNumber}".
    static QString path(const QString &uid, const QString &queueId, qint64 tokenNumber);

    /// The copy of token `tokenNumber` of the day queue `queueId` as stored in `token`:
    /// `businessId`, `queueDate`, `tokenNumber`, `status`, `diagnosticStatus` when set and
    /// `businessName` when the token holds one. None when the queue id is not a valid one.
    static std::optional<ValueMap> fromToken(const QString &queueId, qint64 tokenNumber,
                                             const Value &token);

    /// The booking receipt a copy stands for: {"queueId", "businessId", "businessName",
    /// "queueDate", "tokenNumber"}. None unless `copyId` is a copy id whose queue and number
    /// the copy's own fields repeat.
    static std::optional<ValueMap> receiptOf(const QString &copyId, const Value &copy);
};

} // namespace parvelo
