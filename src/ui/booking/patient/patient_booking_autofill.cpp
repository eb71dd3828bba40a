/*
 * Turns a changed phone number into a delayed lookup and a fitting record into fills of the empty
 * inputs. _mobileChanged() arms the timer, whose timeout starts _lookup(). Raising _generation
 * makes a running lookup stale, so its answer is dropped when it arrives. The _filled members
 * remember what was written, so that _takeBack() can remove just that, and _applying keeps the
 * class's own writes from counting as edits by staff.
 */
#include "ui/booking/patient/patient_booking_autofill.h"

#include "models/accounts/phone_number.h"
#include "platform/async/attempt.h"
#include "platform/async/detach.h"
#include "platform/clock.h"
#include "services/booking/patient_booking_service.h"

#include <QLineEdit>

#include <utility>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace {

// setConfiguration() compares the status with this text to tell a pending lookup from a finished
// one.
const QString kChecking = u"Checking saved patients…"_s;
const QString kLoaded = u"Saved patient details loaded."_s;
const QString kNewPatient = u"New patient. Details will be saved with the token."_s;
const QString kChoose = u"This number has saved patient details. Choose the person when booking."_s;
const QString kUnavailable = u"Patient lookup unavailable. Generate Token will retry."_s;

} // namespace

// What the inputs hold at the start counts as already seen: no lookup runs until the number
// changes.
PatientBookingAutofill::PatientBookingAutofill(Inputs inputs, TimerFactory &timers, QWidget *parent)
    : QLabel(parent)
    , _inputs(std::move(inputs))
    , _timer(timers.createTimer(this))
    , _lastPhone(_inputs.phone->text())
    , _lastName(_inputs.name->text())
    , _lastAge(_inputs.age->text())
    , _lastGender(_inputs.gender())
    , _timers(timers)
{
    setObjectName(u"patientBookingAutofill"_s);
    setWordWrap(true);
    hide();
    _timer->setSingleShot(true);
    // The generation is read when the wait ends, so the lookup carries the one valid at its start.
    connect(_timer, &Timer::timeout, this, [this] { detach(_lookup(_generation)); });
    connect(_inputs.phone, &QLineEdit::textChanged, this, [this] { _mobileChanged(); });
    connect(_inputs.name, &QLineEdit::textChanged, this, [this] { _detailsChanged(); });
    connect(_inputs.age, &QLineEdit::textChanged, this, [this] { _detailsChanged(); });
}

PatientBookingAutofill::~PatientBookingAutofill()
{
    ++_generation;
    _timer->stop();
}

void PatientBookingAutofill::setConfiguration(bool enabled)
{
    const std::optional<QString> gender = _inputs.gender();
    const bool sameGender = gender == _lastGender;
    _lastGender = gender;
    const bool unchanged = enabled == _enabled;
    _enabled = enabled;
    // A gender chosen while the wait runs is captured when the lookup starts; one chosen
    // while a lookup runs makes its answer stale.
    if (unchanged && (sameGender || _timer->isActive()))
        return;
    // Also reached when lookups are switched back on: nothing is restarted here, and the next
    // lookup waits for a change of the number.
    ++_generation;
    _timer->stop();
    if (_status == kChecking)
        _setStatus(std::nullopt);
}

void PatientBookingAutofill::_mobileChanged()
{
    const QString phone = _inputs.phone->text();
    if (phone == _lastPhone)
        return;
    _lastPhone = phone;
    ++_generation;
    _timer->stop();
    // Done even while lookups are disabled or the new number is invalid, so details of the old
    // number don't stay beside it.
    _takeBack(true);
    if (_enabled && isValidPhone(phone.trimmed())) {
        _setStatus(kChecking);
        _timer->start(lookupDelay);
        return;
    }
    _setStatus(std::nullopt);
}

void PatientBookingAutofill::_detailsChanged()
{
    const QString name = _inputs.name->text();
    const QString age = _inputs.age->text();
    if (name == _lastName && age == _lastAge)
        return;
    _lastName = name;
    _lastAge = age;
    // Without this, filling the name would itself count as an edit and withdraw the status. The
    // last values above are still updated.
    if (_applying)
        return;
    ++_generation;
    _timer->stop();
    // A different name may mean a different person, so age, address and gender go, while the name
    // stays as typed.
    if (_nameAfterFill && name != *_nameAfterFill)
        _takeBack(false);
    _setStatus(std::nullopt);
}

void PatientBookingAutofill::_takeBack(bool withName)
{
    _applying = true;
    // A fill is removed only while it is intact: an age filled as 42 and since edited to 43 stays.
    if (withName && _filledName && _inputs.name->text() == *_filledName)
        _inputs.name->clear();
    if (_filledAge && _inputs.age->text() == *_filledAge)
        _inputs.age->clear();
    if (_filledAddress && _inputs.address() == *_filledAddress)
        _inputs.setAddress(QString());
    if (_filledGender && _inputs.gender() == _filledGender) {
        // Recorded before the callback, so that the setConfiguration() call that follows a gender
        // change sees nothing new and cancels nothing.
        _lastGender = std::nullopt;
        _inputs.onGenderChanged(std::nullopt);
    }
    _filledName.reset();
    _filledAge.reset();
    _filledAddress.reset();
    _filledGender.reset();
    _nameAfterFill.reset();
    _inputs.onPreviewPatient(std::nullopt);
    _applying = false;
}

void PatientBookingAutofill::_setStatus(std::optional<QString> status)
{
    _status = std::move(status);
    setText(_status.value_or(QString()));
    setVisible(_status.has_value());
}

QCoro::Task<> PatientBookingAutofill::_lookup(std::uint64_t generation)
{
    QPointer<PatientBookingAutofill> guard {this};
    const QString phone = _inputs.phone->text().trimmed();
    const QString name = _inputs.name->text();
    const QString age = _inputs.age->text();
    const std::optional<QString> gender = _inputs.gender();
    // The guard comes first, so no member is read once the widget is gone. The inputs are compared
    // as well, because a gender change reaches the generation only through setConfiguration().
    const auto current = [&] {
        return guard && _status && _enabled && _generation == generation
            && _inputs.phone->text().trimmed() == phone && _inputs.name->text() == name
            && _inputs.age->text() == age && _inputs.gender() == gender;
    };

    auto finding = attempt(
        withinPatientTimeLimit(_inputs.service.findByPhone(_inputs.businessId, phone), _timers));
    const Outcome<QList<PatientSelection>> found = co_await finding;
    if (!current())
        co_return;
    if (!found) {
        // Nothing of the failure is shown but the fixed line: it may name the patient.
        _setStatus(kUnavailable);
        co_return;
    }
    const QList<PatientSelection> &records = found.value();
    if (records.size() == 1) {
        const PatientSelection &record = records.front();
        if (record.businessId() == _inputs.businessId && record.phone() == phone
            && patientMatchesBooking(record, age, gender, name)) {
            _applying = true;
            if (name.trimmed().isEmpty()) {
                _inputs.name->setText(record.name());
                _filledName = record.name();
            }
            // Taken after a possible fill, so it holds the filled or the typed name;
            // _detailsChanged() measures later edits against it.
            _nameAfterFill = _inputs.name->text();
            if (age.trimmed().isEmpty()) {
                _inputs.age->setText(record.age());
                _filledAge = record.age();
            }
            if (_inputs.address().trimmed().isEmpty()) {
                _inputs.setAddress(record.address());
                _filledAddress = record.address();
            }
            if (!gender) {
                _filledGender = record.gender();
                // Recorded before the callback, as in _takeBack(): the form's report of this
                // change must not look like a new choice.
                _lastGender = record.gender();
                _inputs.onGenderChanged(record.gender());
            }
            _applying = false;
            _inputs.onPreviewPatient(record);
            _setStatus(kLoaded);
            co_return;
        }
    }
    // No record means a new patient. Two records, or a single one that failed the checks above,
    // leave the choice to staff.
    _setStatus(records.isEmpty() ? kNewPatient : kChoose);
}

} // namespace parvelo
