#pragma once

#include "services/api/secure_api.h"

#include <QCoroTask>

#include <functional>

class QWidget;

namespace parvelo {

class AuthClient;

/// The accounts feature's pages: the login page.
class AccountsModule final
{
public:
    struct Deps
    {
        /// Must outlive the module and every page it builds.
        AuthClient &auth;
        /// Prepares the signed-in account's profile (SecureApi::call in the program).
        SecureActionCall secureAction;
        /// The application's one sign-out.
        std::function<QCoro::Task<>()> signOut;
        /// Replaces the navigation stack that holds `screen` with a fresh auth gate.
        std::function<void(QWidget *screen)> restartRouting;
    };

    explicit AccountsModule(Deps deps);

    /// The login page; the caller takes ownership.
    QWidget *loginPage() const;

private:
    Deps _deps;
};

} // namespace parvelo
