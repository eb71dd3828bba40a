#pragma once

#include "platform/value.h"
#include "services/printing/thermal_text_document.h"

#include <QByteArray>
#include <QSizeF>
#include <QString>

#include <QCoroTask>

#include <vector>

namespace parvelo {

class PaymentReceipt;

/// The page of a receipt PDF: an 80 by 250 mm roll, without margins of its own (the roll
/// layout keeps 4 mm).
inline constexpr QSizeF kPaymentReceiptPageSize {226.7716535433071, 708.6614173228347};

/// India wall-clock time of `instant` as "yyyy-MM-dd HH:mm:ss IST", fractions dropped.
QString paymentTimestamp(Timestamp instant);

/// The receipt as Hindi text for the ledger's receipt dialog, lines joined by "\n". Values
/// are written as stored.
QString paymentReceiptText(const PaymentReceipt &receipt);

/// The receipt's English paragraphs for roll printers, before romanising and wrapping.
std::vector<PrintParagraph> paymentReceiptParagraphs(const PaymentReceipt &receipt);

/// The receipt laid out for a roll printer of 32 or 48 columns. Passes on the layout's
/// PrintDocumentException (another column count, a character that cannot be romanised).
ThermalTextDocument paymentReceiptThermalText(const PaymentReceipt &receipt, int columns = 48);

/// The 48-column receipt as a PDF on kPaymentReceiptPageSize, titled "Receipt " and the id.
QCoro::Task<QByteArray> paymentReceiptPdf(PaymentReceipt receipt);

} // namespace parvelo
