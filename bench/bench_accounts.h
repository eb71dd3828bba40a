#pragma once

// The account a benchmark signs up on its own local cloud.

#include "platform/auth/rest_auth_client.h"

#include <QString>

#include <QCoroTask>

namespace parvelo::bench {

/// Creates the account `email` with the benchmarks' password; its uid.
inline QCoro::Task<QString> signUp(RestAuthClient *auth, QString email)
{
    auto creating = auth->createUserWithEmailAndPassword(email, QStringLiteral("bench pass 1"));
    const AuthUser user = co_await creating;
    co_return user.uid;
}

} // namespace parvelo::bench
