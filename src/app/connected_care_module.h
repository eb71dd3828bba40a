#pragma once

#include "services/api/secure_api.h"

#include <QCoroTask>

#include <functional>

class QWidget;

namespace parvelo {

/// The connected-care feature's pages: the homes of the older pharmacy and lab operator
/// accounts, which upgrade themselves in the background.
class ConnectedCareModule final
{
public:
    struct Deps
    {
        /// Sends the account upgrade (SecureApi::call in the program).
        SecureActionCall secureAction;
        /// The application's one sign-out.
        std::function<QCoro::Task<>()> signOut;
    };

    explicit ConnectedCareModule(Deps deps);

    /// The homes; the caller takes ownership.
    QWidget *pharmacyHome() const;
    QWidget *pathologyHome() const;

private:
    Deps _deps;
};

} // namespace parvelo
