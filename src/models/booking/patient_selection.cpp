/*
 * Turns a stored patient document into a checked value that a booking can carry, and writes it out
 * again as a patient document or as the patient's part of a token request. Reading goes through
 * fromData, which compares shape and ids, trims the texts and then runs validate, so bad data ends
 * in an exception. The with-methods change one field on a copy and leave the address that was read
 * available for comparison.
 */
#include "models/booking/patient_selection.h"

#include "models/accounts/phone_number.h"
#include "models/booking/patient_intake_rules.h"
#include "models/booking/patient_record.h"
#include "models/booking/patient_schema.h"
#include "platform/errors.h"

namespace parvelo {

using namespace Qt::StringLiterals;
namespace Field = PatientSchema::Field;

PatientSelection::PatientSelection(QString businessId, QString patientId, QString name,
                                   QString phone, QString age, QString gender, QString address,
                                   QString expectedPatientAddress)
    : _businessId(std::move(businessId))
    , _patientId(std::move(patientId))
    , _name(std::move(name))
    , _phone(std::move(phone))
    , _age(std::move(age))
    , _gender(std::move(gender))
    , _address(std::move(address))
    , _expectedPatientAddress(std::move(expectedPatientAddress))
{ }

PatientSelection PatientSelection::fromData(const QString &businessId, const QString &patientId,
                                            const Value &data)
{
    const PatientRecord stored = PatientRecord::fromMap(data);
    // The ids inside the document must equal those it was fetched under, so a well-formed record
    // of another business or patient is refused too. This test also guards the dereferences below,
    // which read name, phone, age and gender without checking again.
    if (!stored.isMap() || stored.businessId() != businessId || stored.patientId() != patientId
        || !stored.name() || !stored.phone() || !stored.age() || !stored.gender()
        || !stored.addressReadable())
        throw StateError(PatientSchema::needsReviewMessage);
    // An absent address becomes empty text. The same trimmed text fills both address slots, so a
    // fresh record has equal addresses until withAddress changes the first.
    const QString storedAddress = stored.address().value_or(QString()).trimmed();
    PatientSelection record(businessId, patientId, stored.name()->trimmed(),
                            stored.phone()->trimmed(), *stored.age(), *stored.gender(),
                            storedAddress, storedAddress);
    record.validate();
    return record;
}

void PatientSelection::validate() const
{
    PatientSchema::checkBusinessId(_businessId);
    PatientSchema::checkPatientId(_patientId);
    if (_name.trimmed().isEmpty())
        throw ArgumentError(u"Enter the patient name."_s);
    if (!isValidPhone(_phone))
        throw ArgumentError(u"Enter a valid 10-digit mobile number."_s);
    // An empty age is accepted; only a filled one has to be in range.
    if (!_age.isEmpty() && !isPatientAgeText(_age))
        throw ArgumentError(u"Patient age must be a whole number from 0 to 130."_s);
    if (!isPatientGender(_gender))
        throw ArgumentError(u"Choose a valid patient gender."_s);
}

ValueMap PatientSelection::toPatientData() const
{
    return {{Field::schemaVersion.toString(), PatientSchema::schemaVersion},
            {Field::businessId.toString(), _businessId},
            {Field::patientId.toString(), _patientId},
            {Field::name.toString(), _name},
            {Field::phone.toString(), _phone},
            {Field::age.toString(), _age},
            {Field::gender.toString(), _gender},
            {Field::address.toString(), _address}};
}

ValueMap PatientSelection::toTokenData() const
{
    // The token uses its own keys: name and phone travel as customerName and customerPhone.
    // Neither this map nor toPatientData carries expectedPatientAddress.
    return {{u"patientId"_s, _patientId}, {u"customerName"_s, _name},
            {u"customerPhone"_s, _phone}, {u"age"_s, _age},
            {u"gender"_s, _gender},       {u"address"_s, _address}};
}

PatientSelection PatientSelection::withAddress(const QString &address) const
{
    PatientSelection copy = *this;
    copy._address = address.trimmed();
    return copy;
}

PatientSelection PatientSelection::withAge(const QString &age) const
{
    PatientSelection copy = *this;
    copy._age = age;
    return copy;
}

bool PatientSelection::sameDetailsAs(const PatientSelection &other) const
{
    // Both address fields are left out, so a record and its withAddress copy match here even where
    // operator== tells them apart.
    return _businessId == other._businessId && _patientId == other._patientId
        && _name == other._name && _phone == other._phone && _age == other._age
        && _gender == other._gender;
}

bool isPatientGender(const QString &gender)
{
    return gender == u"Male" || gender == u"Female" || gender == u"Other";
}

} // namespace parvelo
