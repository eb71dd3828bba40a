#include "services/accounts/desktop_credential_handoff.h"

#include "platform/auth/auth_exception.h"

namespace parvelo {

namespace {

DesktopCredentialHandoff::Environment &environment()
{
    static DesktopCredentialHandoff::Environment shared;
    return shared;
}

} // namespace

void DesktopCredentialHandoff::configure(Environment configured)
{
    environment() = std::move(configured);
}

QCoro::Task<ValueMap> DesktopCredentialHandoff::receive(QString, std::optional<QString>,
                                                        std::optional<QString>)
{
    throw AuthException(QStringLiteral("desktop-browser-unavailable"), QString());
    co_return ValueMap();
}

bool DesktopCredentialHandoff::isInProgress()
{
    return false;
}

} // namespace parvelo
