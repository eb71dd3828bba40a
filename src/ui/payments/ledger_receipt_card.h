#pragma once

#include "models/payments/payment_ledger.h"
#include "ui/widgets/cards/pressable_card.h"

class QPushButton;

namespace parvelo {

/// One receipt in the ledger's list: what was received or returned, from whom and when, and
/// the receipt's id. A click, Enter or Space on the card opens the receipt; a cash or UPI
/// payment also has a button that refunds from it. The card only shows; the ledger screen
/// decides what each press does.
class LedgerReceiptCard final : public PressableCard
{
    Q_OBJECT

public:
    explicit LedgerReceiptCard(const PaymentReceipt &receipt, QWidget *parent = nullptr);

    /// The refund button; none for a refund or an online payment.
    QPushButton *refundButton() const { return _refund; }

signals:
    void refundPressed();

private:
    QPushButton *_refund = nullptr;
};

} // namespace parvelo
