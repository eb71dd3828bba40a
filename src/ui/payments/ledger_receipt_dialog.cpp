#include "ui/payments/ledger_receipt_dialog.h"

#include "ui/payments/ledger_receipt_printing.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

namespace parvelo {

LedgerReceiptDialog::LedgerReceiptDialog(Form form, LedgerReceiptPrinting &printing,
                                         QWidget *parent)
    : QDialog(parent)
    , _form(std::move(form))
    , _printing(&printing)
{ }

LedgerReceiptDialog::~LedgerReceiptDialog() = default;

LedgerReceiptDialog::Form LedgerReceiptDialog::receiptForm(const PaymentReceipt &,
                                                           LedgerReceiptPrinting &,
                                                           std::function<void(PaymentTarget)>)
{
    return {};
}

LedgerReceiptDialog::Form LedgerReceiptDialog::combinedForm(const PaymentTarget &,
                                                            LedgerReceiptPrinting &)
{
    return {};
}

QString LedgerReceiptDialog::titleText() const
{
    return {};
}

QString LedgerReceiptDialog::contentText() const
{
    return {};
}

std::vector<QPushButton *> LedgerReceiptDialog::shownButtons() const
{
    return {};
}

void LedgerReceiptDialog::_refresh() { }

QCoro::Task<> showLedgerReceipt(LedgerReceiptPrinting &, PaymentReceipt)
{
    co_return;
}

QCoro::Task<> showCombinedReceipt(LedgerReceiptPrinting &, PaymentTarget, QWidget *)
{
    co_return;
}

} // namespace parvelo
