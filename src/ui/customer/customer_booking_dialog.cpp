/*
 * Collects the details for a token booking, checks them, and sends them through the function the
 * caller supplies. Pressing the submit button runs _bookToken(), which validates, confirms that
 * the business day has not changed, sets `_busy` and waits for the request. `_busy` is the state
 * the rest depends on: _refresh() turns it into disabled widgets, and reject(), closeEvent() and
 * _setTomorrow() do nothing of their own while it is set. Success stores `_result` and accepts the
 * dialog; failure shows the text from errorText() and opens the form for another try.
 */
#include "ui/customer/customer_booking_dialog.h"

#include "models/accounts/phone_number.h"
#include "models/booking/patient_intake_rules.h"
#include "models/business/business_category.h"
#include "models/business/business_clock.h"
#include "platform/async/attempt.h"
#include "platform/async/detach.h"
#include "platform/clock.h"
#include "platform/errors.h"
#include "platform/store/store_exception.h"
#include "services/api/secure_api_exception.h"
#include "ui/booking/patient/intake_field_parts.h"
#include "ui/booking/patient/patient_age_field.h"
#include "ui/booking/patient/patient_demographics_fields.h"
#include "ui/theme/look.h"
#include "ui/widgets/dialogs/open_dialog.h"
#include "ui/widgets/forms/busy_button.h"
#include "ui/widgets/forms/enter_presses_focus.h"
#include "ui/widgets/layouts/layout_tree.h"
#include "ui/widgets/page_parts.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>

#include <algorithm>
#include <utility>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace {

// Shown when the clock has passed into another business day; the dialog has to be reopened because
// its dates are constants.
const QString kBookingDateChanged
    = u"The business date has changed. Close this dialog and choose your booking date again."_s;

QLineEdit *bookingInput(const QString &objectName)
{
    auto *input = new QLineEdit;
    input->setObjectName(objectName);
    input->setMinimumHeight(34);
    setFieldLook(input);
    return input;
}

// A null widget is ignored, so callers can pass an input without checking that it exists.
void focusField(QWidget *widget)
{
    if (widget)
        widget->setFocus(Qt::OtherFocusReason);
}

} // namespace

// Members are initialized in the order the class declares them, not the order of this list.
// `_today` must stay declared ahead of `_tomorrowDate` and the two chips, and `_clinical` ahead of
// `_demographics`, because those initializers read them.
CustomerBookingDialog::CustomerBookingDialog(Book book, const Clock &clock, QString businessName,
                                             QString initialPhone, QString category,
                                             QWidget *parent)
    : QDialog(parent)
    , _book(std::move(book))
    , _clock(clock)
    , _clinical(BusinessCategory::isClinical(Value(category)))
    , _today(businessDate(clock.now()))
    , _tomorrowDate(_today.addDays(1))
    , _todayChip(new QPushButton(u"Today\n"_s + queueDateKey(_today)))
    , _tomorrowChip(new QPushButton(u"Tomorrow\n"_s + queueDateKey(_tomorrowDate)))
    , _name(bookingInput(u"customerBookingName"_s))
    , _nameError(errorLineLabel(u"customerBookingNameError"_s))
    , _phone(bookingInput(u"customerBookingPhone"_s))
    , _phoneError(errorLineLabel(u"customerBookingPhoneError"_s))
    , _demographics(new PatientDemographicsFields(!_clinical))
    , _error(errorLineLabel(u"customerBookingError"_s))
    , _cancel(new QPushButton(u"Cancel"_s))
    , _bookButton(new BusyButton(u"Book Token"_s))
{
    setObjectName(u"customerBookingDialog"_s);
    setWindowTitle(u"Book Token"_s);
    setModal(true);

    auto *heading = new QLabel(u"Book Token at"_s);
    heading->setObjectName(u"customerBookingHeading"_s);
    heading->setAlignment(Qt::AlignCenter);
    auto *name = new QLabel(businessName);
    name->setObjectName(u"customerBookingBusiness"_s);
    // The business names itself: shown as it is written, never as markup.
    name->setTextFormat(Qt::PlainText);
    name->setWordWrap(true);
    name->setAlignment(Qt::AlignCenter);
    setTitleFont(*name, 1.2);

    _todayChip->setObjectName(u"customerBookingToday"_s);
    _tomorrowChip->setObjectName(u"customerBookingTomorrow"_s);
    for (QPushButton *chip : {_todayChip, _tomorrowChip}) {
        chip->setMinimumHeight(44);
        setButtonLook(chip, ButtonLook::Chip, ColourRole::CustomerAccent);
    }
    connect(_todayChip, &QPushButton::clicked, this, [this] { _setTomorrow(false); });
    connect(_tomorrowChip, &QPushButton::clicked, this, [this] { _setTomorrow(true); });

    _name->setText({});
    _phone->setText(initialPhone);
    // Also cuts text that is already there to its first ten characters. A number passed in with a
    // country prefix would lose its last digits, so the caller has to remove the prefix first.
    _phone->setMaxLength(10);
    _phone->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    _demographics->setObjectName(u"customerBookingDemographics"_s);
    // `_age` exists exactly when `_clinical` is true and is null otherwise. Code that uses it must
    // test one or the other.
    if (_clinical) {
        _age = new PatientAgeField(true);
        _age->setObjectName(u"customerBookingAge"_s);
    }

    // From here on the handlers form a chain that Enter follows: name, phone, gender, address,
    // then age if there is one, and finally the submit button.
    connect(_name, &QLineEdit::returnPressed, this, [this] { focusField(_phone); });
    connect(_phone, &QLineEdit::returnPressed, this,
            [this] { focusField(_demographics->genderInput()); });
    // Focus moves on only when the choice was made from the list; any other change leaves the
    // customer where they are.
    _demographics->setOnGenderChanged([this](const std::optional<QString> &, bool fromList) {
        if (fromList)
            focusField(_demographics->addressInput());
    });
    _demographics->setOnAddressSubmitted([this] {
        if (_age)
            focusField(_age->input());
        else
            focusField(_bookButton);
    });
    if (_age)
        _age->setOnSubmitted([this] { focusField(_bookButton); });

    auto *note = wrappedLine(
        _clinical ? u"The clinic must accept your booking request before you join the queue. The "
                    u"counter will confirm any free follow-up eligibility before collecting the "
                    u"consultation fee. Share remaining medical details when you arrive."_s
                  : u"कार्यालय की स्वीकृति के बाद ही आपका अनुरोध कतार में शामिल होगा। संदर्भ "
                    u"काउंटर पर दिखाएँ और अपनी समस्या या मुलाकात का उद्देश्य बताएँ।"_s,
        u"customerBookingNote"_s, ColourRole::MutedText);

    _cancel->setObjectName(u"customerBookingCancel"_s);
    setButtonLook(_cancel, ButtonLook::Outlined);
    _cancel->setMinimumSize(96, 36);
    connect(_cancel, &QPushButton::clicked, this, &CustomerBookingDialog::reject);
    _bookButton->setObjectName(u"customerBookingSubmit"_s);
    setButtonLook(_bookButton, ButtonLook::Primary, ColourRole::CustomerAccent);
    _bookButton->setMinimumSize(140, 36);
    // A click handler cannot wait for a coroutine, so the task is detached and runs on after the
    // handler returns. Its failures are shown by _bookToken() itself.
    connect(_bookButton, &QPushButton::clicked, this, [this] { detach(_bookToken()); });

    QWidget *fields = layout::panel(
        u"customerBookingFields"_s,
        layout::column(
            {layout::row({_todayChip, _tomorrowChip}),
             intakeFieldLabel(_clinical ? u"Patient / Your Name *"_s : u"Visitor / Your Name *"_s,
                              _name),
             _name, _nameError, intakeFieldLabel(u"Mobile Number *"_s, _phone), _phone, _phoneError,
             _demographics, _age, note, _error, layout::stretch(1)},
            {.spacing = 6, .margins = QMargins(2, 2, 2, 2)}));
    // Messages under the fields make the form taller: it scrolls rather than squeezing them.
    auto *scroll = new QScrollArea;
    scroll->setObjectName(u"customerBookingScroll"_s);
    // Without this the fields would keep their own preferred size instead of following the width
    // of the dialog.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(fields);

    layout::set(this,
                layout::column({heading, name, layout::Item(scroll).stretched(1),
                                layout::row({layout::stretch(0), _cancel, _bookButton})},
                               {.spacing = 8, .margins = QMargins(20, 16, 20, 16)}));
    // Enter on a focused button presses it; Enter in a field moves on (keyPressEvent).
    for (QPushButton *button : findChildren<QPushButton *>()) {
        button->setAutoDefault(true);
        button->setDefault(false);
    }
    // The height follows the parent's window with 40 pixels to spare, between 420 and 760. With no
    // parent, 768 gives 728; a window 1000 high gives 760, and one 400 high gives 420 rather than
    // 360.
    const QWidget *window = parent ? parent->window() : nullptr;
    const int windowHeight = window ? window->height() : 768;
    resize(460, std::max(420, std::min(760, windowHeight - 40)));
    setMinimumWidth(380);
    _refresh();
    focusField(_name);
}

CustomerBookingDialog::~CustomerBookingDialog() = default;

// Tries the known exception types in turn, and the first match decides the text. Messages of the
// first two types are shown as they are, even when empty.
QString CustomerBookingDialog::errorText(const std::exception_ptr &error)
{
    if (auto message = readFailure<SecureApiException>(
            error, [](const SecureApiException &e) { return e.message(); }))
        return *message;
    if (auto message
        = readFailure<StateError>(error, [](const StateError &e) { return e.message(); }))
        return *message;
    // An argument error may come without a message, and then a general request to check the
    // details stands in for it.
    if (auto message
        = readFailure<ArgumentError>(error, [](const ArgumentError &e) { return e.message(); }))
        return message->isEmpty() ? u"Please check your booking details."_s : *message;
    // Stays empty when the error is of another type. An empty optional equals neither code below,
    // so such errors reach the general text at the end.
    const std::optional<QString> code
        = readFailure<StoreException>(error, [](const StoreException &e) { return e.code(); });
    if (code == storecode::permissionDenied)
        return u"Booking is not available for this business. Please contact the staff."_s;
    if (code == storecode::unavailable)
        return u"Unable to connect. Check your internet connection and try again."_s;
    return u"Unable to book your token. Please try again."_s;
}

// QDialog also routes Escape here, so this one check covers the key and the "Cancel" button alike.
void CustomerBookingDialog::reject()
{
    if (_busy)
        return;
    QDialog::reject();
}

// The focused button gets the first chance at the key; everything else, Escape included, goes to
// QDialog.
void CustomerBookingDialog::keyPressEvent(QKeyEvent *event)
{
    if (enterPressesFocusedButton(this, event))
        return;
    QDialog::keyPressEvent(event);
}

void CustomerBookingDialog::closeEvent(QCloseEvent *event)
{
    // The request is out: closing now would hide whether it was taken.
    if (_busy) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

// Changes only the flag. _bookToken() turns it into a date when the request is made, so the last
// chip pressed before submitting counts.
void CustomerBookingDialog::_setTomorrow(bool tomorrow)
{
    if (_busy)
        return;
    _tomorrow = tomorrow;
    _refresh();
}

// Derives the look of the form from `_tomorrow` and `_busy`. Call it after changing either one, or
// the widgets keep showing the old state.
void CustomerBookingDialog::_refresh()
{
    setChosen(_todayChip, !_tomorrow);
    setChosen(_tomorrowChip, _tomorrow);
    const bool idle = !_busy;
    for (QWidget *part : std::initializer_list<QWidget *> {
             _todayChip, _tomorrowChip, _name, _phone, _demographics, _age, _cancel, _bookButton}) {
        // `_age` is null for a business that is not clinical.
        if (part)
            part->setEnabled(idle);
    }
    _bookButton->setBusy(_busy);
}

// Updates the messages on every call, so an error from an earlier try disappears once its field is
// correct.
bool CustomerBookingDialog::_validate()
{
    const QString nameError = _name->text().trimmed().isEmpty() ? u"Enter your name."_s : QString();
    showIntakeError(*_nameError, nameError);
    setInvalid(_name, !nameError.isEmpty());
    const QString phoneError
        = isValidPhone(_phone->text()) ? QString() : u"Enter a valid 10-digit mobile number."_s;
    showIntakeError(*_phoneError, phoneError);
    setInvalid(_phone, !phoneError.isEmpty());
    // Both checks run before the results are combined. Placed inside the && below, they would be
    // skipped after an earlier failure and their fields would go unchecked until the next press.
    const bool demographicsValid = _demographics->validate();
    const bool ageValid = !_age || _age->validate();

    const bool valid = nameError.isEmpty() && phoneError.isEmpty() && demographicsValid && ageValid;
    if (!valid) {
        // The keyboard goes to the first field that needs the customer.
        if (!nameError.isEmpty())
            focusField(_name);
        else if (!phoneError.isEmpty())
            focusField(_phone);
        else if (_demographics->genderCheck())
            focusField(_demographics->genderInput());
        else if (_demographics->addressCheck())
            focusField(_demographics->addressInput());
        else if (_age)
            focusField(_age->input());
    }
    return valid;
}

// Everything up to `_busy` being set runs without a suspension, so a second press finds the flag
// already set and returns at once.
QCoro::Task<> CustomerBookingDialog::_bookToken()
{
    if (_busy)
        co_return;
    if (!_validate())
        co_return;
    // The chips show dates fixed at opening. If the dialog opened on the 3rd and it is now the
    // 4th, "Tomorrow" still stands for the 4th, which has become today; the request is refused
    // rather than sent for a day the customer may not mean.
    if (businessDate(_clock.now()) != _today) {
        showIntakeError(*_error, kBookingDateChanged);
        co_return;
    }
    // Taken before the wait and used for both the request and the result, so the two name the same
    // day.
    const QDate date = _tomorrow ? _tomorrowDate : _today;
    _busy = true;
    showIntakeError(*_error, {});
    _refresh();

    ValueMap fields;
    fields.insert(u"customerName"_s, _name->text().trimmed());
    fields.insert(u"customerPhone"_s, _phone->text().trimmed());
    // Only a clinical booking carries an age; for others the key is absent, not empty.
    if (_clinical)
        fields.insert(u"age"_s, normalizePatientNumericInput(_age->text().trimmed()));
    // Without a chosen gender an empty string is sent, so the key is present in every request.
    fields.insert(u"gender"_s, _demographics->gender().value_or(QString()));
    fields.insert(u"address"_s, _demographics->address().trimmed());

    // The dialog can be destroyed while the request is out. The guard lives in the coroutine, not
    // in the dialog, and must be tested before any member is touched after the wait.
    const QPointer<CustomerBookingDialog> guard(this);
    // `_book` is passed without being moved, so it is still there for another try. A failure
    // arrives as an outcome to inspect, not as an exception.
    auto booking = attempt(_book, date, std::move(fields));
    const Outcome<qint64> booked = co_await booking;
    if (!guard)
        co_return;
    // Cleared ahead of _refresh() on both paths, since that is where the widgets are enabled
    // again.
    _busy = false;
    if (booked) {
        // Stored before accept() ends the dialog, because the result handed to the caller is read
        // from here.
        _result = CustomerBookingResult {booked.value(), date};
        _refresh();
        accept();
        co_return;
    }
    showIntakeError(*_error, errorText(booked.error()));
    _refresh();
}

QCoro::Task<std::optional<CustomerBookingResult>>
showCustomerBookingDialog(QWidget *parent, CustomerBookingDialog::Book book, const Clock &clock,
                          QString businessName, QString initialPhone, QString category)
{
    auto *dialog = new CustomerBookingDialog(std::move(book), clock, std::move(businessName),
                                             std::move(initialPhone), std::move(category), parent);
    // This is the class's own result(), which hides the integer code of QDialog::result(). It is
    // empty if the dialog closed without a booking.
    return openDialog<CustomerBookingResult>(dialog, [dialog] { return dialog->result(); });
}

} // namespace parvelo
