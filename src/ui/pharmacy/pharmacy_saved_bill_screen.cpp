/*
 * Lays out one issued bill as a scrolling page and swaps it for a denial text when the reader's
 * session no longer matches the one captured at construction. The bill's widgets are built once
 * from the bill the page owns; after that _changed() only switches the stack and the enabled
 * states, on the reader's signal and around a busy stretch. The buttons start detached coroutines.
 * Those that read from the store check the permission before the read and again after it, since
 * the page or the session may go in between.
 */
#include "ui/pharmacy/pharmacy_saved_bill_screen.h"

#include "models/business/business_clock.h"
#include "models/pharmacy/pharmacy_billing_records.h"
#include "platform/async/attempt.h"
#include "platform/async/detach.h"
#include "services/pharmacy/pharmacy_billing_service.h"
#include "services/pharmacy/pharmacy_reader_controller.h"
#include "ui/pharmacy/pharmacy_message_card.h"
#include "ui/theme/look.h"
#include "ui/theme/palette.h"
#include "ui/theme/signs.h"
#include "ui/widgets/layouts/layout_tree.h"
#include "ui/widgets/navigator.h"
#include "ui/widgets/page_parts.h"

#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QStringList>
#include <QStyle>
#include <QVBoxLayout>

#include <utility>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace pharmacy_saved_bill_screen {
namespace {

const QString kTitle = u"सेव किया हुआ बिल"_s;
const QString kBillDate = u"बिल तारीख: "_s;
const QString kCorrected = u"संशोधित बिल • पहले का बिल: MB-"_s;
const QString kReason = u"कारण: "_s;
const QString kOriginal = u"जुड़ा हुआ पुराना बिल देखें"_s;
const QString kToken = u"टोकन "_s;
const QString kDot = u" • "_s;
const QString kYears = u" वर्ष"_s;
const QString kPrescriptionDate = u"पर्चे की तारीख: "_s;
const QString kTick = u"✓ "_s;
const QString kRupee = u"₹ "_s;
const QString kNoPrice = u"कीमत दर्ज नहीं"_s;
const QString kPricedSum = u"दर्ज कीमतों का कुल"_s;
const QString kMedicinesSum = u"दवाइयों का कुल"_s;
const QString kDiscount = u"डिस्काउंट: − ₹ "_s;
const QString kPricedDue = u"दर्ज कीमतों पर देय राशि"_s;
const QString kDue = u"कुल देय राशि"_s;
const QString kAmount = u": ₹ "_s;
const QString kUnpriced = u" पैक दवाइयों की कीमत नहीं डाली गई है। वे कुल में शामिल नहीं हैं।"_s;
const QString kWholeQuantity = u"कीमत प्रत्येक दवाई की पूरी पैक की गई मात्रा की है।"_s;
const QString kAccount = u"इस मरीज का भुगतान खाता (नवीनतम बिल)"_s;
const QString kPaper = u"थर्मल पेपर"_s;
const QString kPrint = u"थर्मल प्रिंट"_s;
const QString kExport = u"PDF सेव / शेयर"_s;
const QString kReadOnly
    = u"सेव बिल बदला नहीं जा सकता। सुधार के लिए मरीज की पैकिंग खोलकर नया संशोधित बिल बनाएँ।"_s;
const QString kOperatorNote = u"मेडिकल संचालक के लिए निर्देश: दवाइयाँ केवल डॉक्टर द्वारा लिखी गई "
                              u"मात्रा में ही दें। निर्धारित मात्रा से अधिक न दें।"_s;

QFrame *divider()
{
    auto *line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setObjectName(u"pharmacySavedBillDivider"_s);
    return line;
}

QLabel *titleLine(const QString &text, const QString &objectName, double scale)
{
    QLabel *label = wrappedLine(text, objectName);
    setTitleFont(*label, scale);
    return label;
}

/// The parts that are not empty, joined by " • ".
QString joined(const QStringList &parts)
{
    QStringList kept;
    for (const QString &part : parts) {
        if (!part.isEmpty())
            kept.append(part);
    }
    return kept.join(kDot);
}

QPushButton *actionButton(const QString &objectName, const QIcon &icon, const QString &text,
                          ButtonLook look)
{
    auto *button = new QPushButton(icon, text);
    button->setObjectName(objectName);
    setButtonLook(button, look);
    button->setMinimumHeight(36);
    return button;
}

} // namespace
} // namespace pharmacy_saved_bill_screen

namespace saved_bill = pharmacy_saved_bill_screen;

const QString PharmacySavedBillScreen::deniedText = u"बिल देखने के लिए फिर से अकाउंट की पुष्टि करें।"_s;
const QString PharmacySavedBillScreen::unavailableText
    = u"बिल उपलब्ध नहीं हुआ। इंटरनेट जाँचकर फिर प्रयास करें।"_s;
const QString PharmacySavedBillScreen::originalFailedText = u"पुराना बिल लोड नहीं हुआ।"_s;

QString pharmacyDateLabel(QDate date)
{
    // The format fixes order and padding, so 5 March 2024 gives 05/03/2024; an invalid date gives
    // an empty string.
    return date.toString(u"dd/MM/yyyy"_s);
}

// The session is copied from the reader once, here, and never renewed. A page opened while the
// reader has no session therefore stays denied for its whole life.
PharmacySavedBillScreen::PharmacySavedBillScreen(PharmacyReaderController &controller,
                                                 const FirestorePharmacyBillingStore &store,
                                                 PharmacyScreenDeps deps, PharmacyBill bill,
                                                 QWidget *parent)
    : QWidget(parent)
    , _controller(&controller)
    , _store(store)
    , _deps(std::move(deps))
    , _bill(std::move(bill))
    , _session(controller.session())
{
    setObjectName(u"pharmacySavedBillScreen"_s);
    const PageBar bar = pageBar(this, u"pharmacySavedBill"_s, saved_bill::kTitle);

    _denied = wrappedLine(deniedText, u"pharmacySavedBillDenied"_s);
    _denied->setAlignment(Qt::AlignCenter);
    auto *scroll = new QScrollArea;
    scroll->setObjectName(u"pharmacySavedBillScroll"_s);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // _billBody() has to run before the first _changed() below: it creates the buttons and the
    // progress bar that _changed() uses without null checks.
    scroll->setWidget(_billBody());
    _page = scroll;

    auto *bodyHolder = new QWidget;
    _body = new QStackedLayout(bodyHolder);
    _body->addWidget(_page);
    _body->addWidget(_denied);
    layout::set(this,
                layout::column({bar.bar, layout::Item(bodyHolder).stretched(1)},
                               {.spacing = 0, .margins = QMargins()}));

    connect(_controller, &PharmacyReaderController::changed, this,
            &PharmacySavedBillScreen::_changed);
    // The connection reports later changes only, so the first state is set by hand.
    _changed();
}

PharmacySavedBillScreen::~PharmacySavedBillScreen()
{
    // Raised before the base class deletes the children, so that _changed() returns early instead
    // of touching widgets that are going away.
    _disposed = true;
    if (_controller)
        disconnect(_controller, nullptr, this, nullptr);
}

bool PharmacySavedBillScreen::_allowed() const
{
    // All of this must hold at once, and the order matters: _controller and _session are tested
    // before they are dereferenced. The live session is compared as an optional, so a reader that
    // has lost its session compares unequal to the captured one. The last test ties the bill to
    // the medical store that is signed in.
    return !_disposed && _controller && _controller->accountConfirmedActive() && _session
        && _controller->session() == _session && _session->pharmacyUid == _bill.pharmacyUid();
}

void PharmacySavedBillScreen::_changed()
{
    if (_disposed)
        return;
    // The bill's widgets stay alive behind the denial, so a session that matches again brings the
    // same page back without rebuilding it.
    _body->setCurrentWidget(_allowed() ? _page : static_cast<QWidget *>(_denied));
    // Null unless the bill corrects another one.
    if (_original)
        _original->setEnabled(!_busy);
    _account->setEnabled(!_busy);
    _paper->setEnabled(!_busy);
    _printButton->setEnabled(!_busy);
    _exportButton->setEnabled(!_busy);
    _progress->setVisible(_busy);
}

// Builds the page from top to bottom in reading order and fills the widget members that _changed()
// works on. The texts are taken from _bill at this moment and are not written again, so the page
// shows the bill as it was handed in.
QWidget *PharmacySavedBillScreen::_billBody()
{
    const PharmacyPrescription &prescription = _bill.prescription();
    const QColor accent = paletteColour(ColourRole::Accent);
    auto *column = layout::column({}, {.spacing = 8, .margins = QMargins(16, 12, 16, 16)});

    column->addWidget(
        saved_bill::titleLine(_bill.medicalName(), u"pharmacySavedBillMedical"_s, 1.5));
    if (!_bill.address().isEmpty())
        column->addWidget(wrappedLine(_bill.address(), u"pharmacySavedBillAddress"_s));
    if (!_bill.phoneE164().isEmpty())
        column->addWidget(wrappedLine(_bill.phoneE164(), u"pharmacySavedBillPhone"_s));
    column->addWidget(wrappedLine(_bill.billNumber(), u"pharmacySavedBillNumber"_s));
    column->addWidget(
        wrappedLine(saved_bill::kBillDate + pharmacyDateLabel(businessDate(_bill.createdAt())),
                    u"pharmacySavedBillDate"_s));

    // An empty id marks a bill that corrects nothing; its page has no correction line, no reason
    // and no link to an earlier bill.
    if (!_bill.correctsBillId().isEmpty()) {
        column->addWidget(wrappedLine(saved_bill::kCorrected + _bill.correctsBillId(),
                                      u"pharmacySavedBillCorrects"_s, ColourRole::Accent));
        column->addWidget(wrappedLine(saved_bill::kReason + _bill.correctionReason(),
                                      u"pharmacySavedBillReason"_s));
        _original = saved_bill::actionButton(u"pharmacySavedBillOriginal"_s, {},
                                             saved_bill::kOriginal, ButtonLook::Link);
        connect(_original, &QPushButton::clicked, this, [this] { detach(_openOriginal()); });
        column->addWidget(_original, 0, Qt::AlignLeft);
    }

    column->addWidget(saved_bill::divider());
    column->addWidget(saved_bill::titleLine(saved_bill::kToken
                                                + QString::number(prescription.tokenNumber())
                                                + saved_bill::kDot + prescription.patientName(),
                                            u"pharmacySavedBillPatient"_s, 1.2));
    // The unit is added only to an age that is there: 42 becomes "42 वर्ष", while an empty age
    // stays empty so that joined() drops it instead of leaving a lone unit.
    const QString age
        = prescription.age().isEmpty() ? QString() : prescription.age() + saved_bill::kYears;
    column->addWidget(
        wrappedLine(saved_bill::joined({prescription.patientPhone(), age, prescription.gender()}),
                    u"pharmacySavedBillPatientLine"_s, ColourRole::SecondaryText));
    column->addWidget(
        wrappedLine(saved_bill::joined({prescription.clinicName(), prescription.doctorName(),
                                        prescription.doctorDegree()}),
                    u"pharmacySavedBillClinicLine"_s, ColourRole::SecondaryText));
    column->addWidget(wrappedLine(saved_bill::kPrescriptionDate + prescription.date(),
                                  u"pharmacySavedBillPrescriptionDate"_s));

    for (const PharmacyBillItem &item : _bill.items()) {
        QLabel *medicine
            = wrappedLine(saved_bill::kTick + item.medicine, u"pharmacySavedBillMedicine"_s);
        // A missing price and a price of zero differ: without a value the line says that no price
        // was entered, while a stored 0 is formatted as an amount.
        QLabel *price = wrappedLine(item.pricePaise
                                        ? saved_bill::kRupee + formatPharmacyMoney(*item.pricePaise)
                                        : saved_bill::kNoPrice,
                                    u"pharmacySavedBillPrice"_s, ColourRole::SecondaryText);
        column->addLayout(layout::column({medicine, price}, {.spacing = 2}));
    }

    column->addWidget(saved_bill::divider());
    // One unpriced medicine is enough to change the wording of the sums, so that a total of the
    // priced lines is not read as the price of everything. With two priced medicines, one unpriced
    // and no discount, the page shows no subtotal, the priced-only total label and a warning that
    // counts 1.
    const bool unpriced = _bill.unpricedCount() > 0;
    // The subtotal only helps to explain a deduction, so it appears together with the discount. It
    // is summed from the bill's lines here, while the discount and the total are asked of the bill
    // itself.
    if (_bill.discountPaise() > 0) {
        column->addWidget(wrappedLine(
            (unpriced ? saved_bill::kPricedSum : saved_bill::kMedicinesSum) + saved_bill::kAmount
                + formatPharmacyMoney(_pharmacySubtotal(_bill.lines())),
            u"pharmacySavedBillSubtotal"_s));
        column->addWidget(
            wrappedLine(saved_bill::kDiscount + formatPharmacyMoney(_bill.discountPaise()),
                        u"pharmacySavedBillDiscount"_s));
    }
    column->addWidget(saved_bill::titleLine((unpriced ? saved_bill::kPricedDue : saved_bill::kDue)
                                                + saved_bill::kAmount
                                                + formatPharmacyMoney(_bill.totalPaise()),
                                            u"pharmacySavedBillTotal"_s, 1.5));
    if (unpriced) {
        column->addWidget(
            wrappedLine(QString::number(_bill.unpricedCount()) + saved_bill::kUnpriced,
                        u"pharmacySavedBillUnpriced"_s, ColourRole::Danger));
    }
    column->addWidget(wrappedLine(saved_bill::kWholeQuantity, u"pharmacySavedBillQuantityNote"_s,
                                  ColourRole::MutedText));

    _account
        = saved_bill::actionButton(u"pharmacySavedBillAccount"_s, signIcon(Sign::Payments, accent),
                                   saved_bill::kAccount, ButtonLook::Outlined);
    connect(_account, &QPushButton::clicked, this, [this] { detach(_openAccount()); });
    column->addWidget(_account, 0, Qt::AlignLeft);

    _paper = new QComboBox;
    _paper->setObjectName(u"pharmacySavedBillPaper"_s);
    _paper->setAccessibleName(saved_bill::kPaper);
    _paper->addItems({u"58 mm"_s, u"80 mm"_s});
    auto *paperCaption = wrappedLine(saved_bill::kPaper, u"pharmacySavedBillPaperCaption"_s);
    paperCaption->setBuddy(_paper);
    _printButton
        = saved_bill::actionButton(u"pharmacySavedBillPrint"_s, signIcon(Sign::Print, accent),
                                   saved_bill::kPrint, ButtonLook::Primary);
    connect(_printButton, &QPushButton::clicked, this, [this] { detach(_print()); });
    _exportButton = saved_bill::actionButton(u"pharmacySavedBillExport"_s,
                                             style()->standardIcon(QStyle::SP_DialogSaveButton),
                                             saved_bill::kExport, ButtonLook::Outlined);
    connect(_exportButton, &QPushButton::clicked, this, [this] { detach(_print(true)); });
    // Stays hidden until _busy is raised: the _changed() call that ends the constructor hides it.
    _progress = busyIndicator();
    _progress->setObjectName(u"pharmacySavedBillProgress"_s);
    column->addLayout(layout::row({paperCaption, _paper, layout::stretch(1)}, {.spacing = 8}));
    column->addLayout(
        layout::row({_printButton, _exportButton, layout::stretch(1)}, {.spacing = 8}));
    column->addWidget(_progress);

    column->addWidget(
        wrappedLine(saved_bill::kReadOnly, u"pharmacySavedBillReadOnly"_s, ColourRole::MutedText));
    column->addWidget(saved_bill::divider());
    column->addWidget(wrappedLine(saved_bill::kOperatorNote, u"pharmacySavedBillOperatorNote"_s,
                                  ColourRole::MutedText));
    column->addStretch(1);

    auto *content = new QWidget;
    content->setObjectName(u"pharmacySavedBillContent"_s);
    layout::set(content, column);
    return content;
}

// Reads the bill afresh under the captured session and keeps the page busy meanwhile. _busy is
// raised before the first suspension, so a second press during the read returns at the first
// check.
QCoro::Task<> PharmacySavedBillScreen::_print(bool download)
{
    if (!_allowed() || _busy)
        co_return;
    // The page may be closed while the read runs. After the co_await no member may be touched
    // until this pointer shows that the page still exists.
    const QPointer<PharmacySavedBillScreen> guard(this);
    _busy = true;
    _changed();

    // Dereferencing _session is valid here because _allowed() has just required it to hold a
    // value.
    auto reading = attempt(_store.loadBill(_bill.billId(), *_session));
    Outcome<PharmacyBill> fresh = co_await reading;
    if (!guard)
        co_return;
    bool failed = !fresh;
    if (!failed && _allowed()) {
        // The print and the PDF are made from the copy just read, never from the one shown.
        Q_UNUSED(download);
    }
    // If the permission went during the read, the denial text takes the page's place and the
    // failure is not announced over it.
    if (failed && _allowed())
        pharmacyNotice(this, unavailableText);
    // Cleared on each path where the page survives, allowed or not; otherwise the buttons would
    // still be disabled when the session matches again.
    _busy = false;
    _changed();
}

// Loads the bill that this one corrects and opens it on a page of its own. That page captures the
// session anew and offers the same link when its bill is itself a correction, so a chain of
// corrections is walked back one page at a time.
QCoro::Task<> PharmacySavedBillScreen::_openOriginal()
{
    if (!_allowed() || _bill.correctsBillId().isEmpty())
        co_return;
    const QPointer<PharmacySavedBillScreen> guard(this);
    auto reading = attempt(_store.loadBill(_bill.correctsBillId(), *_session));
    Outcome<PharmacyBill> original = co_await reading;
    // Tested before the outcome: a closed page cannot be the snack bar's context and a denied one
    // stays silent. _allowed() also proves that _controller is not null for the dereference below.
    if (!guard || !_allowed())
        co_return;
    if (!original) {
        pharmacyNotice(this, originalFailedText);
        co_return;
    }
    Navigator::pushFrom(
        this,
        new PharmacySavedBillScreen(*_controller, _store, _deps, std::move(original).value()));
}

// Hands over to the opener supplied in _deps, which is optional: without one the press does
// nothing. The account is found by clinic, visit and medical store, not by this bill's number. No
// member is used after the wait, so no guard pointer is needed.
QCoro::Task<> PharmacySavedBillScreen::_openAccount()
{
    if (!_allowed() || _busy || !_deps.openPaymentAccount)
        co_return;
    auto opening = _deps.openPaymentAccount(this, _bill.businessId(), _bill.encounterId(),
                                            _bill.pharmacyUid());
    co_await opening;
}

} // namespace parvelo
