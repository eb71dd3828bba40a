#pragma once

#include "models/queue/token_document.h"
#include "platform/value.h"
#include "services/api/secure_api.h"

#include <QDate>
#include <QString>

#include <QCoroTask>

#include <optional>

namespace parvelo {

class Firestore;

/// A token as the back end issued it. The document is an immutable Value, so screens that
/// share one cannot change it under each other.
class IssuedToken final
{
public:
    IssuedToken(qint64 tokenNumber, ValueMap token)
        : _tokenNumber(tokenNumber)
        , _document(TokenDocument::fromMap(Value(std::move(token))))
    { }

    qint64 tokenNumber() const { return _tokenNumber; }
    /// The token document (a map).
    const Value &token() const { return _document.toValue(); }
    const TokenDocument &document() const { return _document; }

private:
    qint64 _tokenNumber;
    TokenDocument _document;
};

/// Opens a business's day queue and issues tokens into it. Numbers are allocated only by the
/// back end ("issueCounterToken"); the client never writes the issue counter.
class QueueService final
{
public:
    QueueService(Firestore &firestore, SecureActionCall secureCall);

    /// Creates the queue of `date` or refreshes its business details from the profile, in one
    /// transaction; an existing queue keeps its counters and status. Fails with an
    /// ArgumentError for a bad business id and a StateError when the business may not run a
    /// token queue or the stored queue belongs to another business or date.
    QCoro::Task<void> ensureQueue(QDate date, QString businessId);

    /// Validates the request, sends only the allowed token fields under `idempotencyKey` and
    /// checks the back end's reply. Validation failures are thrown before anything is sent; a
    /// reply that cannot be confirmed is a SecureApiException without a code (uncertain).
    QCoro::Task<IssuedToken>
    issueTokenWithReceipt(QDate date, QString idempotencyKey, QString businessId,
                          ValueMap tokenData, bool visitorBooking = false,
                          std::optional<QString> expectedPatientAddress = std::nullopt);

    /// A patient token; only its number.
    QCoro::Task<qint64> issueToken(QDate date, std::optional<QString> expectedPatientAddress,
                                   QString idempotencyKey, QString businessId, ValueMap tokenData);

private:
    Firestore *_firestore;
    SecureActionCall _secureCall;
};

} // namespace parvelo
