#pragma once

#include "models/booking/patient_selection.h"
#include "models/booking/staff_booking_kind.h"
#include "models/booking/test_charges.h"
#include "platform/value.h"
#include "services/booking/booking_submission.h"
#include "services/booking/patient_booking_draft.h"
#include "services/queue/queue_service.h"
#include "services/shell/session_context.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <exception>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QShowEvent;
class QStackedLayout;
class QVBoxLayout;

namespace parvelo {

class BusyButton;
class PatientAgeField;
class PatientBookingAutofill;
class PatientDemographicsFields;
class PrivateDraftController;
class PrivateDraftPanel;
class ScreenOpener;

/// The full-page form with which owner and staff issue one kind of counter token for one
/// business: loads the business's fee, takes the patient's details (and a diagnostic
/// business's tests), settles the patient record, freezes the request under one idempotency
/// key and issues the token. A booking whose outcome is unknown stays frozen, also across a
/// restart through the form's private draft, and the main button recovers it.
///
/// Must sit below a BusinessAccessScope on a navigator.
class StaffBookingForm final : public QWidget
{
    Q_OBJECT

public:
    /// `screens` gives the visitor form that a business of the visitor workflow gets in place
    /// of this one; it must outlive the form.
    StaffBookingForm(SessionContext session, const ScreenOpener &screens, QString businessId,
                     StaffBookingKind kind, QWidget *parent = nullptr);
    ~StaffBookingForm() override;

    const QString &businessId() const { return _businessId; }
    StaffBookingKind kind() const { return _kind; }
    /// "loading", "loadFailed", "visitor" or "ready".
    QString pageState() const;
    bool submitting() const { return _submitting; }
    std::optional<qint64> issuedTokenNumber() const { return _issuedTokenNumber; }
    const BookingSubmission &bookingSubmission() const { return _bookingSubmission; }
    PrivateDraftController *draftController() const { return _draftController.get(); }
    const std::optional<PatientSelection> &previewPatient() const { return _previewPatient; }
    const std::optional<QString> &gender() const { return _gender; }
    /// The sum of the tests, in rupees.
    Value testTotal() const;

    /// The data this form keeps in its private draft.
    ValueMap draftData() const;

protected:
    void showEvent(QShowEvent *event) override;

private:
    struct TextInput
    {
        QString key;
        QLineEdit *input;
    };

    QWidget *_buildForm();
    QWidget *_buildTestBox();
    QWidget *_buildOtherInfo();
    QLineEdit *_lineInput(const QString &objectName, const QString &label, QVBoxLayout *column,
                          int maxLength = 0);
    QString _text(const QString &key) const;
    void _setText(const QString &key, const QString &text);
    QLineEdit *_input(const QString &key) const;

    bool _requiresPatientAge() const;
    bool _diagnostic() const;
    bool _visitorWorkflow() const;
    bool _tomorrow() const;
    bool _shown() const;

    QCoro::Task<> _fetchBusinessData();
    void _showState();
    void _refresh();
    void _setGender(std::optional<QString> gender);
    void _setDay(bool tomorrow);
    void _rebuildTests();
    void _addTest();
    void _removeTest(int index);
    void _focusAfterAddress();

    void _initDraft();
    ValueMap _draftData() const;
    void _recordDraft();
    void _restoreDraft(const ValueMap &data);

    QCoro::Task<> _generateToken();
    QCoro::Task<> _recoverPendingBooking();
    QCoro::Task<> _issued(IssuedToken token);

    SessionContext _session;
    const ScreenOpener &_screens;
    const QString _businessId;
    const StaffBookingKind _kind;

    QString _category = QStringLiteral("Clinic");
    std::optional<Value> _consultationFee;
    std::optional<QString> _loadError;
    bool _loading = true;
    std::optional<QString> _gender;
    QString _currentTestName;
    TestCharges _tests;
    bool _dayTomorrow = false;
    bool _submitting = false;
    std::optional<qint64> _issuedTokenNumber;
    BookingSubmission _bookingSubmission;
    PatientBookingDraft _patientBookingDraft;
    bool _otherInfoExpanded = false;
    std::optional<PatientSelection> _previewPatient;
    std::unique_ptr<PrivateDraftController> _draftController;
    bool _restoring = false;

    QStackedLayout *_stack = nullptr;
    QWidget *_loadingPage = nullptr;
    QWidget *_errorPage = nullptr;
    QLabel *_errorText = nullptr;
    QWidget *_visitorPage = nullptr;
    PrivateDraftPanel *_panel = nullptr;
    QWidget *_form = nullptr;
    QLabel *_pendingNotice = nullptr;
    QWidget *_daySwitch = nullptr;
    QPushButton *_todayButton = nullptr;
    QPushButton *_tomorrowButton = nullptr;
    QLabel *_feeLine = nullptr;
    QLabel *_nameLabel = nullptr;
    std::vector<TextInput> _textInputs;
    PatientBookingAutofill *_autofill = nullptr;
    PatientAgeField *_ageField = nullptr;
    PatientDemographicsFields *_demographics = nullptr;
    QWidget *_testBox = nullptr;
    QLineEdit *_testName = nullptr;
    QVBoxLayout *_testRows = nullptr;
    QLabel *_testTotalLine = nullptr;
    QPushButton *_otherInfoToggle = nullptr;
    QWidget *_otherInfo = nullptr;
    QWidget *_symptomsRow = nullptr;
    BusyButton *_mainButton = nullptr;
};

} // namespace parvelo
