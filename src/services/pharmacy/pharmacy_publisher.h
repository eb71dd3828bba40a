#pragma once

#include "models/queue/token_address.h"
#include "platform/store/references.h"
#include "platform/value.h"

#include <QString>

#include <QCoroTask>

#include <functional>
#include <optional>

namespace parvelo {

class Firestore;
class IdTokenSource;
class Transaction;

/// What PharmacyPublisher::prepare read for PharmacyPublisher::write; the caller keeps it and
/// passes it on unchanged.
struct PharmacyPublication
{
    /// `pharmacy_feeds/{businessId}/prescriptions/{encounterId}`.
    DocumentReference reference;
    /// The owner's profile `users/{businessId}` as read.
    Value ownerData;
    /// The feed document as read; none when it does not exist.
    std::optional<Value> existing;
};

/// Shares a saved prescription with the clinic's linked medical stores: writes the feed
/// document of one visit, inside the consultation save's transaction (prepare among its reads,
/// write among its writes) or in a transaction of its own before the owner prints
/// (publishSaved). Only the clinic's owner shares: every operation checks that the signed-in
/// uid is the business id. Every refusal is a StateError with the text shown, and nothing is
/// written; store errors pass unchanged.
///
/// Holds only its collaborators and is cheap to copy. A task keeps its own copy, so the
/// publisher may go before the task ends; the database must outlive every task.
class PharmacyPublisher final
{
public:
    /// The signed-in user's uid, or none.
    using CurrentUid = std::function<std::optional<QString>()>;

    PharmacyPublisher(Firestore &firestore, CurrentUid currentUid);

    /// With the signed-in user of `auth` as the current uid; `auth` must outlive the publisher.
    static PharmacyPublisher firebase(Firestore &firestore, const IdTokenSource &auth);

    /// StateError "Only the doctor can share a prescription with medicals." unless the current
    /// uid equals `businessId`.
    void requireOwner(const QString &businessId) const;

    /// The feed document of one visit; both ids must pass the identifier rule.
    DocumentReference reference(const QString &businessId, const QString &encounterId) const;

    /// Reads the owner profile and the feed document through `transaction`; call it among
    /// the transaction's reads, before any write.
    QCoro::Task<PharmacyPublication> prepare(Transaction transaction, QString businessId,
                                             QString encounterId) const;

    /// Sets the whole feed document through `transaction` when `token` (the token as it will
    /// be stored after the save) carries a newer revision; checks that an equal revision is
    /// already shared unchanged and writes nothing then.
    void write(Transaction &transaction, const PharmacyPublication &publication,
               const QueueDay &day, const Value &token) const;

    /// The token a saved visit (`token`, as the save or the visit record gives it) names by
    /// its `queueId` and `tokenNumber`: the identifier rule's refusal for a queue id that is
    /// not an identifier, StateError "Save this prescription before sharing it." unless the
    /// queue is one of `businessId`'s real days and the number 1 or more.
    static TokenAddress savedAddress(const QString &businessId, const Value &token);

    /// Shares the visit as saved (the visit record's `tokenSnapshot`) in a transaction of its
    /// own, or proves that the feed already holds exactly that revision. Await it before a
    /// saved prescription prints.
    QCoro::Task<void> publishSaved(TokenAddress address, qint64 encounterRevision,
                                   QString patientId) const;

    /// The identifier rule (see pharmacyFeedIdentifier).
    static QString _identifier(const Value &value);
    /// The text rule (see pharmacyFeedText).
    static QString _text(const Value &value, int max, bool required = false);

private:
    Firestore *_firestore;
    CurrentUid _currentUid;
};

} // namespace parvelo
