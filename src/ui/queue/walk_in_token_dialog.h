#pragma once

#include "models/booking/patient_selection.h"
#include "models/booking/test_charges.h"
#include "models/queue/queue_day.h"
#include "platform/value.h"
#include "services/booking/booking_submission.h"
#include "services/booking/counter_booking.h"
#include "services/booking/patient_booking_draft.h"
#include "services/shell/session_context.h"

#include <QDialog>
#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <exception>
#include <functional>
#include <optional>

class QCheckBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;

namespace parvelo {

class BusyButton;
class Firestore;
class PatientAgeField;
class PatientBookingAutofill;
class PatientDemographicsFields;
class TestChargesBox;

/// What the walk-in dialog works with; everything referenced must outlive it.
struct WalkInTokenSetup
{
    SessionContext session;
    /// The console's queue: "Today" books into it.
    QueueDay day;
    /// "Owner" or "Staff".
    QString addedBy;
    /// The business category as the profile stores it.
    QString category;
    /// Whether the console that opened the dialog still shows the same business and queue.
    std::function<bool()> isCurrent;
};

/// "Generate New Token": the console's quick way to issue a walk-in token without leaving the
/// queue. It settles the patient as the booking form does and issues into the console's queue
/// (or the next business day's). Nothing typed is kept once it closes, a request whose outcome
/// is unknown included: the full booking form is the place with drafts.
class WalkInTokenDialog final : public QDialog
{
    Q_OBJECT

public:
    /// The dialog's parent is the console; its snack bars show there once the dialog closed.
    WalkInTokenDialog(WalkInTokenSetup setup, QWidget *parent);
    ~WalkInTokenDialog() override;

    bool diagnostic() const { return _diagnostic; }
    bool ageRequired() const { return _ageRequired; }
    bool tomorrow() const { return _tomorrow; }
    bool submitting() const { return _booking->busy(); }
    const std::optional<QString> &gender() const { return _gender; }
    const std::optional<PatientSelection> &previewPatient() const { return _previewPatient; }
    const BookingSubmission &bookingSubmission() const { return _booking->submission(); }
    const TestCharges &tests() const;

    /// Escape, the window's close button and "Cancel" end here; ignored while submitting.
    void reject() override;

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    QWidget *_buildContent();
    QWidget *_buildOtherInfo();
    void _refresh();
    void _setDay(bool tomorrow);
    void _setGender(std::optional<QString> gender);
    void _focusAfterAddress();
    bool _shown() const;
    bool _current() const;
    QString _trimmed(QLineEdit *input) const;

    QCoro::Task<> _book();
    ValueMap _tokenData(bool tomorrow) const;
    QCoro::Task<> _recover();
    /// Shows why the attempt failed, ending it with `error` first when it is one of the
    /// dialog's own, and takes the keyboard to a patient detail that the error names.
    void _failed(std::exception_ptr error);
    void _issued(const QString &message);

    WalkInTokenSetup _setup;
    QPointer<QWidget> _console;
    const bool _diagnostic;
    const bool _ageRequired;
    bool _tomorrow = false;
    bool _priority = false;
    bool _otherInfoExpanded = false;
    std::optional<QString> _gender;
    std::optional<PatientSelection> _previewPatient;
    CounterBooking *_booking;
    PatientBookingDraft _patientBookingDraft;

    QScrollArea *_scroll = nullptr;
    QPushButton *_todayChip = nullptr;
    QPushButton *_tomorrowChip = nullptr;
    QLineEdit *_name = nullptr;
    QLineEdit *_phone = nullptr;
    QLabel *_phoneCounter = nullptr;
    PatientBookingAutofill *_autofill = nullptr;
    PatientAgeField *_ageField = nullptr;
    PatientDemographicsFields *_demographics = nullptr;
    QCheckBox *_priorityBox = nullptr;
    TestChargesBox *_testBox = nullptr;
    QPushButton *_otherInfoToggle = nullptr;
    QWidget *_otherInfo = nullptr;
    QWidget *_symptomsRow = nullptr;
    QLineEdit *_symptoms = nullptr;
    QLineEdit *_weight = nullptr;
    QLineEdit *_bp = nullptr;
    QLineEdit *_pulse = nullptr;
    QLineEdit *_spo2 = nullptr;
    QLineEdit *_bloodSugar = nullptr;
    QLineEdit *_rbs = nullptr;
    QPushButton *_cancel = nullptr;
    BusyButton *_mainButton = nullptr;
};

/// The category of `businessId` from the server, for the dialog: "Clinic" when the profile
/// names none. Fails with a StateError when the profile is missing, its category is not text,
/// or its fee settings cannot be read.
QCoro::Task<QString> readWalkInBookingCategory(std::reference_wrapper<Firestore> firestore,
                                               QString businessId);

/// Opens the dialog over `parent` (the console) without blocking; completes once it closed.
QCoro::Task<std::optional<bool>> showWalkInTokenDialog(QWidget *parent, WalkInTokenSetup setup);

} // namespace parvelo
