#pragma once

#include "backend/actions/customer/issue_booking_claim.h"
#include "platform/value.h"

#include <QCoroTask>

#include <memory>

namespace parvelo {

class Firestore;
class PaymentGateway;

/// What the pay page's routes run with.
struct OnlineBookingSettings
{
    /// The back end's own store client: the routes run with no ID token, as the web page does.
    std::shared_ptr<Firestore> store;
    /// Must outlive every route under way.
    PaymentGateway *gateway = nullptr;
    /// Added to the consultation fee of every booking paid online.
    qint64 serviceChargePaise = 1000;
    /// Draws the booking code a paid token gets.
    BookingCodeDraw draw = secureBookingCodeDraw;
};

/// The rules behind the pay page's three routes. The page sends no ID token: each route reads
/// and writes in one store transaction of the back end's own, and refuses with an ActionError
/// whose message the page shows as it stands. A refusal is definite (nothing written) except
/// the refund text of a payment taken for a token that could not be made.

/// "/pay/quote" {clinicId, date}: an active clinic's or hospital's fee for an online booking of
/// today or tomorrow. Replies {businessName, date, consultationPaise, serviceChargePaise,
/// totalPaise}; OnlinePaymentText::unavailable for any clinic or day that takes none.
QCoro::Task<ValueMap> quoteOnlineBooking(OnlineBookingSettings settings, ValueMap body,
                                         Timestamp now);

/// "/pay/start" {clinicId, date, requestId, customerName, customerPhone, gender, address, age?}:
/// the gateway's order and the intent "payment_pending". The same request id gives the same
/// intent and checkout. Replies {intentId, orderId, checkoutUrl}.
QCoro::Task<ValueMap> startOnlineBooking(OnlineBookingSettings settings, ValueMap body,
                                         Timestamp now);

/// "/pay/confirm" {orderId, paymentId, signature}: once the gateway backs a captured payment of
/// the intent's total, the token, its ledger entry, the intent "booked" and the token's booking
/// code, in one transaction; a booked intent gives the same receipt again, its code empty once
/// the patient has used it. A payment whose token can no longer be made (the queue closed, the
/// clinic stopped bookings, its fee changed, the day passed) turns the intent
/// "refund_required" in that commit and is refused "aborted" with
/// OnlinePaymentText::refundRequired, then and on every later confirmation. Replies
/// {businessName, date, tokenNumber, consultationPaise, serviceChargePaise, totalPaise,
/// bookingCode}.
QCoro::Task<ValueMap> confirmOnlineBooking(OnlineBookingSettings settings, ValueMap body,
                                           Timestamp now);

} // namespace parvelo
