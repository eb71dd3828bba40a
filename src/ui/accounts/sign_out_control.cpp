/*
 * Runs a page's sign-out as a detached coroutine: start() checks the flag that _run() raises, and
 * changed() is emitted at both ends so the page can reread the state.
 */
#include "ui/accounts/sign_out_control.h"

#include "platform/async/attempt.h"
#include "platform/async/detach.h"

#include <QPointer>

namespace parvelo {

SignOutControl::SignOutControl(std::function<QCoro::Task<>()> signOut, QString failureText,
                               QObject *parent)
    : QObject(parent)
    , _signOut(std::move(signOut))
    , _failureText(std::move(failureText))
{ }

void SignOutControl::start()
{
    if (!_signingOut)
        detach(_run());
}

QCoro::Task<> SignOutControl::_run()
{
    // The page may be deleted during the wait, so no member is touched after it without this
    // check.
    const QPointer<SignOutControl> guard(this);
    _signingOut = true;
    _error.clear();
    emit changed();
    bool succeeded = false;
    if (_signOut) {
        auto signingOut = attempt(_signOut);
        const auto signedOut = co_await signingOut;
        succeeded = static_cast<bool>(signedOut);
    }
    // A successful sign-out replaces the page that owns this control, and the control with it.
    if (!guard)
        co_return;
    if (!succeeded)
        _error = _failureText;
    _signingOut = false;
    emit changed();
}

} // namespace parvelo
