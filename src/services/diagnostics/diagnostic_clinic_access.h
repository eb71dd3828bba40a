#pragma once

#include "platform/store/transaction.h"
#include "platform/value.h"

#include <QString>

#include <QCoroTask>

#include <optional>
#include <vector>

namespace parvelo {

class AuthClient;
class DocumentSnapshot;
class Firestore;

/// Who may act for a clinic's tests: the doctor who owns it, or a counter staff member whom
/// the doctor enabled (an active staff account of that clinic, its staff assignment and an
/// enabled grant). The referral, the bill and the catalogue all ask here, inside their own
/// write transactions.
///
/// Every operation captures the signed-in user at its start and checks it again before every
/// write and after every wait that precedes a result, so a sign-out or a change of account
/// never lets one user's operation finish for another.
class DiagnosticClinicAccess final
{
public:
    /// The signed-in user as captured at the start of an operation.
    struct Session
    {
        QString uid;
        /// E.164; none when the sign-in has no phone number.
        std::optional<QString> phone;
    };

    /// Both must outlive the object and its tasks.
    DiagnosticClinicAccess(Firestore &firestore, AuthClient &auth);

    /// StateError "Sign in again before continuing." when nobody is signed in.
    static Session session(const AuthClient &auth);
    /// StateError "Your session changed. Reopen the clinic." unless the same uid and phone
    /// number are signed in now.
    static void requireSameSession(const AuthClient &auth, const Session &session);
    /// An id used as a path segment: non-empty, unpadded, without "/"; else ArgumentError.
    static void requireId(const QString &value);

    /// Completes when the signed-in user may act for the clinic (with `ownerOnly`, only its
    /// doctor); else fails with the refusal. Reads in a transaction that writes nothing.
    QCoro::Task<void> requireAccess(QString businessId, bool ownerOnly = false);

    /// The access rule inside the caller's transaction; the clinic owner's profile map.
    /// `firestore` and `auth` must outlive the task.
    static QCoro::Task<ValueMap> checkIn(Firestore *firestore, const AuthClient *auth,
                                         Transaction transaction, QString businessId,
                                         Session session, bool ownerOnly);

    /// A read that may decide something: a cached answer or one carrying this client's own
    /// unsent writes is no confirmation, so it counts as missing.
    static std::optional<Value> confirmed(const DocumentSnapshot &snapshot);

private:
    Firestore &_firestore;
    AuthClient &_auth;
};

} // namespace parvelo
