#pragma once

#include "platform/value.h"

#include <QString>

namespace parvelo {

/// One record of a business's patient register as a screen holds it, with the address to
/// use for this booking. Immutable; the register's readers on both sides make one only
/// through fromData, so a record that any of them accepts passes validate.
class PatientSelection final
{
public:
    PatientSelection(QString businessId, QString patientId, QString name, QString phone,
                     QString age, QString gender, QString address, QString expectedPatientAddress);

    /// Reads a stored patient document fetched under these ids. StateError
    /// PatientSchema::needsReviewMessage for a document of another shape or other ids;
    /// validate's ArgumentError for values outside its rules.
    static PatientSelection fromData(const QString &businessId, const QString &patientId,
                                     const Value &data);

    /// The record's checks, in order; the first failure is an ArgumentError with its text.
    void validate() const;

    /// The stored document without its timestamps.
    ValueMap toPatientData() const;
    /// The patient's part of a token request; merged last so that it overrides typed values.
    ValueMap toTokenData() const;

    /// The same record with another address for this booking; the expected address stays.
    PatientSelection withAddress(const QString &address) const;
    PatientSelection withAge(const QString &age) const;

    /// Same business, patient id, name, phone, age and gender as exact texts; the address is
    /// not part of a record's identity.
    bool sameDetailsAs(const PatientSelection &other) const;

    bool operator==(const PatientSelection &) const = default;

    const QString &businessId() const { return _businessId; }
    const QString &patientId() const { return _patientId; }
    const QString &name() const { return _name; }
    const QString &phone() const { return _phone; }
    const QString &age() const { return _age; }
    const QString &gender() const { return _gender; }
    const QString &address() const { return _address; }
    /// The address the stored record held when it was read.
    const QString &expectedPatientAddress() const { return _expectedPatientAddress; }

private:
    QString _businessId;
    QString _patientId;
    QString _name;
    QString _phone;
    QString _age;
    QString _gender;
    QString _address;
    QString _expectedPatientAddress;
};

/// "Male", "Female" or "Other", in this letter case.
bool isPatientGender(const QString &gender);

} // namespace parvelo
