#pragma once

#include "models/booking/staff_booking_kind.h"
#include "models/business/business_access.h"
#include "platform/value.h"
#include "services/booking/booking_submission.h"
#include "services/queue/queue_service.h"
#include "services/shell/session_context.h"

#include <QDate>
#include <QObject>
#include <QString>
#include <QStringView>

#include <QCoroTask>

#include <array>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace parvelo {

class PrivateDraftController;

/// The visitor's details as typed into the form, untrimmed.
struct VisitorBookingTyping
{
    QString name;
    QString phone;
    QString address;
    QString reason;
};

/// Why each value of the typing is refused; empty where it is not.
struct VisitorBookingRefusals
{
    QString name;
    QString phone;
    QString gender;
    QString address;
    QString reason;
};

/// One visitor's registration or token as the visitor booking form makes it, without its
/// widgets: the typing, the gender and the day chosen, the request frozen under its key, the
/// private draft that keeps both on this device, and the outcome (a visit id or an issued
/// token) or the error to show.
///
/// A press freezes the typed request before it leaves and keeps it in the draft; a request
/// whose outcome is unknown is sent again, unchanged, by the next press, also after the
/// draft brought it back. Work that resumes after the controller is gone ends there.
class VisitorBookingController final : public QObject
{
    Q_OBJECT

public:
    /// The access the business scope above the form gives now; throws StateError (the text
    /// shown) when there is none to ask.
    using AccessReader = std::function<BusinessAccess()>;
    /// Shows the slip of a token just issued; completes once it is closed. Its failures are
    /// its own to show.
    using SlipOpener = std::function<QCoro::Task<>(IssuedToken token)>;

    /// The genders stored, in the order the form offers them.
    static constexpr std::array<QStringView, 3> kGenders {u"Male", u"Female", u"Other"};
    /// The digits of a phone number the form takes.
    static constexpr int kPhoneDigits = 10;

    /// Without `openSlip` an office's token is only confirmed. `session` keeps the draft;
    /// everything it references must outlive the controller.
    VisitorBookingController(SessionContext session, QString businessId, StaffBookingKind kind,
                             AccessReader access, SlipOpener openSlip = {},
                             QObject *parent = nullptr);
    ~VisitorBookingController() override;

    const QString &businessId() const { return _businessId; }
    StaffBookingKind kind() const { return _kind; }
    const VisitorBookingTyping &typing() const { return _typing; }
    const std::optional<QString> &gender() const { return _gender; }
    /// 0 for today, 1 for tomorrow.
    int day() const { return _day; }
    /// A request or the slip of its token runs; the form cannot be left or changed now.
    bool busy() const { return _busy; }
    const std::optional<QString> &error() const { return _error; }
    const std::optional<QString> &visitId() const { return _visitId; }
    const std::optional<IssuedToken> &issuedToken() const { return _issuedToken; }
    /// A visit was registered or a token issued: the form shows its outcome.
    bool done() const { return _visitId.has_value() || _issuedToken.has_value(); }
    const BookingSubmission &bookingSubmission() const { return _submission; }
    PrivateDraftController *draft() const { return _draft.get(); }
    /// The data kept in the private draft.
    ValueMap draftData() const;
    /// Checks the typing for the politician's path or the office's.
    VisitorBookingRefusals refusals(bool onPolitician) const;
    /// Whether a press does anything now: nothing runs, the draft is settled and nothing is
    /// done yet.
    bool mayPress() const;

    /// Starts the private draft of `uid` for the path chosen now, kept while `accessGuard`
    /// holds; none when the draft store refuses the identity, and the form goes on without.
    PrivateDraftController *startDraft(const QString &uid, std::function<bool()> accessGuard,
                                       bool onPolitician);
    /// Writes what waits for the draft's debounce and ends the draft.
    void disposeDraft();
    /// Keeps the current data in the draft, until a visit or token is done.
    void recordDraft();
    /// Puts a stored draft back, its pending request included; gives the typing to show.
    VisitorBookingTyping restoreDraft(const ValueMap &stored);

    /// What the fields show now.
    void setTyping(VisitorBookingTyping typing);
    void setGender(std::optional<QString> gender);
    /// 0 or 1; only kinds that pick a day book for tomorrow.
    void setDay(int day);

    /// The main button, with the typing checked by the form: sends the pending request again
    /// when there is one, else freezes the typed one on the politician's path or the
    /// office's and sends it. Ends once the outcome is shown and an office's slip is closed.
    QCoro::Task<> press(bool onPolitician);
    /// Shows the slip of the issued token again.
    QCoro::Task<> openSlip();

Q_SIGNALS:
    /// After every change of what the form shows.
    void changed();
    /// A request is about to leave: the form lets go of the keyboard.
    void requestStarted();

private:
    void _notify();
    bool _draftWaiting() const;
    QCoro::Task<> _recoverPendingBooking();
    /// Checks who registers and freezes the typed request under its key: the actor to
    /// register as on a politician's path, none for an office's token. Throws the refusal.
    std::optional<QString> _freeze(bool onPolitician, QDate date);
    /// Freezes the typed request, keeps it on the device and sends it.
    QCoro::Task<> _submitTyped(bool onPolitician, QDate date);
    void _startBusy();
    /// After a send: the failure under the form (`failedText` for one without a message of
    /// its own), else the outcome shown and an office's slip opened.
    QCoro::Task<> _settle(std::exception_ptr failure, QString failedText);
    /// Sends the frozen request under its key, a visit or a token as it was frozen, and keeps
    /// its outcome once the draft is completed.
    QCoro::Task<> _sendFrozen(std::optional<QString> actorUid);
    /// Ends a failed attempt: the submission learns the outcome and the form shows `text`.
    void _failed(std::exception_ptr failure, const QString &text);
    /// The request's outcome is known: the submission forgets it and the draft is completed.
    QCoro::Task<> _succeeded();

    SessionContext _session;
    const QString _businessId;
    const StaffBookingKind _kind;
    const AccessReader _access;
    const SlipOpener _openSlip;

    VisitorBookingTyping _typing;
    std::optional<QString> _gender;
    int _day = 0;
    bool _busy = false;
    std::optional<QString> _error;
    std::optional<IssuedToken> _issuedToken;
    std::optional<QString> _visitId;
    BookingSubmission _submission;
    std::unique_ptr<PrivateDraftController> _draft;
};

} // namespace parvelo
