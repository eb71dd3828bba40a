#pragma once

#include "ui/theme/signs.h"

#include <QList>
#include <QString>

class QDateTime;
class QFrame;
class QWidget;

namespace parvelo {

struct CustomerBookingDetails;

/// `instant` in India time as the customer's pages write it: "dd/MM/yyyy HH:mm IST", the hour
/// from 0 to 23 and the year unpadded.
QString bookingIndiaTime(const QDateTime &instant);

/// What a token's status reads as on the details page.
QString bookingStatusLabel(const QString &status, const QString &diagnosticStatus);

/// A card of the details page named `objectName`: `sign`, `title` in bold and `lines` below.
/// Its title is plain text: it may be a business name from the clinic.
QFrame *bookingDetailsCard(const QString &objectName, Sign sign, const QString &title,
                           const QList<QWidget *> &lines);

/// The cards of loaded details in their order (visit, payment, prescription, tests, each as
/// the business and the clinic's records allow) and the closing note. Every text from the
/// answer is plain text.
QList<QWidget *> bookingDetailsCards(const CustomerBookingDetails &details);

} // namespace parvelo
