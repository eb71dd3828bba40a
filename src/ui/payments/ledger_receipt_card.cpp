/*
 * Builds the card for one receipt entirely in its constructor: a title with direction, amount and
 * method, then the patient, the time and the id, with a refund button beside them where one
 * applies. The receipt is read once and not kept, so a changed receipt needs a new card.
 */
#include "ui/payments/ledger_receipt_card.h"

#include "models/billing/billing.h"
#include "services/payments/payment_receipt_print.h"
#include "ui/theme/look.h"
#include "ui/widgets/layouts/layout_tree.h"
#include "ui/widgets/page_parts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace parvelo {

LedgerReceiptCard::LedgerReceiptCard(const PaymentReceipt &receipt, QWidget *parent)
    : PressableCard(parent)
{
    // The receipt id in the object name lets one card be found among the others in the list.
    setObjectName(u"ledgerReceipt_"_s + receipt.id());
    setSurface(this, SurfaceLook::FocusCard);

    const Value &entry = receipt.data();
    auto *title
        = new QLabel((receipt.isRefund() ? u"वापस"_s : u"प्राप्त"_s) + u" ₹ "_s
                     + paymentMoney(receipt.amountPaise()) + u" • "_s + receipt.method().toUpper());
    title->setTextFormat(Qt::PlainText);
    title->setObjectName(u"ledgerReceiptTitle"_s);
    setTone(title, receipt.isRefund() ? ColourRole::Danger : ColourRole::Text);
    setTitleFont(*title, 1.1);
    // An entry without a patientName text gives an empty line, not an error.
    auto *patient = new QLabel(entry[u"patientName"].toText().value_or(QString()));
    patient->setTextFormat(Qt::PlainText);
    patient->setObjectName(u"ledgerReceiptPatient"_s);
    // The name is whatever the counter typed, an address at times: it wraps inside the card
    // rather than widening the list past the window.
    patient->setWordWrap(true);
    auto *when = new QLabel(paymentTimestamp(receipt.createdAt()));
    when->setTextFormat(Qt::PlainText);
    when->setObjectName(u"ledgerReceiptTime"_s);
    auto *id = new QLabel(u"रसीद "_s + receipt.id());
    id->setTextFormat(Qt::PlainText);
    id->setObjectName(u"ledgerReceiptId"_s);
    setTone(id, ColourRole::MutedText);

    // For a refund or an online payment _refund keeps its null default, which refundButton() then
    // returns.
    if (!receipt.isRefund() && receipt.method() != kOnlinePaymentMethod) {
        _refund = new QPushButton(u"↩"_s);
        _refund->setObjectName(u"ledgerRefund"_s);
        _refund->setToolTip(u"इस भुगतान में से राशि वापस दर्ज करें"_s);
        // The button's text is only an arrow, so assistive tools are given the tooltip's words as
        // its name.
        _refund->setAccessibleName(_refund->toolTip());
        setButtonLook(_refund, ButtonLook::Outlined);
        _refund->setMinimumSize(40, 36);
        connect(_refund, &QPushButton::clicked, this, &LedgerReceiptCard::refundPressed);
    }

    // The text column takes all spare width, which keeps the refund button at the card's right
    // edge.
    layout::set(this,
                layout::row({layout::Item(layout::column({title, patient, when, id},
                                                         {.spacing = 2, .margins = {}}))
                                 .stretched(1),
                             layout::Item(_refund).aligned(Qt::AlignTop)},
                            {.spacing = {}, .margins = QMargins(14, 10, 10, 10)}));
}

} // namespace parvelo
