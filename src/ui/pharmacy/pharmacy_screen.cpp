/*
 * Shows a medical store's operator the prescriptions of one clinic and day, a page at a time, and
 * opens the packing, bill history, medicine catalogue and login security pages. The reader
 * controller holds the data: the widgets pass the operator's choices to it, and its changed signal
 * leads back to _refresh(), which rewrites the page from the reader's state. The sign-out flag is
 * kept here instead; while it is set, the list gives way to a progress indicator and the buttons
 * of the bar are disabled.
 */
#include "ui/pharmacy/pharmacy_screen.h"

#include "models/business/business_clock.h"
#include "platform/async/attempt.h"
#include "platform/async/detach.h"
#include "platform/clock.h"
#include "services/pharmacy/pharmacy_billing_service.h"
#include "ui/pharmacy/billing/pharmacy_billing_screen.h"
#include "ui/pharmacy/pharmacy_bill_history_screen.h"
#include "ui/theme/icons.h"
#include "ui/theme/look.h"
#include "ui/theme/palette.h"
#include "ui/theme/signs.h"
#include "ui/widgets/dialogs/date_picker_dialog.h"
#include "ui/widgets/forms/elided_combo_box.h"
#include "ui/widgets/layouts/layout_tree.h"
#include "ui/widgets/navigator.h"
#include "ui/widgets/page_parts.h"
#include "ui/widgets/snack_bar.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QStringList>
#include <QVBoxLayout>

#include <chrono>
#include <utility>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace pharmacy_screen_detail {
namespace {

const QString kTitle = u"मेडिकल के पर्चे"_s;
const QString kSavedBills = u"पुराने बिल"_s;
const QString kLoginSecurity = u"Login & security"_s;
const QString kRetry = u"फिर प्रयास करें"_s;
const QString kSignOut = u"लॉगआउट"_s;
const QString kSignOutFailed = u"लॉगआउट नहीं हो सका। फिर प्रयास करें।"_s;
const QString kChooseClinic = u"क्लिनिक चुनें"_s;
const QString kClinic = u"क्लिनिक"_s;
const QString kCatalog = u"डॉक्टर की दवाई सूची"_s;
const QString kShowing = u" मरीज दिख रहे हैं • पृष्ठ "_s;
const QString kTapHint = u"नाम पर टैप करके दवाइयाँ खोलें"_s;
const QString kToken = u"टोकन "_s;
const QString kMedicines = u" दवाइयाँ"_s;
const QString kRevised = u" • संशोधित पर्चा"_s;
const QString kPrevious = u"पिछले मरीज"_s;
const QString kNext = u"अगले 50 मरीज"_s;
// The earliest day the picker offers; the latest is worked out in _chooseDate() at each opening.
const QDate kFirstDay {2020, 1, 1};
constexpr std::chrono::milliseconds kSignOutNotice {4000};

QLabel *plainLabel(const QString &objectName)
{
    auto *label = new QLabel;
    label->setObjectName(objectName);
    // Names come from stored records; as plain text, characters that look like markup are shown as
    // they are instead of being rendered.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

/// dd/MM/yyyy with the year as it is, whatever the computer's locale.
QString shownDate(QDate date)
{
    // Day and month are padded to two digits: 5 March 2024 gives 05/03/2024.
    return u"%1/%2/%3"_s.arg(date.day(), 2, 10, QChar(u'0'))
        .arg(date.month(), 2, 10, QChar(u'0'))
        .arg(date.year());
}

QPushButton *outlinedButton(const QString &objectName, Sign sign, const QString &text)
{
    auto *button = new QPushButton(signIcon(sign, paletteColour(ColourRole::Accent)), text);
    button->setObjectName(objectName);
    setButtonLook(button, ButtonLook::Outlined);
    button->setMinimumHeight(36);
    return button;
}

} // namespace
} // namespace pharmacy_screen_detail

namespace pharmacy_home = pharmacy_screen_detail;

// The reader is made from _deps because the parameter has been moved from by then. Members are
// initialised in the order of their declaration, so _deps has to be declared ahead of _controller.
PharmacyScreen::PharmacyScreen(PharmacyScreenDeps deps, QWidget *parent)
    : QWidget(parent)
    , _deps(std::move(deps))
    , _controller(new PharmacyReaderController(_deps.session, this))
{
    _build();
}

// Takes the reader's own dependencies separately instead of deriving them from the session.
// Everything else, such as sign-out, the clock and the page factories, still comes from deps.
PharmacyScreen::PharmacyScreen(PharmacyScreenDeps deps, PharmacyReaderController::Deps readerDeps,
                               QWidget *parent)
    : QWidget(parent)
    , _deps(std::move(deps))
    , _controller(new PharmacyReaderController(std::move(readerDeps), this))
{
    _build();
}

PharmacyScreen::~PharmacyScreen()
{
    // The reader is a child object and is deleted only when the base class clears its children, so
    // it is disposed of here, while this screen's members still exist.
    _controller->dispose();
}

// Creates the fixed widgets once and wires them up. What depends on the reader, such as texts,
// visibility and enabled states, is left to _refresh(). The reader's signal is connected last,
// because _refresh() uses these widgets without null checks.
void PharmacyScreen::_build()
{
    setObjectName(u"pharmacyScreen"_s);

    PageBar bar = pageBar(this, u"pharmacy"_s, pharmacy_home::kTitle);
    // The home is the bottom of its navigator: nothing to go back to.
    bar.back->hide();
    _savedBills
        = barIconButton(u"pharmacySavedBills"_s, Sign::Clipboard, pharmacy_home::kSavedBills);
    _security
        = barIconButton(u"pharmacyLoginSecurity"_s, Sign::Shield, pharmacy_home::kLoginSecurity);
    _retry = barIconButton(u"pharmacyRetry"_s, Sign::Refresh, pharmacy_home::kRetry);
    _signOutButton = barIconButton(u"pharmacySignOut"_s, Sign::Logout, pharmacy_home::kSignOut);
    for (QPushButton *button : {_savedBills, _security, _retry, _signOutButton})
        bar.row->addWidget(button);
    connect(_savedBills, &QPushButton::clicked, this, [this] { _openHistory(); });
    connect(_security, &QPushButton::clicked, this, [this] {
        // The factory is optional; without one the press does nothing.
        if (_deps.accountSecurity)
            _push(_deps.accountSecurity());
    });
    connect(_retry, &QPushButton::clicked, _controller, &PharmacyReaderController::retry);
    connect(_signOutButton, &QPushButton::clicked, this, [this] { detach(_signOut()); });

    _clinicCaption = pharmacy_home::plainLabel(u"pharmacyClinicCaption"_s);
    _clinicCaption->setText(pharmacy_home::kChooseClinic);
    _clinics = new ElidedComboBox;
    _clinics->setObjectName(u"pharmacyClinic"_s);
    _clinics->setAccessibleName(pharmacy_home::kChooseClinic);
    setFieldLook(_clinics);
    // Long names end with an ellipsis instead of widening the page.
    _clinics->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    _clinics->setMinimumContentsLength(12);
    _clinics->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // activated is emitted for the operator's own choice and not when the box is filled by code,
    // so _fillClinics() cannot send a selection back to the reader. The clinic's id is read from
    // the item's data, as labels need not be unique.
    connect(_clinics, &QComboBox::activated, this,
            [this](int index) { _controller->selectClinic(_clinics->itemData(index).toString()); });

    _clinicName = pharmacy_home::plainLabel(u"pharmacyClinicName"_s);
    setTitleFont(*_clinicName, 1.5);
    _doctor = pharmacy_home::plainLabel(u"pharmacyDoctor"_s);
    _degree = pharmacy_home::plainLabel(u"pharmacyDegree"_s);
    setTone(_degree, ColourRole::MutedText);
    _catalog = pharmacy_home::outlinedButton(u"pharmacy-medicine-catalog"_s, Sign::Pharmacy,
                                             pharmacy_home::kCatalog);
    connect(_catalog, &QPushButton::clicked, this, &PharmacyScreen::_openCatalog);
    _date = pharmacy_home::outlinedButton(u"pharmacyDate"_s, Sign::CalendarCheck, {});
    connect(_date, &QPushButton::clicked, this, [this] { detach(_chooseDate()); });
    _count = pharmacy_home::plainLabel(u"pharmacyCount"_s);
    setTone(_count, ColourRole::MutedText);

    auto *divider = new QFrame;
    divider->setObjectName(u"pharmacyDivider"_s);
    divider->setFrameShape(QFrame::HLine);

    // Starts empty; _fillRows() adds row buttons as a page first needs them.
    _rows = layout::column({}, {.spacing = 8, .margins = QMargins(0, 0, 0, 0)});

    _progress = busyIndicator();
    _progress->setObjectName(u"pharmacyProgress"_s);
    _message = pharmacy_home::plainLabel(u"pharmacyMessage"_s);
    _message->setAlignment(Qt::AlignCenter);
    _emptyRetry = new QPushButton(pharmacy_home::kRetry);
    _emptyRetry->setObjectName(u"pharmacyEmptyRetry"_s);
    setButtonLook(_emptyRetry, ButtonLook::Link);
    connect(_emptyRetry, &QPushButton::clicked, _controller, &PharmacyReaderController::retry);
    // One panel stands in for an empty list: it carries the reader's message, with the progress
    // indicator while the reader waits and the retry link once it does not.
    _empty
        = layout::panel(u"pharmacyEmpty"_s,
                        layout::column({layout::Item(_progress).aligned(Qt::AlignHCenter), _message,
                                        layout::Item(_emptyRetry).aligned(Qt::AlignHCenter)},
                                       {.spacing = 8, .margins = QMargins(0, 24, 0, 24)}));

    _previous = new QPushButton(signIcon(Sign::ChevronLeft, paletteColour(ColourRole::Accent)),
                                pharmacy_home::kPrevious);
    _previous->setObjectName(u"pharmacy-previous-page"_s);
    setButtonLook(_previous, ButtonLook::Link);
    connect(_previous, &QPushButton::clicked, _controller, &PharmacyReaderController::previousPage);
    _next = new QPushButton(signIcon(Sign::ChevronRight, paletteColour(ColourRole::Accent)),
                            pharmacy_home::kNext);
    _next->setObjectName(u"pharmacy-load-more"_s);
    // Reversing the direction puts the chevron after the text, on the side it points to.
    _next->setLayoutDirection(Qt::RightToLeft);
    setButtonLook(_next, ButtonLook::Link);
    connect(_next, &QPushButton::clicked, _controller, &PharmacyReaderController::loadMore);
    _paging = layout::panel(u"pharmacyPaging"_s,
                            layout::row({layout::stretch(1), _previous, _next, layout::stretch(1)},
                                        {.spacing = 12, .margins = QMargins(0, 0, 0, 0)}));

    auto *content = new QWidget;
    layout::set(content,
                layout::column({_clinicCaption, _clinics, _clinicName, _doctor, _degree,
                                layout::spacing(4), _catalog, _date, _count, divider, _rows, _empty,
                                _paging, layout::stretch(1)},
                               {.spacing = 8, .margins = QMargins(16, 12, 16, 16)}));
    _list = new QScrollArea;
    _list->setObjectName(u"pharmacyList"_s);
    _list->setWidgetResizable(true);
    _list->setFrameShape(QFrame::NoFrame);
    _list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A permanent scroll bar keeps the content's width the same when rows come and go.
    _list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    _list->setWidget(content);

    _signingOutProgress = busyIndicator();
    _signingOutProgress->setObjectName(u"pharmacySigningOut"_s);

    layout::set(
        this,
        layout::column({bar.bar, _list, layout::Item(_signingOutProgress).aligned(Qt::AlignCenter)},
                       {.spacing = 0, .margins = QMargins()}));
    // The first thing to work on is the day shown.
    setFocusProxy(_date);

    connect(_controller, &PharmacyReaderController::changed, this, &PharmacyScreen::_refresh);
    _refresh();
}

// Names a clinic after its owner's record, as business name and owner's name joined by a dash, or
// the business name alone. If there is no record, or it has no business name, the clinic is
// numbered by its place, counted from 1: index 0 gives "क्लिनिक 1".
QString PharmacyScreen::clinicLabel(const PharmacyClinic &clinic, int index) const
{
    const std::optional<PharmacyAccount> owner = _controller->ownerFor(clinic.businessId);
    if (owner && !owner->businessName().isEmpty())
        return owner->name().isEmpty() ? owner->businessName()
                                       : owner->businessName() + u" — "_s + owner->name();
    return pharmacy_home::kClinic + u' ' + QString::number(index + 1);
}

// Rewrites the page from the reader's state and _signingOut. It does not rely on what the previous
// call showed, so it may run at any time after _build(), also twice in a row.
void PharmacyScreen::_refresh()
{
    const PharmacyReaderController &reader = *_controller;
    const bool idle = !_signingOut;
    // The history needs a confirmed account, while retry, login security and sign-out stay
    // available without one.
    _savedBills->setEnabled(idle && reader.accountConfirmedActive());
    _security->setEnabled(idle);
    _retry->setEnabled(idle);
    _signOutButton->setEnabled(idle);
    _list->setVisible(idle);
    _signingOutProgress->setVisible(!idle);

    _fillClinics();
    const std::optional<PharmacyAccount> owner = reader.selectedOwner();
    // Without an owner these labels are hidden and keep their old texts unseen. An owner without a
    // business name still gets a heading, the general word for a clinic.
    _clinicName->setVisible(owner.has_value());
    _doctor->setVisible(owner && !owner->name().isEmpty());
    _degree->setVisible(owner && !owner->doctorDegree().isEmpty());
    if (owner) {
        _clinicName->setText(owner->businessName().isEmpty() ? pharmacy_home::kClinic
                                                             : owner->businessName());
        _doctor->setText(owner->name());
        _degree->setText(owner->doctorDegree());
    }
    _catalog->setEnabled(idle && reader.hasClinicAccess());
    _date->setText(pharmacy_home::shownDate(reader.selectedDate()));

    const auto &page = reader.prescriptions();
    _count->setVisible(!page.empty());
    // The number counts the rows of this page, not of the whole day: 50 rows on page 2 give "50
    // मरीज दिख रहे हैं • पृष्ठ 2", with the hint on the next line.
    if (!page.empty())
        _count->setText(QString::number(page.size()) + pharmacy_home::kShowing
                        + QString::number(reader.pageNumber()) + u'\n' + pharmacy_home::kTapHint);
    _fillRows();
    _empty->setVisible(page.empty());
    _progress->setVisible(reader.waiting());
    _message->setText(reader.message());
    _emptyRetry->setVisible(!reader.waiting());

    // On page 1 with nothing after it the whole bar is hidden; on a last page from 2 onwards only
    // the way back is shown. While the reader waits, the buttons keep their places but are
    // disabled, so a second press cannot ask for another page.
    const bool later = reader.pageNumber() >= 2;
    _paging->setVisible(reader.hasMore() || later);
    _previous->setVisible(later);
    _next->setVisible(reader.hasMore());
    _previous->setEnabled(!reader.waiting());
    _next->setEnabled(!reader.waiting());
}

void PharmacyScreen::_fillClinics()
{
    const PharmacyReaderController &reader = *_controller;
    // With a single clinic there is nothing to choose, so the caption and the box appear from two
    // upwards. The box is filled in either case.
    const bool choose = reader.clinics().size() >= 2;
    _clinicCaption->setVisible(choose);
    _clinics->setVisible(choose);
    QStringList labels;
    QStringList ids;
    for (const PharmacyClinic &clinic : reader.clinics()) {
        // The label has to be made before the id is appended: the size of ids is then the clinic's
        // own place, 0 for the first. Both lists must keep the same order, since setChoices()
        // takes them side by side.
        labels.append(clinicLabel(clinic, int(ids.size())));
        ids.append(clinic.businessId);
    }
    _clinics->setChoices(labels, ids, reader.selectedBusinessId());
}

void PharmacyScreen::_fillRows()
{
    // The rows are kept and given new texts: making and styling fifty rows again on every
    // change of the reader costs several frames, and a date's change passes through an empty
    // list on its way to the next page. Rows past the list are hidden until a page needs them;
    // a page holds at most 50, so they never grow past that.
    const std::vector<PharmacyPrescription> &prescriptions = _controller->prescriptions();
    // The index climbs by one, so it meets the end of the kept rows exactly and a single new row
    // is enough at each step. With 50 rows kept and 12 prescriptions, rows 0 to 11 get new texts
    // and 12 to 49 are hidden; a return to 50 makes no new row.
    for (std::size_t index = 0; index < prescriptions.size(); ++index) {
        if (index == _shownRows.size()) {
            _shownRows.push_back(_newRow());
            _rows->addWidget(_shownRows.back().button);
        }
        _showIn(_shownRows[index], prescriptions[index]);
        _shownRows[index].button->show();
    }
    for (std::size_t index = prescriptions.size(); index < _shownRows.size(); ++index)
        _shownRows[index].button->hide();
}

// Makes a row with no prescription in it; _showIn() fills it, again and again as pages change.
// Only what stays the same for the life of the row belongs here.
PharmacyScreen::Row PharmacyScreen::_newRow()
{
    Row row;
    row.button = new QPushButton;
    row.button->setObjectName(u"pharmacyPrescriptionRow"_s);
    setButtonLook(row.button, ButtonLook::Tile);
    row.button->setMinimumHeight(64);

    row.token = pharmacy_home::plainLabel(u"pharmacyRowToken"_s);
    row.token->setWordWrap(false);
    row.token->setAlignment(Qt::AlignCenter);
    row.token->setFixedSize(44, 44);
    setFilledLabelLook(row.token, FilledLabelLook::Figure, ColourRole::Accent);
    // Kept as the full-size font from which _showIn() starts each time. Shrinking the current font
    // instead would make the figures smaller with each reuse of the row.
    row.tokenFont = row.token->font();

    row.name = pharmacy_home::plainLabel(u"pharmacyRowName"_s);
    QFont bold = row.name->font();
    bold.setBold(true);
    // Has to come before the height below, which is measured in this font: a line spacing of 20
    // pixels allows 2 * 20 + 2 = 42.
    row.name->setFont(bold);
    // At most two lines: a longer name is cut rather than making the row tall.
    row.name->setMaximumHeight(2 * row.name->fontMetrics().lineSpacing() + 2);
    // Ignored lets the label be narrower than its text asks for, so a long name cannot widen the
    // row.
    row.name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

    row.line = pharmacy_home::plainLabel(u"pharmacyRowLine"_s);
    setTone(row.line, ColourRole::MutedText);

    auto *chevron = pharmacy_home::plainLabel(u"pharmacyRowChevron"_s);
    chevron->setPixmap(signPixmap(Sign::ChevronRight, paletteColour(ColourRole::MutedText), 20));
    // The labels cover most of the button. This makes the mouse pass through them, so hovering and
    // pressing anywhere on the row reach the button.
    for (QWidget *part : {static_cast<QWidget *>(row.token), static_cast<QWidget *>(row.name),
                          static_cast<QWidget *>(row.line), static_cast<QWidget *>(chevron)})
        part->setAttribute(Qt::WA_TransparentForMouseEvents);

    layout::set(row.button,
                layout::row({row.token,
                             layout::Item(layout::column({row.name, row.line},
                                                         {.spacing = 2, .margins = {}}))
                                 .stretched(1),
                             chevron},
                            {.spacing = 12, .margins = QMargins(12, 8, 12, 8)}));
    // The handler reads the key when the button is pressed, not now, because the same button shows
    // different prescriptions over its life. The pointer is copied out since row is a local that
    // ends with this method.
    QPushButton *button = row.button;
    connect(button, &QPushButton::clicked, this,
            [this, button] { _openPacking(button->property("rowKey").toString()); });
    return row;
}

void PharmacyScreen::_showIn(const Row &row, const PharmacyPrescription &prescription)
{
    // Clinic id and visit id joined by a slash, so "c1" and "e7" give "c1/e7". _openPacking()
    // builds the same form to compare with, so the two must change together.
    row.button->setProperty("rowKey",
                            QString(prescription.businessId() + u'/' + prescription.encounterId()));
    row.button->setAccessibleName(prescription.patientName());

    const QString token = QString::number(prescription.tokenNumber());
    // The font depends on the number alone, so an unchanged number needs neither a new text nor a
    // new measurement.
    if (row.token->text() != token) {
        row.token->setText(token);
        // A long number shrinks to fit its circle instead of being cut.
        QFont figure = row.tokenFont;
        const int room = QFontMetrics(figure).horizontalAdvance(token);
        // The figures may take 34 of the label's 44 pixels. At 12 points and a width of 51 pixels
        // the size becomes 12 * 34 / 51 = 8 points. A font sized in pixels reports a point size of
        // -1 and is left as it is.
        if (room > 34 && figure.pointSizeF() > 0)
            figure.setPointSizeF(figure.pointSizeF() * 34.0 / room);
        row.token->setFont(figure);
    }
    row.name->setText(prescription.patientName());
    row.name->setToolTip(prescription.patientName());
    // Token 7 with 3 medicines gives "टोकन 7 • 3 दवाइयाँ"; the mark for a revised prescription
    // follows from revision 2 onwards.
    row.line->setText(pharmacy_home::kToken + QString::number(prescription.tokenNumber()) + u" • "_s
                      + QString::number(prescription.medicines().size()) + pharmacy_home::kMedicines
                      + (prescription.revision() >= 2 ? pharmacy_home::kRevised : QString()));
}

void PharmacyScreen::_openCatalog()
{
    if (!_deps.medicineCatalog || _signingOut || !_controller->hasClinicAccess())
        return;
    // The selection is an optional of its own, so it is tested as well before the id is
    // dereferenced for the factory.
    const std::optional<QString> businessId = _controller->selectedBusinessId();
    if (!businessId)
        return;
    _push(_deps.medicineCatalog(*_controller, *businessId));
}

// Looks the key up in the page the reader holds now. If that prescription is no longer there, the
// loop ends and the press does nothing; otherwise the first match is opened.
void PharmacyScreen::_openPacking(const QString &rowKey)
{
    if (_signingOut)
        return;
    // The row carries its prescription's key, not its place: the page may have moved under
    // the press.
    for (const PharmacyPrescription &prescription : _controller->prescriptions()) {
        if (prescription.businessId() + u'/' + prescription.encounterId() == rowKey) {
            _push(new PharmacyPackingScreen(*_controller, _billingStore(), _deps, prescription));
            return;
        }
    }
}

// Asks for a confirmed account but not for access to a clinic, unlike _openCatalog().
void PharmacyScreen::_openHistory()
{
    if (_signingOut || !_controller->accountConfirmedActive())
        return;
    _push(new PharmacyBillHistoryScreen(*_controller, _billingStore(), _deps));
}

// Makes the billing store at the first need and returns the same one from then on. The pages
// opened from here are given a reference to it, so it must not be replaced while one of them is in
// use.
FirestorePharmacyBillingStore &PharmacyScreen::_billingStore()
{
    if (!_billing) {
        QPointer<PharmacyReaderController> reader(_controller);
        // The store gets a way to ask for the session rather than a copy, so each call sees the
        // reader's current one. Once the reader is gone, the QPointer is null and the answer is no
        // session.
        _billing = std::make_unique<FirestorePharmacyBillingStore>(
            _deps.session.firestore, [reader]() -> std::optional<PharmacyReaderSession> {
                return reader ? reader->session() : std::nullopt;
            });
    }
    return *_billing;
}

QCoro::Task<> PharmacyScreen::_chooseDate()
{
    QPointer<PharmacyScreen> guard(this);
    QPointer<PharmacyReaderController> reader(_controller);
    // The current business day is read from the clock at each opening, so the limit moves on while
    // the screen stays open.
    const QDate last = businessDate(_deps.session.clock.now());
    auto picking
        = showDatePicker(this, _controller->selectedDate(), pharmacy_home::kFirstDay, last);
    const std::optional<QDate> picked = co_await picking;
    // guard must be tested first, because _controller is a member of the screen and cannot be read
    // once the screen is gone. A picker closed without a choice gives an empty value and leaves
    // the day as it was.
    if (!guard || !picked || reader != _controller)
        co_return;
    _controller->selectDate(*picked);
}

QCoro::Task<> PharmacyScreen::_signOut()
{
    if (_signingOut || !_deps.session.signOut)
        co_return;
    QPointer<PharmacyScreen> guard(this);
    // The reader is hidden and the flag raised before the first suspension, so a second press
    // finds _signingOut set and returns.
    _controller->hideForSignOut();
    _signingOut = true;
    _refresh();
    auto signingOut = attempt(_deps.session.signOut());
    const Outcome<> outcome = co_await signingOut;
    // The screen may be gone by the time signing out ends; then none of its members may be
    // touched.
    if (!guard)
        co_return;
    // After a failure the screen stays in use, so the reader that was hidden above is started
    // again. This happens with _signingOut still set: the list stays out of sight until the flag
    // is cleared and the final _refresh() shows it.
    if (!outcome) {
        showSnackBar(this, pharmacy_home::kSignOutFailed, SnackBarKind::Error,
                     pharmacy_home::kSignOutNotice);
        _controller->retry();
    }
    _signingOut = false;
    _refresh();
}

void PharmacyScreen::_push(QWidget *page)
{
    Navigator::pushFrom(this, page);
}

} // namespace parvelo
