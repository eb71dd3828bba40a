/*
 * Shows the entry form for a payment or refund and forwards what the user does to its
 * PaymentEntryController. A tick, chip, drop-down or Enter leads to setMethod() or save(); the
 * controller's signals come back into _refresh(), which derives visibility, texts and enabled
 * states from the controller and _moreOptions. Errors pass through _showError(), which places them
 * at a field, and a recorded receipt through _onRecorded(). The same widgets serve two hosts:
 * inline inside another dialog, with a callback as the result, or modal with a scroll area and a
 * close button, where the receipt is stored before accept().
 */
#include "ui/payments/payment_entry_dialog.h"

#include "models/billing/billing.h"
#include "platform/async/detach.h"
#include "ui/theme/look.h"
#include "ui/widgets/dialogs/open_dialog.h"
#include "ui/widgets/forms/enter_presses_focus.h"
#include "ui/widgets/forms/field_error_line.h"
#include "ui/widgets/layouts/layout_tree.h"
#include "ui/widgets/page_parts.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace {

const QString kPermissionGone = u"भुगतान अनुमति हट गई है।"_s;
/// A part laid out edge to edge: the dialog's own margins frame the form.
const layout::Box kFlush {.spacing = {}, .margins = QMargins()};
const QString kRetryHint = u"उसी अनुरोध से फिर जाँचें। नया भुगतान करने से पहले रसीद सूची देखें।"_s;

// Without a parent the label belongs to nobody until a layout places it, so each caller either
// passes one or lays the label out.
QLabel *plainLabel(const QString &text, const QString &objectName, QWidget *parent = nullptr)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(objectName);
    // Receipt ids and amounts come from the server: never read them as markup.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

QLineEdit *lineField(const QString &objectName, int maxLength)
{
    auto *field = new QLineEdit;
    field->setObjectName(objectName);
    // QLineEdit cuts typed or pasted text at this length, counted before any trimming.
    field->setMaxLength(maxLength);
    setFieldLook(field);
    return field;
}

} // namespace

// _options is declared before _controller, so it is already filled when the Setup copies from it.
// Swapping the two members would make the Setup read an unconstructed object.
PaymentEntryDialog::PaymentEntryDialog(std::shared_ptr<PaymentLedgerService> service,
                                       PaymentTarget target, PaymentPermission *permission,
                                       Options options, QWidget *parent)
    : QDialog(parent)
    , _options(std::move(options))
    , _controller(std::make_unique<PaymentEntryController>(PaymentEntryController::Setup {
          .service = std::move(service),
          .target = std::move(target),
          .permission = permission,
          .refunded = _options.refunded,
          .account = _options.account,
          .onSaving = _options.onSaving,
      }))
{
    setObjectName(u"paymentEntryDialog"_s);

    // The body has to be built before either branch below: the modal one places _saveButton, which
    // _buildBody() creates without a parent.
    auto *body = new QWidget;
    body->setObjectName(u"paymentEntryBody"_s);
    _buildBody(body);

    if (_options.inlineForm) {
        // Bare inside the opener's dialog: no frame, no title, no buttons of its own.
        setWindowFlags(Qt::Widget);
        layout::set(this, layout::column({body}, kFlush));
    } else {
        setWindowTitle(_options.refunded ? u"मूल रसीद से रिफंड"_s : u"वास्तविक भुगतान दर्ज करें"_s);
        setModal(true);
        auto *scroll = new QScrollArea;
        scroll->setObjectName(u"paymentEntryScroll"_s);
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidget(body);
        scroll->setMinimumWidth(420);
        // _scroll and _closeButton are set in this branch alone; later code reads null in them as
        // "inline".
        _scroll = scroll;

        _closeButton = new QPushButton(u"बंद करें"_s);
        _closeButton->setObjectName(u"paymentEntryClose"_s);
        setButtonLook(_closeButton, ButtonLook::Outlined);
        // Push buttons in a QDialog are auto-default unless told otherwise, and one of them would
        // then be pressed by an Enter typed elsewhere in the form.
        _closeButton->setAutoDefault(false);
        _closeButton->setMinimumHeight(36);
        _closeButton->setMinimumWidth(110);
        connect(_closeButton, &QPushButton::clicked, this, &PaymentEntryDialog::reject);
        layout::set(
            this,
            layout::column({scroll, layout::row({layout::stretch(0), _closeButton, _saveButton})}));
    }

    // Connected once the body exists, since each of these handlers touches its widgets.
    connect(_controller.get(), &PaymentEntryController::changed, this, [this] { _refresh(); });
    connect(_controller.get(), &PaymentEntryController::amountRefused, this,
            [this] { _showError(_amount); });
    connect(_controller.get(), &PaymentEntryController::inputRefused, this,
            [this](const PaymentEntryAttempt::Input &input) { _showError(_inputAt(input)); });
    // After a refusal that frees the entry, the user corrects it from the top.
    connect(_controller.get(), &PaymentEntryController::sendFailed, this,
            [this](bool renewed) { _showError(renewed ? _firstField() : nullptr); });
    connect(_controller.get(), &PaymentEntryController::recorded, this,
            [this](const PaymentReceipt &receipt) { _onRecorded(receipt); });
    // Sets the first state, and must come before the height is measured: the size hint leaves out
    // the rows that _refresh() hides. A hint of 500 gives a minimum of 508, a hint of 700 is held
    // at 560.
    _refresh();
    if (_scroll) {
        // Tall enough for the whole form as it opens on a laptop screen; more scrolls.
        _scroll->setMinimumHeight(std::min(_scroll->widget()->sizeHint().height() + 8, 560));
    }
    focusFirstField();
}

void PaymentEntryDialog::focusFirstField()
{
    _firstField()->setFocus(Qt::OtherFocusReason);
}

// The cast gives both branches of the conditional one pointer type.
QWidget *PaymentEntryDialog::_firstField() const
{
    return shortForm() ? static_cast<QWidget *>(_tick) : _amount;
}

// Called from the inputRefused signal, when errorText() is already set. The first failing check
// wins, so several mistakes are shown one after another, each on its own save.
QWidget *PaymentEntryDialog::_inputAt(const PaymentEntryAttempt::Input &input) const
{
    // The field the user is to mend first, in the order the form is filled in.
    if (!input.confirmed && shortForm() && !_moreOptions)
        return _tick;
    // isVisibleTo() asks whether the field would show if the dialog did, so the answer is right
    // even before the dialog is on screen. In the short form without more options the amount row
    // is hidden, and a bad amount falls through to the later checks.
    if (input.amountPaise <= 0 && _amount->isVisibleTo(this))
        return _amount;
    if (!input.method)
        return shortForm() ? static_cast<QWidget *>(_cashChip) : _methodBox;
    // Reached unticked by the full form, and by the short one once more options are open; there
    // the amount and the method are mended first.
    if (!input.confirmed)
        return _tick;
    // Trimmed, so a UPI reference of blanks alone counts as empty in the full form.
    const QString reference = input.reference.trimmed();
    if (reference.size() > PaymentEntryAttempt::kReferenceLimit
        || (input.method == PaymentMethod::upi && !input.shortForm && reference.isEmpty()))
        return _reference;
    // The note has no check of its own here: the refusal's text tells that it is the one at fault.
    // Changing how the controller words this error, or comparing another constant, would lose the
    // field.
    if (_controller->errorText() == PaymentEntryAttempt::referenceAndReasonText)
        return _note;
    // No field fits, so _showError() leaves the message at the error line's own place.
    return nullptr;
}

PaymentEntryDialog::~PaymentEntryDialog() = default;

void PaymentEntryDialog::_buildBody(QWidget *body)
{
    // _denied and _content take turns: _refresh() shows one of them, depending on the permission.
    _denied = plainLabel(kPermissionGone, u"paymentPermissionGone"_s);
    _content = new QWidget;
    _content->setObjectName(u"paymentEntryContent"_s);
    // The lines and the progress bar are the content's from the start: the bar stays on it
    // also where no layout places it, behind the lines that head the form.
    _refundOf = plainLabel(_options.refunded ? u"मूल रसीद: "_s + _options.refunded->id() : QString(),
                           u"paymentRefundOf"_s, _content);
    _savedText
        = plainLabel(u"परामर्श शुल्क की प्राप्ति सेव हो गई है।"_s, u"paymentShortSaved"_s, _content);
    _progress = new QProgressBar(_content);
    // Hidden explicitly, because a child that was never hidden appears together with its parent.
    // In the modal form no layout places the bar and _refresh() leaves it alone, so it would
    // otherwise be drawn over the top of the content.
    _progress->hide();
    _progress->setObjectName(u"paymentEntryProgress"_s);
    // An empty range makes the bar a busy indicator: the length of a send is not known.
    _progress->setRange(0, 0);
    _progress->setTextVisible(false);

    _tick = new QCheckBox;
    _tick->setObjectName(u"paymentConfirmTick"_s);
    setCheckBoxLook(_tick);
    // toggled also fires when code changes the tick, which is why _openMoreOptions() blocks
    // signals around its own change.
    connect(_tick, &QCheckBox::toggled, this, [this] {
        _refresh();
        _maybeAutoSave();
    });

    _cashChip = new QPushButton(u"Cash"_s);
    _cashChip->setObjectName(u"paymentCashChip"_s);
    _upiChip = new QPushButton(u"UPI"_s);
    _upiChip->setObjectName(u"paymentUpiChip"_s);
    // Not a structured binding: the lambda captures it, which clazy's clang 14 cannot parse.
    for (const auto &choice :
         {std::pair {_cashChip, PaymentMethod::cash}, std::pair {_upiChip, PaymentMethod::upi}}) {
        QPushButton *chip = choice.first;
        const PaymentMethod method = choice.second;
        chip->setCheckable(true);
        chip->setAutoDefault(false);
        setButtonLook(chip, ButtonLook::Chip);
        // clicked, not toggled: _refresh() calls setChecked() on the chips, and toggled would lead
        // from there back into _chooseChip(). A click on the chosen chip arrives with false and
        // takes the choice back.
        connect(chip, &QPushButton::clicked, this,
                [this, method](bool selected) { _chooseChip(method, selected); });
    }
    _chipRow
        = layout::panel(u"paymentMethodChips"_s,
                        layout::column({plainLabel(u"भुगतान का माध्यम"_s, u"paymentMethodLabel"_s),
                                        layout::row({_cashChip, _upiChip, layout::stretch(0)})},
                                       kFlush));

    _autoSaveHint
        = plainLabel(u"प्राप्ति पर टिक और माध्यम चुनते ही भुगतान सेव होगा।"_s, u"paymentAutoSaveHint"_s);
    setTone(_autoSaveHint, ColourRole::MutedText);
    _moreButton = new QPushButton(u"आंशिक भुगतान / अधिक विकल्प"_s);
    _moreButton->setObjectName(u"paymentMoreOptions"_s);
    setButtonLook(_moreButton, ButtonLook::Link);
    _moreButton->setAutoDefault(false);
    connect(_moreButton, &QPushButton::clicked, this, [this] { _openMoreOptions(); });

    auto *amountLabel = plainLabel(u"राशि ₹ (आंशिक भुगतान भी कर सकते हैं)"_s, u"paymentAmountLabel"_s);
    _amount = lineField(u"paymentAmount"_s, 32);
    _amount->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    amountLabel->setBuddy(_amount);
    // Label and field share a panel so that one setVisible() hides both; the reference and note
    // below have none and are switched widget by widget.
    _amountRow = layout::panel({}, layout::column({amountLabel, _amount}, kFlush));

    _methodBox = new QComboBox;
    _methodBox->setObjectName(u"paymentMethodBox"_s);
    setFieldLook(_methodBox);
    // The order counts: _refresh() selects index 0 for cash and 1 for UPI.
    _methodBox->addItem(u"नकद"_s, paymentMethodName(PaymentMethod::cash));
    _methodBox->addItem(u"UPI"_s, paymentMethodName(PaymentMethod::upi));
    // activated is emitted for the user's choice alone, so the setCurrentIndex() in _refresh()
    // does not come back here as a new method.
    connect(_methodBox, &QComboBox::activated, this, [this](int index) {
        _controller->setMethod(paymentMethodFromName(_methodBox->itemData(index).toString()));
    });
    _methodRow = layout::panel({}, layout::column({_methodBox}, kFlush));

    // Left empty because the wording depends on the method; _refresh() fills it in.
    _referenceLabel = plainLabel({}, u"paymentReferenceLabel"_s);
    _reference = lineField(u"paymentReference"_s, PaymentEntryAttempt::kReferenceLimit);
    _referenceLabel->setBuddy(_reference);
    _noteLabel = plainLabel(_options.refunded ? u"रिफंड का कारण (आवश्यक)"_s : u"नोट (वैकल्पिक)"_s,
                            u"paymentNoteLabel"_s);
    _note = lineField(u"paymentNote"_s, PaymentEntryAttempt::kNoteLimit);
    _noteLabel->setBuddy(_note);

    // Enter moves on to the next field; in the last one it saves.
    for (QWidget *input : {static_cast<QWidget *>(_tick), static_cast<QWidget *>(_cashChip),
                           static_cast<QWidget *>(_upiChip), static_cast<QWidget *>(_amount),
                           static_cast<QWidget *>(_methodBox), static_cast<QWidget *>(_reference),
                           static_cast<QWidget *>(_note)})
        input->installEventFilter(this);

    _errorLine = new FieldErrorLine(u"paymentEntryError"_s);
    _retryHint = plainLabel(kRetryHint, u"paymentRetryHint"_s);
    setTone(_retryHint, ColourRole::MutedText);

    // Has no parent yet. Inline it goes into the content below, otherwise the constructor puts it
    // beside the close button, outside the scrolled part, where it stays in view.
    _saveButton = new QPushButton;
    _saveButton->setObjectName(u"paymentEntrySave"_s);
    setButtonLook(_saveButton, ButtonLook::Primary);
    _saveButton->setAutoDefault(false);
    // The save inside the receipt is the counter's main action: as tall as the dialogs' own.
    _saveButton->setMinimumHeight(36);
    _saveButton->setMinimumWidth(110);
    connect(_saveButton, &QPushButton::clicked, this, [this] { save(); });

    // The short form's order: tick, methods, hint or more fields; the full form's: amount,
    // method, reference, note, tick. Only the form inside another dialog saves from its body.
    const bool isShort = shortForm();
    const bool inlineForm = _options.inlineForm;
    // The tick is named twice and one of the two is null, so the layout fixes its place once, when
    // the form is built.
    layout::set(
        _content,
        layout::column({_refundOf, _savedText, isShort ? _tick : nullptr, _chipRow, _autoSaveHint,
                        _amountRow, _methodRow, layout::column({_referenceLabel, _reference}),
                        layout::column({_noteLabel, _note}), isShort ? nullptr : _tick,
                        layout::Item(_moreButton).aligned(Qt::AlignLeft), _errorLine, _retryHint,
                        inlineForm ? _progress : nullptr,
                        layout::Item(inlineForm ? _saveButton : nullptr).aligned(Qt::AlignLeft)},
                       kFlush));
    if (inlineForm)
        layout::set(body, layout::column({_denied, _content}, kFlush));
    else
        layout::set(body, layout::column({_denied, _content, layout::stretch(0)}, kFlush));
}

// Sets the whole form anew from the current state instead of applying single changes, so it may
// run after any event and in any order. A new widget whose look depends on the state belongs here.
void PaymentEntryDialog::_refresh()
{
    const PaymentEntryController &entry = *_controller;
    const bool permitted = entry.permitted();
    const bool isShort = shortForm();
    const bool refund = _options.refunded.has_value();
    const bool locked = entry.locked();
    const bool saving = entry.saving();
    const bool saved = entry.saved();
    // An id outlives a send that ended unclear and is gone after a refusal that frees the entry,
    // so this means "must go again as it is" rather than "was once sent".
    const bool sent = entry.operationId().has_value();

    _denied->setVisible(!permitted);
    _content->setVisible(permitted);
    _refundOf->setVisible(refund);

    // The inline form stays open after saving: the short one swaps its fields for this
    // confirmation.
    const bool shortSaved = isShort && saved;
    _savedText->setVisible(shortSaved);

    const bool shortFields = isShort && !saved;
    const bool fullFields = !isShort;
    const bool extraFields = fullFields || (shortFields && _moreOptions);

    if (isShort) {
        // The account is read without a check, so shortForm() may be true only when the options
        // hold one.
        const qint64 balance = _options.account->balancePaise();
        // With netPaise() at 20000 and balancePaise() at 30000 the text speaks of the remaining
        // fee; with a net of 0 the prefix is dropped. Once more options are open the text names no
        // sum, because the amount is then typed.
        const QString prefix = _options.account->netPaise() >= 1 ? u"शेष "_s : QString();
        _tick->setText(_moreOptions
                           ? u"मैंने दर्ज किया गया परामर्श शुल्क प्राप्त कर लिया है।"_s
                           : prefix + u"परामर्श शुल्क ₹ "_s + paymentMoney(balance) + u" प्राप्त"_s);
    } else {
        _tick->setText(refund ? u"मैंने यह राशि वास्तव में वापस कर दी है।"_s
                              : u"मैंने यह राशि वास्तव में प्राप्त करके जाँच ली है।"_s);
    }
    _tick->setVisible(shortFields || fullFields);
    _chipRow->setVisible(shortFields);
    // Follows the conditions of _maybeAutoSave(): the hint must not promise a save that will not
    // start.
    _autoSaveHint->setVisible(shortFields && _options.inlineForm && !_moreOptions);
    _moreButton->setVisible(shortFields && !_moreOptions);
    _amountRow->setVisible(extraFields);
    _methodRow->setVisible(fullFields);
    _reference->setVisible(extraFields);
    _referenceLabel->setVisible(extraFields);
    _note->setVisible(extraFields);
    _noteLabel->setVisible(extraFields);

    const std::optional<PaymentMethod> chosenMethod = entry.method();
    const bool upi = chosenMethod == PaymentMethod::upi;
    // The full form's UPI wording says that the reference is required, matching the rule in
    // _inputAt(); change both together.
    _referenceLabel->setText(!upi          ? u"संदर्भ (वैकल्पिक)"_s
                                 : isShort ? u"UPI संदर्भ (वैकल्पिक)"_s
                                           : u"UPI transaction / refund संदर्भ (आवश्यक)"_s);

    for (auto [chip, method] :
         {std::pair {_cashChip, PaymentMethod::cash}, std::pair {_upiChip, PaymentMethod::upi}}) {
        const bool chosen = chosenMethod == method;
        chip->setChecked(chosen);
        setChosen(chip, chosen);
        chip->setEnabled(!locked);
    }
    // Index -1 leaves the box blank while no method is chosen.
    _methodBox->setCurrentIndex(!chosenMethod ? -1 : chosenMethod == PaymentMethod::cash ? 0 : 1);
    // A refund goes back the way the payment came.
    _methodBox->setEnabled(!locked && !refund);
    // While an id is held the same request has to go again, so nothing that feeds it may be
    // edited.
    for (QWidget *input : {static_cast<QWidget *>(_tick), static_cast<QWidget *>(_amount),
                           static_cast<QWidget *>(_reference), static_cast<QWidget *>(_note),
                           static_cast<QWidget *>(_moreButton)})
        input->setEnabled(!locked);

    if (entry.errorText())
        _errorLine->showError(*entry.errorText(), _errorField);
    else
        _errorLine->clearError();
    // Shown when a send has ended without freeing the entry and without a receipt.
    _retryHint->setVisible(sent && !saving && !saved);

    _saveButton->setText(saving     ? u"सेव हो रहा है…"_s
                             : sent ? u"उसी रसीद की पुष्टि करें"_s
                                    : u"रसीद सेव करें"_s);
    // Does not ask for locked: after an unclear end the fields are frozen, but this button must
    // still work, as it is the way to repeat the request.
    _saveButton->setEnabled(!saving && !saved && permitted);
    if (_options.inlineForm) {
        _progress->setVisible(saving && !saved);
        // The inline short form saves by itself, so its button appears once more options are open,
        // or when an id is held and the request has to be repeated by hand.
        _saveButton->setVisible(!saved && (_moreOptions || sent));
    }
    if (_closeButton)
        _closeButton->setEnabled(!saving);
}

// The field is stored first because _refresh() hands it to the error line, and the line is
// revealed last, once it has its text and place. Later refreshes keep using the stored field.
void PaymentEntryDialog::_showError(QWidget *field)
{
    _errorField = field;
    _refresh();
    _errorLine->reveal();
}

void PaymentEntryDialog::_onRecorded(const PaymentReceipt &receipt)
{
    if (_options.inlineForm) {
        if (_options.onRecorded)
            _options.onRecorded(receipt);
        return;
    }
    // Stored before accept(), since the opener reads recorded() once the dialog has closed.
    _recorded = receipt;
    accept();
}

// Starts from the controller's method, not from the chips: with cash chosen, clicking UPI replaces
// it, clicking Cash clears it. The chips form no exclusive group; _refresh() brings both in line
// with the result.
void PaymentEntryDialog::_chooseChip(PaymentMethod method, bool selected)
{
    std::optional<PaymentMethod> chosen = _controller->method();
    if (selected)
        chosen = method;
    else if (chosen == method)
        chosen.reset();
    _controller->setMethod(chosen);
    _maybeAutoSave();
}

void PaymentEntryDialog::_openMoreOptions()
{
    if (!shortForm() || _moreOptions)
        return;
    // Set first: from here on _maybeAutoSave() does nothing and _refresh() shows the extra fields.
    _moreOptions = true;
    _amount->setText(paymentMoney(_options.account->balancePaise()));
    {
        // The tick confirmed the full balance; now the sum may differ, so it has to be given
        // again. Signals are blocked because the single _refresh() below covers the change.
        const QSignalBlocker quiet(_tick);
        _tick->setChecked(false);
    }
    _refresh();
    // After _refresh(), which has just made the amount row visible.
    _amount->setFocus(Qt::OtherFocusReason);
}

void PaymentEntryDialog::_maybeAutoSave()
{
    if (!_options.inlineForm || !shortForm() || _moreOptions)
        return;
    // A held id stops the automatic save too: repeating an unclear request is left to the button.
    // As this runs from the tick and the chips alone, an entry freed by a refusal is not sent
    // again by itself.
    if (!_tick->isChecked() || !_controller->method() || _controller->locked()
        || _controller->saved())
        return;
    save();
}

// Nobody awaits the task; its outcome arrives through the controller's signals. The fields are
// read at the moment of the call, so the send does not depend on the widgets afterwards. On a
// retry they are disabled and give the same values again.
void PaymentEntryDialog::save()
{
    detach(_controller->save({.confirmed = _tick->isChecked(),
                              .amount = _amount->text(),
                              .moreOptions = _moreOptions,
                              .reference = _reference->text(),
                              .note = _note->text()}));
}

// QDialog sends both Esc and the window's close button through here, so this one check holds back
// every such way out.
void PaymentEntryDialog::reject()
{
    // Inline the opener closes; while saving nothing closes, so the outcome is never lost.
    if (_options.inlineForm || _controller->saving())
        return;
    QDialog::reject();
}

// Hidden and disabled fields are listed too; _onEnter() skips them. A new input needs a place here
// as well as the event filter in _buildBody(), else Enter in it does nothing of its own.
std::vector<std::vector<QWidget *>> PaymentEntryDialog::_enterStops() const
{
    // The order in which the form is filled in; the chips are one stop.
    if (shortForm())
        return {{_tick}, {_cashChip, _upiChip}, {_amount}, {_reference}, {_note}};
    return {{_amount}, {_methodBox}, {_reference}, {_note}, {_tick}};
}

void PaymentEntryDialog::_onEnter(QWidget *input)
{
    // A chip is chosen by Enter as by a click; the tick is never set by it, so that taking
    // the money stays a deliberate act.
    if (input == _cashChip || input == _upiChip)
        _chooseChip(input == _cashChip ? PaymentMethod::cash : PaymentMethod::upi, true);

    // In a refund the method box is disabled, so Enter in the amount goes straight on to the
    // reference.
    const auto reachable
        = [this](QWidget *widget) { return widget->isVisibleTo(this) && widget->isEnabled(); };
    const std::vector<std::vector<QWidget *>> stops = _enterStops();
    // Stops up to and including the one that holds `input` are skipped; the search for the next
    // field starts after it.
    bool passed = false;
    for (const std::vector<QWidget *> &stop : stops) {
        if (!passed) {
            passed = std::ranges::find(stop, input) != stop.end();
            continue;
        }
        // Of the chips, the chosen one, else the first.
        QWidget *next = nullptr;
        for (QWidget *widget : stop) {
            const auto *chip = qobject_cast<QAbstractButton *>(widget);
            // The first reachable widget is taken, and a later checked one replaces it. With UPI
            // chosen, Cash is taken first and then gives way to UPI; with no choice Cash stays.
            if (reachable(widget) && (!next || (chip && chip->isChecked())))
                next = widget;
        }
        if (next) {
            // With the Tab reason a line edit selects its text, so typing replaces it.
            next->setFocus(Qt::TabFocusReason);
            return;
        }
    }
    // Nothing reachable follows. In the short form without more options this is so right after the
    // chips. If choosing a chip has already started the automatic save, the controller ignores
    // this second call.
    save();
}

// The event type is tested before the cast, which holds for key events alone. Returning true
// swallows the Enter, so it does not travel on to keyPressEvent() or the dialog around the form.
bool PaymentEntryDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress && isPlainEnter(static_cast<QKeyEvent *>(event))) {
        for (const std::vector<QWidget *> &stop : _enterStops()) {
            for (QWidget *input : stop) {
                if (input == watched) {
                    // A drop-down whose list is open takes the Enter as its choice first.
                    if (input == _methodBox && _methodBox->view()->isVisible())
                        return QDialog::eventFilter(watched, event);
                    _onEnter(input);
                    return true;
                }
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Enter in the form's inputs is consumed by eventFilter(); what arrives here comes from other
// widgets, such as the buttons.
void PaymentEntryDialog::keyPressEvent(QKeyEvent *event)
{
    // Enter on a button of the form presses it; there is no default button that every Enter
    // would press.
    if (isPlainEnter(event) && pressFocusedButton(this)) {
        event->accept();
        return;
    }
    // Inline, Esc and any other Enter belong to the dialog around the form.
    if (_options.inlineForm) {
        // QWidget's handler passes the key up to the dialog around; QDialog's would act here.
        // NOLINTNEXTLINE(bugprone-parent-virtual-call)
        QWidget::keyPressEvent(event);
        return;
    }
    // Swallowed, so that QDialog does not look for a default button to press. Esc goes on to
    // QDialog, which calls reject().
    if (isPlainEnter(event)) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

QCoro::Task<std::optional<PaymentReceipt>>
showPaymentEntryDialog(QWidget *parent, std::shared_ptr<PaymentLedgerService> service,
                       PaymentTarget target, PaymentPermission *permission,
                       std::optional<PaymentReceipt> refunded,
                       std::optional<PaymentAccountView> account)
{
    // No callbacks: the modal form hands its receipt over through recorded().
    auto *dialog = new PaymentEntryDialog(std::move(service), std::move(target), permission,
                                          {.refunded = std::move(refunded),
                                           .account = std::move(account),
                                           .inlineForm = false,
                                           .onRecorded = {},
                                           .onSaving = {}},
                                          parent);
    // Read after the dialog has closed; closing by reject() leaves recorded() empty, which becomes
    // the "none" of the result.
    return openDialog<PaymentReceipt>(dialog, [dialog] { return dialog->recorded(); });
}

} // namespace parvelo
