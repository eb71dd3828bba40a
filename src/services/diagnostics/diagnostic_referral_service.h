#pragma once

#include "models/diagnostics/diagnostic_catalog_entry.h"
#include "models/diagnostics/diagnostic_referral.h"
#include "models/queue/queue_day.h"
#include "platform/store/references.h"
#include "platform/store/snapshots.h"
#include "platform/store/transaction.h"
#include "platform/value.h"
#include "services/diagnostics/diagnostic_clinic_access.h"

#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <memory>
#include <optional>
#include <vector>

namespace parvelo {

class AuthClient;
class Clock;
class Firestore;

/// Test referrals: the doctor sends the served patient for tests, and the counter gives the
/// patient back to the queue. The queue itself moves through QueueTransitionService's one
/// rule, in the referral's own transaction. The bill and the catalogue have services of
/// their own; who may act is DiagnosticClinicAccess's.
///
/// Failures: ArgumentError for values a caller should never pass, StateError (and the
/// records' own StateErrors) whose text is for the user. Anything else is the store's.
/// No refusal writes anything. Holds no state between calls; all calls run on the UI thread.
class DiagnosticReferralService final
{
public:
    using Session = DiagnosticClinicAccess::Session;

    /// Every reference must outlive the service and its tasks.
    DiagnosticReferralService(Firestore &firestore, AuthClient &auth, const Clock &clock);

    DiagnosticReferralService(const DiagnosticReferralService &) = delete;
    DiagnosticReferralService &operator=(const DiagnosticReferralService &) = delete;

    /// Completes when the signed-in user may act for the clinic (with `ownerOnly`, only its
    /// doctor); else fails with the refusal. Reads in a transaction that writes nothing.
    QCoro::Task<void> requireAccess(QString businessId, bool ownerOnly = false);

    /// Refers the queue's current token for tests: writes the referral, parks the token and
    /// moves the queue on to the next waiting patient, all in one transaction. Doctor only.
    /// Repeating a call whose reply was lost returns the first call's referral without moving
    /// the queue again. The result is read back from the server; its `nextPatient` is the
    /// token that became current (null when none, and on a repetition).
    /// The day's ids become a QueueDay through referralQueueDay(), which refuses a bad one.
    QCoro::Task<DiagnosticReferral> createOrder(QueueDay day, Value catalog,
                                                qint64 expectedCurrentToken,
                                                qint64 expectedTransitionRevision,
                                                QString instructions, QStringList testNames,
                                                qint64 tokenNumber);

    /// Puts the referred patient back into the queue under the same token. Returning twice
    /// writes nothing the second time. Doctor or enabled counter staff.
    QCoro::Task<DiagnosticReferral> returnToQueue(QString businessId, QString orderId);

    /// diagnostic_clinics/{businessId}/orders/{orderId}; ArgumentError for a bad id.
    DocumentReference orderReference(const QString &businessId, const QString &orderId) const;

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
    /// StateError DiagnosticReferralText::noClinicDay for a day later than the business date
    /// of `now`.
    static void _requireOpenDay(const QueueDay &day, Timestamp now);
    /// The queue's fields when it is this business's queue of that day and active (or paused
    /// when allowed) with readable counters; else StateError.
    static ValueMap _queueData(const DocumentSnapshot &queue, const QString &businessId,
                               const QString &dateKey, bool allowPaused = false);

    static QCoro::Task<Created> _createIn(Handles handles, Transaction transaction,
                                          std::shared_ptr<const OrderRequest> request,
                                          std::shared_ptr<const OrderAttempt> attempt);
    static QCoro::Task<void> _returnIn(Handles handles, Transaction transaction, QString businessId,
                                       QString orderId, Session session);

    Handles _handles() const;

    Firestore &_firestore;
    AuthClient &_auth;
    const Clock &_clock;
    DiagnosticClinicAccess _access;
};

} // namespace parvelo
