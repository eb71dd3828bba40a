#include "ui/payments/ledger_receipt_printing.h"

#include "platform/clock.h"
#include "services/payments/payment_ledger_service.h"
#include "services/reports/report_export_platform.h"
#include "ui/payments/payment_permission.h"

#include <QWidget>

using namespace Qt::StringLiterals;

namespace parvelo {

LedgerReceiptPrinting::LedgerReceiptPrinting(LedgerReceiptDeps deps, QWidget *screen)
    : QObject(screen)
    , _deps(std::move(deps))
    , _screen(screen)
{ }

LedgerReceiptPrinting::~LedgerReceiptPrinting() = default;

bool LedgerReceiptPrinting::permitted() const
{
    return _deps.permission && _deps.permission->value();
}

bool LedgerReceiptPrinting::current() const
{
    return _screen && _deps.isCurrent && _deps.isCurrent();
}

QCoro::Task<> LedgerReceiptPrinting::print(PaymentReceipt, bool)
{
    co_return;
}

QCoro::Task<> LedgerReceiptPrinting::printCombined(PaymentTarget, TokenReceiptAction)
{
    co_return;
}

void LedgerReceiptPrinting::_setPrinting(bool printing)
{
    if (_printing == printing)
        return;
    _printing = printing;
    emit printingChanged(printing);
}

std::optional<PaymentTarget> receiptConsultationTarget(const PaymentReceipt &)
{
    return std::nullopt;
}

std::optional<qint64> receiptTokenNumber(const QString &)
{
    return std::nullopt;
}

QString receiptPdfFileName(const QString &receiptId, Timestamp now)
{
    return u"Parvelo_Report_Receipt_"_s + receiptId + u'_' + QString::number(now.micros())
        + u".pdf"_s;
}

QString combinedReceiptPdfFileName(qint64 tokenNumber, Timestamp now)
{
    return u"Parvelo_Report_Token_"_s + QString::number(tokenNumber) + u'_'
        + QString::number(now.micros()) + u".pdf"_s;
}

QString receiptPrintError(std::exception_ptr)
{
    return {};
}

} // namespace parvelo
