#pragma once

#include "models/booking/staff_booking_kind.h"
#include "platform/value.h"
#include "services/booking/booking_submission.h"
#include "services/queue/queue_service.h"
#include "services/shell/session_context.h"
#include "ui/visitors/visitor_booking_controller.h"
#include "ui/widgets/forms/form_text_field.h"

#include <QString>
#include <QWidget>

#include <QCoroTask>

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

    const QString &businessId() const { return _controller->businessId(); }
    StaffBookingKind kind() const { return _controller->kind(); }
    /// Whether the page registers a politician's visit (else an office token), decided now.
    bool politician() const;
    bool busy() const { return _controller->busy(); }
    const std::optional<QString> &error() const { return _controller->error(); }
    const std::optional<QString> &visitId() const { return _controller->visitId(); }
    const std::optional<IssuedToken> &issuedToken() const { return _controller->issuedToken(); }
    const BookingSubmission &bookingSubmission() const { return _controller->bookingSubmission(); }
    PrivateDraftController *draftController() const { return _controller->draft(); }

    /// The data this page keeps in its private draft.
    ValueMap draftData() const { return _controller->draftData(); }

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
    bool _validate(bool onPolitician);
    void _setGender(std::optional<QString> gender);
    void _setDay(int day);

    void _initDraft();
    void _restoreDraft(const ValueMap &stored);

    void _save();
    void _close();

    SessionContext _session;
    const std::optional<QString> _category;
    std::unique_ptr<VisitorBookingController> _controller;

    bool _filling = false;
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
