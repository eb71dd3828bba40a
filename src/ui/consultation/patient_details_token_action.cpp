// The correction of a token's details and vitals from the console. The save stops once the
// console that opened the dialog is gone or shows another queue session.

#include "platform/errors.h"
#include "services/consultation/encounter_service.h"
#include "ui/business/access/business_access_scope.h"
#include "ui/consultation/consultation_token_actions.h"
#include "ui/consultation/patient_details_dialog.h"
#include "ui/widgets/snack_bar.h"

#include <chrono>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace {

constexpr std::chrono::seconds kDetailsMessageTime {4};

const QString kQueueChangedPatient = u"The queue changed. Reopen the patient."_s;

// The parameters are taken by value because the coroutine frame must own them across its
// suspensions. A refusal is thrown as a StateError, whose message the dialog shows as it stands.
QCoro::Task<> saveEditedDetails(SessionContext session, TokenActionRequest request,
                                QMap<QString, QString> values)
{
    if (!request.isCurrent())
        throw StateError(kQueueChangedPatient);
    const QString businessId = request.address.day().businessId();
    auto checking = BusinessAccessScope::requireMutation(request.parent, businessId);
    co_await checking;
    // The access check suspends, and the console may have moved on meanwhile, so the test is
    // repeated right before the write.
    if (!request.isCurrent())
        throw StateError(kQueueChangedPatient);
    // The dialog sends every field; an optional one given as empty text clears the stored
    // value, as the dialog promises.
    const auto optional = [&values](const QString &key) {
        // A key that is absent gives nullopt, while a key holding "" gives an engaged optional
        // with empty text. The plain fields below make no such difference: a missing key reads as
        // an empty string.
        return values.contains(key) ? std::optional(values.value(key)) : std::nullopt;
    };
    EncounterDetailsUpdate details {
        .customerName = values.value(u"customerName"_s),
        .customerPhone = values.value(u"customerPhone"_s),
        .age = values.value(u"age"_s),
        .gender = values.value(u"gender"_s),
        .weight = values.value(u"weight"_s),
        .bp = values.value(u"bp"_s),
        .address = optional(u"address"_s),
        .pulse = optional(u"pulse"_s),
        .spo2 = optional(u"spo2"_s),
        .bloodSugar = optional(u"bloodSugar"_s),
        .rbs = optional(u"rbs"_s),
    };
    const EncounterService service(session.firestore, session.clock);
    auto updating = service.updateDetails(request.address, std::move(details));
    co_await updating;
}

QCoro::Task<TokenActionOutcome> editPatientDetails(SessionContext session,
                                                   TokenActionRequest request)
{
    if (!request.access.canControlQueue())
        co_return TokenActionOutcome {};
    // The widget may be destroyed while the dialog is open, so it is followed through a QPointer
    // rather than a raw pointer.
    const QPointer<QWidget> parent = request.parent;
    const std::function<bool()> isCurrent = request.isCurrent;
    const Value token = request.token.toValue();
    PatientDetailsSave save = [session, request](QMap<QString, QString> values) {
        return saveEditedDetails(session, request, std::move(values));
    };
    auto showing = showPatientDetailsDialog(parent, token, std::move(save));
    const std::optional<bool> saved = co_await showing;
    // A cancelled dialog yields nullopt and shows no message, nor does a save that ends after the
    // console has moved on.
    if (saved && *saved && isCurrent())
        showSnackBar(parent, u"Information updated successfully!"_s, SnackBarKind::Success,
                     kDetailsMessageTime);
    co_return TokenActionOutcome {};
}

} // namespace

TokenActionHandler patientDetailsTokenAction(ConsultationActionDeps deps)
{
    // The lambda is a plain function that returns the task of a coroutine with by-value
    // parameters. Were it a coroutine itself, its captured session would dangle once the handler
    // was destroyed during a suspension.
    return {.run = [session = deps.session](TokenActionRequest request) {
        return editPatientDetails(session, std::move(request));
    }};
}

} // namespace parvelo
