/*
 * Finds an action's name by searching kTokenActions; an action without an entry there gives an
 * empty string.
 */
#include "models/queue/console/token_action.h"

namespace parvelo {

QString tokenActionName(TokenAction action)
{
    for (const TokenActionName &entry : kTokenActions) {
        if (entry.action == action)
            return entry.name.toString();
    }
    return {};
}

} // namespace parvelo
