#pragma once

#include "platform/value.h"

#include <QString>
#include <QStringView>

namespace parvelo {

class CustomerBookingReceipt;
class DocumentSnapshot;

/// One booking as the customer follows it: the customer's own copy of the token and the day's
/// public queue, both written only by the back end, merged once each has been checked against
/// the receipt it was asked for.
class CustomerTokenUpdate final
{
public:
    /// A skipped token that waits for its lab tests.
    static constexpr QStringView diagnosticHold = u"diagnostic_hold";

    /// The booking's status ("" when absent or not a text), or diagnosticHold.
    QString tokenStatus;
    /// The public queue's status, "" when absent or not a text.
    QString queueStatus;
    /// The token being served; 0 unless a whole number above 0.
    qint64 currentToken = 0;
    /// The business address from the public queue, "" when absent or not a text.
    QString address;
    /// Neither document came from the cache or holds local writes.
    bool live = false;
    /// Both documents exist.
    bool exists = false;

    /// "public_queues/{queueId}" of the receipt.
    static QString queuePath(const CustomerBookingReceipt &receipt);
    /// "users/{owner}/bookings/{queueId}__{tokenNumber}" of the receipt.
    static QString bookingPath(const CustomerBookingReceipt &receipt);

    /// The update from the latest snapshot of each document. A missing document leaves its
    /// lines empty; one of another business, day or token throws FormatError "The clinic queue
    /// could not be verified." or "This booking reference could not be verified.".
    static CustomerTokenUpdate merge(const CustomerBookingReceipt &receipt,
                                     const DocumentSnapshot &queue,
                                     const DocumentSnapshot &booking);

    /// What the card's chip says for the customer's token `myToken`.
    QString label(qint64 myToken) const;

    /// What a customer reads for a token's status: "Awaiting clinic confirmation", "Waiting",
    /// "Completed", "Cancelled", "Skipped", "With diagnostics", else "Check with the clinic".
    static QString statusLabel(QStringView tokenStatus);

    friend bool operator==(const CustomerTokenUpdate &, const CustomerTokenUpdate &) = default;
};

} // namespace parvelo
