#pragma once

#include "services/shell/session_context.h"

#include <QString>

#include <functional>

class QWidget;

namespace parvelo {

/// What the lab home works with besides the session.
struct PathologyScreenDeps
{
    SessionContext session;
    /// A new "Login & security" page for the signed-in operator: the screen opener's account
    /// security page in the program.
    std::function<QWidget *()> accountSecurity;
    /// A new page standing for one that is not in this version, named `name`:
    /// ScreenOpener::unbuiltPage in the program.
    std::function<QWidget *(const QString &name)> unbuiltPage;
};

} // namespace parvelo
