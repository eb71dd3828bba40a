/*
 * Shows a receipt, or the choices for printing a combined token receipt, in one dialog class
 * driven by a Form of texts and actions. The static form builders fill the Form, the constructor
 * makes the widgets from it, and _refresh() switches between the permitted and denied wording
 * whenever the permission or the printing state changes. The two openers at the end build the form
 * and dialog and return a task that ends when the dialog closes. Over the ledger page the dialog
 * is non-modal and owns the removal of a barrier; over any other parent it is window modal.
 */
#include "ui/payments/ledger_receipt_dialog.h"

#include "platform/async/completion.h"
#include "platform/async/detach.h"
#include "platform/async/ready_task.h"
#include "services/payments/payment_receipt_print.h"
#include "ui/payments/ledger_receipt_barrier.h"
#include "ui/payments/ledger_receipt_printing.h"
#include "ui/payments/payment_permission.h"
#include "ui/theme/look.h"
#include "ui/widgets/layouts/layout_tree.h"
#include "ui/widgets/page_parts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>
#include <utility>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace {

const QString kLedgerDialogClose = u"बंद करें"_s;

// The width is the text's size hint plus 28, but at least 96: a hint of 50 gives 96, a hint of 100
// gives 128.
QPushButton *ledgerDialogButton(const QString &text, const QString &objectName, bool primary)
{
    auto *button = new QPushButton(text);
    button->setObjectName(objectName);
    setButtonLook(button, primary ? ButtonLook::Primary : ButtonLook::Outlined);
    // The styles draw no side padding: room around the text, and no button narrower than a
    // thumb's width.
    button->setMinimumSize(std::max(96, button->sizeHint().width() + 28), 36);
    return button;
}

/// Runs a dialog to its end; the dialog is disposed with deleteLater() once it closes.
QCoro::Task<> runLedgerDialog(LedgerReceiptDialog *dialog)
{
    // Both handlers below capture copies of this completion, and either one ends the wait.
    Completion<> closed;
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, closed](int) mutable {
        closed.complete();
        dialog->deleteLater();
    });
    // Covers a dialog deleted without having been closed, which would otherwise leave the waiting
    // caller suspended. After a normal close this completes a second time.
    QObject::connect(dialog, &QObject::destroyed, dialog,
                     [closed]() mutable { closed.complete(); });
    // A QCoro task runs at once up to its first suspension, so the dialog is already showing when
    // the opener returns, even if its caller detaches the task.
    dialog->show();
    co_await closed;
}

} // namespace

// Creates each widget the form can need in either permission state; _refresh(), called last,
// decides what is visible.
LedgerReceiptDialog::LedgerReceiptDialog(Form form, LedgerReceiptPrinting &printing,
                                         QWidget *parent)
    : QDialog(parent)
    , _form(std::move(form))
    , _printing(&printing)
{
    setObjectName(u"ledgerReceiptDialog"_s);
    setMinimumWidth(440);

    _title = new QLabel;
    _title->setObjectName(u"ledgerDialogTitle"_s);
    _title->setTextFormat(Qt::PlainText);
    _title->setWordWrap(true);
    setTitleFont(*_title);

    _content = new QLabel;
    _content->setObjectName(u"ledgerDialogContent"_s);
    // Receipts and names come from documents: never read them as markup.
    _content->setTextFormat(Qt::PlainText);
    _content->setWordWrap(true);

    // Without receiptText this pointer stays null and the content goes into the plain label
    // instead.
    if (_form.receiptText) {
        _receiptText = new QPlainTextEdit(_form.content);
        _receiptText->setObjectName(u"ledgerReceiptText"_s);
        _receiptText->setReadOnly(true);
        _receiptText->setTextInteractionFlags(Qt::TextSelectableByMouse
                                              | Qt::TextSelectableByKeyboard);
        _receiptText->setMinimumHeight(260);
        // The buttons come first in the tab order; the text is reached by mouse or Tab.
        _receiptText->setTabChangesFocus(true);
    }

    _busy = busyIndicator();
    _busy->setObjectName(u"ledgerDialogPrinting"_s);

    QHBoxLayout *buttons = layout::row({layout::stretch(0)});
    for (const Action &action : _form.actions) {
        QPushButton *button = ledgerDialogButton(action.text, action.objectName, false);
        // A press while a print runs is dropped by the print itself, so nothing is disabled
        // here and the focus stays where the user left it.
        connect(button, &QPushButton::clicked, this, [trigger = action.trigger] {
            if (trigger)
                trigger();
        });
        buttons->addWidget(button);
        // The close button is kept out of this list, so _refresh() can hide every action and still
        // leave a way out.
        _actionButtons.push_back(button);
    }
    _closeButton = ledgerDialogButton(kLedgerDialogClose, u"ledgerDialogClose"_s, true);
    connect(_closeButton, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(_closeButton);
    // A switch of form keeps the dialog's size and place: the space stays above the buttons.
    layout::set(this,
                layout::column({_title, _content, layout::Item(_receiptText).stretched(1), _busy,
                                layout::stretch(0), buttons},
                               {.spacing = 12, .margins = {}}));

    if (PaymentPermission *permission = printing.permission())
        connect(permission, &PaymentPermission::changed, this, [this] { _refresh(); });
    connect(&printing, &LedgerReceiptPrinting::printingChanged, this, [this] { _refresh(); });

    if (parent && parent == printing.screen()) {
        // Over the page itself the dialog leaves the window free, so that a click on the page
        // behind it reaches the barrier and closes it.
        setWindowModality(Qt::NonModal);
        // The barrier is a child of the page, not of this dialog, so deleting the dialog does not
        // remove it; _dropBarrier() has to.
        _barrier = new LedgerReceiptBarrier(parent, this);
        connect(this, &QDialog::finished, this, [this] { _dropBarrier(); });
    } else {
        setWindowModality(Qt::WindowModal);
    }
    _refresh();
}

// Catches a dialog destroyed without emitting finished; after a normal close the barrier is
// already dropped and this does nothing.
LedgerReceiptDialog::~LedgerReceiptDialog()
{
    _dropBarrier();
}

void LedgerReceiptDialog::_dropBarrier()
{
    // A press on the barrier rejects the dialog and so arrives here from inside the barrier's own
    // mouse handler; deleting it directly would destroy an object still in use.
    if (_barrier)
        _barrier->deleteLater();
    _barrier = nullptr;
}

void LedgerReceiptDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // The first visible action gets the focus, or the close button when permission is lacking and
    // the actions are hidden.
    const std::vector<QPushButton *> shown = shownButtons();
    if (!shown.empty())
        shown.front()->setFocus(Qt::OtherFocusReason);
}

// Works everything out anew from the current permission, so it can run any number of times. With a
// permitted receipt the text box shows and the label is empty and hidden; once permission goes,
// the label shows the denied content and only the close button remains. If permission returns, the
// form's texts come back.
void LedgerReceiptDialog::_refresh()
{
    _permitted = _printing && _printing->permitted();
    const QString title = _permitted ? _form.title : _form.deniedTitle;
    setWindowTitle(title);
    _title->setText(title);
    const bool showsText = _permitted && _receiptText;
    _content->setText(_permitted ? (_receiptText ? QString() : _form.content)
                                 : _form.deniedContent);
    _content->setVisible(!showsText);
    if (_receiptText)
        _receiptText->setVisible(showsText);
    _busy->setVisible(_permitted && _printing && _printing->printing());

    // Read before the buttons are hidden, because hiding a focused widget moves the focus away.
    QWidget *focused = focusWidget();
    for (QPushButton *button : _actionButtons)
        button->setVisible(_permitted);
    // A hidden button cannot keep the focus: the one that stays takes it.
    if (!_permitted && focused && focused != _closeButton)
        _closeButton->setFocus(Qt::OtherFocusReason);
}

QString LedgerReceiptDialog::titleText() const
{
    return _title->text();
}

// isVisibleTo() ignores whether the dialog itself is on screen, so this also answers correctly
// before show().
QString LedgerReceiptDialog::contentText() const
{
    return _receiptText && _receiptText->isVisibleTo(this) ? _receiptText->toPlainText()
                                                           : _content->text();
}

// Keeps the form's action order and puts the close button last, so the result is never empty.
std::vector<QPushButton *> LedgerReceiptDialog::shownButtons() const
{
    std::vector<QPushButton *> shown;
    for (QPushButton *button : _actionButtons) {
        if (button->isVisibleTo(this))
            shown.push_back(button);
    }
    shown.push_back(_closeButton);
    return shown;
}

// A receipt with a consultation target offers only the combined token receipt; any other offers
// saving and printing its own. The handlers keep copies of the receipt or target, since they run
// long after the references passed in here may be gone.
LedgerReceiptDialog::Form
LedgerReceiptDialog::receiptForm(const PaymentReceipt &receipt, LedgerReceiptPrinting &printing,
                                 std::function<void(PaymentTarget)> openCombined)
{
    Form form;
    form.title = receipt.isRefund() ? u"वापसी का विवरण"_s : u"भुगतान का विवरण"_s;
    form.content = paymentReceiptText(receipt);
    form.receiptText = true;
    form.deniedTitle = u"अनुमति उपलब्ध नहीं है"_s;
    form.deniedContent = u"अनुमति की पुष्टि के बाद फिर खोलें।"_s;
    // The printing object may be destroyed while the dialog is open; a press then does nothing.
    const QPointer<LedgerReceiptPrinting> prints {&printing};
    if (std::optional<PaymentTarget> target = receiptConsultationTarget(receipt)) {
        form.actions.push_back({u"टोकन सहित रसीद प्रिंट / PDF"_s, u"ledgerReceiptCombined"_s,
                                [open = std::move(openCombined), target = *target] {
                                    if (open)
                                        open(target);
                                }});
        return form;
    }
    form.actions.push_back({u"PDF सेव / शेयर"_s, u"ledgerReceiptSave"_s, [prints, receipt] {
                                if (prints)
                                    detach(prints->print(receipt, true));
                            }});
    form.actions.push_back({u"प्रिंट"_s, u"ledgerReceiptPrint"_s, [prints, receipt] {
                                if (prints)
                                    detach(prints->print(receipt));
                            }});
    return form;
}

// Leaves receiptText unset, so the explanation appears in the label. The three actions differ only
// in the TokenReceiptAction they pass on.
LedgerReceiptDialog::Form LedgerReceiptDialog::combinedForm(const PaymentTarget &target,
                                                            LedgerReceiptPrinting &printing)
{
    Form form;
    form.title = u"टोकन सहित भुगतान रसीद"_s;
    form.content = u"भुगतान और बकाया इसी टोकन की रसीद में जुड़ेंगे। रीप्रिंट में वर्तमान भुगतान स्थिति होगी।"_s;
    form.deniedTitle = form.title;
    form.deniedContent = u"भुगतान अनुमति हट गई है।"_s;
    const QPointer<LedgerReceiptPrinting> prints {&printing};
    // Makes one press handler per action, each with its own copies of the target and the guarded
    // pointer, because `choose` itself ends with this function.
    const auto choose = [prints, target](TokenReceiptAction action) {
        return [prints, target, action] {
            if (prints)
                detach(prints->printCombined(target, action));
        };
    };
    form.actions.push_back(
        {u"थर्मल प्रिंट"_s, u"combinedReceiptThermal"_s, choose(TokenReceiptAction::thermal)});
    form.actions.push_back({u"A4 प्रिंट"_s, u"combinedReceiptA4"_s, choose(TokenReceiptAction::a4)});
    form.actions.push_back(
        {u"PDF सेव / शेयर"_s, u"combinedReceiptPdf"_s, choose(TokenReceiptAction::pdf)});
    return form;
}

// Neither opener is a coroutine: each reads `printing` only before it hands the dialog on, so
// the reference never has to outlive a wait.
QCoro::Task<> showLedgerReceipt(LedgerReceiptPrinting &printing, PaymentReceipt receipt)
{
    // When current() is false no dialog is made and the caller gets a task that has already
    // finished.
    if (!printing.current())
        return readyTask();
    // The combined slip opens over this dialog, which exists only once its form is made.
    const auto opened = std::make_shared<QPointer<LedgerReceiptDialog>>();
    const QPointer<LedgerReceiptPrinting> prints {&printing};
    LedgerReceiptDialog::Form form = LedgerReceiptDialog::receiptForm(
        receipt, printing, [opened, prints](PaymentTarget target) {
            // Passing the receipt dialog as parent makes the combined one window modal over it. If
            // either object is gone, the press opens nothing.
            if (prints && *opened)
                detach(showCombinedReceipt(*prints, std::move(target), opened->data()));
        });
    auto *dialog = new LedgerReceiptDialog(std::move(form), printing, printing.screen());
    *opened = dialog;
    return runLedgerDialog(dialog);
}

// Without a `parent` the dialog opens over the printing's screen and gets a barrier there.
QCoro::Task<> showCombinedReceipt(LedgerReceiptPrinting &printing, PaymentTarget target,
                                  QWidget *parent)
{
    if (!printing.current())
        return readyTask();
    auto *dialog = new LedgerReceiptDialog(LedgerReceiptDialog::combinedForm(target, printing),
                                           printing, parent ? parent : printing.screen());
    return runLedgerDialog(dialog);
}

} // namespace parvelo
