/*
 * Shows the packing page of one prescription: a tick and a price per medicine, a discount, and
 * buttons that save the packing or issue a bill. The screen owns the input widgets, while
 * PharmacyPackingController holds the state and signals back. Its changed signal leads to
 * _rebuild, which reads the controller and the fields again; typedWorkReset and typedWorkDropped
 * refill or clear the rows. _typed gathers the raw input for both buttons. A confirmed bill opens
 * as a page of its own, and leaving with unsaved changes or a pending bill goes through
 * _confirmLeave.
 */
#include "ui/pharmacy/billing/pharmacy_billing_screen.h"

#include "platform/async/detach.h"
#include "ui/pharmacy/pharmacy_correction_reason_dialog.h"
#include "ui/pharmacy/pharmacy_message_card.h"
#include "ui/pharmacy/pharmacy_saved_bill_screen.h"
#include "ui/theme/look.h"
#include "ui/theme/palette.h"
#include "ui/widgets/dialogs/prompts.h"
#include "ui/widgets/forms/money_field.h"
#include "ui/widgets/layouts/layout_tree.h"
#include "ui/widgets/navigator.h"
#include "ui/widgets/page_parts.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QStringList>
#include <QTimer>
#include <QVBoxLayout>

#include <utility>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace pharmacy_billing_screen_detail {
namespace {

const QString kTitle = u"दवाइयों की पैकिंग"_s;
const QString kUnavailable = u"यह पर्चा अभी उपलब्ध नहीं है। अनुमति और इंटरनेट की पुष्टि के बाद वापस खोलें।"_s;
const QString kToken = u"टोकन "_s;
const QString kDot = u" • "_s;
const QString kYears = u" वर्ष"_s;
const QString kHowTo
    = u"पैक की गई दवाई पर हरी टिक लगाएँ। कीमत पूरी पैक की गई मात्रा की है; लिखना वैकल्पिक है।"_s;
const QString kChanged = u"डॉक्टर का पर्चा बदल चुका है। दवाइयों और मात्रा को फिर जाँचें; पुराने टिक और "
                         u"कीमतें आगे नहीं जोड़ी गई हैं।"_s;
const QString kChecked = u"पर्चा जाँच लिया — नई पैकिंग शुरू करें"_s;
const QString kReload = u"फिर लोड करें"_s;
const QString kNoMedicines = u"डॉक्टर ने कोई दवा नहीं लिखी है।"_s;
const QString kPacked = u"पैक हो गई"_s;
const QString kToPack = u"पैक करना बाकी"_s;
const QString kPriceCaption = u"पूरी मात्रा की कीमत (वैकल्पिक)"_s;
const QString kRupee = u"₹ "_s;
const QString kPackedCount = u" दवाइयाँ पैक"_s;
const QString kSubtotal = u"दर्ज कीमतों का कुल: "_s;
const QString kNone = u"—"_s;
const QString kDiscountCaption = u"डिस्काउंट राशि (वैकल्पिक)"_s;
const QString kDiscountNote = u"खाली छोड़ने पर कोई डिस्काउंट नहीं लगेगा।"_s;
const QString kDiscountHint = u"जैसे 20 या 20.50"_s;
const QString kTotalDue = u"कुल देय राशि"_s;
const QString kDueOnPriced = u"दर्ज कीमतों पर देय राशि"_s;
// Starts with a space because _rebuild puts the number of unpriced medicines in front of it.
const QString kUnpriced = u" पैक दवाइयों की कीमत नहीं डाली गई है। वे कुल में शामिल नहीं हैं।"_s;
const QString kPriceWrong = u"कीमत सही लिखें: जैसे 125 या 125.50।"_s;
const QString kLatestBill = u"आखिरी सेव बिल देखें"_s;
const QString kUnsaved = u"बदलाव सेव होना बाकी है।"_s;
const QString kSavePacking = u"पैकिंग सेव करें"_s;
const QString kSaveBill = u"बिल सेव करें"_s;
const QString kCorrectedBill = u"नया संशोधित बिल बनाएँ"_s;
const QString kRepeatBill = u"उसी बिल की पुष्टि फिर करें"_s;
const QString kBillFixed = u"बिल सेव होने के बाद स्थिर रहेगा। आगे सुधार करने पर उससे जुड़ा नया बिल बनेगा।"_s;
const QString kOperatorNote = u"मेडिकल संचालक के लिए निर्देश: दवाइयाँ केवल डॉक्टर द्वारा लिखी गई मात्रा "
                              u"में ही दें। निर्धारित मात्रा से अधिक न दें।"_s;
const QString kLeaveTitle = u"वापस जाएँ?"_s;
const QString kLeaveUnsaved = u"पैकिंग के बदलाव अभी सेव नहीं हुए हैं। वापस जाने पर ये बदलाव हट जाएँगे।"_s;
const QString kLeavePending = u"बिल की पुष्टि बाकी है। वापस जाने पर पुराने बिलों में उसकी स्थिति जाँचें।"_s;
const QString kStay = u"यहीं रहें"_s;
const QString kLeave = u"वापस जाएँ"_s;

/// What a rupee field lets in: ASCII digits, points and commas reach the parser, which says what
/// is wrong with them; letters and other scripts' digits never get in.
QRegularExpression moneyTyped()
{
    // Matches "1,250.50" but not "12a". The star also matches empty text, which the optional price
    // and discount need. Being static, the pattern is built once and shared by the fields.
    static const QRegularExpression typed(u"[0-9.,\\s]*"_s);
    return typed;
}

/// "125.00" for 12500 paise: what a saved price looks like in its field again.
QString priceText(std::optional<qint64> paise)
{
    // No price gives an empty field, which _rebuild counts as unpriced; a saved price of zero is
    // still written out as a price.
    return paise ? formatPharmacyMoney(*paise) : QString();
}

// Drops empty parts before joining, so a missing value leaves no stray dot: "A", "" and "B" give
// "A • B".
QString joined(const QStringList &parts)
{
    QStringList kept;
    for (const QString &part : parts)
        if (!part.isEmpty())
            kept << part;
    return kept.join(kDot);
}

QFrame *divider(const QString &objectName)
{
    auto *line = new QFrame;
    line->setObjectName(objectName);
    line->setFrameShape(QFrame::HLine);
    return line;
}

} // namespace
} // namespace pharmacy_billing_screen_detail

namespace packing = pharmacy_billing_screen_detail;

// The reader controller and the store are kept as plain pointers, so both must outlive the screen.
// The order of the body matters: the widgets exist before the signals are connected, since the
// slots use them, and the signals are connected before open(), so nothing it emits is missed.
PharmacyPackingScreen::PharmacyPackingScreen(PharmacyReaderController &controller,
                                             const FirestorePharmacyBillingStore &store,
                                             PharmacyScreenDeps deps,
                                             PharmacyPrescription prescription, QWidget *parent)
    : QWidget(parent)
    , _reader(&controller)
    , _store(&store)
    , _deps(std::move(deps))
{
    PharmacyPackingController::Page page;
    // The controller asks for a correction reason through this callback, which keeps the dialog
    // and its parent widget on the screen's side.
    page.askReason = [this] { return _askReason(); };
    // Reads the session from _deps, because the parameter deps was moved from in the initializer
    // list.
    _controller = new PharmacyPackingController(controller, store, _deps.session.firestore,
                                                std::move(prescription), std::move(page), this);
    _build();
    connect(_controller, &PharmacyPackingController::changed, this,
            &PharmacyPackingScreen::_rebuild);
    connect(_controller, &PharmacyPackingController::typedWorkReset, this,
            &PharmacyPackingScreen::_setInputs);
    connect(_controller, &PharmacyPackingController::typedWorkDropped, this,
            &PharmacyPackingScreen::_clearInputs);
    connect(_controller, &PharmacyPackingController::notice, this,
            [this](const QString &text) { pharmacyNotice(this, text); });
    connect(_controller, &PharmacyPackingController::billOpened, this,
            &PharmacyPackingScreen::_openSavedBill);
    connect(_controller, &PharmacyPackingController::billConfirmed, this,
            &PharmacyPackingScreen::_openConfirmedBillWhenAllowed);
    _controller->open();
    // Draws the first state even if open() emitted no change.
    _rebuild();
}

PharmacyPackingScreen::~PharmacyPackingScreen()
{
    // The controller is a child object and is deleted only in the QObject base destructor, after
    // this class's own members are gone. Closing it here happens while the screen is still whole.
    _controller->close();
}

const PharmacyPrescription &PharmacyPackingScreen::openedPrescription() const
{
    return _controller->opened();
}

bool PharmacyPackingScreen::editable() const
{
    return _controller->editable();
}

bool PharmacyPackingScreen::dirty() const
{
    return _controller->dirty();
}

bool PharmacyPackingScreen::busy() const
{
    return _controller->busy();
}

std::optional<QString> PharmacyPackingScreen::pendingBillId() const
{
    return _controller->pendingBillId();
}

// Three outcomes: a busy page refuses to close without asking; a page with nothing to lose, or one
// whose user has agreed to leave, closes; otherwise the user is asked. The busy test comes first,
// so even an agreed leave waits for running work.
void PharmacyPackingScreen::closeEvent(QCloseEvent *event)
{
    if (_controller->busy()) {
        event->ignore();
        return;
    }
    if (_leaving || (!_controller->dirty() && !_controller->pendingBillId())) {
        event->accept();
        return;
    }
    // A close event needs its answer now and cannot wait for a dialog. The close is refused, and
    // _confirmLeave takes the page off the navigator later if the user agrees.
    event->ignore();
    detach(_confirmLeave());
}

// Creates the fixed widgets once and must run before _rebuild or _setInputs, which use the
// pointers set here. Labels made with empty text get their words from _rebuild or _showHeader; the
// medicine rows are added later by _setInputs.
void PharmacyPackingScreen::_build()
{
    setObjectName(u"pharmacyPackingScreen"_s);
    PageBar bar = pageBar(this, u"pharmacyPacking"_s, packing::kTitle);
    _back = bar.back;

    _unavailable = wrappedLine(packing::kUnavailable, u"pharmacyPackingUnavailable"_s);
    _unavailable->setAlignment(Qt::AlignCenter);
    _unavailable->setContentsMargins(24, 24, 24, 24);
    _opening = busyIndicator();
    _opening->setObjectName(u"pharmacyPackingOpening"_s);

    _patient = wrappedLine({}, u"pharmacyPackingPatient"_s);
    setTitleFont(*_patient, 1.4);
    _patientLine = wrappedLine({}, u"pharmacyPackingPatientLine"_s);
    _clinicLine = wrappedLine({}, u"pharmacyPackingClinicLine"_s);
    setTone(_clinicLine, ColourRole::MutedText);
    QLabel *howTo = wrappedLine(packing::kHowTo, u"pharmacyPackingHowTo"_s);

    _changedCard = new PharmacyMessageCard(packing::kChanged, packing::kChecked,
                                           [this] { _controller->checkedPrescription(); });
    _changedCard->setObjectName(u"pharmacyPackingChanged"_s);
    _changedCard->actionButton()->setObjectName(u"pharmacyPackingChecked"_s);
    // Stays empty until _showMessage puts a card in it, which keeps the message's place above the
    // medicines.
    _messageSlot = layout::column({}, {.spacing = 0, .margins = QMargins()});
    _noMedicines = wrappedLine(packing::kNoMedicines, u"pharmacyPackingNoMedicines"_s);
    _cards = layout::column({}, {.spacing = 8, .margins = QMargins()});

    _packedCount = wrappedLine({}, u"pharmacyPackingCount"_s);
    _subtotal = wrappedLine({}, u"pharmacyPackingSubtotal"_s);
    _discount = moneyField(u"pharmacyPackingDiscount"_s, packing::kDiscountCaption,
                           packing::moneyTyped());
    _discount->setPlaceholderText(packing::kDiscountHint);
    // textEdited fires for the user's typing but not for setText, so filling the field from saved
    // data does not count as an edit.
    connect(_discount, &QLineEdit::textEdited, _controller, &PharmacyPackingController::edited);
    // Submitting the discount only lets go of the field.
    connect(_discount, &QLineEdit::returnPressed, this, [this] { _discount->clearFocus(); });
    QLabel *discountCaption
        = wrappedLine(packing::kDiscountCaption, u"pharmacyPackingDiscountCaption"_s);
    discountCaption->setBuddy(_discount);
    QLabel *discountNote = wrappedLine(packing::kDiscountNote, u"pharmacyPackingDiscountNote"_s);
    setTone(discountNote, ColourRole::MutedText);
    _discountErrorLine = errorLineLabel(u"pharmacyPackingDiscountError"_s);
    _amount = wrappedLine({}, u"pharmacyPackingAmount"_s);
    setTitleFont(*_amount, 1.2);
    setTone(_amount, ColourRole::Accent);
    _unpriced = wrappedLine({}, u"pharmacyPackingUnpriced"_s);
    setTone(_unpriced, ColourRole::MutedText);
    _priceError = wrappedLine(packing::kPriceWrong, u"pharmacyPackingPriceError"_s);
    setTone(_priceError, ColourRole::Danger);

    _latestBill = new QPushButton(packing::kLatestBill);
    _latestBill->setObjectName(u"pharmacyPackingLatestBill"_s);
    setButtonLook(_latestBill, ButtonLook::Link);
    connect(_latestBill, &QPushButton::clicked, this,
            [this] { detach(_controller->openLatestBill()); });
    _unsaved = wrappedLine(packing::kUnsaved, u"pharmacyPackingUnsaved"_s);
    setTone(_unsaved, ColourRole::MutedText);

    _save = new QPushButton(packing::kSavePacking);
    _save->setObjectName(u"pharmacyPackingSave"_s);
    setButtonLook(_save, ButtonLook::Outlined);
    _bill = new QPushButton(packing::kSaveBill);
    _bill->setObjectName(u"pharmacyPackingBill"_s);
    setButtonLook(_bill, ButtonLook::Primary);
    for (QPushButton *button : {_save, _bill}) {
        button->setMinimumHeight(40);
        // With autoDefault on, Enter clicks the focused button, as Space does.
        button->setAutoDefault(true);
    }
    connect(_save, &QPushButton::clicked, this, [this] {
        // The fields are gathered at the moment of the click. A slot cannot await the task, so it
        // is detached; its outcome comes back through the controller's signals.
        auto saving = _controller->savePacking(_typed());
        detach(std::move(saving));
    });
    connect(_bill, &QPushButton::clicked, this, [this] {
        auto issuing = _controller->issueBill(_typed());
        detach(std::move(issuing));
    });
    _progress = busyIndicator();
    _progress->setObjectName(u"pharmacyPackingProgress"_s);
    QLabel *fixed = wrappedLine(packing::kBillFixed, u"pharmacyPackingBillFixed"_s);
    setTone(fixed, ColourRole::MutedText);
    QLabel *note = wrappedLine(packing::kOperatorNote, u"pharmacyPackingOperatorNote"_s);

    auto *content = new QWidget;
    content->setObjectName(u"pharmacyPackingContent"_s);
    layout::set(content,
                layout::column({_patient,
                                _patientLine,
                                _clinicLine,
                                howTo,
                                _changedCard,
                                _messageSlot,
                                _noMedicines,
                                _cards,
                                _packedCount,
                                _subtotal,
                                discountCaption,
                                withRupee(_discount),
                                discountNote,
                                _discountErrorLine,
                                _amount,
                                _unpriced,
                                _priceError,
                                layout::Item(_latestBill).aligned(Qt::AlignLeft),
                                _unsaved,
                                layout::row({layout::Item(_save).stretched(1),
                                             layout::Item(_bill).stretched(1)},
                                            {.spacing = 8, .margins = QMargins()}),
                                _progress,
                                fixed,
                                packing::divider(u"pharmacyPackingDivider"_s),
                                note,
                                layout::stretch(1)},
                               {.spacing = 10, .margins = QMargins(16, 12, 16, 16)}));
    _page = new QScrollArea;
    _page->setObjectName(u"pharmacyPackingPage"_s);
    // The content takes the width of the viewport, so with the horizontal bar off long lines wrap
    // and the page scrolls downwards only.
    _page->setWidgetResizable(true);
    _page->setFrameShape(QFrame::NoFrame);
    _page->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _page->setWidget(content);

    // The notice, the opening indicator and the page share one column; _rebuild decides which of
    // them is visible.
    layout::set(this,
                layout::column({bar.bar, layout::Item(_unavailable).stretched(1),
                                layout::Item(_opening).aligned(Qt::AlignCenter),
                                layout::Item(_page).stretched(1)},
                               {.spacing = 0, .margins = QMargins()}));
}

// Passes the texts on unparsed, so readLines and discountError judge what was really typed. The
// order of the entries is the order of the rows, which _setInputs made from the packing lines, so
// an entry's index identifies its medicine.
PharmacyPackingController::Typed PharmacyPackingScreen::_typed() const
{
    PharmacyPackingController::Typed typed;
    typed.lines.reserve(_inputs.size());
    for (const LineInput &input : _inputs)
        typed.lines.push_back({.packed = input.packed->isChecked(), .price = input.price->text()});
    typed.discount = _discount->text();
    return typed;
}

// Replaces the rows with one card per packing line and fills in the saved ticks and prices.
// Anything typed before is lost.
void PharmacyPackingScreen::_setInputs(const PharmacyPackingLines &lines, qint64 discountPaise)
{
    // Must come before the discount is set, because clearing the rows empties the discount field
    // too.
    _clearInputs();
    // A discount of zero is shown as an empty field, the same as none; 2050 paise is shown as
    // "20.50".
    _discount->setText(discountPaise == 0 ? QString() : formatPharmacyMoney(discountPaise));
    const std::optional<PharmacyPrescription> &prescription = _controller->prescription();
    const QStringList medicines = prescription ? prescription->medicines() : QStringList();
    for (qsizetype index = 0; index < lines.size(); ++index) {
        // A line without a matching medicine still gets a row, with its number and no name, so the
        // rows stay as many as the lines. Without a prescription this holds for each row.
        const QString medicine = index < medicines.size() ? medicines[index] : QString();
        LineInput input;
        input.packed = new QCheckBox(QString::number(index + 1) + u". "_s + medicine);
        input.packed->setObjectName(u"pharmacyPackingTick"_s);
        input.packed->setChecked(lines[index].packed());
        setCheckBoxLook(input.packed);
        // Created empty; _rebuild writes the words and the card's colour from the tick.
        input.state = wrappedLine({}, u"pharmacyPackingTickState"_s);
        setTone(input.state, ColourRole::MutedText);
        input.price
            = moneyField(u"pharmacyPackingPrice"_s, packing::kPriceCaption, packing::moneyTyped());
        input.price->setText(packing::priceText(lines[index].pricePaise()));
        QLabel *caption = wrappedLine(packing::kPriceCaption, u"pharmacyPackingPriceCaption"_s);
        caption->setBuddy(input.price);
        input.card = layout::panel(
            u"pharmacyPackingLine"_s,
            layout::column({input.packed, input.state, caption, withRupee(input.price)},
                           {.spacing = 4, .margins = QMargins(12, 10, 12, 10)}));
        // Lets a plain widget paint a background that comes from a style sheet.
        input.card->setAttribute(Qt::WA_StyledBackground);
        // clicked, unlike toggled, is not emitted by setChecked, so restoring a saved tick above
        // is not taken for an edit.
        connect(input.packed, &QCheckBox::clicked, _controller, &PharmacyPackingController::edited);
        connect(input.price, &QLineEdit::textEdited, _controller,
                &PharmacyPackingController::edited);
        _cards->addWidget(input.card);
        // A layout shows what it takes only later on the event loop; the card is there now.
        input.card->show();
        _inputs.push_back(input);
    }
}

// Empties the rows and the discount together. The cards are hidden at once but deleted on a later
// turn of the event loop, so this may run while a signal from one of their widgets is still being
// delivered. Clearing _inputs right away leaves no pointer to a card that is about to go.
void PharmacyPackingScreen::_clearInputs()
{
    for (const LineInput &input : _inputs) {
        input.card->hide();
        input.card->deleteLater();
    }
    _inputs.clear();
    _discount->clear();
}

QCoro::Task<std::optional<QString>> PharmacyPackingScreen::_askReason()
{
    // In the page's own navigator, so the question stays with the medical store's pages.
    QWidget *over = Navigator::of(this);
    return showPharmacyCorrectionReasonDialog(over ? over : this);
}

// Opens the confirmed bill on the next turn of the event loop rather than inside the controller's
// signal. _openScheduled folds repeated signals into one opening, and the timer is bound to the
// screen, so it does nothing once the screen is destroyed.
void PharmacyPackingScreen::_openConfirmedBillWhenAllowed()
{
    if (_openScheduled || !_controller->confirmedBillWaiting())
        return;
    _openScheduled = true;
    QTimer::singleShot(0, this, [this] {
        // Reset before the checks below, so that an early return does not block a later signal
        // from scheduling again.
        _openScheduled = false;
        Navigator *navigator = Navigator::of(this);
        // A page that is in no navigator has nowhere to push the bill. Returning here, before
        // takeConfirmedBill, leaves the bill with the controller.
        if (!navigator || !navigator->contains(this))
            return;
        // Nothing is opened if the controller has no bill left to hand over by the time the timer
        // fires.
        if (const std::optional<PharmacyBill> bill = _controller->takeConfirmedBill())
            _openSavedBill(*bill);
    });
}

// Used both for a bill the controller opens and for one just confirmed; the new page gets the same
// reader, store and dependencies as this one.
void PharmacyPackingScreen::_openSavedBill(const PharmacyBill &bill)
{
    Navigator::pushFrom(this, new PharmacySavedBillScreen(*_reader, *_store, _deps, bill));
}

// Asks whether to leave and, on agreement, pops the page. It runs detached from closeEvent, so its
// result reaches the user only through the navigator.
QCoro::Task<> PharmacyPackingScreen::_confirmLeave()
{
    // Further close attempts while the question is open add no second dialog, and no question is
    // asked during running work.
    if (_leaveDialogOpen || _controller->busy())
        co_return;
    _leaveDialogOpen = true;
    // The screen may be destroyed while the question is open. After the await no member may be
    // touched until this guard has been checked.
    const QPointer<PharmacyPackingScreen> guard(this);
    QWidget *over = Navigator::of(this);
    // With both a pending bill and unsaved changes, the text speaks of the pending bill. Enter is
    // set to cancel, so pressing it keeps the user on the page.
    auto asking = confirm(over ? over : this,
                          Prompt {.objectName = u"pharmacyPackingLeave"_s,
                                  .title = packing::kLeaveTitle,
                                  .text = _controller->pendingBillId() ? packing::kLeavePending
                                                                       : packing::kLeaveUnsaved,
                                  .accept = {packing::kLeave, u"pharmacyPackingLeaveGo"_s},
                                  .cancel = {packing::kStay, u"pharmacyPackingLeaveStay"_s},
                                  .titleName = u"pharmacyPackingLeaveTitle"_s,
                                  .textName = u"pharmacyPackingLeaveText"_s,
                                  .enterCancels = true});
    const bool leave = co_await asking;
    if (!guard)
        co_return;
    // Cleared on both answers, so a user who chose to stay can be asked again next time.
    _leaveDialogOpen = false;
    if (!leave)
        co_return;
    // Set before the pop, so a close event that follows is accepted instead of raising the
    // question again.
    _leaving = true;
    _rebuild();
    // After the dialog's own close has run its course.
    QTimer::singleShot(0, this, [this] {
        Navigator *navigator = Navigator::of(this);
        // By the time the timer fires another page may be on top, and pop() would then remove that
        // one instead.
        if (navigator && navigator->currentPage() == this)
            navigator->pop();
    });
}

// Brings the whole page in line with the controller and the fields. Apart from a row's tint it
// keeps no earlier result, so it can be called at any time after _build and repeated without harm.
void PharmacyPackingScreen::_rebuild()
{
    const PharmacyPackingController &controller = *_controller;
    const bool current = controller.current();
    const bool busy = controller.busy();
    const bool pending = controller.pendingBillId().has_value();
    // Before the document's first answer the page is opening, not unavailable.
    const bool opening = controller.opening();
    _unavailable->setVisible(!current && !opening);
    _opening->setVisible(opening);
    _page->setVisible(current);
    _back->setEnabled(!busy);
    const std::optional<PharmacyPrescription> &prescription = controller.prescription();
    // Without a prescription the header keeps its last texts.
    if (prescription)
        _showHeader(*prescription);

    const bool editable = controller.editable();
    // The card stays until the changed prescription has been checked. Its button is held back
    // while the controller is not ready, is busy or has a pending bill.
    _changedCard->setVisible(!controller.prescriptionChecked());
    _changedCard->actionButton()->setVisible(controller.ready() && !busy && !pending);
    _showMessage();
    _noMedicines->setVisible(prescription && prescription->medicines().isEmpty());

    int packedCount = 0;
    int unpricedCount = 0;
    // Counts ticked rows and, among them, those without a price. With three rows, two ticked and
    // one of those blank, the count reads 2/3 and one is reported as unpriced. A price of spaces
    // counts as blank, and an unticked row is not counted as unpriced.
    for (LineInput &input : _inputs) {
        const bool packed = input.packed->isChecked();
        input.packed->setEnabled(editable);
        input.price->setEnabled(editable);
        // Restyling a card costs a polish: only when its tick changed, not on every key.
        if (input.tinted != packed) {
            input.tinted = packed;
            input.state->setText(packed ? packing::kPacked : packing::kToPack);
            if (packed)
                setAccentedSurface(input.card, SurfaceLook::FaintWash, ColourRole::Success);
            else
                setSurface(input.card, SurfaceLook::Card);
        }
        if (packed) {
            ++packedCount;
            if (input.price->text().trimmed().isEmpty())
                ++unpricedCount;
        }
    }
    _packedCount->setText(QString::number(packedCount) + u'/' + QString::number(_inputs.size())
                          + packing::kPackedCount);

    const PharmacyPackingController::Typed typed = _typed();
    // Empty when the typed lines cannot be read. The subtotal and the amount then show a dash, the
    // price error appears and saving is disabled.
    const std::optional<PharmacyPackingLines> lines
        = PharmacyPackingController::readLines(typed.lines);
    const std::optional<QString> discountError
        = PharmacyPackingController::discountError(lines, typed.discount);
    _subtotal->setText(packing::kSubtotal
                       + (lines ? packing::kRupee + formatPharmacyMoney(_pharmacySubtotal(*lines))
                                : packing::kNone));
    _discount->setEnabled(editable);
    _discountErrorLine->setText(discountError.value_or(QString()));
    _discountErrorLine->setVisible(discountError.has_value());
    setInvalid(_discount, discountError.has_value());
    // The caption says the amount covers the priced medicines only as soon as one ticked row has
    // no price.
    QString amount = (unpricedCount == 0 ? packing::kTotalDue : packing::kDueOnPriced) + u": "_s;
    // The discount is parsed only after discountError has passed it. A subtotal of 20050 paise
    // less a discount of 2050 leaves 18000, shown as "180.00" after the rupee sign.
    if (lines && !discountError)
        amount += packing::kRupee
            + formatPharmacyMoney(_pharmacySubtotal(*lines)
                                  - parsePharmacyDiscount(_discount->text()));
    else
        amount += packing::kNone;
    _amount->setText(amount);
    _unpriced->setText(QString::number(unpricedCount) + packing::kUnpriced);
    _unpriced->setVisible(unpricedCount > 0);
    _priceError->setVisible(!lines);

    const bool hasLatestBill = !controller.latestBillId().isEmpty();
    _latestBill->setVisible(hasLatestBill);
    _latestBill->setEnabled(!busy);
    _unsaved->setVisible(controller.dirty());
    const bool valid = lines && !discountError;
    // Saving needs a change to save; the bill button below does not, so an already saved packing
    // can be billed.
    _save->setEnabled(editable && controller.dirty() && valid);
    // While a bill is pending the button repeats that same bill. It then asks for neither valid
    // fields nor a ticked row, because the fields do not decide whether it may be repeated.
    if (pending) {
        _bill->setText(packing::kRepeatBill);
        _bill->setEnabled(!busy && current && !controller.conflict());
    } else {
        _bill->setText(hasLatestBill ? packing::kCorrectedBill : packing::kSaveBill);
        // A new bill needs at least one ticked row, a checked prescription and readable amounts.
        // Packing with no ticks can be saved but not billed.
        _bill->setEnabled(!busy && current && !controller.conflict()
                          && controller.prescriptionChecked() && controller.ready() && valid
                          && packedCount > 0);
    }
    _progress->setVisible(busy);
}

void PharmacyPackingScreen::_showHeader(const PharmacyPrescription &prescription)
{
    _patient->setText(packing::kToken + QString::number(prescription.tokenNumber()) + packing::kDot
                      + prescription.patientName());
    // The age is tested before its unit is added; otherwise an empty age would leave the bare word
    // for years, which joined would not drop.
    _patientLine->setText(packing::joined(
        {prescription.patientPhone(),
         prescription.age().isEmpty() ? QString() : prescription.age() + packing::kYears,
         prescription.gender()}));
    _clinicLine->setText(packing::joined(
        {prescription.clinicName(), prescription.doctorName(), prescription.doctorDegree()}));
}

// Keeps one card for the controller's current message. An unchanged text keeps its card, so
// repeated rebuilds do not replace it; a new text gets a new card, and no text leaves the slot
// empty.
void PharmacyPackingScreen::_showMessage()
{
    const std::optional<QString> text = _controller->message();
    // Reloading is not offered during running work or while a bill awaits confirmation, though the
    // message itself stays visible.
    const bool waiting = _controller->busy() || _controller->pendingBillId();
    if (_messageCard && (!text || _messageCard->message() != *text)) {
        _messageCard->hide();
        // Deletion is deferred because the card's own button may have led here. The null pointer
        // lets the next block build a replacement in the same call.
        _messageCard->deleteLater();
        _messageCard = nullptr;
    }
    if (text && !_messageCard) {
        _messageCard
            = new PharmacyMessageCard(*text, packing::kReload, [this] { _controller->reload(); });
        _messageCard->setObjectName(u"pharmacyPackingMessage"_s);
        _messageSlot->addWidget(_messageCard);
        // Shown explicitly for the same reason as the medicine cards in _setInputs.
        _messageCard->show();
    }
    if (_messageCard)
        _messageCard->actionButton()->setVisible(!waiting);
}

} // namespace parvelo
