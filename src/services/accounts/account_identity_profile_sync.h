#pragma once

#include <QString>

#include <QCoroTask>

namespace parvelo {

class AuthClient;
class Firestore;

/// Copies the login identity that the auth service confirmed (a verified email, a linked
/// phone) into the account document `users/{uid}`, so that the profile shows what the user
/// can actually sign in with.
class AccountIdentityProfileSync final
{
public:
    /// Both must outlive the object and every `sync` it started.
    AccountIdentityProfileSync(Firestore &firestore, AuthClient &auth);

    /// Writes only the fields that differ, in one transaction that re-reads the document.
    /// Fails with the AuthException "user-mismatch" when `uid` is not (or no longer) signed
    /// in, and with a StateError when the profile is missing, someone else's, role-less,
    /// deactivated or blocked; nothing is written then.
    QCoro::Task<> sync(QString uid) const;

private:
    Firestore &_firestore;
    AuthClient &_auth;
};

} // namespace parvelo
