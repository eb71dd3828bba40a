/*
 * Builds the lines and buttons for one payment account once, then refills them from the account on
 * each showAccount() call. Wordings that stay the same are set in the constructor; showAccount()
 * sets the amounts, which lines are visible and which buttons accept a press. Two static
 * predicates hold the rules for the balance line and the record button, so they can be asked
 * without a widget. Presses leave as signals, and nothing here changes the account.
 */
#include "ui/payments/ledger_account_section.h"

#include "models/billing/billing.h"
#include "ui/theme/look.h"
#include "ui/widgets/layouts/layout_tree.h"
#include "ui/widgets/page_parts.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace {

QLabel *sectionLine(const QString &name, bool wrap = true)
{
    auto *label = new QLabel;
    // Patient names and bill ids end up in these labels; as plain text, markup in them is shown
    // literally instead of being rendered.
    label->setTextFormat(Qt::PlainText);
    label->setObjectName(name);
    label->setWordWrap(wrap);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

QString sectionRupees(qint64 paise)
{
    return u"₹ "_s + paymentMoney(paise);
}

} // namespace

LedgerAccountSection::LedgerAccountSection(QWidget *parent)
    : QFrame(parent)
    , _patient(sectionLine(u"ledgerPatientName"_s))
    , _bill(sectionLine(u"ledgerBillLine"_s))
    , _feeNote(sectionLine(u"ledgerFeeNote"_s))
    , _finalize(new QPushButton(u"मरीज चुनें / फॉलो-अप शुल्क तय करें"_s))
    , _totals(sectionLine(u"ledgerTotalsLine"_s))
    , _balance(sectionLine(u"ledgerBalanceLine"_s))
    , _credit(sectionLine(u"ledgerCreditLine"_s))
    , _legacy(sectionLine(u"ledgerLegacyWarning"_s))
    , _record(new QPushButton(u"प्राप्त नकद / UPI दर्ज करें"_s))
    , _combined(new QPushButton(u"टोकन सहित रसीद प्रिंट / PDF"_s))
{
    setObjectName(u"ledgerAccountSection"_s);
    setSurface(this, SurfaceLook::Card);
    setTitleFont(*_patient, 1.4);
    setTitleFont(*_balance, 1.3);
    _feeNote->setText(u"ऑनलाइन बुकिंग: पहले सही मरीज चुनें। पात्र मुफ्त फॉलो-अप का शुल्क अपने-आप "
                      u"शून्य होगा; एक ही मोबाइल वाले अलग मरीजों को अलग रखें।"_s);
    _legacy->setText(u"पुराने paid निशान की रसीद उपलब्ध नहीं है। उसे प्राप्त नकद/UPI में नहीं जोड़ा "
                     u"गया है। पैसे दोबारा लेने से पहले पुरानी वसूली जाँचें।"_s);
    setTone(_legacy, ColourRole::Danger);
    _finalize->setObjectName(u"ledgerFinalizeButton"_s);
    setButtonLook(_finalize, ButtonLook::Primary);
    _record->setObjectName(u"ledgerRecordButton"_s);
    setButtonLook(_record, ButtonLook::Primary);
    _combined->setObjectName(u"ledgerCombinedButton"_s);
    setButtonLook(_combined, ButtonLook::Outlined);
    for (QPushButton *button : {_finalize, _record, _combined})
        button->setMinimumHeight(36);

    layout::set(this,
                layout::column({_patient, _bill, _feeNote, _finalize, _totals, _balance, _credit,
                                _legacy, _record, _combined},
                               {.spacing = 8, .margins = QMargins(16, 14, 16, 14)}));

    connect(_finalize, &QPushButton::clicked, this, &LedgerAccountSection::finalizePressed);
    connect(_record, &QPushButton::clicked, this, &LedgerAccountSection::recordPressed);
    connect(_combined, &QPushButton::clicked, this, &LedgerAccountSection::combinedReceiptPressed);
}

// A bill of 50000 paise with the legacy paid mark hides its balance, since what was really
// collected is unknown; a zero bill with the same mark still states one.
bool LedgerAccountSection::statesBalance(const PaymentAccountView &account)
{
    return !account.needsFeeFinalization() && !(account.legacyPaid() && account.amountPaise() > 0);
}

// Needs at least one paisa outstanding: a balance of 0 is refused even when canCollect() holds.
bool LedgerAccountSection::canRecord(const PaymentAccountView &account)
{
    return account.canCollect() && account.balancePaise() >= 1;
}

// Sets every varying text, visibility and enabled state on each call, so nothing of an earlier
// account stays behind.
void LedgerAccountSection::showAccount(const PaymentAccountView &account, bool busy)
{
    const bool pending = account.needsFeeFinalization();
    _patient->setText(account.patientName());
    _bill->setText((pending ? u"प्रारंभिक शुल्क (पुष्टि बाकी)"_s : u"वर्तमान बिल"_s) + u": "_s
                   + account.billId() + u" • "_s + sectionRupees(account.amountPaise()));
    _feeNote->setVisible(pending);
    _finalize->setVisible(pending);
    _finalize->setEnabled(!busy);
    _totals->setText(u"प्राप्त: "_s + sectionRupees(account.totals().receivedPaise) + u" • वापस: "_s
                     + sectionRupees(account.totals().refundedPaise));
    // The text below is set even while the line is hidden, so visibility alone decides whether a
    // balance is stated.
    _balance->setVisible(statesBalance(account));
    _balance->setText(u"बकाया: "_s + sectionRupees(account.balancePaise()));
    _credit->setVisible(account.creditPaise() > 0);
    _credit->setText(u"अधिक प्राप्त / लौटाने योग्य क्रेडिट: "_s + sectionRupees(account.creditPaise()));
    _legacy->setVisible(account.legacyPaid());
    _record->setEnabled(!busy && canRecord(account));
    // Shown only for a consultation that has a token view; while the fee is still pending it stays
    // visible but disabled.
    _combined->setVisible(account.target().kind() == PaymentKind::consultation
                          && account.tokenView().has_value());
    _combined->setEnabled(!busy && !pending);
}

} // namespace parvelo
