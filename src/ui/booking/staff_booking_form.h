#pragma once

#include "models/booking/patient_selection.h"
#include "models/booking/staff_booking_kind.h"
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

class QCloseEvent;
class QShowEvent;

namespace parvelo {

class CounterBooking;
class PageStates;
class PrivateDraftController;
class PrivateDraftPanel;
class ScreenOpener;
class StaffBookingFields;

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
    bool submitting() const;
    std::optional<qint64> issuedTokenNumber() const { return _issuedTokenNumber; }
    const BookingSubmission &bookingSubmission() const;
    PrivateDraftController *draftController() const { return _draftController.get(); }
    const std::optional<PatientSelection> &previewPatient() const;
    const std::optional<QString> &gender() const;
    /// The sum of the tests, in rupees.
    Value testTotal() const;

    /// The data this form keeps in its private draft.
    ValueMap draftData() const;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    bool _requiresPatientAge() const;
    bool _diagnostic() const;
    bool _visitorWorkflow() const;
    bool _shown() const;

    QCoro::Task<> _fetchBusinessData();
    void _showState();
    void _refresh();

    void _initDraft();
    void _recordDraft();
    void _restoreDraft(const ValueMap &stored);

    QCoro::Task<> _generateToken();
    QCoro::Task<> _recoverPendingBooking();
    /// Shows why the attempt failed, ending it with `error` first when it is one of the
    /// form's own, and takes the keyboard to a patient detail that the error names.
    void _failed(std::exception_ptr error);
    QCoro::Task<> _finish(IssuedToken token, bool recovery);
    QCoro::Task<> _issued(IssuedToken token);

    SessionContext _session;
    const ScreenOpener &_screens;
    const QString _businessId;
    const StaffBookingKind _kind;

    QString _category = QStringLiteral("Clinic");
    std::optional<Value> _consultationFee;
    std::optional<QString> _loadError;
    bool _loading = true;
    std::optional<qint64> _issuedTokenNumber;
    CounterBooking *_booking;
    PatientBookingDraft _patientBookingDraft;
    std::unique_ptr<PrivateDraftController> _draftController;
    bool _restoring = false;

    PageStates *_states = nullptr;
    QWidget *_visitorPage = nullptr;
    /// The page's own bar; the visitor form brings its own in its place.
    QWidget *_bar = nullptr;
    PrivateDraftPanel *_panel = nullptr;
    StaffBookingFields *_fields = nullptr;
};

} // namespace parvelo
