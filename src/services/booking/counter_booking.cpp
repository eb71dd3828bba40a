/*
 * Carries one counter token from frozen request to issued token on top of BookingSubmission, which
 * holds the key and the frozen payload; this object adds the busy flag and the failure text. A
 * fresh attempt runs start(), freeze() and send(), while recover() claims the busy flag itself and
 * resends what an earlier attempt froze. Both sends go through _send(), which rebuilds the request
 * from the frozen payload instead of taking it as an argument. Failures meet in _failed(), which
 * updates the submission, picks the text and clears the busy flag before one signal.
 */
#include "services/booking/counter_booking.h"

#include "models/accounts/user_schema.h"
#include "models/booking/patient_schema.h"
#include "platform/async/attempt.h"
#include "platform/errors.h"
#include "platform/store/firestore.h"
#include "services/booking/booking_failure_text.h"

#include <QPointer>

#include <utility>

namespace parvelo {

namespace {

using namespace Qt::StringLiterals;

// The frozen request's own fields; its day is written by QueueDay::toPayload().
constexpr QStringView kTokenData = u"tokenData";
constexpr QStringView kExpectedPatientAddress = u"expectedPatientAddress";

} // namespace

ValueMap CounterBookingRequest::toPayload() const
{
    ValueMap payload = day.toPayload();
    payload.insert(kTokenData.toString(), tokenData);
    // The field is left out when there is no expected address, so a request without one and a
    // request with an empty one count as different details when prepare() compares payloads.
    if (expectedPatientAddress)
        payload.insert(kExpectedPatientAddress.toString(), *expectedPatientAddress);
    return payload;
}

std::optional<CounterBookingRequest> CounterBookingRequest::fromPayload(const ValueMap &payload)
{
    const std::optional<QueueDay> day = QueueDay::fromPayload(payload);
    const Value &tokenData = payload.value(kTokenData);
    if (!day || !tokenData.isMap())
        return std::nullopt;
    // A value that is not text counts as no expected address; unlike a bad day or bad token data,
    // it does not make the request unreadable.
    const Value &expected = payload.value(kExpectedPatientAddress);
    return CounterBookingRequest {*day, tokenData.map(),
                                  expected.isText() ? std::optional<QString>(expected.text())
                                                    : std::nullopt};
}

QCoro::Task<CounterBookingProfile>
readCounterBookingProfile(std::reference_wrapper<Firestore> firestore, QString businessId)
{
    // The id comes from the access decision or the console; a path of another shape is never
    // read.
    if (!PatientSchema::isValidPathId(businessId))
        throw StateError(UserSchema::profileMissingMessage);
    auto reading = firestore.get().doc(UserSchema::path(businessId)).get(Source::Server);
    const DocumentSnapshot snapshot = co_await reading;
    if (!snapshot.exists() || !snapshot.data().isMap())
        throw StateError(UserSchema::profileMissingMessage);
    const Value profile = snapshot.data();
    co_return CounterBookingProfile {StoredBusinessCategory::of(profile),
                                     BillingSettings::fromMap(profile)};
}

CounterBooking::CounterBooking(Firestore &firestore, SecureActionCall secureAction,
                               QString businessId, Texts texts, QObject *parent)
    : QObject(parent)
    , _firestore(&firestore)
    , _secureAction(std::move(secureAction))
    , _businessId(std::move(businessId))
    , _texts(std::move(texts))
{ }

CounterBooking::~CounterBooking() = default;

std::optional<CounterBookingRequest> CounterBooking::pending() const
{
    const std::optional<ValueMap> payload = _submission.pendingPayload();
    return payload ? CounterBookingRequest::fromPayload(*payload) : std::nullopt;
}

bool CounterBooking::start()
{
    if (_busy)
        return false;
    // Cleared before the signal, so that a slot of changed() no longer sees the text of the
    // earlier attempt.
    _failureText.reset();
    _setBusy(true);
    return true;
}

void CounterBooking::stop()
{
    _setBusy(false);
}

void CounterBooking::fail(std::exception_ptr error)
{
    // With nothing frozen, the key stays as it is. If an earlier request is still frozen, any
    // error but a definite refusal also marks that request uncertain.
    _failed(std::move(error), false);
}

bool CounterBooking::freeze(const CounterBookingRequest &request)
{
    std::exception_ptr error;
    try {
        // The returned map is dropped, since _send() takes the payload and the key from
        // _submission.
        _submission.prepare(request.toPayload());
    } catch (const UserFacingError &) {
        // Another request while one is frozen, or one that JSON cannot carry.
        error = std::current_exception();
    }
    if (error) {
        _failed(error, false);
        return false;
    }
    // Signalled between freezing and sending, so a screen can save a draft that holds the request
    // before its outcome is known.
    Q_EMIT changed();
    return true;
}

QCoro::Task<std::optional<IssuedToken>> CounterBooking::send()
{
    return _send(false);
}

QCoro::Task<std::optional<IssuedToken>> CounterBooking::recover()
{
    if (_busy)
        co_return std::nullopt;
    _failureText.reset();
    // A frozen payload that cannot be read gives no request but still passes the check below, so
    // _send() reports it with the recovery text instead of this call ending silently.
    const std::optional<CounterBookingRequest> request = pending();
    // A draft of another business's form never sends its request from here.
    if (!hasPending() || (request && request->day.businessId() != _businessId))
        co_return std::nullopt;
    _setBusy(true);
    auto sending = _send(true);
    std::optional<IssuedToken> token = co_await sending;
    co_return token;
}

QCoro::Task<std::optional<IssuedToken>> CounterBooking::_send(bool recovery)
{
    // The booking may be destroyed while the request is under way, so no member is touched after
    // the await until this pointer has been checked.
    QPointer<CounterBooking> guard {this};
    const std::optional<CounterBookingRequest> request = pending();
    if (!request) {
        _failed(std::make_exception_ptr(
                    StateError(recovery ? _texts.recoveryFailed : _texts.issueFailed)),
                recovery);
        co_return std::nullopt;
    }
    // Kept in the coroutine frame and declared before the call it serves, so it outlives that
    // call.
    QueueService queue(*_firestore, _secureAction);
    auto issuing = attempt(queue.issueTokenWithReceipt(request->day.date(), idempotencyKey(),
                                                       _businessId, request->tokenData, false,
                                                       request->expectedPatientAddress));
    Outcome<IssuedToken> outcome = co_await issuing;
    if (!guard)
        co_return std::nullopt;
    if (!outcome) {
        _failed(outcome.error(), recovery);
        co_return std::nullopt;
    }
    // The request is answered: nothing is left to recover, and a next booking takes a new key.
    _submission.succeeded();
    // Comes after succeeded(), so slots of changed() see the new key, nothing frozen and busy()
    // false together.
    _setBusy(false);
    co_return std::move(outcome).value();
}

void CounterBooking::_failed(std::exception_ptr error, bool recovery)
{
    _submission.rejected(error);
    _failureText = recovery ? bookingRecoveryFailureText(error, _texts.recoveryFailed)
                            : bookingFailureText(error, _texts.issueFailed);
    // Set directly because _setBusy() would stay silent for an attempt that was not busy, although
    // the key or the failure text may have changed.
    _busy = false;
    Q_EMIT changed();
}

void CounterBooking::_setBusy(bool busy)
{
    if (_busy == busy)
        return;
    _busy = busy;
    Q_EMIT changed();
}

Value CounterBooking::toDraft() const
{
    return Value(_submission.toDraft());
}

void CounterBooking::restore(const Value &draft)
{
    _submission.restore(draft);
    // Signalled even when the draft was unusable and nothing changed; the busy flag and the
    // failure text are left alone.
    Q_EMIT changed();
}

} // namespace parvelo
