#include "ui/pharmacy/billing/pharmacy_billing_screen.h"

#include "models/pharmacy/pharmacy_feed_document.h"
#include "platform/async/attempt.h"
#include "platform/async/detach.h"
#include "platform/errors.h"
#include "platform/store/firestore.h"
#include "services/pharmacy/pharmacy_billing_service.h"
#include "services/pharmacy/pharmacy_reader_controller.h"
#include "services/shell/live_source.h"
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

#include <algorithm>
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
const QString kDiscountAbove = u"डिस्काउंट दर्ज कीमतों के कुल से अधिक नहीं हो सकता।"_s;
const QString kTotalDue = u"कुल देय राशि"_s;
const QString kDueOnPriced = u"दर्ज कीमतों पर देय राशि"_s;
const QString kUnpriced = u" पैक दवाइयों की कीमत नहीं डाली गई है। वे कुल में शामिल नहीं हैं।"_s;
const QString kPriceWrong = u"कीमत सही लिखें: जैसे 125 या 125.50।"_s;
const QString kLatestBill = u"आखिरी सेव बिल देखें"_s;
const QString kLatestBillFailed = u"बिल लोड नहीं हुआ। फिर प्रयास करें।"_s;
const QString kUnsaved = u"बदलाव सेव होना बाकी है।"_s;
const QString kSavePacking = u"पैकिंग सेव करें"_s;
const QString kSaveBill = u"बिल सेव करें"_s;
const QString kCorrectedBill = u"नया संशोधित बिल बनाएँ"_s;
const QString kRepeatBill = u"उसी बिल की पुष्टि फिर करें"_s;
const QString kBillFixed = u"बिल सेव होने के बाद स्थिर रहेगा। आगे सुधार करने पर उससे जुड़ा नया बिल बनेगा।"_s;
const QString kOperatorNote = u"मेडिकल संचालक के लिए निर्देश: दवाइयाँ केवल डॉक्टर द्वारा लिखी गई मात्रा "
                              u"में ही दें। निर्धारित मात्रा से अधिक न दें।"_s;
const QString kSaved = u"पैकिंग सेव हो गई।"_s;
const QString kSaveFailed = u"पैकिंग सेव नहीं हुई। फिर लोड करें।"_s;
const QString kLoadFailed = u"पैकिंग लोड नहीं हुई। फिर प्रयास करें।"_s;
const QString kStreamFailed = u"पैकिंग लोड नहीं हुई। इंटरनेट जाँचकर फिर प्रयास करें।"_s;
const QString kStreamEnded = u"पैकिंग का कनेक्शन बंद हो गया। फिर लोड करें।"_s;
const QString kConfirming = u"पैकिंग की सर्वर से पुष्टि हो रही है…"_s;
const QString kConflict = u"पैकिंग दूसरे डिवाइस पर बदल गई है। नई जानकारी लोड करें।"_s;
const QString kChangedMeanwhile = u"पैकिंग बदल गई है। नई जानकारी लोड करके फिर जाँचें।"_s;
const QString kUnconfirmedBill = u"बिल की पुष्टि नहीं हुई। उसी बिल की पुष्टि फिर करें; नया बिल नहीं बनेगा।"_s;
const QString kLeaveTitle = u"वापस जाएँ?"_s;
const QString kLeaveUnsaved = u"पैकिंग के बदलाव अभी सेव नहीं हुए हैं। वापस जाने पर ये बदलाव हट जाएँगे।"_s;
const QString kLeavePending = u"बिल की पुष्टि बाकी है। वापस जाने पर पुराने बिलों में उसकी स्थिति जाँचें।"_s;
const QString kStay = u"यहीं रहें"_s;
const QString kLeave = u"वापस जाएँ"_s;

/// What a rupee field lets in: ASCII digits, points and commas reach the parser, which says what
/// is wrong with them; letters and other scripts' digits never get in.
QRegularExpression moneyTyped()
{
    static const QRegularExpression typed(u"[0-9.,\\s]*"_s);
    return typed;
}

/// "125.00" for 12500 paise: what a saved price looks like in its field again.
QString priceText(std::optional<qint64> paise)
{
    return paise ? formatPharmacyMoney(*paise) : QString();
}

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

qint64 workRevisionOf(const std::optional<PharmacyPackingDraft> &draft)
{
    return draft ? draft->workRevision() : 0;
}

QString latestBillOf(const std::optional<PharmacyPackingDraft> &draft)
{
    return draft ? draft->latestBillId() : QString();
}

} // namespace
} // namespace pharmacy_billing_screen_detail

namespace packing = pharmacy_billing_screen_detail;

PharmacyPackingScreen::PharmacyPackingScreen(PharmacyReaderController &controller,
                                             const FirestorePharmacyBillingStore &store,
                                             PharmacyScreenDeps deps,
                                             PharmacyPrescription prescription, QWidget *parent)
    : QWidget(parent)
    , _controller(&controller)
    , _store(&store)
    , _deps(std::move(deps))
    , _opened(std::move(prescription))
    , _session(controller.session())
{
    _build();
    connect(_controller, &PharmacyReaderController::changed, this, [this] {
        // A listener that failed or ended hears nothing more: the reader's next change (a
        // retry, the session back) is the moment to follow the document again.
        const LivePhase phase = _feed->phase();
        if (phase == LivePhase::failed || phase == LivePhase::ended)
            _feed->start();
        _readerChanged();
    });
    _startFeed();
    _rebuild();
}

PharmacyPackingScreen::~PharmacyPackingScreen()
{
    _closed = true;
    _confirmedBill.reset();
    ++_generation;
    _draftSubscription.cancel();
    if (_feed)
        FeedStream::retire(std::move(_feed));
}

std::optional<QString> PharmacyPackingScreen::pendingBillId() const
{
    if (!_attempt)
        return std::nullopt;
    return _attempt->billId;
}

void PharmacyPackingScreen::closeEvent(QCloseEvent *event)
{
    if (_busy) {
        event->ignore();
        return;
    }
    if (_leaving || (!_dirty && !_attempt)) {
        event->accept();
        return;
    }
    event->ignore();
    detach(_confirmLeave());
}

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
                                           [this] { _checkedPrescription(); });
    _changedCard->setObjectName(u"pharmacyPackingChanged"_s);
    _changedCard->actionButton()->setObjectName(u"pharmacyPackingChecked"_s);
    _messageSlot = layout::column({}, {.spacing = 0, .margins = QMargins()});
    _noMedicines = wrappedLine(packing::kNoMedicines, u"pharmacyPackingNoMedicines"_s);
    _cards = layout::column({}, {.spacing = 8, .margins = QMargins()});

    _packedCount = wrappedLine({}, u"pharmacyPackingCount"_s);
    _subtotal = wrappedLine({}, u"pharmacyPackingSubtotal"_s);
    _discount = moneyField(u"pharmacyPackingDiscount"_s, packing::kDiscountCaption,
                           packing::moneyTyped());
    _discount->setPlaceholderText(packing::kDiscountHint);
    connect(_discount, &QLineEdit::textEdited, this, [this] { _edited(); });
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
    connect(_latestBill, &QPushButton::clicked, this, [this] { detach(_openLatestBill()); });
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
        button->setAutoDefault(true);
    }
    connect(_save, &QPushButton::clicked, this, [this] { detach(_savePacking()); });
    connect(_bill, &QPushButton::clicked, this, [this] { detach(_issueBill()); });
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
    _page->setWidgetResizable(true);
    _page->setFrameShape(QFrame::NoFrame);
    _page->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _page->setWidget(content);

    layout::set(this,
                layout::column({bar.bar, layout::Item(_unavailable).stretched(1),
                                layout::Item(_opening).aligned(Qt::AlignCenter),
                                layout::Item(_page).stretched(1)},
                               {.spacing = 0, .margins = QMargins()}));
}

void PharmacyPackingScreen::_startFeed()
{
    // The page's own document rather than the reader's page: a date, a page turn or a
    // reloaded list must not take the prescription, and with it the typed work, away.
    const QString businessId = _opened.businessId();
    const QString date = _opened.date();
    const QString encounterId = _opened.encounterId();
    FeedStream::Reader read
        = [businessId,
           date](const DocumentSnapshot &snapshot) -> std::optional<PharmacyPrescription> {
        if (!snapshot.exists())
            return std::nullopt;
        return PharmacyPrescription::fromData(snapshot.id(), snapshot.data(), businessId, date);
    };
    _feed = std::make_unique<FeedStream>(
        liveSource(_deps.session.firestore.doc(PharmacyFeedSchema::path(businessId, encounterId)),
                   MetadataChanges::Include),
        std::move(read), LiveOptions::confirmed(), [this] { _readerChanged(); });
    _feed->start();
}

bool PharmacyPackingScreen::_sessionHolds() const
{
    return _session && _controller->session() == _session;
}

std::optional<PharmacyPrescription> PharmacyPackingScreen::_currentRx() const
{
    if (!_sessionHolds() || !_controller->hasClinicAccess()
        || !_controller->accountConfirmedActive()
        || _controller->selectedBusinessId() != _opened.businessId())
        return std::nullopt;
    if (!_feed || _feed->phase() != LivePhase::ready || !_feed->value())
        return std::nullopt;
    return *_feed->value();
}

bool PharmacyPackingScreen::_sameRx(const PharmacyPrescription &a, const PharmacyPrescription &b)
{
    return a.revision() == b.revision() && a.updatedAt() == b.updatedAt();
}

bool PharmacyPackingScreen::_current() const
{
    if (_closed || !_prescription)
        return false;
    const std::optional<PharmacyPrescription> rx = _currentRx();
    return rx && _sameRx(*rx, *_prescription);
}

bool PharmacyPackingScreen::_editable() const
{
    return _current() && _ready && _prescriptionChecked && !_conflict && !_busy && !_attempt;
}

std::optional<PharmacyPackingLines> PharmacyPackingScreen::_lines() const
{
    PharmacyPackingLines lines;
    lines.reserve(qsizetype(_inputs.size()));
    for (const LineInput &input : _inputs) {
        try {
            lines.append(PharmacyPackingLine(input.packed->isChecked(),
                                             parsePharmacyPrice(input.price->text())));
        } catch (const FormatError &) {
            return std::nullopt;
        }
    }
    return lines;
}

std::optional<QString>
PharmacyPackingScreen::_discountError(const std::optional<PharmacyPackingLines> &lines) const
{
    qint64 discount = 0;
    try {
        discount = parsePharmacyDiscount(_discount->text());
    } catch (const FormatError &refusal) {
        return refusal.message();
    }
    if (!lines)
        return std::nullopt;
    if (discount > _pharmacySubtotal(*lines))
        return packing::kDiscountAbove;
    return std::nullopt;
}

void PharmacyPackingScreen::_readerChanged()
{
    if (_closed)
        return;
    if (!_sessionHolds()) {
        _confirmedBill.reset();
        // Another operator now: what was typed belongs to the session it was typed in. While
        // nobody is confirmed the page only waits. A bill whose outcome is unknown stays
        // either way, so that its own operator can only ever repeat it under the same id.
        const std::optional<PharmacyReaderSession> now = _controller->session();
        if (now && _prescription)
            _dropTypedWork();
    }
    const std::optional<PharmacyPrescription> rx = _currentRx();
    const bool current = rx && _prescription && _sameRx(*rx, *_prescription);
    if (rx && !current) {
        _prescriptionChecked = !_prescription && rx->revision() == _opened.revision();
        _prescription = rx;
        _watchDraft(*rx);
    } else if (current && !_wasCurrent && _draftLost) {
        // The packing's stream ended while the page waited: follow it again around what was
        // typed, which the next snapshot keeps or finds in conflict.
        _subscribeDraft(*_prescription);
    } else if (current && !_wasCurrent && _heldSnapshot) {
        const DraftSnapshot held = *_heldSnapshot;
        _heldSnapshot.reset();
        _applyDraft(held);
    }
    _wasCurrent = _current();
    _rebuild();
    _openConfirmedBillWhenAllowed();
}

void PharmacyPackingScreen::_dropTypedWork()
{
    ++_generation;
    _draftSubscription.cancel();
    _heldSnapshot.reset();
    _clearInputs();
    _prescription.reset();
    _draft.reset();
    _ready = false;
    _dirty = false;
    _conflict = false;
    _draftLost = false;
}

void PharmacyPackingScreen::_watchDraft(const PharmacyPrescription &prescription)
{
    _ready = false;
    _dirty = false;
    _conflict = false;
    _draft.reset();
    _message.reset();
    _setInputs(_emptyLines(prescription));
    _subscribeDraft(prescription);
}

void PharmacyPackingScreen::_subscribeDraft(const PharmacyPrescription &prescription)
{
    const std::uint64_t generation = ++_generation;
    _draftSubscription.cancel();
    _heldSnapshot.reset();
    _draftLost = false;
    try {
        if (!_session)
            throw StateError(packing::kLoadFailed);
        PharmacyStreamCallbacks<std::optional<PharmacyPackingDraft>> callbacks;
        callbacks.onNext = [this, generation](const DraftSnapshot &snapshot) {
            _draftEvent(generation, snapshot);
        };
        callbacks.onError = [this, generation](std::exception_ptr) {
            _draftFailed(generation, packing::kStreamFailed);
        };
        callbacks.onDone = [this, generation] { _draftFailed(generation, packing::kStreamEnded); };
        _draftSubscription = _store->watchDraft(prescription, *_session)(std::move(callbacks));
        // The catch-all stands for a stream that could not start, whatever the reason.
    } catch (...) {
        _message = packing::kLoadFailed;
    }
}

void PharmacyPackingScreen::_draftEvent(std::uint64_t generation, const DraftSnapshot &snapshot)
{
    if (_closed || generation != _generation)
        return;
    if (!_current()) {
        // Looked at once the prescription is current again, so a blip costs nothing and a
        // change made meanwhile on another device is still noticed.
        if (!_busy && !_attempt)
            _heldSnapshot = snapshot;
        return;
    }
    _applyDraft(snapshot);
    _rebuild();
}

void PharmacyPackingScreen::_applyDraft(const DraftSnapshot &snapshot)
{
    if (!snapshot.isConfirmed()) {
        _ready = false;
        _message = packing::kConfirming;
        return;
    }
    if (_busy || _attempt) {
        // The server answered: whatever waits on the bill now says so, not the wait.
        if (_message == packing::kConfirming)
            _message.reset();
        return;
    }
    if (_dirty && packing::workRevisionOf(snapshot.value) != packing::workRevisionOf(_draft)) {
        _conflict = true;
        _ready = false;
        _message = packing::kConflict;
        return;
    }
    _ready = true;
    _message.reset();
    if (_dirty)
        return;
    _draft = snapshot.value;
    if (!_draft) {
        _setInputs(_emptyLines(*_prescription));
    } else if (_draft->prescriptionRevision() != _prescription->revision()
               || _draft->lines().size() != _prescription->medicines().size()) {
        _prescriptionChecked = false;
        _setInputs(_emptyLines(*_prescription));
    } else {
        _setInputs(_draft->lines(), _draft->discountPaise());
    }
}

void PharmacyPackingScreen::_draftFailed(std::uint64_t generation, const QString &message)
{
    if (_closed || generation != _generation)
        return;
    if (!_current()) {
        // Nothing more comes on this stream; while the page waits that costs no typed work.
        _draftLost = true;
        return;
    }
    _ready = false;
    _message = message;
    _rebuild();
}

void PharmacyPackingScreen::_setInputs(const PharmacyPackingLines &lines, qint64 discountPaise)
{
    _clearInputs();
    _discount->setText(discountPaise == 0 ? QString() : formatPharmacyMoney(discountPaise));
    const QStringList medicines = _prescription ? _prescription->medicines() : QStringList();
    for (qsizetype index = 0; index < lines.size(); ++index) {
        const QString medicine = index < medicines.size() ? medicines[index] : QString();
        LineInput input;
        input.packed = new QCheckBox(QString::number(index + 1) + u". "_s + medicine);
        input.packed->setObjectName(u"pharmacyPackingTick"_s);
        input.packed->setChecked(lines[index].packed());
        setCheckBoxLook(input.packed);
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
        input.card->setAttribute(Qt::WA_StyledBackground);
        connect(input.packed, &QCheckBox::clicked, this, [this] { _edited(); });
        connect(input.price, &QLineEdit::textEdited, this, [this] { _edited(); });
        _cards->addWidget(input.card);
        // A layout shows what it takes only later on the event loop; the card is there now.
        input.card->show();
        _inputs.push_back(input);
    }
}

void PharmacyPackingScreen::_clearInputs()
{
    for (const LineInput &input : _inputs) {
        input.card->hide();
        input.card->deleteLater();
    }
    _inputs.clear();
    _discount->clear();
}

PharmacyPackingLines PharmacyPackingScreen::_emptyLines(const PharmacyPrescription &prescription)
{
    return PharmacyPackingLines(prescription.medicines().size(), PharmacyPackingLine::notPacked);
}

void PharmacyPackingScreen::_edited()
{
    _dirty = true;
    _rebuild();
}

void PharmacyPackingScreen::_checkedPrescription()
{
    if (!_ready || _busy || _attempt)
        return;
    _prescriptionChecked = true;
    _dirty = true;
    _rebuild();
}

QCoro::Task<> PharmacyPackingScreen::_savePacking()
{
    if (!_editable())
        co_return;
    const std::optional<PharmacyPackingLines> lines = _lines();
    if (!lines || _discountError(lines))
        co_return;
    PharmacyDraftSave save {.prescription = *_prescription,
                            .lines = *lines,
                            .discountPaise = parsePharmacyDiscount(_discount->text()),
                            .latestBillId = packing::latestBillOf(_draft),
                            .expectedWorkRevision = packing::workRevisionOf(_draft)};
    const PharmacyPrescription saved = *_prescription;
    _busy = true;
    _rebuild();

    const QPointer<PharmacyPackingScreen> guard(this);
    auto saving = attempt(_store->saveDraft(std::move(save), *_session));
    const Outcome<PharmacyPackingDraft> stored = co_await saving;
    if (!guard)
        co_return;
    std::optional<PharmacyPackingDraft> draft;
    if (stored)
        draft = stored.value();
    // Whatever else failed, the save is not known to have happened.
    const QString failure
        = readFailure<PharmacyBillingException>(
              stored.error(),
              [](const PharmacyBillingException &refusal) { return refusal.message(); })
              .value_or(packing::kSaveFailed);
    // A blip meanwhile hides the page but must not turn the operator's own save into a
    // conflict once it is back: the prescription it was saved for is what counts.
    if (draft && _prescription && _sameRx(*_prescription, saved)) {
        _draft = draft;
        _dirty = false;
        _ready = true;
        _message.reset();
        pharmacyNotice(this, packing::kSaved);
    } else if (!draft && _current()) {
        _ready = false;
        _message = failure;
    }
    _busy = false;
    _rebuild();
}

QCoro::Task<> PharmacyPackingScreen::_issueBill()
{
    if (!_current() || _busy)
        co_return;
    if (!_attempt && !(_prescriptionChecked && !_conflict))
        co_return;
    const QPointer<PharmacyPackingScreen> guard(this);
    if (!_attempt) {
        const std::optional<PharmacyPackingLines> lines = _lines();
        if (!_ready || !lines || _discountError(lines))
            co_return;
        if (std::none_of(lines->begin(), lines->end(),
                         [](const PharmacyPackingLine &line) { return line.packed(); }))
            co_return;
        BillAttempt attempt {.billId = {},
                             .correctsBillId = packing::latestBillOf(_draft),
                             .correctionReason = {},
                             .prescription = *_prescription,
                             .lines = *lines,
                             .expectedWorkRevision = packing::workRevisionOf(_draft),
                             .discountPaise = parsePharmacyDiscount(_discount->text())};
        const std::uint64_t generation = _generation;
        if (!attempt.correctsBillId.isEmpty()) {
            auto asking = _askReason();
            const std::optional<QString> reason = co_await asking;
            if (!guard || !reason)
                co_return;
            if (!_current() || !_sameRx(*_prescription, attempt.prescription) || _busy)
                co_return;
            if (!_ready || !_prescriptionChecked || _conflict || _generation != generation
                || packing::workRevisionOf(_draft) != attempt.expectedWorkRevision
                || packing::latestBillOf(_draft) != attempt.correctsBillId) {
                _ready = false;
                _message = packing::kChangedMeanwhile;
                _rebuild();
                co_return;
            }
            attempt.correctionReason = *reason;
        }
        attempt.billId = _store->newBillId();
        _attempt = std::move(attempt);
    }

    PharmacyBillIssue issue {.billId = _attempt->billId,
                             .prescription = _attempt->prescription,
                             .lines = _attempt->lines,
                             .discountPaise = _attempt->discountPaise,
                             .correctsBillId = _attempt->correctsBillId,
                             .correctionReason = _attempt->correctionReason,
                             .expectedWorkRevision = _attempt->expectedWorkRevision};
    _busy = true;
    _message.reset();
    _rebuild();

    auto issuing = attempt(_store->issueBill(std::move(issue), *_session));
    const Outcome<PharmacyBill> issued = co_await issuing;
    if (!guard)
        co_return;
    std::optional<PharmacyBill> bill;
    if (issued)
        bill = issued.value();
    // Only a definite refusal ends the attempt; anything else leaves the outcome unknown, and
    // the same attempt is repeated.
    const std::optional<QString> refused
        = readFailure<PharmacyBillingException>(
              issued.error(),
              [](const PharmacyBillingException &refusal) -> std::optional<QString> {
                  if (refusal.uncertain())
                      return std::nullopt;
                  return refusal.message();
              })
              .value_or(std::nullopt);
    if (bill) {
        if (_sessionHolds() && bill->pharmacyUid() == _session->pharmacyUid) {
            _attempt.reset();
            _dirty = false;
            _confirmedBill = bill;
            if (_current())
                _watchDraft(*_prescription);
        }
    } else if (_current()) {
        if (refused) {
            _attempt.reset();
            _ready = false;
            _message = refused;
        } else {
            _message = packing::kUnconfirmedBill;
        }
    }
    _busy = false;
    _rebuild();
    _openConfirmedBillWhenAllowed();
}

QCoro::Task<std::optional<QString>> PharmacyPackingScreen::_askReason()
{
    // In the page's own navigator, so the question stays with the medical store's pages.
    QWidget *over = Navigator::of(this);
    return showPharmacyCorrectionReasonDialog(over ? over : this);
}

void PharmacyPackingScreen::_openConfirmedBillWhenAllowed()
{
    if (_closed || !_confirmedBill || _openScheduled || !_controller->accountConfirmedActive()
        || !_sessionHolds())
        return;
    _openScheduled = true;
    QTimer::singleShot(0, this, [this] {
        _openScheduled = false;
        Navigator *navigator = Navigator::of(this);
        if (_closed || !_confirmedBill || !navigator || !navigator->contains(this)
            || !_controller->accountConfirmedActive() || !_sessionHolds()
            || _confirmedBill->pharmacyUid() != _session->pharmacyUid)
            return;
        const PharmacyBill bill = *_confirmedBill;
        _confirmedBill.reset();
        _openSavedBill(bill);
    });
}

void PharmacyPackingScreen::_openSavedBill(const PharmacyBill &bill)
{
    Navigator::pushFrom(this, new PharmacySavedBillScreen(*_controller, *_store, _deps, bill));
}

QCoro::Task<> PharmacyPackingScreen::_openLatestBill()
{
    const QString billId = packing::latestBillOf(_draft);
    if (billId.isEmpty() || _busy || !_session)
        co_return;
    const QPointer<PharmacyPackingScreen> guard(this);
    auto loading = attempt(_store->loadBill(billId, *_session));
    const Outcome<PharmacyBill> loaded = co_await loading;
    if (!guard || !_current())
        co_return;
    // Any failure reads as one: the bill could not be had now.
    if (loaded)
        _openSavedBill(loaded.value());
    else
        pharmacyNotice(this, packing::kLatestBillFailed);
}

QCoro::Task<> PharmacyPackingScreen::_confirmLeave()
{
    if (_leaveDialogOpen || _busy)
        co_return;
    _leaveDialogOpen = true;
    const QPointer<PharmacyPackingScreen> guard(this);
    QWidget *over = Navigator::of(this);
    auto asking
        = confirm(over ? over : this,
                  Prompt {.objectName = u"pharmacyPackingLeave"_s,
                          .title = packing::kLeaveTitle,
                          .text = _attempt ? packing::kLeavePending : packing::kLeaveUnsaved,
                          .accept = {packing::kLeave, u"pharmacyPackingLeaveGo"_s},
                          .cancel = {packing::kStay, u"pharmacyPackingLeaveStay"_s},
                          .titleName = u"pharmacyPackingLeaveTitle"_s,
                          .textName = u"pharmacyPackingLeaveText"_s,
                          .enterCancels = true});
    const bool leave = co_await asking;
    if (!guard)
        co_return;
    _leaveDialogOpen = false;
    if (!leave)
        co_return;
    _leaving = true;
    _rebuild();
    // After the dialog's own close has run its course.
    QTimer::singleShot(0, this, [this] {
        Navigator *navigator = Navigator::of(this);
        if (navigator && navigator->currentPage() == this)
            navigator->pop();
    });
}

void PharmacyPackingScreen::_rebuild()
{
    if (_closed)
        return;
    const bool current = _current();
    // Before the document's first answer the page is opening, not unavailable.
    const bool opening = !current && !_prescription && _feed->phase() == LivePhase::loading;
    _unavailable->setVisible(!current && !opening);
    _opening->setVisible(opening);
    _page->setVisible(current);
    _back->setEnabled(!_busy);
    if (_prescription)
        _showHeader(*_prescription);

    const bool editable = _editable();
    _changedCard->setVisible(!_prescriptionChecked);
    _changedCard->actionButton()->setVisible(_ready && !_busy && !_attempt);
    _showMessage();
    _noMedicines->setVisible(_prescription && _prescription->medicines().isEmpty());

    int packedCount = 0;
    int unpricedCount = 0;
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

    const std::optional<PharmacyPackingLines> lines = _lines();
    const std::optional<QString> discountError = _discountError(lines);
    _subtotal->setText(packing::kSubtotal
                       + (lines ? packing::kRupee + formatPharmacyMoney(_pharmacySubtotal(*lines))
                                : packing::kNone));
    _discount->setEnabled(editable);
    _discountErrorLine->setText(discountError.value_or(QString()));
    _discountErrorLine->setVisible(discountError.has_value());
    setInvalid(_discount, discountError.has_value());
    QString amount = (unpricedCount == 0 ? packing::kTotalDue : packing::kDueOnPriced) + u": "_s;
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

    _latestBill->setVisible(!packing::latestBillOf(_draft).isEmpty());
    _latestBill->setEnabled(!_busy);
    _unsaved->setVisible(_dirty);
    const bool valid = lines && !discountError;
    _save->setEnabled(editable && _dirty && valid);
    if (_attempt) {
        _bill->setText(packing::kRepeatBill);
        _bill->setEnabled(!_busy && current && !_conflict);
    } else {
        _bill->setText(packing::latestBillOf(_draft).isEmpty() ? packing::kSaveBill
                                                               : packing::kCorrectedBill);
        _bill->setEnabled(!_busy && current && !_conflict && _prescriptionChecked && _ready && valid
                          && packedCount > 0);
    }
    _progress->setVisible(_busy);
}

void PharmacyPackingScreen::_showHeader(const PharmacyPrescription &prescription)
{
    _patient->setText(packing::kToken + QString::number(prescription.tokenNumber()) + packing::kDot
                      + prescription.patientName());
    _patientLine->setText(packing::joined(
        {prescription.patientPhone(),
         prescription.age().isEmpty() ? QString() : prescription.age() + packing::kYears,
         prescription.gender()}));
    _clinicLine->setText(packing::joined(
        {prescription.clinicName(), prescription.doctorName(), prescription.doctorDegree()}));
}

void PharmacyPackingScreen::_showMessage()
{
    // An unconfirmed bill keeps saying so, also after the packing was reloaded around it.
    std::optional<QString> text = _message;
    if (!text && _attempt && !_busy)
        text = packing::kUnconfirmedBill;
    if (_messageCard && (!text || _messageCard->message() != *text)) {
        _messageCard->hide();
        _messageCard->deleteLater();
        _messageCard = nullptr;
    }
    if (text && !_messageCard) {
        _messageCard = new PharmacyMessageCard(*text, packing::kReload, [this] {
            if (_prescription && !_busy && !_attempt)
                _watchDraft(*_prescription);
            _rebuild();
        });
        _messageCard->setObjectName(u"pharmacyPackingMessage"_s);
        _messageSlot->addWidget(_messageCard);
        _messageCard->show();
    }
    if (_messageCard)
        _messageCard->actionButton()->setVisible(!_busy && !_attempt);
}

} // namespace parvelo
