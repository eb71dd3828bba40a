#pragma once

#include "platform/value.h"

#include <QString>
#include <QStringList>

namespace parvelo {

/// One shared prescription as the medical store reads it from the clinic's feed
/// (`pharmacy_feeds/{businessId}/prescriptions/{encounterId}`); a copy travels inside every
/// bill. Immutable; built only by fromData.
class PharmacyPrescription final
{
public:
    /// Reads the feed document `encounterId` that the reader expects under `businessId` on
    /// `date` (yyyy-MM-dd). A document of another version, clinic, id or date, a token or
    /// revision below 1, a missing stamp or a `medicines` that is not a list is a FormatError
    /// invalidText; a medicine or one of the nine texts that is not a text (the empty text
    /// passes) is a FormatError invalidTextText. No length limit applies on reading: the
    /// publisher held them when it wrote.
    static PharmacyPrescription fromData(const QString &encounterId, const Value &data,
                                         const QString &businessId, const QString &date);

    static const QString invalidText;
    static const QString invalidTextText;

    const QString &businessId() const { return _businessId; }
    const QString &encounterId() const { return _encounterId; }
    const QString &date() const { return _date; }
    qint64 tokenNumber() const { return _tokenNumber; }
    qint64 revision() const { return _revision; }
    const QString &patientName() const { return _patientName; }
    const QString &patientPhone() const { return _patientPhone; }
    const QString &age() const { return _age; }
    const QString &gender() const { return _gender; }
    const QString &clinicName() const { return _clinicName; }
    const QString &doctorName() const { return _doctorName; }
    const QString &doctorDegree() const { return _doctorDegree; }
    const QStringList &medicines() const { return _medicines; }
    Timestamp updatedAt() const { return _updatedAt; }
    /// As stored: the feed's pages start after it.
    Timestamp firstSharedAt() const { return _firstSharedAt; }

    friend bool operator==(const PharmacyPrescription &, const PharmacyPrescription &) = default;

private:
    PharmacyPrescription() = default;

    QString _businessId;
    QString _encounterId;
    QString _date;
    qint64 _tokenNumber = 0;
    qint64 _revision = 0;
    QString _patientName;
    QString _patientPhone;
    QString _age;
    QString _gender;
    QString _clinicName;
    QString _doctorName;
    QString _doctorDegree;
    QStringList _medicines;
    Timestamp _updatedAt;
    Timestamp _firstSharedAt;
};

} // namespace parvelo
