/*
 * Decides whether a booking must stop to confirm the patient's age, and writes the corrected age
 * into the record. patientAgeConfirmation() weighs three ages: the typed one, the one saved in the
 * chosen record and the one autofill showed earlier. The dialog's answer passes through
 * confirmedPatientAge(), which correctPatientAge() applies itself before it opens a transaction.
 * No state is kept between the calls; the caller's canContinue callback is what can still call off
 * a correction under way.
 */
#include "services/booking/patient_booking_age.h"

#include "models/booking/patient_intake_rules.h"
#include "models/booking/patient_schema.h"
#include "platform/errors.h"
#include "platform/store/field_value.h"
#include "platform/store/firestore.h"
#include "services/booking/patient/patient_identity_service.h"
#include "services/booking/patient_booking_service.h"

#include <functional>

namespace parvelo {

using namespace Qt::StringLiterals;

namespace {

const QString kChangedElsewhere = u"Patient details changed at another counter. Search again."_s;
const QString kScreenChanged = u"The booking screen changed. Try again."_s;

void requireAge(const QString &age)
{
    if (const std::optional<QString> error = validatePatientAge(age, true))
        throw ArgumentError(*error);
}

QCoro::Task<void> correctInTransaction(Transaction transaction, DocumentReference reference,
                                       PatientSelection selection, QString age,
                                       std::function<bool()> canContinue)
{
    if (!canContinue())
        throw StateError(kScreenChanged);
    auto reading = transaction.get(reference);
    const DocumentSnapshot snapshot = co_await reading;
    if (!snapshot.exists() || snapshot.data().isNull())
        throw StateError(u"This patient record no longer exists. Search again."_s);
    const PatientSelection stored = PatientSelection::fromData(
        selection.businessId(), selection.patientId(), snapshot.data());
    if (!stored.sameDetailsAs(selection))
        throw StateError(kChangedElsewhere);
    // The booking screen may have moved on during the read; throwing here ends the transaction
    // with nothing written.
    if (!canContinue())
        throw StateError(kScreenChanged);
    // The option makes this a merge: the name, phone and other stored fields stay, where a plain
    // set would replace the whole document with these two.
    transaction.set(reference,
                    Value(ValueMap {{PatientSchema::Field::age.toString(), age},
                                    {PatientSchema::Field::updatedAt.toString(),
                                     FieldValue::serverTimestamp()}}),
                    SetOptions {true});
}

} // namespace

std::optional<PatientAgeConfirmation>
patientAgeConfirmation(const QString &typedAge, const QString &typedName,
                       const PatientSelection &selection,
                       const std::optional<PatientSelection> &previewPatient)
{
    const bool nameMatches
        = normalizedPatientName(typedName) == normalizedPatientName(selection.name());
    // Normalised so that a typed "४५" equals a saved "45" and raises no question.
    const QString typed = normalizePatientNumericInput(typedAge.trimmed());
    const bool samePreview = previewPatient
        && previewPatient->businessId() == selection.businessId()
        && previewPatient->patientId() == selection.patientId()
        && previewPatient->phone() == selection.phone();
    // A typed age is offered only for the person it was typed for.
    const bool offerTyped = nameMatches && (!previewPatient || samePreview);
    const QString saved = selection.age().trimmed();
    // A record without an age needs an answer even when nothing was typed; the dialog then starts
    // empty, as it does when the typed age was meant for someone else.
    if (saved.isEmpty())
        return PatientAgeConfirmation {offerTyped ? typed : QString(),
                                       u"इस मरीज के पुराने रिकॉर्ड में उम्र नहीं है। सही उम्र की पुष्टि करें।"_s};

    // Runs after the empty case, so a missing age leads to the dialog and only a malformed one to
    // the ArgumentError.
    requireAge(saved);
    if (!offerTyped || typed.isEmpty() || typed == saved)
        return std::nullopt;
    // Say autofill showed 40. Typed 40 with 41 now saved: 41 stands and nothing is asked. Typed 42
    // with 40 still saved: the dialog offers 42. Typed 42 with 41 saved: the StateError, since
    // staff corrected an age that is no longer there. Without a matching preview, a typed age that
    // differs from the saved one goes straight to the dialog.
    if (samePreview) {
        // Staff kept what autofill loaded: the record's own, possibly newer, age is used.
        if (typed == previewPatient->age())
            return std::nullopt;
        if (saved != previewPatient->age())
            throw StateError(kChangedElsewhere);
    }
    return PatientAgeConfirmation {
        typed,
        u"Saved age: "_s + saved
            + u" years. Confirm the corrected age for this patient. Previous visits will keep "
              u"their original age."_s};
}

QString confirmedPatientAge(const QString &answer)
{
    requireAge(answer);
    return normalizePatientNumericInput(answer.trimmed());
}

QCoro::Task<PatientSelection> correctPatientAge(std::reference_wrapper<Firestore> firestore,
                                                PatientSelection selection, QString age,
                                                std::function<bool()> canContinue)
{
    // Checked first, so an answer that breaks the age rule neither reads nor writes the record.
    const QString stored = confirmedPatientAge(age);
    const DocumentReference reference = PatientIdentityService::patientReference(
        firestore, selection.businessId(), selection.patientId());
    // Everything is captured by value because the transaction may run again after a conflict; each
    // run reads the record afresh and asks canContinue anew.
    auto running = firestore.get().runTransaction<void>(
        [reference, selection, stored, canContinue](Transaction transaction) {
            return correctInTransaction(transaction, reference, selection, stored, canContinue);
        });
    co_await running;
    // Reached only once the transaction has succeeded. Apart from the age, the result is the
    // selection as passed in, not a fresh read of the record.
    co_return selection.withAge(stored);
}

} // namespace parvelo
