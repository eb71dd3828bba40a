#pragma once

#include "services/shell/session_context.h"

#include <functional>

class QWidget;

namespace parvelo {

class ScreenOpener;

/// The accounts feature's pages: the login page.
class AccountsModule final
{
public:
    struct Deps
    {
        /// Must outlive the module and every page it builds; its secure action prepares the
        /// signed-in account's profile, its URL opener opens the public appointment page.
        SessionContext session;
        /// Replaces the navigation stack that holds `screen` with a fresh auth gate.
        std::function<void(QWidget *screen)> restartRouting;
    };

    explicit AccountsModule(Deps deps);

    /// The login page; the caller takes ownership.
    QWidget *loginPage() const;

private:
    Deps _deps;
};

/// The accounts feature's pages that other features open: "Login & security", one page for
/// every opener, prefilled from the request's suggested email and phone. `session` must
/// outlive every page built.
void registerAccountsPages(ScreenOpener &screens, const SessionContext &session);

} // namespace parvelo
