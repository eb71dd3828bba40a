#pragma once

#include "models/diagnostics/diagnostic_bill.h"
#include "models/diagnostics/diagnostic_referral.h"
#include "platform/store/references.h"
#include "platform/store/snapshots.h"
#include "platform/store/transaction.h"
#include "platform/value.h"

#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <memory>
#include <optional>

namespace parvelo {

class AuthClient;
class Clock;
class Firestore;

/// The one way the clinic side reads and writes test referrals, clinic test bills and the
/// clinic's test catalogue.
///
/// Who may act for a clinic: the doctor who owns it, or a counter staff member whom the doctor
/// enabled (an active staff account of that clinic, its staff assignment and an enabled grant).
/// Every operation captures the signed-in user at its start and checks it again before every
/// write and after every wait that precedes a result, so a sign-out or a change of account
/// never lets one user's operation finish for another.
///
/// Failures: ArgumentError for values a caller should never pass, StateError (and the
/// records' own StateErrors) whose text is for the user. Anything else is the store's.
/// No refusal writes anything. Holds no state between calls; all calls run on the UI thread.
class DiagnosticReferralService final
{
public:
    /// The signed-in user as captured at the start of an operation.
    struct Session
    {
        QString uid;
        /// E.164; none when the sign-in has no phone number.
        std::optional<QString> phone;
    };

    /// Every reference must outlive the service and its tasks.
    DiagnosticReferralService(Firestore &firestore, AuthClient &auth, const Clock &clock);

    DiagnosticReferralService(const DiagnosticReferralService &) = delete;
    DiagnosticReferralService &operator=(const DiagnosticReferralService &) = delete;

    /// Completes when the signed-in user may act for the clinic (with `ownerOnly`, only its
    /// doctor); else fails with the refusal. Reads in a transaction that writes nothing.
    QCoro::Task<void> requireAccess(QString businessId, bool ownerOnly = false);

    /// Replaces the stored catalogue with `newItems`, provided it still equals `loadedItems`
    /// (what the caller read before editing). Doctor only.
    QCoro::Task<void> saveCatalog(QString businessId, Value loadedItems, Value newItems);

    /// A validated copy of a catalogue list: maps of exactly `testName` (trimmed) and
    /// `pricePaise`, in the given order.
    static ValueList _catalog(const Value &items);
    /// Same length and, position by position, the same name (case-sensitive) and price.
    static bool _sameItems(const ValueList &left, const ValueList &right);

    /// Refers the queue's current token for tests: writes the referral, parks the token and
    /// moves the queue on to the next waiting patient, all in one transaction. Doctor only.
    /// Repeating a call whose reply was lost returns the first call's referral without moving
    /// the queue again. The result is read back from the server; its `nextPatient` is the
    /// token that became current (null when none, and on a repetition).
    QCoro::Task<DiagnosticReferral> createOrder(QString businessId, Value catalog,
                                                qint64 expectedCurrentToken,
                                                qint64 expectedTransitionRevision,
                                                QString instructions, QString queueId,
                                                QStringList testNames, qint64 tokenNumber);

    /// Saves the referral's clinic test bill once, at the referral's own prices, and returns
    /// the stored bill (a repeat returns the first). Doctor or enabled counter staff.
    QCoro::Task<DiagnosticBill> issueBill(QString businessId, QString orderId);

    /// Puts the referred patient back into the queue under the same token. Returning twice
    /// writes nothing the second time. Doctor or enabled counter staff.
    QCoro::Task<DiagnosticReferral> returnToQueue(QString businessId, QString orderId);

    /// diagnostic_clinics/{businessId}/orders/{orderId}; ArgumentError for a bad id.
    DocumentReference orderReference(const QString &businessId, const QString &orderId) const;
    /// diagnostic_clinics/{businessId}/bills/{orderId}; ArgumentError for a bad id.
    DocumentReference billReference(const QString &businessId, const QString &orderId) const;

    /// StateError "Sign in again before continuing." when nobody is signed in.
    Session _session() const;
    /// StateError "Your session changed. Reopen the clinic." unless the same uid and phone
    /// number are signed in now.
    void _sameSession(const Session &session) const;
    /// An id used as a path segment: non-empty, unpadded, without "/"; else ArgumentError.
    static void _id(const QString &value);
    /// diagnostic_clinics/{businessId}, after `_id`.
    DocumentReference _clinic(const QString &businessId) const;
    /// A stored counter or amount: null/absent is 0; an integer 0..maximum; anything else
    /// (negative, larger, a double, a text) a StateError.
    static qint64 _integer(const Value &value, qint64 maximum = (qint64(1) << 53) - 1);
    /// The trimmed name, 1 to 150 characters; else ArgumentError.
    static QString _testName(const Value &value);
    /// The access rule inside the caller's transaction; the clinic owner's profile map.
    QCoro::Task<ValueMap> _access(Transaction transaction, QString businessId, Session session,
                                  bool ownerOnly) const;

private:
    /// What a running operation holds instead of the service, which may be gone before the
    /// operation ends.
    struct Handles
    {
        Firestore *firestore = nullptr;
        AuthClient *auth = nullptr;
        const Clock *clock = nullptr;
    };
    /// The outcome of one attempt of createOrder's transaction.
    struct Created
    {
        /// A token was issued, or the chosen next patient moved, meanwhile: choose again.
        bool retry = false;
        QString orderId;
        /// The token data of the patient who became current; null when none.
        Value nextPatient;
    };
    struct OrderRequest;
    struct OrderAttempt;

    /// The trimmed names, 1 to 30 of them, distinct ignoring case; else ArgumentError.
    static QStringList _testNames(const QStringList &names);
    /// The queue's day key: the id must be one of `businessId`'s queues, of a real day no
    /// later than the business date of `now`; else StateError.
    static QString _queueDate(const QString &businessId, const QString &queueId, Timestamp now);
    /// The queue's fields when it is this business's queue of that day and active (or paused
    /// when allowed) with readable counters; else StateError.
    static ValueMap _queueData(const DocumentSnapshot &queue, const QString &businessId,
                               const QString &dateKey, bool allowPaused = false);
    /// The value under `key` as trimmed text (a number as its decimal text); `fallback` when
    /// absent or null.
    static QString _text(const Value &map, QStringView key, const QString &fallback = {});

    static QCoro::Task<Created> _createIn(Handles handles, Transaction transaction,
                                          std::shared_ptr<const OrderRequest> request,
                                          std::shared_ptr<const OrderAttempt> attempt);
    static QCoro::Task<std::optional<Value>> _issueIn(Handles handles, Transaction transaction,
                                                      QString businessId, QString orderId,
                                                      Session session);
    static QCoro::Task<void> _returnIn(Handles handles, Transaction transaction, QString businessId,
                                       QString orderId, Session session);

    Handles _handles() const;

    Firestore &_firestore;
    AuthClient &_auth;
    const Clock &_clock;
};

} // namespace parvelo
