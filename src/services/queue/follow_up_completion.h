#pragma once

#include "platform/store/references.h"
#include "platform/value.h"

#include <QString>

#include <QCoroTask>

#include <functional>
#include <optional>

namespace parvelo {

class Firestore;
class Transaction;

/// The follow-up anchor that completing a charged consultation moves forward on the patient
/// record: prepared with the transaction's reads, written after the caller's own writes.
class FollowUpCompletion final
{
public:
    /// No patient record to update; writing it does nothing.
    static const FollowUpCompletion &empty();

    /// Reads the patient record through `transaction` and writes nothing. Every refusal is a
    /// StateError that must abort the caller's transaction (the token stays as it is); bad
    /// patient or clinic ids are ArgumentErrors.
    static QCoro::Task<FollowUpCompletion> prepare(std::reference_wrapper<Firestore> firestore,
                                                   Transaction transaction, Timestamp now,
                                                   QString ownerId, QString queueId, Value token);

    /// Merges the anchor fields into the patient record, if there is one.
    void write(Transaction &transaction) const;

    const std::optional<DocumentReference> &patient() const { return _patient; }
    /// `lastChargedVisitAt`, `lastChargedQueueId`, `lastChargedTokenNumber`; empty without a
    /// patient record.
    const ValueMap &fields() const { return _fields; }

private:
    FollowUpCompletion() = default;
    FollowUpCompletion(DocumentReference patient, ValueMap fields)
        : _patient(std::move(patient))
        , _fields(std::move(fields))
    { }

    std::optional<DocumentReference> _patient;
    ValueMap _fields;
};

} // namespace parvelo
