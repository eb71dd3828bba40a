/*
 * Keeps one user and one map of listeners, and turns a change of user into queued calls on the
 * event loop. Subscribing and setUser() both lead to deliverLater(), so a test has to run the
 * event loop before a callback is seen, while currentUser() changes at once. signOut() goes
 * through setUser() as well.
 */
#pragma once

// An auth client whose signed-in user the test sets by hand; stream callbacks are delivered
// later on the event loop, as the real client does.

#include "platform/auth/auth_client.h"
#include "platform/auth/auth_exception.h"

#include <QMetaObject>
#include <QObject>

#include <map>
#include <memory>

namespace parvelo::test {

class GateAuthClient final : public AuthClient
{
public:
    std::optional<AuthUser> currentUser() const override { return _user; }

    Subscription authStateChanges(UserCallback callback) override
    {
        // Ids are not reused, so a delivery still queued for a cancelled listener cannot reach a
        // later one.
        const int id = _nextId++;
        _listeners[id] = std::move(callback);
        if (!silent)
            deliverLater(id);
        return Subscription([this, id] { _listeners.erase(id); });
    }
    Subscription idTokenChanges(UserCallback callback) override
    {
        return authStateChanges(std::move(callback));
    }
    Subscription userChanges(UserCallback callback) override
    {
        return authStateChanges(std::move(callback));
    }

    /// Signs `user` in (or out with none) and tells every listener.
    void setUser(std::optional<AuthUser> user)
    {
        _user = std::move(user);
        for (const auto &entry : _listeners)
            deliverLater(entry.first);
    }

    /// Listeners registered now get nothing until setUser() is called.
    bool silent = false;
    /// The next signOut() fails with this code, once.
    std::optional<QString> signOutFailure;
    int signOutCalls = 0;
    int listenerCount() const { return int(_listeners.size()); }

    QCoro::Task<AuthUser> createUserWithEmailAndPassword(QString, QString) override
    {
        // The co_return after the throw is not reached, but it makes this a coroutine: the
        // exception is kept in the task and comes out where that is awaited, not at the call.
        throw AuthException(QStringLiteral("operation-not-allowed"), QStringLiteral("unused"));
        co_return AuthUser {};
    }
    QCoro::Task<AuthUser> signInWithEmailAndPassword(QString, QString) override
    {
        throw AuthException(QStringLiteral("operation-not-allowed"), QStringLiteral("unused"));
        co_return AuthUser {};
    }
    QCoro::Task<> sendPasswordResetEmail(QString) override { co_return; }
    QCoro::Task<> sendEmailVerification() override { co_return; }
    QCoro::Task<> reload() override { co_return; }
    QCoro::Task<> signOut() override
    {
        ++signOutCalls;
        // std::exchange() clears the code as it reads it, so the next call succeeds. On failure
        // the user stays signed in and no listener is told.
        if (auto code = std::exchange(signOutFailure, std::nullopt))
            throw AuthException(*code, QStringLiteral("Sign-out failed."));
        setUser(std::nullopt);
        co_return;
    }
    QCoro::Task<QString> getIdToken(bool) override { co_return QString(); }
    QCoro::Task<IdTokenResult> getIdTokenResult(bool) override { co_return IdTokenResult {}; }
    QCoro::Task<QString> currentIdToken(bool) override { co_return QString(); }

private:
    void deliverLater(int id)
    {
        QMetaObject::invokeMethod(
            &_context,
            [this, id] {
                // The lookup and _user are both read at delivery: after setUser(a) and setUser(b)
                // in a row, a listener is called twice and gets b both times.
                const auto found = _listeners.find(id);
                if (found != _listeners.end())
                    found->second(_user);
            },
            Qt::QueuedConnection);
    }

    std::optional<AuthUser> _user;
    std::map<int, UserCallback> _listeners;
    int _nextId = 0;
    // Declared last and so destroyed first: Qt drops calls still queued for a destroyed receiver,
    // so the lambda cannot run on a dead client.
    QObject _context;
};

} // namespace parvelo::test
