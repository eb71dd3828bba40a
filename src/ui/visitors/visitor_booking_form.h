#pragma once

#include "models/booking/staff_booking_kind.h"
#include "platform/value.h"
#include "services/booking/booking_submission.h"
#include "services/queue/queue_service.h"
#include "services/shell/session_context.h"
#include "ui/widgets/forms/form_text_field.h"

#include <QDate>
#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

class QCloseEvent;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QShowEvent;
class QStackedLayout;

namespace parvelo {

class BusyButton;
class PrivateDraftController;
class PrivateDraftPanel;

/// Opens the visitor token slip for a token just issued, over the page that holds `context`,
/// and completes once the slip is closed.
using VisitorSlipOpener = std::function<QCoro::Task<>(QWidget *context, IssuedToken token)>;

/// The page on which an office registers one visitor: a politician's office registers a visit
/// with its reason, any other visitor office issues a numbered visitor token. The request is
/// frozen under one key before it leaves, kept with the typing in a private draft on this
/// device, and a request whose outcome is unknown is sent again, unchanged, by the main
/// button. The page cannot be left while a request runs.
///
/// Must sit below a BusinessAccessScope on a navigator.
class VisitorBookingForm final : public QWidget
{
    Q_OBJECT

public:
    /// `category` stands in while the business profile of the scope has none; `openSlip`
    /// shows an office's token (without it, the token is only confirmed on the page).
    VisitorBookingForm(SessionContext session, QString businessId, StaffBookingKind kind,
                       std::optional<QString> category, VisitorSlipOpener openSlip = {},
                       QWidget *parent = nullptr);
    ~VisitorBookingForm() override;

    const QString &businessId() const { return _businessId; }
    StaffBookingKind kind() const { return _kind; }
    /// Whether the page registers a politician's visit (else an office token), decided now.
    bool politician() const;
    bool busy() const { return _busy; }
    const std::optional<QString> &error() const { return _error; }
    const std::optional<QString> &visitId() const { return _visitId; }
    const std::optional<IssuedToken> &issuedToken() const { return _issuedToken; }
    const BookingSubmission &bookingSubmission() const { return _submission; }
    PrivateDraftController *draftController() const { return _draftController.get(); }

    /// The data this page keeps in its private draft.
    ValueMap draftData() const;

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    using Field = FormTextField;

    void _build();
    Field _textField(const QString &key, const QString &label, int lines, int limit);
    QWidget *_doneView();
    void _refresh();
    void _edited();
    bool _validate();
    void _setGender(std::optional<QString> gender);
    void _setDay(int day);

    void _initDraft();
    void _recordDraft();
    void _restoreDraft(const ValueMap &stored);

    QCoro::Task<> _save();
    QCoro::Task<> _recoverPendingBooking();
    /// Checks who registers and freezes the typed request under its key: the actor to
    /// register as on a politician's path, none for an office's token. Throws the refusal.
    std::optional<QString> _freeze(bool onPolitician, QDate date);
    /// Freezes the typed request, keeps it on the device and sends it; false when the form
    /// went meanwhile.
    QCoro::Task<bool> _submitTyped(bool onPolitician, QDate date);
    void _startBusy();
    /// After a send: the failure under the form (`failedText` for one without a message of
    /// its own), else the outcome shown and an office's slip opened.
    QCoro::Task<> _settle(std::exception_ptr failure, QString failedText);
    /// Sends the frozen request under its key, a visit or a token as it was frozen, and keeps
    /// its outcome once the draft is completed; false when the form went meanwhile.
    QCoro::Task<bool> _sendFrozen(std::optional<QString> actorUid);
    /// Ends a failed attempt: the submission learns the outcome and the page shows `text`.
    void _failed(std::exception_ptr failure, const QString &text);
    QCoro::Task<> _completeDraft();
    QCoro::Task<> _openSlip();
    void _close();

    SessionContext _session;
    const QString _businessId;
    const StaffBookingKind _kind;
    const std::optional<QString> _category;
    const VisitorSlipOpener _openSlipFor;

    std::optional<QString> _gender;
    int _day = 0;
    bool _busy = false;
    bool _filling = false;
    std::optional<QString> _error;
    std::optional<IssuedToken> _issuedToken;
    std::optional<QString> _visitId;
    BookingSubmission _submission;
    std::unique_ptr<PrivateDraftController> _draftController;
    bool _draftStarted = false;
    bool _followsAccess = false;

    QLabel *_title = nullptr;
    QStackedLayout *_stack = nullptr;
    PrivateDraftPanel *_panel = nullptr;
    QWidget *_done = nullptr;
    QLabel *_pendingNote = nullptr;
    QLabel *_note = nullptr;
    QWidget *_dayRow = nullptr;
    QPushButton *_today = nullptr;
    QPushButton *_tomorrow = nullptr;
    Field _name;
    Field _phone;
    Field _address;
    Field _reason;
    QWidget *_genderPanel = nullptr;
    QPushButton *_male = nullptr;
    QPushButton *_female = nullptr;
    QPushButton *_other = nullptr;
    QLabel *_genderError = nullptr;
    QLabel *_errorLine = nullptr;
    BusyButton *_mainButton = nullptr;
    QLabel *_doneTitle = nullptr;
    QLabel *_doneNote = nullptr;
    QPushButton *_viewSlip = nullptr;
    QPushButton *_leave = nullptr;
};

} // namespace parvelo
