#pragma once

#include "models/payments/payment_ledger.h"

#include <QFrame>

#include <optional>

class QLabel;
class QPushButton;

namespace parvelo {

/// The top of a ledger opened on one account: who the bill is for, its total, what was received
/// and refunded, the balance or the credit, and the buttons that act on the account. It only
/// shows; the ledger screen decides what each press does.
class LedgerAccountSection final : public QFrame
{
    Q_OBJECT

public:
    explicit LedgerAccountSection(QWidget *parent = nullptr);

    /// Shows `account`; while `busy` every button waits.
    void showAccount(const PaymentAccountView &account, bool busy);

    /// Whether the balance is stated at all: not while the fee waits for its patient, and not
    /// for a bill that the token marked paid before the ledger kept its receipts.
    static bool statesBalance(const PaymentAccountView &account);
    /// Whether a payment may be taken now.
    static bool canRecord(const PaymentAccountView &account);

signals:
    void recordPressed();
    void finalizePressed();
    void combinedReceiptPressed();

private:
    QLabel *_patient;
    QLabel *_bill;
    QLabel *_feeNote;
    QPushButton *_finalize;
    QLabel *_totals;
    QLabel *_balance;
    QLabel *_credit;
    QLabel *_legacy;
    QPushButton *_record;
    QPushButton *_combined;
};

} // namespace parvelo
