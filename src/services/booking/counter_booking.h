#pragma once

#include "models/billing/billing.h"
#include "models/business/business_profile.h"
#include "models/queue/queue_day.h"
#include "platform/value.h"
#include "services/api/secure_api.h"
#include "services/booking/booking_submission.h"
#include "services/queue/queue_service.h"

#include <QObject>
#include <QString>

#include <QCoroTask>

#include <exception>
#include <functional>
#include <optional>

namespace parvelo {

class Firestore;

/// One counter token request as a booking freezes it: the day queue it goes to, the token's
/// details and the patient address that the token was settled against.
struct CounterBookingRequest
{
    QueueDay day;
    ValueMap tokenData;
    std::optional<QString> expectedPatientAddress;

    /// {"businessId", "date", "tokenData", "expectedPatientAddress"}: the frozen form, as the
    /// form's private draft stores it.
    ValueMap toPayload() const;
    /// None when the day or the token data is missing or malformed.
    static std::optional<CounterBookingRequest> fromPayload(const ValueMap &payload);
};

/// What a counter booking reads of its business's profile.
struct CounterBookingProfile
{
    StoredBusinessCategory category;
    BillingSettings billing;
};

/// Reads the profile of `businessId` from the server. StateError
/// UserSchema::profileMissingMessage for an id of another shape or a missing profile; the
/// StateError of BillingSettings::fromMap for fee settings that cannot be read.
QCoro::Task<CounterBookingProfile>
readCounterBookingProfile(std::reference_wrapper<Firestore> firestore, QString businessId);

/// How a counter screen books one token: the request is frozen under one idempotency key and
/// issued; a refusal frees the booking, while an unknown outcome keeps the request frozen, so
/// that recover() sends it again unchanged under the same key and the back end answers with
/// the token it may already have issued. The state travels through the screen's private draft
/// (toDraft(), restore()), so a restart does not lose a booking in doubt.
///
/// The screen settles the patient itself between start() and freeze(), since that may open
/// dialogs. Every way out of an attempt (sent, failed, stopped) clears busy().
class CounterBooking final : public QObject
{
    Q_OBJECT

public:
    /// The screen's texts for a failure that carries none of its own.
    struct Texts
    {
        QString issueFailed;
        QString recoveryFailed;
    };

    /// `firestore` must outlive the booking.
    CounterBooking(Firestore &firestore, SecureActionCall secureAction, QString businessId,
                   Texts texts, QObject *parent = nullptr);
    ~CounterBooking() override;

    const QString &businessId() const { return _businessId; }
    /// An attempt runs: the screen takes no input and starts no other.
    bool busy() const { return _busy; }
    /// The key that the frozen request, or else the next one, is sent under.
    const QString &idempotencyKey() const { return _submission.requestId(); }
    /// A request is frozen, waiting to be recovered; the next press recovers it.
    bool hasPending() const { return _submission.pendingPayload().has_value(); }
    /// The frozen request; none when nothing is frozen or a restored draft's is unreadable.
    std::optional<CounterBookingRequest> pending() const;
    /// What the last failed attempt is shown as; none once an attempt starts.
    const std::optional<QString> &failureText() const { return _failureText; }
    const BookingSubmission &submission() const { return _submission; }

    /// Starts a fresh attempt; false while one runs.
    bool start();
    /// Ends an attempt that sent nothing and failed nothing: the user cancelled, the screen
    /// moved on.
    void stop();
    /// Ends an attempt that failed before its request was sent (an access check, the
    /// patient's details); failureText() tells why.
    void fail(std::exception_ptr error);
    /// Freezes `request` under the key, or checks that it is the request frozen already.
    /// False, with the attempt failed, when it is another request or cannot be sent as JSON.
    bool freeze(const CounterBookingRequest &request);
    /// Sends the frozen request; the issued token, or none when it failed (failureText()
    /// tells why) or the booking went away meanwhile.
    QCoro::Task<std::optional<IssuedToken>> send();
    /// Sends the frozen request of an earlier attempt again, as it stands, under its key.
    /// None at once while busy, with nothing frozen, or for another business's request.
    QCoro::Task<std::optional<IssuedToken>> recover();

    /// The key and the frozen request, for the screen's private draft.
    Value toDraft() const;
    /// Takes them back from a draft; an unusable value changes nothing. A request found in a
    /// draft always counts as having an unknown outcome.
    void restore(const Value &draft);

Q_SIGNALS:
    /// busy(), hasPending() or the key changed.
    void changed();

private:
    QCoro::Task<std::optional<IssuedToken>> _send(bool recovery);
    void _failed(std::exception_ptr error, bool recovery);
    void _setBusy(bool busy);

    Firestore *_firestore;
    SecureActionCall _secureAction;
    const QString _businessId;
    const Texts _texts;
    BookingSubmission _submission;
    bool _busy = false;
    std::optional<QString> _failureText;
};

} // namespace parvelo
