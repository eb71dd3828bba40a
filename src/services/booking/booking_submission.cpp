#include "services/booking/booking_submission.h"

#include "models/api/action_error_codes.h"
#include "platform/async/attempt.h"
#include "platform/errors.h"
#include "platform/json.h"
#include "services/api/secure_api_exception.h"

#include <QRandomGenerator>
#include <QRegularExpression>

#include <array>

namespace parvelo {

namespace {

bool isValidRequestId(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral("\\A[a-zA-Z0-9_-]{16,100}\\z"));
    return pattern.match(text).hasMatch();
}

} // namespace

QString newBookingRequestId()
{
    std::array<quint32, 6> words {};
    QRandomGenerator::system()->fillRange(words.data(), qsizetype(words.size()));
    const QByteArray bytes(reinterpret_cast<const char *>(words.data()), sizeof(words));
    return QString::fromLatin1(bytes.toHex());
}

BookingSubmission::BookingSubmission()
    : _requestId(newBookingRequestId())
{ }

ValueMap BookingSubmission::prepare(const ValueMap &request)
{
    // The round trip through JSON text refuses anything the wire cannot carry before the
    // request is frozen.
    const Value copy = decodeJson(encodeJson(Value(request)));
    if (_payload) {
        if (encodeCanonicalJson(Value(*_payload)) != encodeCanonicalJson(copy))
            throw StateError(QStringLiteral(
                "The previous booking result is not confirmed. Keep the same details and retry "
                "to recover it. Check the queue before starting a different booking."));
    } else {
        _payload = copy.map();
    }
    ValueMap prepared = *_payload;
    prepared.insert(QStringLiteral("idempotencyKey"), _requestId);
    return prepared;
}

void BookingSubmission::rejected(std::exception_ptr error) noexcept
{
    const bool definite = readFailure<SecureApiException>(error, [](const SecureApiException &e) {
                              return e.code() && isDefiniteActionErrorCode(*e.code());
                          }).value_or(false);

    // A failure before anything was sent leaves the key as it is.
    if (!_payload)
        return;
    if (!definite) {
        _uncertain = true;
        return;
    }
    // Once the outcome was unknown, a later refusal may concern a retry of a booking that
    // did succeed: only a recovery or dropping the draft may release it.
    if (_uncertain)
        return;
    _payload.reset();
    _requestId = newBookingRequestId();
}

void BookingSubmission::succeeded() noexcept
{
    _payload.reset();
    _uncertain = false;
    _requestId = newBookingRequestId();
}

ValueMap BookingSubmission::toDraft() const
{
    ValueMap draft {{QStringLiteral("id"), _requestId}, {QStringLiteral("uncertain"), _uncertain}};
    if (_payload)
        draft.insert(QStringLiteral("payload"), *_payload);
    return draft;
}

void BookingSubmission::restore(const Value &value)
{
    if (!value.isMap() || !value[u"id"].isText() || !isValidRequestId(value[u"id"].text()))
        return;
    _requestId = value[u"id"].text();
    const Value &payload = value[u"payload"];
    if (payload.isMap())
        _payload = payload.map();
    else
        _payload.reset();
    _uncertain = _payload.has_value();
}

} // namespace parvelo
