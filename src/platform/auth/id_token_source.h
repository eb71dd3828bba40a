#pragma once

#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

namespace parvelo {

/// What a caller of the back end needs of the auth client: who is signed in, and that
/// user's ID token.
class IdTokenSource
{
public:
    virtual ~IdTokenSource() = default;

    /// The uid of the signed-in user; none when nobody is signed in.
    virtual std::optional<QString> currentUid() const = 0;

    /// The signed-in user's ID token: the cached one while it is not near expiry, unless
    /// `forceRefresh`. Empty when nobody is signed in. Fails with the auth client's own
    /// errors.
    virtual QCoro::Task<QString> currentIdToken(bool forceRefresh = false) = 0;
};

} // namespace parvelo
