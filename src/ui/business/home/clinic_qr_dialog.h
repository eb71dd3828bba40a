#pragma once

#include <QString>
#include <QUrl>

#include <QCoroTask>

class QWidget;

namespace parvelo {

/// Shows the clinic's self-booking QR code over `parent` until the user closes it: the code
/// of `bookingLink`, drawn on this computer, above `businessName`. Nothing is stored.
QCoro::Task<> showClinicQRCode(QWidget *parent, QUrl bookingLink, QString businessName);

} // namespace parvelo
