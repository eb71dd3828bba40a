// The ledger screen's page: the bar, the permission text, and the one scrolling list of the
// day button and cash count or the account, the notes, the errors and a card per receipt.

#include "models/billing/billing.h"
#include "platform/async/detach.h"
#include "services/payments/payment_receipt_print.h"
#include "ui/payments/ledger_account_section.h"
#include "ui/payments/ledger_cash_count_card.h"
#include "ui/payments/payment_ledger_screen.h"
#include "ui/payments/payment_permission.h"
#include "ui/theme/palette.h"
#include "ui/theme/signs.h"
#include "ui/theme/style_sheet.h"
#include "ui/widgets/busy_bar.h"
#include "ui/widgets/page_parts.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <functional>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace {

/// A receipt's card: a click, Enter or Space on it opens the receipt.
class ReceiptCard final : public QFrame
{
public:
    // Runs `open` for a click or key. It is called without a test, and an empty std::function
    // would throw, so the caller must pass a real one.
    explicit ReceiptCard(std::function<void()> open)
        : _open(std::move(open))
    {
        // Lets the card take the focus by Tab and by click; without focus it would get no key
        // presses.
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // The release must still be over the card, so pressing and then dragging away opens
        // nothing.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            _open();
        QFrame::mouseReleaseEvent(event);
    }
    void keyPressEvent(QKeyEvent *event) override
    {
        const int key = event->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) {
            _open();
            // Ends here so that the key is not passed on: the base class would ignore it and Qt
            // would offer it to the parent widget.
            return;
        }
        QFrame::keyPressEvent(event);
    }

private:
    std::function<void()> _open;
};

// Makes a wrapping text line for the list. The error lines start with an empty text and are filled
// and shown by _refresh().
QLabel *listLine(const QString &name, const QString &text, ColourRole colour)
{
    auto *label = new QLabel(text);
    label->setObjectName(name);
    label->setWordWrap(true);
    label->setStyleSheet(textStyle(colour));
    return label;
}

} // namespace

void PaymentLedgerScreen::_build()
{
    // The style is built from the object name, so the constructor has to set the name before it
    // calls this.
    setStyleSheet(pageStyle(objectName()));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    const PageBar bar
        = pageBar(this, u"ledger"_s, _target ? u"भुगतान / बकाया"_s : u"भुगतान / कैश मिलान"_s);
    _refreshButton = new QPushButton;
    _refreshButton->setObjectName(u"ledgerRefresh"_s);
    _refreshButton->setIcon(signIcon(Sign::Refresh, paletteColour(ColourRole::OnAccent)));
    _refreshButton->setToolTip(u"रसीदें रीफ्रेश करें"_s);
    _refreshButton->setAccessibleName(_refreshButton->toolTip());
    _refreshButton->setStyleSheet(primaryButtonStyle(ColourRole::Accent));
    _refreshButton->setMinimumSize(40, 36);
    _refreshButton->setAutoDefault(true);
    // The lambda drops the signal's bool, which would otherwise stand in for the `more` argument
    // of _load().
    connect(_refreshButton, &QPushButton::clicked, this, [this] { detach(_load()); });
    bar.row->addWidget(_refreshButton);
    layout->addWidget(bar.bar);

    auto *stackHolder = new QWidget;
    _pages = new QStackedLayout(stackHolder);
    layout->addWidget(stackHolder, 1);

    _denied = new QLabel(permissionText);
    _denied->setObjectName(u"ledgerPermissionText"_s);
    _denied->setAlignment(Qt::AlignCenter);
    _denied->setWordWrap(true);
    _denied->setMargin(24);
    // Added first and therefore index 0, with the scroll area after it at index 1; _refresh()
    // switches between them by these numbers.
    _pages->addWidget(_denied);

    auto *scroll = new QScrollArea;
    scroll->setObjectName(u"ledgerList"_s);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    _body = new QWidget;
    _body->setObjectName(u"ledgerBody"_s);
    auto *column = new QVBoxLayout(_body);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(10);
    // Qt asks for the layout to be set on the widget before it is given to the scroll area.
    // Widgets added to the column later still appear, as the area is resizable.
    scroll->setWidget(_body);
    _pages->addWidget(scroll);

    // From here on the order of the addWidget() calls is the order on the page, from the top down.
    if (!_target) {
        _dayButton = new QPushButton;
        _dayButton->setObjectName(u"ledgerDayButton"_s);
        _dayButton->setIcon(signIcon(Sign::CalendarCheck, paletteColour(ColourRole::Text)));
        _dayButton->setStyleSheet(outlinedButtonStyle());
        _dayButton->setMinimumHeight(36);
        connect(_dayButton, &QPushButton::clicked, this, [this] { detach(_pickDay()); });
        // Aligned left, the button keeps its own width and does not stretch across the page.
        column->addWidget(_dayButton, 0, Qt::AlignLeft);
        _cashCount = new LedgerCashCountCard;
        connect(_cashCount, &LedgerCashCountCard::counterChosen, this,
                [this](std::optional<QString> counter) { _chooseCounter(std::move(counter)); });
        column->addWidget(_cashCount);
    } else {
        _accountSection = new LedgerAccountSection;
        connect(_accountSection, &LedgerAccountSection::recordPressed, this,
                [this] { detach(_record()); });
        connect(_accountSection, &LedgerAccountSection::finalizePressed, this,
                [this] { detach(_finalizeFee()); });
        connect(_accountSection, &LedgerAccountSection::combinedReceiptPressed, this, [this] {
            if (_account)
                detach(_combinedReceipt(_account->target()));
        });
        column->addWidget(_accountSection);
    }
    _accountErrorLine = listLine(u"ledgerAccountError"_s, {}, ColourRole::QueueEmergency);
    column->addWidget(_accountErrorLine);
    column->addWidget(listLine(u"ledgerNote"_s,
                               u"भुगतान और वापसी का रिकॉर्ड। UPI की बैंक से स्वतः जाँच नहीं होती।"_s,
                               ColourRole::MutedText));
    _progress = new BusyBar;
    _progress->setObjectName(u"ledgerProgress"_s);
    _progress->setMaximumHeight(6);
    column->addWidget(_progress);
    _errorLine = listLine(u"ledgerError"_s, {}, ColourRole::Danger);
    column->addWidget(_errorLine);
    _cards = new QWidget;
    _cards->setObjectName(u"ledgerCards"_s);
    // Must hold nothing but receipt cards: _refresh() compares its count with the number of
    // receipts, so a spacer or stretch in it would make them differ and the cards would be remade
    // on each refresh.
    _cardColumn = new QVBoxLayout(_cards);
    _cardColumn->setContentsMargins(0, 0, 0, 0);
    _cardColumn->setSpacing(8);
    column->addWidget(_cards);
    _empty = listLine(u"ledgerEmpty"_s, u"इस खाते/तारीख की कोई भुगतान रसीद दर्ज नहीं है।"_s,
                      ColourRole::MutedText);
    column->addWidget(_empty);
    _moreButton = new QPushButton(u"अगली 100 रसीदें लाएँ"_s);
    _moreButton->setObjectName(u"ledgerMore"_s);
    _moreButton->setStyleSheet(outlinedButtonStyle());
    _moreButton->setMinimumHeight(36);
    connect(_moreButton, &QPushButton::clicked, this, [this] { detach(_load(true)); });
    column->addWidget(_moreButton);
    // Takes up the spare height, so a short list stays at the top.
    column->addStretch(1);

    // Gives setFocus() on the page a real target: the refresh button for an account, the day
    // button otherwise.
    setFocusProxy(_target ? static_cast<QWidget *>(_refreshButton) : _dayButton);
}

// Builds one card and connects it, but leaves adding it to the column to the caller. A refund
// button, if there is one, is also entered in _refundButtons, so that list has to be emptied
// before a new round of cards.
QWidget *PaymentLedgerScreen::_receiptCard(const PaymentReceipt &receipt)
{
    // The lambda holds its own copy of the receipt, as _receipts may be emptied while the card
    // still exists.
    auto *card = new ReceiptCard([this, receipt] { detach(_receipt(receipt)); });
    // The name is also the card's identity: _refresh() compares it with the prefix plus the
    // receipt's id, so the two spellings must stay the same.
    card->setObjectName(u"ledgerReceipt_"_s + receipt.id());
    // Adds the focus border to the card's style, limited to this card by its name. Passing both
    // values to one arg() call fills them in a single pass, so a % sign inside the name is not
    // taken for a marker.
    card->setStyleSheet(cardStyle(card->objectName())
                        + u"#%1:focus { border: 2px solid %2; }"_s.arg(
                            card->objectName(), cssColour(ColourRole::FocusRing)));
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(14, 10, 10, 10);
    auto *column = new QVBoxLayout;
    column->setSpacing(2);
    const Value &entry = receipt.data();
    // Puts the kind, the amount and the method in one line; a method stored as "upi" would end it
    // with "• UPI".
    auto *title
        = new QLabel((receipt.isRefund() ? u"वापस"_s : u"प्राप्त"_s) + u" ₹ "_s
                     + paymentMoney(receipt.amountPaise()) + u" • "_s + receipt.method().toUpper());
    title->setObjectName(u"ledgerReceiptTitle"_s);
    title->setStyleSheet(textStyle(receipt.isRefund() ? ColourRole::Danger : ColourRole::Text));
    setTitleFont(*title, 1.1);
    column->addWidget(title);
    // A stored name that is not a text gives an empty line instead of a failure, so one odd entry
    // does not stop the list.
    auto *patient = new QLabel(entry[u"patientName"].toText().value_or(QString()));
    patient->setObjectName(u"ledgerReceiptPatient"_s);
    column->addWidget(patient);
    auto *when = new QLabel(paymentTimestamp(receipt.createdAt()));
    when->setObjectName(u"ledgerReceiptTime"_s);
    column->addWidget(when);
    auto *id = new QLabel(u"रसीद "_s + receipt.id());
    id->setObjectName(u"ledgerReceiptId"_s);
    id->setStyleSheet(textStyle(ColourRole::MutedText));
    column->addWidget(id);
    row->addLayout(column, 1);

    // The same rule _record() applies: no button for a refund or an online payment. _record()
    // tests it again, so a change to the rule belongs in both places.
    if (!receipt.isRefund() && receipt.method() != kOnlinePaymentMethod) {
        auto *refund = new QPushButton(u"↩"_s);
        refund->setObjectName(u"ledgerRefund"_s);
        refund->setToolTip(u"इस भुगतान में से राशि वापस दर्ज करें"_s);
        refund->setAccessibleName(refund->toolTip());
        refund->setStyleSheet(outlinedButtonStyle());
        refund->setMinimumSize(40, 36);
        connect(refund, &QPushButton::clicked, this, [this, receipt] { detach(_record(receipt)); });
        row->addWidget(refund, 0, Qt::AlignTop);
        // Kept so that _refresh() can switch the button off while the page is busy.
        _refundButtons.push_back(refund);
    }
    return card;
}

void PaymentLedgerScreen::_rebuildCards()
{
    _refundButtons.clear();
    // takeAt(0) gives null once the column is empty, which ends the loop.
    while (QLayoutItem *item = _cardColumn->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            // deleteLater() waits for the event loop, so without hiding them the old cards would
            // stay visible beside the new ones.
            widget->hide();
            // The press that led here may still be running inside the card.
            widget->deleteLater();
        }
        delete item;
    }
    // Makes cards for the narrowed list, so after a counter is chosen the other counters' receipts
    // have none.
    for (const PaymentReceipt &receipt : shownReceipts()) {
        QWidget *card = _receiptCard(receipt);
        _cardColumn->addWidget(card);
        // At once rather than on the layout's next turn: the list is whole when the load ends.
        card->show();
    }
}

void PaymentLedgerScreen::_refresh()
{
    const bool allowed = _permission->value();
    _pages->setCurrentIndex(allowed ? 1 : 0);
    // _current() adds the signed-in user and the open screen to the permission. During the
    // constructor's first refresh _uid is still empty, so the button starts switched off.
    _refreshButton->setEnabled(allowed && !_busy && _current());

    if (_dayButton) {
        _dayButton->setText(dayText(_day));
        _dayButton->setEnabled(!_busy);
    }
    if (_cashCount) {
        _cashCount->setVisible(!_receipts.empty());
        if (!_receipts.empty())
            _cashCount->showReceipts(_receipts, _counter, _more, _error.has_value());
    }
    if (_accountSection) {
        // Hidden until an account is loaded, and again whenever a reload or a lost permission
        // clears it.
        _accountSection->setVisible(_account.has_value());
        if (_account)
            _accountSection->showAccount(*_account, _busy);
    }
    _accountErrorLine->setVisible(_accountError.has_value());
    // Also set when there is no error, so the hidden label does not keep an old text.
    _accountErrorLine->setText(_accountError.value_or(QString()));
    _progress->setVisible(_busy);
    _errorLine->setVisible(_error.has_value());
    _errorLine->setText(_error.value_or(QString()));

    // The cards follow the list; they are made again only when it or the counter changed.
    const std::vector<PaymentReceipt> shown = shownReceipts();
    // With no receipts and no cards this is 0 against 0, the loop does not run and nothing is
    // rebuilt.
    bool same = int(shown.size()) == _cardColumn->count();
    for (int i = 0; same && i < int(shown.size()); ++i) {
        QWidget *card = _cardColumn->itemAt(i)->widget();
        // A column item without a widget counts as a difference, so the test ends in a rebuild and
        // not in a null access.
        same = card && card->objectName() == u"ledgerReceipt_"_s + shown[std::size_t(i)].id();
    }
    if (!same)
        _rebuildCards();
    for (QPushButton *refund : _refundButtons)
        refund->setEnabled(!_busy);

    _empty->setVisible(!_busy && _receipts.empty() && !_error);
    // Visible while more receipts can be read, and merely disabled during a load, so it keeps its
    // place while the next page arrives.
    _moreButton->setVisible(_more);
    _moreButton->setEnabled(!_busy);
}

} // namespace parvelo
