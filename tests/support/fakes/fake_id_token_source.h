#pragma once

#include "platform/auth/id_token_source.h"

#include <functional>

namespace parvelo::test {

/// A signed-in user and token that a test sets directly. `onTokenRequest` runs inside the
/// token request, before it answers (to sign out or switch users while it is under way).
class FakeIdTokenSource final : public IdTokenSource
{
public:
    std::optional<QString> uid;
    QString token;
    std::function<void()> onTokenRequest;
    int tokenRequests = 0;
    bool lastForceRefresh = false;

    std::optional<QString> currentUid() const override { return uid; }

    QCoro::Task<QString> currentIdToken(bool forceRefresh) override
    {
        ++tokenRequests;
        lastForceRefresh = forceRefresh;
        if (onTokenRequest)
            onTokenRequest();
        co_return uid ? token : QString();
    }
};

} // namespace parvelo::test
