#pragma once

#include "models/booking/patient_selection.h"
#include "platform/store/references.h"

#include <QList>
#include <QString>

#include <QCoroTask>

namespace parvelo {

class Firestore;

/// The only way into a business's patient register: finds the records of a number, creates a
/// record under an id chosen in advance, re-reads a chosen record, hands out new ids. Holds
/// nothing but the store client; none of its calls limits its own time.
class PatientIdentityService final
{
public:
    /// At most this many records share one number; the search asks for one more.
    static constexpr int maxRecordsPerPhone = 50;

    explicit PatientIdentityService(Firestore &firestore)
        : _firestore(&firestore)
    { }

    /// Both fail with the identifier rule's ArgumentError before any path is built.
    static CollectionReference patientsCollection(const Firestore &firestore,
                                                  const QString &businessId);
    static DocumentReference patientReference(const Firestore &firestore, const QString &businessId,
                                              const QString &patientId);

    /// The business's records under the trimmed number, read from the server, sorted by
    /// lower-cased name then patient id. One unreadable record fails the whole search.
    QCoro::Task<QList<PatientSelection>> findByPhone(QString businessId, QString phone) const;
    /// Makes sure the record of `selection`'s id exists with these details; a record already
    /// there with the same identity is returned (with the typed address) and not written.
    QCoro::Task<PatientSelection> create(PatientSelection selection) const;
    /// The stored record, read from the server, provided that its identity is unchanged.
    QCoro::Task<PatientSelection> verify(PatientSelection selection) const;
    /// A fresh automatic id of the business's register; nothing is written.
    QString newPatientId(const QString &businessId) const;

    Firestore &firestore() const { return *_firestore; }

private:
    Firestore *_firestore;
};

} // namespace parvelo
