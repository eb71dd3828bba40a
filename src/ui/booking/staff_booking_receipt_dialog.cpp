/*
 * Shows an issued token with its payment state, takes the fee and prints both on one slip. Access
 * reports drive it: _onAccess opens or closes the permission, a newly opened one starts _load, and
 * _refresh turns the loaded account into what is visible. State changes are therefore followed by
 * a call to _refresh. The loading, printing and saving flags keep actions from overlapping, and
 * the load and access generations let late results be dropped. Without payment access the token
 * can still be printed, with amounts from its own bill.
 */
#include "ui/booking/staff_booking_receipt_dialog.h"

#include "models/billing/billing.h"
#include "models/payments/combined_token_receipt.h"
#include "models/queue/queue_schema.h"
#include "models/queue/token_address.h"
#include "models/queue/token_schema.h"
#include "platform/async/attempt.h"
#include "platform/errors.h"
#include "platform/printing/print_service.h"
#include "services/payments/payment_ledger_service.h"
#include "services/printing/token_pdf_renderer.h"
#include "ui/payments/payment_entry_dialog.h"
#include "ui/payments/payment_permission.h"
#include "ui/printing/thermal_printer_manager.h"
#include "ui/printing/token_printer.h"
#include "ui/shell/screen_opener.h"
#include "ui/theme/look.h"
#include "ui/widgets/dialogs/open_dialog.h"
#include "ui/widgets/forms/enter_presses_focus.h"
#include "ui/widgets/layouts/layout_tree.h"
#include "ui/widgets/page_parts.h"
#include "ui/widgets/snack_bar.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRect>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>
#include <functional>
#include <optional>
#include <utility>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace {

// Says that the token is saved and only the print failed, so the counter prints the same token
// again and does not issue another.
const QString kPrintFailed = u"टोकन सेव है। प्रिंट नहीं हुआ; इसी टोकन की प्रिंट दोबारा करें।"_s;
const QString kPaymentSaved = u"भुगतान सेव है। इसी टोकन की रसीद प्रिंट करें।"_s;
// The body is laid out at exactly this width, which lets _fitToScreen ask for its height at the
// same width.
constexpr int kReceiptContentWidth = 380;

// Names the payment by business, queue and token, with the ids built by the schema helpers from
// the queue date and token number.
PaymentTarget consultationTarget(const IssuedToken &token)
{
    const TokenDocument &data = token.document();
    // A token without a text business id gets an empty one, which every ledger call refuses.
    const QString businessId = data.businessId();
    return PaymentTarget::consultation(businessId,
                                       QueueSchema::queueIdOf(businessId, data.queueDate().text()),
                                       TokenSchema::tokenId(token.tokenNumber()));
}

QLabel *plainLabel(const QString &text, const QString &objectName)
{
    auto *label = new QLabel(text);
    label->setObjectName(objectName);
    // Names and amounts come from documents: never read them as markup.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

QPushButton *actionButton(const QString &text, const QString &objectName)
{
    auto *button = new QPushButton(text);
    button->setObjectName(objectName);
    setButtonLook(button, ButtonLook::Outlined);
    // In a QDialog a push button is auto-default unless told otherwise, and Enter in a field could
    // then press it. Here Enter is meant for the focused button alone; see keyPressEvent.
    button->setAutoDefault(false);
    button->setMinimumHeight(36);
    return button;
}

} // namespace

// The target and the uid are read from the members, as the parameters have been moved from by
// then. _uid keeps the user who was signed in at opening, and each later session check compares
// with it.
StaffBookingReceiptDialog::StaffBookingReceiptDialog(IssuedToken token, StaffBookingKind kind,
                                                     std::shared_ptr<PaymentLedgerService> service,
                                                     TimerFactory &timers,
                                                     const ScreenOpener *screens, QWidget *parent)
    : QDialog(parent)
    , _token(std::move(token))
    , _kind(kind)
    , _service(std::move(service))
    , _timers(timers)
    , _target(consultationTarget(_token))
    , _uid(_service->currentUid())
    , _permission(new PaymentPermission(this))
{
    setObjectName(u"staffBookingReceiptDialog"_s);
    setWindowTitle(u"टोकन और भुगतान रसीद"_s);
    setModal(true);

    const TokenDocument &stored = _token.document();
    auto *number
        = plainLabel(u"टोकन "_s + QString::number(_token.tokenNumber()), u"receiptTokenNumber"_s);
    setTitleFont(*number, 2.0);

    _progress = busyIndicator();
    _progress->setObjectName(u"receiptLoading"_s);
    _paymentLines = plainLabel({}, u"receiptPaymentLines"_s);
    _errorLine = errorLineLabel(u"receiptError"_s);

    _retryButton = actionButton(u"भुगतान फिर जाँचें"_s, u"receiptReload"_s);
    connect(_retryButton, &QPushButton::clicked, this, [this] { _load(); });

    // An empty place in the column that _showForm fills with the inline fee form and clears again.
    _formSlot = new QVBoxLayout;
    _recordButton = actionButton(u"प्राप्त नकद / UPI दर्ज करें"_s, u"receiptRecordPayment"_s);
    connect(_recordButton, &QPushButton::clicked, this, [this] { _record(); });

    _note = plainLabel({}, u"receiptPaymentNote"_s);
    setTone(_note, ColourRole::MutedText);

    _thermalButton = actionButton(u"टोकन + भुगतान प्रिंट (Windows)"_s, u"receiptPrintThermal"_s);
    connect(_thermalButton, &QPushButton::clicked, this, [this] { _print(true); });
    _a4Button = actionButton(u"टोकन + भुगतान A4 / PDF"_s, u"receiptPrintA4"_s);
    connect(_a4Button, &QPushButton::clicked, this, [this] { _print(false); });

    _closeButton = new QPushButton(u"बंद करें"_s);
    _closeButton->setObjectName(u"receiptClose"_s);
    setButtonLook(_closeButton, ButtonLook::Primary, ColourRole::Accent);
    _closeButton->setAutoDefault(false);
    _closeButton->setMinimumSize(110, 36);
    // Closing goes through reject, so the button obeys the same hold during a print or a save as
    // the other ways out.
    connect(_closeButton, &QPushButton::clicked, this, &StaffBookingReceiptDialog::reject);

    QWidget *content = layout::panel(
        u"receiptContent"_s,
        layout::column(
            {number, plainLabel(stored.customerName().text(), u"receiptCustomerName"_s),
             plainLabel(_kind.receiptCategory(stored.isFollowUp()), u"receiptCategory"_s),
             _progress, _paymentLines, _errorLine,
             layout::Item(_retryButton).aligned(Qt::AlignLeft), _formSlot,
             layout::Item(_recordButton).aligned(Qt::AlignLeft), _note, layout::stretch()},
            {.spacing = {}, .margins = QMargins(0, 0, 0, 0)}));
    content->setFixedWidth(kReceiptContentWidth);
    // On a short screen the body scrolls and the buttons stay in view below it.
    _scroll = new QScrollArea;
    _scroll->setObjectName(u"receiptScroll"_s);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setWidgetResizable(true);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The keyboard goes from field to field, never to the area that holds them.
    _scroll->setFocusPolicy(Qt::NoFocus);
    _scroll->setWidget(content);
    // The width of a scroll bar is added so that the bar does not cover the body: with a bar of 16
    // pixels the area is 396 wide for a body of 380.
    _scroll->setFixedWidth(kReceiptContentWidth + style()->pixelMetric(QStyle::PM_ScrollBarExtent));
    content->installEventFilter(this);

    // The claim part is optional: without screens, without a valid token address or without a page
    // for it, the dialog simply has none.
    if (screens) {
        const std::optional<TokenAddress> address = TokenAddress::of(
            _target.businessId(), _target.parentId(), _target.sourceId().toLongLong());
        if (address) {
            _claimPart
                = screens->page({.page = ConsolePage::CustomerAppClaim,
                                 .scope = {.businessId = _target.businessId(), .embedded = true},
                                 .arguments = ConsoleToken {*address, stored}});
        }
    }
    // Held in a part of the dialog's own, which is disabled while the dialog works as its
    // other buttons are: the keyboard then never lands on it during a save.
    QWidget *claimHolder = nullptr;
    if (_claimPart) {
        claimHolder = layout::panel(
            u"receiptClaim"_s, layout::column({_claimPart}, {.spacing = 0, .margins = QMargins()}));
    }
    _claimHolder = claimHolder;

    // The slip's buttons stay below the body, in view however far it scrolls.
    layout::set(this,
                layout::column({_scroll, _thermalButton, _a4Button, _claimHolder,
                                layout::row({layout::stretch(), _closeButton})}));

    try {
        // Started once the widgets exist, because a report goes straight on to _refresh and
        // perhaps _load, which use them.
        _accessSubscription = _service->watchAccess(_target.ownerId(), false,
                                                    [this](bool allowed) { _onAccess(allowed); });
    } catch (const std::exception &) {
        // Signed out, or a store that cannot listen: the token's own bill is shown instead.
        _error = u"भुगतान की जानकारी उपलब्ध नहीं है।"_s;
    }
    _refresh();
    _fitToScreen();
    _closeButton->setFocus(Qt::OtherFocusReason);
}

StaffBookingReceiptDialog::~StaffBookingReceiptDialog() = default;

// If nobody was signed in at opening, _uid is empty and the session never counts as current, even
// when the service still reports no user.
bool StaffBookingReceiptDialog::_sessionCurrent() const
{
    return _uid && _service->currentUid() == _uid;
}

// Needed for reading the account and taking money. Printing asks only for the session, so a
// counter without payment access can still print the token.
bool StaffBookingReceiptDialog::_paymentCurrent() const
{
    return _sessionCurrent() && _permission->value();
}

bool StaffBookingReceiptDialog::_busy() const
{
    return _loading || _printing || _saving;
}

void StaffBookingReceiptDialog::_onAccess(bool allowed)
{
    // Counted on every report, even one that changes nothing, because a running print compares
    // this number to learn whether access was reported on in the meantime.
    ++_accessGeneration;
    const bool was = _permission->value();
    _permission->setValue(allowed && _sessionCurrent());
    if (!_permission->value()) {
        // Losing access also drops the account that the running save belongs to. The flag makes
        // _onInlineSaving load it again after the save, if access is back by then.
        if (_saving)
            _reloadAfterSave = true;
        // Makes a load in flight stale. With generation 3 waiting, this makes it 4, and the late
        // result is dropped. Such a load leaves _loading untouched, which is why the flag is
        // cleared here.
        ++_loadGeneration;
        _account.reset();
        _inlineReceipt.reset();
        _loading = false;
        _error.reset();
    }
    _refresh();
    // Only a change from closed to open loads; a repeated grant leaves the account and an open fee
    // form as they are.
    if (!was && _permission->value())
        _load();
}

// Loads the account afresh and gives it to the caller as well as to the members. An empty result
// means no access, a newer load, a dialog gone or an error, which is then in _error.
QCoro::Task<std::optional<PaymentAccountView>> StaffBookingReceiptDialog::_load()
{
    if (!_paymentCurrent())
        co_return std::nullopt;
    QPointer<StaffBookingReceiptDialog> guard {this};
    // A reference of the coroutine's own keeps the service alive if the dialog is deleted during
    // the load.
    const std::shared_ptr<PaymentLedgerService> service = _service;
    const int generation = ++_loadGeneration;
    // With the account gone, _refresh also removes the inline form, so no payment can be entered
    // against figures that are being replaced.
    _account.reset();
    _inlineReceipt.reset();
    _error.reset();
    _loading = true;
    _refresh();

    auto loading = attempt(service->load(_target));
    const Outcome<PaymentAccountView> outcome = co_await loading;
    // The newest load wins. An older one leaves without touching _loading, since that flag now
    // belongs to the load that replaced it.
    if (!guard || generation != _loadGeneration)
        co_return std::nullopt;
    _loading = false;
    // Asked again because the signed-in user may have changed without an access report, in which
    // case the generation is still the same.
    if (!_paymentCurrent()) {
        _refresh();
        co_return std::nullopt;
    }
    if (!outcome) {
        _error = paymentError(outcome.error());
        _refresh();
        co_return std::nullopt;
    }
    _account = outcome.value();
    _refresh();
    co_return std::optional<PaymentAccountView>(_account);
}

// Without an account the figures come from the token's own bill: 30000 paise for the consultation
// and 20000 for diagnostics give 50000, or Rs. 500. A bill that throws a StateError yields an
// unavailable summary of zero, so the token can still be shown and printed.
TokenPaymentSummary
StaffBookingReceiptDialog::_summary(const std::optional<PaymentAccountView> &account) const
{
    if (account)
        return TokenPaymentSummary::fromAccount(*account);
    try {
        const BillingSnapshot bill = _token.document().bill();
        return TokenPaymentSummary::unavailable(bill.consultationPaise() + bill.diagnosticPaise());
    } catch (const StateError &) {
        return TokenPaymentSummary::unavailable(0, false);
    }
}

void StaffBookingReceiptDialog::_refresh()
{
    const bool paymentCurrent = _paymentCurrent();
    const bool busy = _busy();
    // The conditional yields a copy whose life the reference extends. It is empty when access is
    // gone, even if _account still holds a value, so nothing below can show the old figures.
    const std::optional<PaymentAccountView> &account = paymentCurrent ? _account : std::nullopt;
    const bool inlineShown = paymentCurrent && _inlineReceipt.has_value();

    const bool simple = account && account->isSimpleConsultation();

    QString lines;
    if (!_loading && inlineShown) {
        // The receipt of a payment just taken stands in for the account until the next load.
        lines = u"CONSULTATION FEE: Rs. "_s + paymentMoney(_inlineReceipt->amountPaise())
            + u" RECEIVED\nMETHOD: "_s + _inlineReceipt->method().toUpper();
    } else if (!_loading) {
        // A fee not yet taken on a fresh simple account shows the form instead of the lines,
        // unless the token was marked paid before the ledger knew of it.
        const bool awaitingFee = account && simple && account->balancePaise() > 0
            && account->canCollect() && account->totals().revision == 0;
        // legacyPaid is reached only when awaitingFee is true, which implies an account. A simple
        // account at revision 0 with 30000 paise open, collectable and not marked paid, leaves the
        // lines empty, so their label is hidden and the form shows.
        if (!awaitingFee || account->legacyPaid()) {
            try {
                const TokenPaymentSummary summary = _summary(account);
                lines = (simple ? summary.consultationReceiptLines() : summary.receiptLines())
                            .join(u'\n');
            } catch (const std::exception &) {
                // A bill or totals that cannot be summed up say so in place of the lines.
                lines = paymentError(std::current_exception());
            }
        }
    }
    _progress->setVisible(_loading);
    _paymentLines->setText(lines);
    _paymentLines->setVisible(!lines.isEmpty());
    _errorLine->setText(_error.value_or(QString()));
    _errorLine->setVisible(_error.has_value());

    // Visible after a load that ended without an account, in practice after an error.
    _retryButton->setVisible(paymentCurrent && !account && !inlineShown && !_loading);
    _retryButton->setEnabled(!busy);

    // A simple consultation is collected through the form inside the dialog, other accounts
    // through the record button and a dialog of its own, so at most one of the two is offered.
    const bool collectable = account && account->canCollect() && account->balancePaise() > 0;
    _recordButton->setVisible(collectable && !simple);
    _recordButton->setEnabled(!busy);
    _showForm(collectable && simple);

    _note->setText(paymentCurrent ? u"भुगतान लेकर दर्ज करें, फिर यही एक रसीद मरीज को दें।"_s
                                  : u"भुगतान का विवरण अधिकृत काउंटर से जाँचें।"_s);
    _thermalButton->setEnabled(!busy);
    _a4Button->setEnabled(!busy);
    if (_claimHolder)
        _claimHolder->setEnabled(!busy);
    // Loading alone does not hold the dialog open, because a load that outlives it finds the guard
    // empty and ends. This matches the test in reject.
    _closeButton->setEnabled(!_printing && !_saving);
}

// Brings the inline form in line with the account. Called on every _refresh, it keeps an existing
// form, and what is typed in it, as long as the key stays the same. When shown is true, _account
// has to be set.
void StaffBookingReceiptDialog::_showForm(bool shown)
{
    // Bill and revision identify the state a form was made for. If revision 0 becomes 1, the key
    // changes and the form is replaced by one that starts from the new account.
    const QString key = shown
        ? u"%1_%2"_s.arg(_account->billId(), QString::number(_account->totals().revision))
        : QString();
    if (_form && (!shown || key != _formKey)) {
        // The focus must not vanish with the form (a save may already have taken it, since the
        // form is inert while it saves): what usually comes next is the slip.
        QWidget *focused = focusWidget();
        if (!focused || focused == _form || _form->isAncestorOf(focused))
            (_thermalButton->isEnabled() ? _thermalButton : _closeButton)
                ->setFocus(Qt::OtherFocusReason);
        // A form in the middle of a save keeps running until it reports the end.
        _form->hide();
        // This can run inside one of the form's own callbacks, so the object is freed later by the
        // event loop and not on the spot.
        _form->deleteLater();
        _form = nullptr;
    }
    if (shown && !_form) {
        _formKey = key;
        // A hidden form may still report after the dialog is gone, so its callbacks go through
        // this guard.
        QPointer<StaffBookingReceiptDialog> self {this};
        _form = new PaymentEntryDialog(_service, _target, _permission,
                                       {.refunded = std::nullopt,
                                        .account = _account,
                                        .inlineForm = true,
                                        .onRecorded =
                                            [self](const PaymentReceipt &receipt) {
                                                if (self)
                                                    self->_onInlineRecorded(receipt);
                                            },
                                        .onSaving =
                                            [self](bool saving) {
                                                if (self)
                                                    self->_onInlineSaving(saving);
                                            }},
                                       this);
        _form->setObjectName(u"receiptPaymentForm"_s);
        _formSlot->addWidget(_form);
        _form->show();
        _form->focusFirstField();
    }
    // Loading needs no test here, as _load drops the account and the form with it.
    if (_form)
        _form->setEnabled(!_saving && !_printing);
}

// Runs one print at a time and clears _printing whatever the result. The slip itself is made in
// _printSlip.
QCoro::Task<> StaffBookingReceiptDialog::_print(bool thermal)
{
    if (!_sessionCurrent() || _printing || _saving || _loading)
        co_return;
    QPointer<StaffBookingReceiptDialog> guard {this};
    _printing = true;
    _refresh();

    // What held when the button was pressed is kept, so the print can later be checked against it.
    const bool allowedAtStart = _paymentCurrent();
    const int accessGeneration = _accessGeneration;
    // Tells the print job whether its request still stands: the dialog exists, the user is the
    // same and no access report has come in. If access closes and opens again, the permission is
    // true as before but the generation has moved by 2, so the old print is refused.
    const PrintRequestCheck current = [guard, allowedAtStart, accessGeneration] {
        return guard && guard->_sessionCurrent() && guard->_accessGeneration == accessGeneration
            && (!allowedAtStart || guard->_permission->value());
    };

    auto printing = attempt(_printSlip(thermal, current, allowedAtStart));
    const Outcome<std::optional<QString>> outcome = co_await printing;
    std::optional<QString> message;
    // The check tests the guard itself, so it may run before the test below. A request that no
    // longer stands ends without a message.
    if (current())
        message = outcome ? outcome.value() : std::optional<QString>(kPrintFailed);
    if (!guard)
        co_return;
    _printing = false;
    _refresh();
    if (message && !message->isEmpty())
        showSnackBar(this, *message);
}

QCoro::Task<std::optional<QString>>
StaffBookingReceiptDialog::_printSlip(bool thermal, PrintRequestCheck current, bool allowedAtStart)
{
    QPointer<StaffBookingReceiptDialog> guard {this};
    std::optional<PaymentAccountView> account;
    // With payment access the account is read again, so the slip carries the ledger's present
    // state and not the one on screen. If that fails nothing is printed, and _load has already put
    // the reason in the dialog.
    if (allowedAtStart) {
        auto loading = _load();
        account = co_await loading;
        if (!guard || !current() || !account)
            co_return std::nullopt;
    }
    // The account's view of the token is preferred for its details, while the queue date and the
    // number come from the issued token.
    const TokenDocument shown = account && account->tokenView()
        ? TokenDocument::fromMap(*account->tokenView())
        : _token.document();
    const QString label = _kind.receiptCategory(shown.isFollowUp());
    const TokenPrintDocument slip
        = buildCombinedTokenReceipt(_token.document().queueDate().text(), _summary(account),
                                    shown.toMap(), _token.tokenNumber(), label);
    // Nothing of the dialog is touched past this point: it may be gone when the job ends.
    if (thermal) {
        // The slip is captured by value, as the builder may be called when the dialog and this
        // function's locals are gone.
        PrintPdfBuilder build = [slip] { return tokenRollSlipPdf(slip); };
        // The result display is switched off because _print shows the returned message itself.
        auto printing = ThermalPrinterManager::printPreparedDocument(
            this, u"Token_"_s + QString::number(_token.tokenNumber()), rollPrintFormat(58, 200),
            current, std::move(build), _timers, {.destination = std::nullopt, .showResult = false});
        const PrintJobResult result = co_await printing;
        co_return result.message;
    }
    auto printing = TokenPrinter::printDocument(slip, current);
    const PrintJobResult result = co_await printing;
    co_return result.message;
}

// Holds _saving over the whole collection, from the first load to the last, so neither a print nor
// a close can come in between.
QCoro::Task<> StaffBookingReceiptDialog::_record()
{
    if (!_paymentCurrent() || _saving || _printing || _loading)
        co_return;
    QPointer<StaffBookingReceiptDialog> guard {this};
    _saving = true;
    _refresh();

    // attempt turns a thrown error into an outcome, so the code below is reached and _saving is
    // cleared after a failure too.
    auto collecting = attempt(_collectThroughForm());
    const Outcome<> outcome = co_await collecting;
    if (!guard)
        co_return;
    _saving = false;
    if (!outcome)
        _error = paymentError(outcome.error());
    _refresh();
}

// Loads before the entry dialog opens, so the cashier starts from the present balance; an account
// with less than 1 paisa open, or not collectable, ends here without a dialog.
QCoro::Task<> StaffBookingReceiptDialog::_collectThroughForm()
{
    QPointer<StaffBookingReceiptDialog> guard {this};
    auto loading = _load();
    const std::optional<PaymentAccountView> account = co_await loading;
    if (!guard || !_paymentCurrent() || !account || !account->canCollect()
        || account->balancePaise() < 1)
        co_return;
    auto entering
        = showPaymentEntryDialog(this, _service, _target, _permission, std::nullopt, account);
    const std::optional<PaymentReceipt> receipt = co_await entering;
    if (!guard || !_paymentCurrent())
        co_return;
    // Loads again even when the entry was cancelled, since the account may have changed while the
    // dialog was open. The success message needs a receipt.
    auto reloading = _load();
    co_await reloading;
    if (guard && receipt)
        showSnackBar(this, kPaymentSaved, SnackBarKind::Success);
}

// Called by the inline form at the start and the end of a save. The start forgets an earlier
// request to reload; the end honours one set by _onAccess during this save.
void StaffBookingReceiptDialog::_onInlineSaving(bool saving)
{
    bool reload = false;
    if (saving)
        _reloadAfterSave = false;
    else if (_reloadAfterSave) {
        _reloadAfterSave = false;
        reload = true;
    }
    _saving = saving;
    _refresh();
    // Comes after _saving is cleared. If access closed and opened again during the save, this load
    // brings in the account as the save left it.
    if (reload && _paymentCurrent())
        _load();
}

void StaffBookingReceiptDialog::_onInlineRecorded(const PaymentReceipt &receipt)
{
    if (!_paymentCurrent())
        return;
    // A receipt that pays the full fee of an untouched simple account says everything the lines
    // need, so a second read is spared. With a fee of 50000 paise, a receipt over 50000 by this
    // user for this bill is shown directly; one over 30000 makes _load fetch the remaining
    // balance.
    bool takeInPlace = false;
    if (_account) {
        const qint64 amount = _account->amountPaise();
        takeInPlace = _account->isSimpleConsultation() && _account->canCollect()
            && !_account->legacyPaid() && _account->totals().revision == 0 && !receipt.isRefund()
            && std::optional<QString>(receipt.actorUid()) == _uid && receipt.amountPaise() == amount
            && receipt.sourceAmountPaise() == amount && receipt.billId() == _account->billId()
            && receipt.belongsTo(_target);
    }
    if (takeInPlace) {
        // The old account still shows the fee as open, so it goes as the receipt comes in;
        // _refresh then closes the form and shows the received amount.
        _account.reset();
        _error.reset();
        _inlineReceipt = receipt;
        _refresh();
    } else {
        _load();
    }
    showSnackBar(this, kPaymentSaved, SnackBarKind::Success);
}

// Sets the limits of the scrolling body from its wanted height and the room on the screen. With
// 700 pixels free and 220 taken by the rest, the room is 480: a body of 600 gets 480 and scrolls,
// a body of 300 gets at least 300.
void StaffBookingReceiptDialog::_fitToScreen()
{
    if (!_closeButton)
        return;
    // Where the dialog stood before its body changed, while it is on the screen.
    const std::optional<QRect> before
        = isVisible() ? std::optional<QRect>(frameGeometry()) : std::nullopt;
    QWidget *content = _scroll->widget();
    const int wanted = content->hasHeightForWidth() ? content->heightForWidth(kReceiptContentWidth)
                                                    : content->sizeHint().height();
    int room = wanted;
    if (const QScreen *shownOn = screen()) {
        // The title bar is known only once the window is shown; until then a usual one.
        const int titleBar = isVisible() && frameGeometry().height() > height()
            ? frameGeometry().height() - height()
            : style()->pixelMetric(QStyle::PM_TitleBarHeight);
        // Everything of the dialog but the body: its margins, the buttons and the gaps.
        const QMargins margins = layout()->contentsMargins();
        int beside = titleBar + margins.top() + margins.bottom();
        // Each item other than the body adds its own height and one gap, which is right because n
        // items beside the body make n gaps in the column.
        for (int i = 0; i < layout()->count(); ++i) {
            if (QLayoutItem *item = layout()->itemAt(i); item->widget() != _scroll)
                beside += item->sizeHint().height() + layout()->spacing();
        }
        room = std::max(0, shownOn->availableGeometry().height() - beside);
    }
    _scroll->setMinimumHeight(std::min(wanted, room));
    _scroll->setMaximumHeight(std::max(room, 0));
    // Applies the new limits at once, so the frame read below already has the new size.
    layout()->activate();
    if (!isVisible() || !screen())
        return;
    // A body that grows (the fee's form opening for a part payment) grows the dialog about its
    // middle, not down to the bottom of the screen; it stays inside the screen's free area.
    const QRect available = screen()->availableGeometry();
    QRect frame = frameGeometry();
    // A frame with top 100 and height 400 has its middle at 299, so growing to 500 moves the top
    // to 49.
    if (before && before->height() != frame.height())
        frame.moveTop(before->center().y() - frame.height() / 2);
    // The bottom is corrected before the top, so a frame taller than the screen ends with its top
    // edge in view.
    if (frame.bottom() > available.bottom())
        frame.moveBottom(available.bottom());
    if (frame.top() < available.top())
        frame.moveTop(available.top());
    // move and x() both count from the window's frame, so the frame's top can be passed on as it
    // is.
    if (frame.top() != frameGeometry().top())
        move(x(), frame.top());
}

bool StaffBookingReceiptDialog::eventFilter(QObject *watched, QEvent *event)
{
    // The body changes its height as the account loads and the form opens or closes.
    if (_scroll && watched == _scroll->widget() && event->type() == QEvent::LayoutRequest)
        _fitToScreen();
    return QDialog::eventFilter(watched, event);
}

// Repeats the constructor's fit, which had to work with estimates, now that the dialog is on a
// screen.
void StaffBookingReceiptDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    _fitToScreen();
}

// Enter is offered to the focused button first; keys not used there go to QDialog, where Escape
// leads to reject.
void StaffBookingReceiptDialog::keyPressEvent(QKeyEvent *event)
{
    if (enterPressesFocusedButton(this, event))
        return;
    QDialog::keyPressEvent(event);
}

// Escape, the close button and the window's own close all come through here, as QDialog's
// closeEvent calls reject too.
void StaffBookingReceiptDialog::reject()
{
    // The outcome of a print or a payment must reach the counter before the dialog goes.
    if (_printing || _saving)
        return;
    QDialog::reject();
}

// Ends when the dialog closes, in whatever way. The result is a fixed true that is thrown away, so
// the caller learns only that the receipt is done.
QCoro::Task<> showStaffBookingReceipt(QWidget *parent, StaffBookingKind kind,
                                      std::shared_ptr<PaymentLedgerService> service,
                                      IssuedToken token,
                                      std::reference_wrapper<TimerFactory> timers,
                                      const ScreenOpener *screens)
{
    auto *dialog = new StaffBookingReceiptDialog(std::move(token), kind, std::move(service), timers,
                                                 screens, parent);
    auto closing = openDialog<bool>(dialog, [] { return std::optional<bool>(true); });
    co_await closing;
}

} // namespace parvelo
