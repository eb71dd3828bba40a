#pragma once

#include "models/billing/billing.h"
#include "models/queue/queue_day.h"
#include "platform/store/snapshots.h"
#include "platform/value.h"

#include <QDate>
#include <QString>
#include <QStringView>

#include <optional>
#include <span>

namespace parvelo {

/// The texts a booking from home is refused with, as the booking dialog shows them.
namespace BookingRequestText {
inline const QString details = QStringLiteral("Please check your booking details.");
inline const QString dateChanged = QStringLiteral(
    "The business date has changed. Close this dialog and choose your booking date again.");
inline const QString unavailable
    = QStringLiteral("Booking is not available for this business. Please contact the staff.");
} // namespace BookingRequestText

/// A booking's details once every field has passed the booking dialog's own checks again.
struct BookingRequest
{
    QString businessId;
    QString name;
    QString phone;
    QString gender;
    QString address;
    /// None when the request has no "age": the older clients' requests carry none.
    std::optional<QString> age;
};

/// True when every key of `payload` is one of `allowed`: a request with keys of its own is not
/// one the page or the app sends.
bool hasOnlyKeys(const ValueMap &payload, std::span<const QStringView> allowed);

/// The business named under `businessKey` and the booking's fields, each checked with the
/// booking dialog's text in the dialog's order.
BookingRequest checkedBookingRequest(const ValueMap &payload, QStringView businessKey);

/// The India date `date` names when it is today's or tomorrow's at `now`; none otherwise, so a
/// page left open past midnight never books into the day it was opened for.
std::optional<QDate> bookableDate(const Value &date, Timestamp now);

/// True for a registered owner's business that takes bookings from home: politicians' offices
/// receive visitors through their own list, and medical stores keep no queue.
bool takesHomeBookings(const Value &profile);

/// True when the day queue `queue` of `day` (as read) takes a booking at `now`: today's queue is
/// the business's to open, tomorrow's opens with its first booking, and a closed one takes none.
bool queueTakesBookings(const DocumentSnapshot &queue, const QueueDay &day, Timestamp now);

/// The bill a booking from home freezes on its token; none when the fee settings cannot be read.
std::optional<BillingSnapshot> homeBookingBill(const Value &profile, QDate queueDate);

/// A new token for `asked` with number `number` in `status`, as a booking from home writes it;
/// `bookedBy` holds the fields of the way it was booked (the customer's account, the online
/// payment), placed right after the token's own.
ValueMap homeBookedToken(const BookingRequest &asked, const QueueDay &day, qint64 number,
                         QStringView status, const Value &profile, const BillingSnapshot &bill,
                         const ValueMap &bookedBy);

} // namespace parvelo
