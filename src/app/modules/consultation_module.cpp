/*
 * Registers the three token actions of a consultation, all built from one set of deps over the
 * session.
 */
#include "app/modules/consultation_module.h"

#include "platform/auth/auth_client.h"
#include "ui/consultation/consultation_token_actions.h"
#include "ui/shell/screen_opener.h"

namespace parvelo {

void registerConsultationActions(ScreenOpener &screens, const SessionContext &session)
{
    // The uid is read at each call, so an action registered before an account change still sees
    // the current user.
    const ConsultationActionDeps deps {
        .session = session, .currentUid = [auth = &session.auth] { return auth->currentUid(); }};
    screens.add(TokenAction::prescription, prescriptionTokenAction(deps));
    screens.add(TokenAction::editDetails, patientDetailsTokenAction(deps));
    screens.add(TokenAction::testOrder, testOrderTokenAction(deps));
}

} // namespace parvelo
