#pragma once

#include "services/shell/session_context.h"

#include <QString>

#include <functional>

class QWidget;

namespace parvelo {

class DiagnosticReferral;
class PathologyReaderController;

/// What the lab home works with besides the session.
struct PathologyScreenDeps
{
    SessionContext session;
    /// A new "Login & security" page for the signed-in operator: the screen opener's account
    /// security page in the program.
    std::function<QWidget *()> accountSecurity;
    /// A new bill page for `order`, which follows the home's `reader`: the lab's billing page
    /// in the program.
    std::function<QWidget *(PathologyReaderController &reader, const DiagnosticReferral &order)>
        billPage;
    /// A new page of the operator's saved bills over the home's `reader`.
    std::function<QWidget *(PathologyReaderController &reader)> savedBillsPage;
};

} // namespace parvelo
