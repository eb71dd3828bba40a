#pragma once

namespace parvelo {

class ActionRegistry;

/// The account actions: the caller's own profile document.
void addAccountsActions(ActionRegistry &registry);

} // namespace parvelo
