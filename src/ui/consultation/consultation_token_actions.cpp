/*
 * Reads a queue token's stored texts into the details the patient picker starts from, and builds
 * the encounter service whose patient linking runs through the session's secured back-end action.
 */
#include "ui/consultation/consultation_token_actions.h"

#include "models/queue/queue_logic.h"

using namespace Qt::StringLiterals;

namespace parvelo {

TypedPatientDetails typedPatientOf(const TokenDocument &token)
{
    const QString gender = tokenFieldText(token.gender());
    return {
        .name = tokenFieldText(token.customerName()),
        .phone = tokenFieldText(token.customerPhone()),
        .age = tokenFieldText(token.age()),
        .gender = isPatientGender(gender) ? gender : u"Other"_s,
        .address = tokenFieldText(token.address()),
    };
}

EncounterService linkingEncounterService(const SessionContext &session,
                                         std::optional<PharmacyPublisher> publisher)
{
    // The callback keeps its own copy of `secureAction`, so linking does not reach back through
    // the `session` reference later.
    return EncounterService(session.firestore, session.clock, std::move(publisher),
                            [call = session.secureAction](ValueMap payload) {
                                return call(u"linkConsultationPatient"_s, std::move(payload));
                            });
}

} // namespace parvelo
