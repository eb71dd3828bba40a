#pragma once

#include "models/staff/staff_grant_schema.h"

#include <QString>

#include <QCoroTask>

#include <optional>

namespace parvelo {

class AuthClient;
class Firestore;

/// What the owner chose in the add form: the raw field texts (untrimmed) and the three
/// switches as they stand. The service works out the effective flags.
struct StaffAddition
{
    QString name;
    QString mobile;
    QString role;
    bool queueControl = false;
    bool payments = false;
    /// Only read in a public office.
    bool visitorAccess = true;
};

/// What the owner chose in the edit dialog, untrimmed; `mobile` is the new number (the same
/// as the old one unless the person moves to another number).
struct StaffEdit
{
    QString name;
    QString mobile;
    QString role;
    bool enabled = false;
    bool queueControl = false;
    bool payments = false;
    /// Only read in a public office.
    bool visitorAccess = false;
};

/// The owner's staff grants of one business: the add, edit and remove transactions and the
/// grant reads before an edit. Built by the staff page with the uid it captured when it
/// opened (the business id of every document), whether the business is a public office, and
/// the auth client, which every operation asks again who is signed in: an account that
/// changed after the page opened, also while a transaction waits on its reads, is refused.
///
/// Refusals are StateError with the texts below; a bad number, name or role is an
/// ArgumentError before anything is read; failures of the store pass through unchanged
/// (StoreException). Every refusal aborts its transaction, so nothing of it is written.
/// The firestore and the auth client must outlive the service and its tasks.
class StaffGrantService final
{
public:
    StaffGrantService(Firestore &firestore, AuthClient &auth, std::optional<QString> uid,
                      bool politician);

    const std::optional<QString> &uid() const { return _uid; }
    bool politician() const { return _politician; }

    /// Creates the assignment and the enabled tenant grant of a new number, and the visitor
    /// grant of a public office when visitor access was chosen. Refuses a number that has an
    /// assignment in any business. An invalid entry or no captured uid: ArgumentError
    /// `addInputText`.
    QCoro::Task<> add(StaffAddition addition) const;

    /// Rewrites the grants of the assignment stored under `oldPhoneId` (the row's document
    /// id), moving them when the number changes: nothing stays under the old number, the
    /// diagnostic counter grant included. An invalid entry: ArgumentError `editInputText`; no
    /// captured uid: StateError `signInAgainText`.
    QCoro::Task<> edit(QString oldPhoneId, StaffEdit edit) const;

    /// Removes the grants stored under `phoneId` (the row's document id). Allowed whatever the
    /// owner profile's status. Refuses when the assignment no longer exists, writing nothing;
    /// an assignment that now belongs to another business is left, while this owner's grants
    /// of the number go.
    QCoro::Task<> remove(QString phoneId) const;

    /// The stored grants of `phoneId` read from the server, never from the cache, with the
    /// session checked before and after; the visitor grant only in a public office.
    QCoro::Task<StaffGrants> grantsOf(QString phoneId) const;

    static const QString accountChangedText;
    static const QString notOwnerText;
    static const QString ownerNotActiveText;
    static const QString numberTakenText;
    static const QString signInAgainText;
    static const QString notYourAssignmentText;
    static const QString newNumberTakenText;
    static const QString entryGoneText;
    /// The ArgumentError texts, which the add form and the edit dialog show as they are.
    static const QString addInputText;
    static const QString editInputText;

private:
    Firestore &_firestore;
    AuthClient &_auth;
    std::optional<QString> _uid;
    bool _politician;
};

} // namespace parvelo
