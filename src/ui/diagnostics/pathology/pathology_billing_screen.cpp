/*
 * Shows one order's bill page: a price form before the bill is saved, the fixed bill with print
 * and PDF afterwards, or a loading or access message. The widgets hold the typed texts, and the
 * rest comes from the controller, whose changed() signal, like each edit, leads to _refresh().
 * Button clicks go the other way, as detached controller tasks. The constructor must make the
 * controller before _build(), since the widgets read the order from it, and must connect before
 * open() to catch its first changes.
 */
#include "ui/diagnostics/pathology/pathology_billing_screen.h"

#include "models/diagnostics/diagnostic_print_document.h"
#include "platform/async/detach.h"
#include "ui/diagnostics/pathology/pathology_billing_controller.h"
#include "ui/theme/look.h"
#include "ui/theme/palette.h"
#include "ui/theme/signs.h"
#include "ui/widgets/dialogs/prompts.h"
#include "ui/widgets/forms/money_field.h"
#include "ui/widgets/layouts/layout_tree.h"
#include "ui/widgets/navigator.h"
#include "ui/widgets/page_parts.h"
#include "ui/widgets/page_states.h"
#include "ui/widgets/snack_bar.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>

#include <utility>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace pathology_billing_screen_detail {
namespace {

const QString kTitle = u"Pathology test bill"_s;
const QString kAccessChanged = u"Access changed. Return to the pathology dashboard."_s;
const QString kToken = u" · Token "_s;
const QString kYears = u" years · "_s;
const QString kDot = u" · "_s;
const QString kDoctor = u" · Dr. "_s;
const QString kInstructions = u"Doctor instructions: "_s;
const QString kEnterPrices
    = u"Enter the laboratory price for each prescribed test. Enter 0 only for a free test."_s;
const QString kDiscount = u"Discount amount (optional)"_s;
const QString kDiscountHint = u"Leave blank for no discount."_s;
const QString kRupee = u"₹ "_s;
const QString kSubtotal = u"Subtotal: ₹ "_s;
const QString kDiscountLine = u"Discount: ₹ "_s;
const QString kTotal = u"Total due: ₹ "_s;
const QString kNone = u"—"_s;
const QString kSaveBill = u"Save final bill"_s;
const QString kSaving = u"Saving…"_s;
const QString kSavedBill = u"Saved bill"_s;
const QString kPricesFixed = u"Prices are fixed. Print or download any time."_s;
const QString kNotPayment = u"This is a test bill. It does not confirm payment received."_s;
const QString kThermalPaper = u"Thermal paper"_s;
const QString kPaper58 = u"58 mm थर्मल"_s;
const QString kPaper80 = u"80 mm थर्मल"_s;
const QString kThermalPrint = u"Thermal print"_s;
const QString kPdf = u"Download / share PDF"_s;
const QString kRefreshBill = u"Refresh saved bill"_s;
const QString kConfirmTitle = u"Save final test bill?"_s;
const QString kConfirmText
    = u"Review the test prices and discount. This bill will be saved permanently and can be "
      u"reprinted. A saved bill cannot be edited."_s;
const QString kReview = u"Review"_s;
const QString kConfirmSave = u"Save bill"_s;

QLabel *plainLine(const QString &text, const QString &objectName)
{
    auto *label = new QLabel(text);
    label->setObjectName(objectName);
    // Names, tests and instructions come from the clinic's documents.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

// A value that is missing or not text gives an empty string instead of a failure.
QString textOf(const Value &value)
{
    return value.isText() ? value.text() : QString();
}

// A dash stands for a sum that cannot be worked out, so it is not mistaken for zero.
QString moneyOr(std::optional<qint64> paise)
{
    return paise ? diagnosticMoney(*paise) : kNone;
}

/// What a money field lets in: ASCII digits and one point, so commas, signs and other scripts'
/// digits never reach it; the amount's own rule says the rest.
QRegularExpression moneyTyped()
{
    // Built once and then shared. The pattern also lets an empty field and a lone point through,
    // both of which occur while an amount such as .5 is being typed.
    static const QRegularExpression typed(u"[0-9]*\\.?[0-9]*"_s);
    return typed;
}

QLabel *titleLine(const QString &text, const QString &objectName)
{
    QLabel *label = plainLine(text, objectName);
    setTitleFont(*label, 1.3);
    return label;
}

} // namespace
} // namespace pathology_billing_screen_detail

// Named in full: the lab pages share unity batches, and their texts share names.
namespace bill_page = pathology_billing_screen_detail;

PathologyBillingScreen::PathologyBillingScreen(PathologyReaderController &reader,
                                               const PathologyBillingService &billing,
                                               PathologyBillingDeps deps, DiagnosticReferral order,
                                               QWidget *parent)
    : PathologyBillingScreen(reader, billing, std::move(deps), std::move(order), std::nullopt,
                             parent)
{ }

// The bill is copied rather than moved, because bill.order() reads it in the same call and the
// order of evaluating arguments is not fixed.
PathologyBillingScreen::PathologyBillingScreen(PathologyReaderController &reader,
                                               const PathologyBillingService &billing,
                                               PathologyBillingDeps deps, PathologyBill bill,
                                               QWidget *parent)
    : PathologyBillingScreen(reader, billing, std::move(deps), bill.order(), bill, parent)
{ }

PathologyBillingScreen::PathologyBillingScreen(PathologyReaderController &reader,
                                               const PathologyBillingService &billing,
                                               PathologyBillingDeps deps, DiagnosticReferral order,
                                               std::optional<PathologyBill> bill, QWidget *parent)
    : QWidget(parent)
{
    // The controller reaches the page only through its signals and these two: a question to ask
    // and a parent for print dialogs.
    PathologyBillingController::Page page;
    page.confirmSave = [this] { return _confirmSave(); };
    page.context = this;
    _controller = new PathologyBillingController(reader, billing, std::move(deps), std::move(order),
                                                 std::move(bill), std::move(page), this);
    _build();
    connect(_controller, &PathologyBillingController::changed, this,
            &PathologyBillingScreen::_refresh);
    connect(_controller, &PathologyBillingController::said, this,
            [this](const QString &text) { showSnackBar(this, text, SnackBarKind::Success); });
    // With a bill given this finishes at once; otherwise the look-up goes on in the background.
    _controller->open();
    // Needed as well as the signal: when the page is not current from the start, load() returns
    // without a changed().
    _refresh();
}

PathologyBillingScreen::~PathologyBillingScreen()
{
    // The controller is a child and is deleted only later, by the base class destructor. Closing
    // it here keeps running tasks and reader changes from reaching a half-destroyed page.
    _controller->close();
}

void PathologyBillingScreen::closeEvent(QCloseEvent *event)
{
    // A save or print under way holds the page open; a mere look-up does not, as loading is not
    // busy.
    if (_controller->busy())
        event->ignore();
    else
        event->accept();
}

void PathologyBillingScreen::_build()
{
    setObjectName(u"pathologyBillingScreen"_s);
    PageBar bar = pageBar(this, u"pathologyBilling"_s, bill_page::kTitle);
    _back = bar.back;

    auto *states = _states = new PageStates({.loadingPage = u"pathologyBillingLoading"_s,
                                             .loadingIndicator = u"pathologyBillingProgress"_s,
                                             .messagePage = u"pathologyBillingAccessPage"_s,
                                             .message = u"pathologyBillingAccessChanged"_s});
    states->setObjectName(u"pathologyBillingStates"_s);

    _message = bill_page::plainLine({}, u"pathologyBillingMessage"_s);
    setTone(_message, ColourRole::Danger);
    _refreshBill = new QPushButton(bill_page::kRefreshBill);
    _refreshBill->setObjectName(u"pathologyBillingRefresh"_s);
    setButtonLook(_refreshBill, ButtonLook::Link);
    _refreshBill->setAutoDefault(true);
    connect(_refreshBill, &QPushButton::clicked, this, [this] { detach(_controller->load()); });

    // The form is built even when the bill is already there; _refresh() then hides it.
    _entry = _entryForm();
    // An empty column that keeps the place between form and message until _refresh() adds the
    // saved bill.
    _billSlot = layout::column({}, {.spacing = 0, .margins = QMargins()});
    auto *content = new QWidget;
    content->setObjectName(u"pathologyBillingContent"_s);
    layout::set(
        content,
        layout::column({_header(), _entry, _billSlot, _message,
                        layout::Item(_refreshBill).aligned(Qt::AlignLeft), layout::stretch(1)},
                       {.spacing = 12, .margins = QMargins(16, 12, 16, 16)}));
    _formPage = new QScrollArea;
    _formPage->setObjectName(u"pathologyBillingForm"_s);
    // The content follows the viewport's width, so wrapped labels grow downwards and only vertical
    // scrolling is needed.
    _formPage->setWidgetResizable(true);
    _formPage->setFrameShape(QFrame::NoFrame);
    _formPage->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _formPage->setWidget(content);
    states->addPage(_formPage);

    layout::set(this, layout::column({bar.bar, states}, {.spacing = 0, .margins = QMargins()}));
}

QWidget *PathologyBillingScreen::_header()
{
    const DiagnosticReferral &order = _controller->order();
    const Value patient = order.patient();
    const Value clinic = order.clinic();
    // For a patient named A with token 7 this reads "A · Token 7".
    QLabel *name = bill_page::titleLine(bill_page::textOf(patient[u"name"]) + bill_page::kToken
                                            + QString::number(order.tokenNumber()),
                                        u"pathologyBillingPatient"_s);
    // The separators are fixed, so an empty age, gender or phone leaves a gap between them, not a
    // shorter line.
    QLabel *details
        = bill_page::plainLine(bill_page::textOf(patient[u"age"]) + bill_page::kYears
                                   + bill_page::textOf(patient[u"gender"]) + bill_page::kDot
                                   + bill_page::textOf(patient[u"phone"]),
                               u"pathologyBillingPatientDetails"_s);
    QLabel *doctor = bill_page::plainLine(bill_page::textOf(clinic[u"name"]) + bill_page::kDoctor
                                              + bill_page::textOf(clinic[u"doctorName"]),
                                          u"pathologyBillingClinic"_s);
    // Null when the order has no instructions, so the card gets no empty line.
    QLabel *instructions = order.instructions().isEmpty()
        ? nullptr
        : bill_page::plainLine(bill_page::kInstructions + order.instructions(),
                               u"pathologyBillingInstructions"_s);
    QWidget *card
        = layout::panel(u"pathologyBillingHeader"_s,
                        layout::column({name, details, doctor, instructions},
                                       {.spacing = 4, .margins = QMargins(16, 12, 16, 12)}));
    setSurface(card, SurfaceLook::Card);
    // Qt needs this attribute for a plain QWidget to paint the background its style sheet gives
    // it.
    card->setAttribute(Qt::WA_StyledBackground);
    return card;
}

// Builds one caption, field and error line per prescribed test, in the order's own sequence.
// _prices and _priceErrors grow together, so one index means the same test in both, in the result
// of checkFields() and in the price list that save() issues.
QWidget *PathologyBillingScreen::_entryForm()
{
    auto *fields = layout::column(
        {bill_page::plainLine(bill_page::kEnterPrices, u"pathologyBillingIntro"_s)},
        {.spacing = 6, .margins = QMargins()});
    const ValueList tests = _controller->order().tests();
    for (std::size_t index = 0; index < tests.size(); ++index) {
        const QString caption
            = QString::number(index + 1) + u". "_s + bill_page::textOf(tests[index][u"testName"]);
        QLineEdit *field = moneyField(u"pathologyBillingPrice"_s, caption, bill_page::moneyTyped());
        QLabel *label = bill_page::plainLine(caption, u"pathologyBillingPriceCaption"_s);
        label->setBuddy(field);
        QLabel *error = errorLineLabel(u"pathologyBillingPriceError"_s);
        fields->addWidget(label);
        fields->addLayout(withRupee(field));
        fields->addWidget(error);
        _prices.push_back(field);
        _priceErrors.push_back(error);
    }
    _discount
        = moneyField(u"pathologyBillingDiscount"_s, bill_page::kDiscount, bill_page::moneyTyped());
    QLabel *discountLabel
        = bill_page::plainLine(bill_page::kDiscount, u"pathologyBillingDiscountCaption"_s);
    discountLabel->setBuddy(_discount);
    QLabel *hint
        = bill_page::plainLine(bill_page::kDiscountHint, u"pathologyBillingDiscountHint"_s);
    setTone(hint, ColourRole::MutedText);
    _discountError = errorLineLabel(u"pathologyBillingDiscountError"_s);
    fields->addWidget(discountLabel);
    fields->addLayout(withRupee(_discount));
    fields->addWidget(hint);
    fields->addWidget(_discountError);

    // The keyboard's next: each price leads to the one after it, the last to the discount,
    // whose done leaves the field for the button that saves.
    for (std::size_t index = 0; index < _prices.size(); ++index) {
        // With three prices the steps are 0 to 1, 1 to 2 and 2 to the discount; with none the loop
        // is skipped.
        QLineEdit *next = index + 1 < _prices.size() ? _prices[index + 1] : _discount;
        connect(_prices[index], &QLineEdit::returnPressed, next,
                [next] { next->setFocus(Qt::TabFocusReason); });
    }
    // Each edit refreshes the sums. Error texts stay as the last save() left them until the next
    // one.
    for (QLineEdit *field : _prices)
        connect(field, &QLineEdit::textChanged, this, &PathologyBillingScreen::_refresh);
    connect(_discount, &QLineEdit::textChanged, this, &PathologyBillingScreen::_refresh);

    _subtotal = bill_page::plainLine({}, u"pathologyBillingSubtotal"_s);
    _total = bill_page::titleLine({}, u"pathologyBillingTotal"_s);
    _saveButton
        = new QPushButton(style()->standardIcon(QStyle::SP_DialogSaveButton), bill_page::kSaveBill);
    _saveButton->setObjectName(u"pathologyBillingSave"_s);
    setButtonLook(_saveButton, ButtonLook::Primary);
    _saveButton->setMinimumHeight(40);
    // Enter on the focused button saves, as a click does.
    _saveButton->setAutoDefault(true);
    // Enter in the discount only moves to the button, so saving takes a second, deliberate press.
    connect(_discount, &QLineEdit::returnPressed, _saveButton,
            [this] { _saveButton->setFocus(Qt::TabFocusReason); });
    connect(_saveButton, &QPushButton::clicked, this, &PathologyBillingScreen::_save);

    return layout::panel(u"pathologyBillingEntry"_s,
                         layout::column({fields, _subtotal, _total, _saveButton},
                                        {.spacing = 10, .margins = QMargins()}));
}

// Builds the read-only view of a bill and fills _paper, _print and _pdf, which are set nowhere
// else. _refresh() calls it at most once per page, and _refreshSaved() relies on those pointers.
QWidget *PathologyBillingScreen::_savedBill(const PathologyBill &bill)
{
    auto *check = new QLabel;
    check->setObjectName(u"pathologyBillingSavedMark"_s);
    check->setPixmap(signPixmap(Sign::Check, paletteColour(ColourRole::Success), 24));
    QLabel *saved = bill_page::titleLine(bill_page::kSavedBill, u"pathologyBillingSavedTitle"_s);
    QLabel *fixed = bill_page::plainLine(bill_page::kPricesFixed, u"pathologyBillingSavedNote"_s);
    setTone(fixed, ColourRole::MutedText);

    auto *items = layout::column({}, {.spacing = 6, .margins = QMargins()});
    // A price that cannot be read as an integer shows as zero instead of stopping the page.
    for (const Value &item : bill.items()) {
        QLabel *name = bill_page::plainLine(bill_page::textOf(item[u"testName"]),
                                            u"pathologyBillingItemName"_s);
        QLabel *price = bill_page::plainLine(
            bill_page::kRupee + diagnosticMoney(item[u"pricePaise"].toInt().value_or(0)),
            u"pathologyBillingItemPrice"_s);
        // An amount must stay on one line; the name beside it takes the remaining width and wraps.
        price->setWordWrap(false);
        price->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        items->addWidget(layout::panel(u"pathologyBillingItem"_s,
                                       layout::row({layout::Item(name).stretched(1), price},
                                                   {.spacing = 12, .margins = QMargins()})));
    }
    auto *divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);

    QLabel *subtotal
        = bill_page::plainLine(bill_page::kSubtotal + diagnosticMoney(bill.subtotalPaise()),
                               u"pathologyBillingSavedSubtotal"_s);
    // Without a discount the line is left out, as it would only say zero.
    QLabel *discount = bill.discountPaise() > 0
        ? bill_page::plainLine(bill_page::kDiscountLine + diagnosticMoney(bill.discountPaise()),
                               u"pathologyBillingSavedDiscount"_s)
        : nullptr;
    QLabel *total = bill_page::titleLine(bill_page::kTotal + diagnosticMoney(bill.totalPaise()),
                                         u"pathologyBillingSavedTotal"_s);
    QLabel *note = bill_page::plainLine(bill_page::kNotPayment, u"pathologyBillingNotPayment"_s);
    setTone(note, ColourRole::MutedText);

    _paper = new QComboBox;
    _paper->setObjectName(u"pathologyBillingPaper"_s);
    _paper->setAccessibleName(bill_page::kThermalPaper);
    // The enum value travels as item data, so choices are matched by paper, not by their place in
    // the list.
    _paper->addItem(bill_page::kPaper58, int(DiagnosticPaper::mm58));
    _paper->addItem(bill_page::kPaper80, int(DiagnosticPaper::mm80));
    setFieldLook(_paper);
    // activated fires only for a choice by the user, so the setCurrentIndex() in _refreshSaved()
    // does not come back here.
    connect(_paper, &QComboBox::activated, this, [this](int index) {
        _controller->setPaper(DiagnosticPaper(_paper->itemData(index).toInt()));
    });
    QLabel *paperLabel
        = bill_page::plainLine(bill_page::kThermalPaper, u"pathologyBillingPaperCaption"_s);
    paperLabel->setBuddy(_paper);

    _print = new QPushButton(signIcon(Sign::Print, paletteColour(ColourRole::OnAccent)),
                             bill_page::kThermalPrint);
    _print->setObjectName(u"pathologyBillingPrint"_s);
    setButtonLook(_print, ButtonLook::Primary);
    _pdf = new QPushButton(style()->standardIcon(QStyle::SP_FileIcon), bill_page::kPdf);
    _pdf->setObjectName(u"pathologyBillingPdf"_s);
    setButtonLook(_pdf, ButtonLook::Outlined);
    for (QPushButton *button : {_print, _pdf}) {
        button->setMinimumHeight(40);
        button->setAutoDefault(true);
    }
    // The task is detached, as a click handler cannot wait; failures come back as the controller's
    // message.
    connect(_print, &QPushButton::clicked, this,
            [this] { detach(_controller->output(PathologyBillingController::Output::print)); });
    connect(_pdf, &QPushButton::clicked, this,
            [this] { detach(_controller->output(PathologyBillingController::Output::pdf)); });

    return layout::panel(
        u"pathologyBillingSaved"_s,
        layout::column({layout::row({check,
                                     layout::Item(layout::column({saved, fixed},
                                                                 {.spacing = 2, .margins = {}}))
                                         .stretched(1)},
                                    {.spacing = 8, .margins = QMargins()}),
                        items, divider, subtotal, discount, total, note,
                        layout::column({paperLabel, _paper}, {.spacing = 4, .margins = QMargins()}),
                        layout::row({_print, _pdf, layout::stretch(1)},
                                    {.spacing = 8, .margins = QMargins()})},
                       {.spacing = 10, .margins = QMargins()}));
}

QStringList PathologyBillingScreen::_priceTexts() const
{
    // Texts go out as typed and in test order; the controller does the parsing.
    QStringList texts;
    for (const QLineEdit *field : _prices)
        texts.append(field->text());
    return texts;
}

// Brings the widgets in line with the controller and may be called repeatedly once _build() has
// run. It settles the visible page first, then creates the saved bill if one has arrived, then
// updates texts and controls, and moves the focus last, because a hidden or disabled widget cannot
// take it.
void PathologyBillingScreen::_refresh()
{
    const PathologyBillingController &controller = *_controller;
    const bool busy = controller.busy();
    // The controls rest while busy and a disabled one loses the focus: it comes back after.
    if (busy && !_busy) {
        // Remembered only on the step into busy, before anything is disabled, and only for a
        // widget inside this page.
        QWidget *focus = window()->focusWidget();
        _focusBeforeBusy = focus && isAncestorOf(focus) ? focus : nullptr;
    }
    // Worked out before _busy is overwritten, since it needs both the old and the new state.
    const bool busyEnded = _busy && !busy;
    _busy = busy;
    _back->setEnabled(!busy);

    PageStates *states = _states;
    Shown shown = Shown::form;
    // Tested before loading: load() returns early on a stale page and leaves loading set, which
    // would otherwise show the progress page for good.
    if (!controller.current()) {
        shown = Shown::access;
        if (states->state() != PageStates::State::message)
            states->showMessage(bill_page::kAccessChanged);
    } else if (controller.loading()) {
        shown = Shown::loading;
        states->showLoading();
    } else {
        shown = controller.bill() ? Shown::bill : Shown::form;
        states->showPage(_formPage);
    }

    // Built at most once. From then on _saved decides which half of the page is shown, and the
    // price form stays hidden.
    if (controller.bill() && !_saved) {
        _saved = _savedBill(*controller.bill());
        _billSlot->addWidget(_saved);
        // A layout shows what it takes only later on the event loop; the focus goes to the
        // print button now.
        _saved->show();
    }
    _entry->setVisible(!_saved);
    if (_saved)
        _refreshSaved();
    else
        _refreshEntry();

    _message->setVisible(!controller.message().isEmpty());
    _message->setText(controller.message());
    _refreshBill->setVisible(controller.checkFailed());
    _refreshBill->setEnabled(!busy);

    const bool checkFailed = controller.checkFailed() && shown == Shown::form;
    // The focus moves only when the kind of page or the failure state changes. This method runs on
    // each edit too, and placing the focus every time would throw the user back to the first
    // price.
    if (shown != _shown || checkFailed != _wasCheckFailed) {
        _shown = shown;
        _wasCheckFailed = checkFailed;
        _placeFocus(shown);
    } else if (busyEnded && _focusBeforeBusy && _focusBeforeBusy->isVisible()
               && _focusBeforeBusy->isEnabled()) {
        // For example, the print button is disabled during a print and gets the focus back here,
        // unless it is hidden or still disabled.
        _focusBeforeBusy->setFocus(Qt::OtherFocusReason);
    }
}

// Updates the price form from the controller's state and the typed texts. Fields rest while busy
// and after a failed check, when save() would refuse anyway.
void PathologyBillingScreen::_refreshEntry()
{
    const PathologyBillingController &controller = *_controller;
    const bool editable = !controller.busy() && !controller.checkFailed();
    const PathologyBillingController::FieldErrors &errors = controller.fieldErrors();
    for (std::size_t index = 0; index < _prices.size(); ++index) {
        _prices[index]->setEnabled(editable);
        // errors.prices is empty until the first save(), so a missing entry counts as no error.
        const QString error
            = qsizetype(index) < errors.prices.size() ? errors.prices[qsizetype(index)] : QString();
        _priceErrors[index]->setText(error);
        _priceErrors[index]->setVisible(!error.isEmpty());
        setInvalid(_prices[index], !error.isEmpty());
    }
    _discount->setEnabled(editable);
    _discountError->setText(errors.discount);
    _discountError->setVisible(!errors.discount.isEmpty());
    setInvalid(_discount, !errors.discount.isEmpty());

    // The sums use the same parsing as save(). One invalid price turns both into a dash; an
    // invalid or too large discount affects only the total.
    const QStringList prices = _priceTexts();
    _subtotal->setText(bill_page::kSubtotal
                       + bill_page::moneyOr(PathologyBillingController::subtotal(prices)));
    _total->setText(
        bill_page::kTotal
        + bill_page::moneyOr(PathologyBillingController::total(prices, _discount->text())));
    // Hidden after a failed check, when the refresh button is the next step instead.
    _saveButton->setVisible(!controller.checkFailed());
    _saveButton->setEnabled(!controller.busy());
    _saveButton->setText(controller.busy() ? bill_page::kSaving : bill_page::kSaveBill);
}

void PathologyBillingScreen::_refreshSaved()
{
    const bool busy = _controller->busy();
    for (QWidget *control : {static_cast<QWidget *>(_paper), static_cast<QWidget *>(_print),
                             static_cast<QWidget *>(_pdf)})
        control->setEnabled(!busy);
    // findData() gives -1 for a paper not offered here, such as A4, and the selection is then left
    // alone.
    const int paper = _paper->findData(int(_controller->paper()));
    if (paper >= 0 && paper != _paper->currentIndex())
        _paper->setCurrentIndex(paper);
}

// Picks the next useful widget for the page just shown: the first price, or the discount if there
// are no tests; the refresh button after a failed check; print on a saved bill; and back where the
// page offers nothing else.
void PathologyBillingScreen::_placeFocus(Shown shown)
{
    // The focus always sits on something the user sees and can use next.
    QWidget *target = nullptr;
    switch (shown) {
    case Shown::form:
        if (_controller->checkFailed())
            target = _refreshBill;
        else
            target = _prices.empty() ? static_cast<QWidget *>(_discount) : _prices.front();
        break;
    case Shown::bill:
        target = _print;
        break;
    case Shown::access:
    case Shown::loading:
    case Shown::none:
        // Back rests while busy; the focus is then left where it is.
        target = _back->isEnabled() ? _back : nullptr;
        break;
    }
    // A disabled widget cannot take the focus, so the page then keeps its earlier focus and proxy.
    if (target && target->isEnabled()) {
        // Also for whoever focuses the page itself, as its opener does once it is pushed.
        setFocusProxy(target);
        target->setFocus(Qt::OtherFocusReason);
        // Has no effect for the back button, which is outside the scroll area.
        _formPage->ensureWidgetVisible(target);
    }
}

void PathologyBillingScreen::_save()
{
    // A QCoro task runs at once up to its first wait, so save() has already run the field check
    // when this call returns.
    auto saving = _controller->save(_priceTexts(), _discount->text());
    detach(std::move(saving));
    // The first field in error takes the focus, so the correction is typed at once.
    const PathologyBillingController::FieldErrors &errors = _controller->fieldErrors();
    for (std::size_t index = 0; index < _prices.size(); ++index) {
        if (qsizetype(index) < errors.prices.size() && !errors.prices[qsizetype(index)].isEmpty()) {
            _prices[index]->setFocus(Qt::OtherFocusReason);
            // The error line is scrolled in first and the field last, so the field wins if the
            // area is too small for both.
            _formPage->ensureWidgetVisible(_priceErrors[index]);
            _formPage->ensureWidgetVisible(_prices[index]);
            return;
        }
    }
    // Reached only when no price is in error, because the loop returns at the first one that is.
    if (!errors.discount.isEmpty()) {
        _discount->setFocus(Qt::OtherFocusReason);
        _formPage->ensureWidgetVisible(_discountError);
        _formPage->ensureWidgetVisible(_discount);
    }
}

// Not a coroutine itself: it hands on the task of confirm(), whose answer save() waits for.
// Without a navigator above, the page itself carries the prompt. Enter picks the cancelling
// answer, since a saved bill cannot be edited.
QCoro::Task<bool> PathologyBillingScreen::_confirmSave()
{
    // The page's own navigator, so the question stays with the lab's pages.
    QWidget *over = Navigator::of(this);
    return confirm(over ? over : this,
                   Prompt {.objectName = u"pathologyBillingConfirm"_s,
                           .title = bill_page::kConfirmTitle,
                           .text = bill_page::kConfirmText,
                           .accept = {bill_page::kConfirmSave, u"pathologyBillingConfirmSave"_s},
                           .cancel = {bill_page::kReview, u"pathologyBillingConfirmReview"_s},
                           .titleName = u"pathologyBillingConfirmTitle"_s,
                           .textName = u"pathologyBillingConfirmText"_s,
                           .enterCancels = true});
}

} // namespace parvelo
