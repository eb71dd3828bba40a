#pragma once

#include "models/booking/patient_selection.h"
#include "models/booking/staff_booking_draft.h"
#include "models/booking/staff_booking_kind.h"
#include "platform/value.h"
#include "services/booking/patient_booking_service.h"
#include "ui/theme/palette.h"

#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;

namespace parvelo {

class BusyButton;
class Firestore;
class PatientAgeField;
class PatientBookingAutofill;
class PatientDemographicsFields;
class TestCharges;
class TestChargesBox;
class TimerFactory;

/// The colour of `kind`'s bar, button and headings.
ColourRole staffBookingColour(StaffBookingKind kind);

/// What the staff booking form takes input with, under its bar: the kind's heading, the day
/// switch, the fee, the patient's details with autofill, a diagnostic business's tests, the
/// other medical details and the main button. The fields hold what is typed; the form decides
/// what becomes of it.
class StaffBookingFields final : public QWidget
{
    Q_OBJECT

public:
    /// What the form shows through the fields.
    struct State
    {
        std::optional<Value> consultationFee;
        bool requiresAge = true;
        bool diagnostic = false;
        bool busy = false;
        /// A frozen request waits to be recovered.
        bool pending = false;
        bool issued = false;
    };

    /// `firestore` and `timers` must outlive the fields.
    StaffBookingFields(StaffBookingKind kind, Firestore &firestore, QString businessId,
                       TimerFactory &timers, QWidget *parent = nullptr);

    void setState(const State &state);

    QLineEdit *nameInput() const { return _name; }
    QLineEdit *phoneInput() const { return _phone; }
    PatientAgeField *ageField() const { return _ageField; }
    const std::optional<QString> &gender() const { return _gender; }
    QString address() const;
    const std::optional<PatientSelection> &previewPatient() const { return _previewPatient; }
    /// Tomorrow is picked; only a walk-in picks a day.
    bool tomorrow() const;
    const TestCharges &tests() const;

    /// What is typed, as the draft keeps it; the form adds the day it was written and its
    /// booking.
    StaffBookingDraft draft() const;
    /// Puts a draft's inputs back, without edited().
    void restore(const StaffBookingDraft &draft, bool tomorrow);
    /// The token's medical details and the kind's priority, for the request.
    ValueMap tokenData() const;
    /// Shows the details of the settled record, which the token carries.
    void showPatient(const PatientSelection &patient);
    /// Takes the keyboard to `detail`, after a check found it wrong.
    void focusDetail(PatientDetail detail);

Q_SIGNALS:
    /// Something the draft keeps changed.
    void edited();
    void generateRequested();

private:
    struct TextInput
    {
        QString StaffBookingDraft::*field;
        QLineEdit *input;
    };

    QWidget *_buildOtherInfo();
    void _refresh();
    void _setGender(std::optional<QString> gender);
    void _setDay(bool tomorrow);
    void _focusAfterAddress();

    const StaffBookingKind _kind;
    State _state;
    std::optional<QString> _gender;
    bool _dayTomorrow = false;
    bool _otherInfoExpanded = false;
    std::optional<PatientSelection> _previewPatient;

    std::vector<TextInput> _textInputs;
    QWidget *_scroll = nullptr;
    QLabel *_pendingNotice = nullptr;
    QPushButton *_todayButton = nullptr;
    QPushButton *_tomorrowButton = nullptr;
    QLabel *_feeLine = nullptr;
    QLineEdit *_name = nullptr;
    QLineEdit *_phone = nullptr;
    PatientBookingAutofill *_autofill = nullptr;
    PatientAgeField *_ageField = nullptr;
    PatientDemographicsFields *_demographics = nullptr;
    TestChargesBox *_testBox = nullptr;
    QPushButton *_otherInfoToggle = nullptr;
    QWidget *_otherInfo = nullptr;
    QWidget *_symptomsRow = nullptr;
    QLineEdit *_symptoms = nullptr;
    BusyButton *_mainButton = nullptr;
};

} // namespace parvelo
