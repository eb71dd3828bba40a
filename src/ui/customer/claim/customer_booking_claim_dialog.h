#pragma once

#include "models/customer/customer_booking_receipt.h"
#include "ui/customer/customer_screen_deps.h"

#include <QString>

#include <QCoroTask>

#include <optional>

class QWidget;

namespace parvelo {

/// Opens the booking claim dialog over `parent` for the account `uid`: "बुकिंग कोड से जोड़ें"
/// without a receipt (a counter's code, or an older long code), "अपनी बुकिंग की पुष्टि करें"
/// for a booking the account already holds. Gives the receipt the back end confirmed; none
/// when the customer closed the dialog or the session changed.
QCoro::Task<std::optional<CustomerBookingReceipt>>
showCustomerBookingClaimDialog(QWidget *parent, CustomerScreenDeps deps, QString uid,
                               std::optional<CustomerBookingReceipt> receipt);

} // namespace parvelo
