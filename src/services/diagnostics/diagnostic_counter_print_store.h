#pragma once

#include "platform/store/references.h"
#include "platform/store/snapshots.h"
#include "platform/store/transaction.h"
#include "platform/value.h"

#include <QString>

#include <QCoroTask>

#include <chrono>
#include <memory>
#include <optional>

namespace parvelo {

class AuthClient;
class Clock;
class Stopwatch;
class DiagnosticClinicAccess;
class Firestore;

/// The clinic's print lease and its print-job records: which open counter screen prints new
/// slips automatically, and which slips have been taken for printing already.
///
/// A holder is one opened counter screen (its session id) of one signed-in user. A lease lives
/// for 60 s after the store last committed it, on the store's own time; a counter's clock that
/// runs hours ahead or behind neither keeps a dead holder's lease alive nor keeps a counter
/// from starting. The holder itself acts for 58 s from the start of the acquire that last took
/// or renewed the lease, measured with a monotonic stopwatch.
class DiagnosticCounterPrintStore
{
public:
    virtual ~DiagnosticCounterPrintStore() = default;

    /// Takes or renews the lease; true when this holder holds it now.
    virtual QCoro::Task<bool> acquire(QString sessionId) = 0;
    /// True when this holder may print the referral now: it holds the lease, the referral
    /// exists and nobody has claimed it before. A claim is for ever.
    virtual QCoro::Task<bool> claim(QString sessionId, QString orderId) = 0;
    /// Records how this holder's claimed print ended: "submitted" or "needs_review".
    virtual QCoro::Task<void> finish(QString sessionId, QString orderId, QString status) = 0;
    /// Gives the lease up; from the call on, leaseValid() is false.
    virtual QCoro::Task<void> release(QString sessionId) = 0;
    /// This holder may still act as the lease holder by its own stopwatch.
    virtual bool leaseValid() const = 0;
    /// The lease's store time as read back by the last successful acquire.
    virtual std::optional<Timestamp> lastLeaseTime() const = 0;
};

/// The lease and the jobs in the clinic's documents; see DiagnosticCounterLease and
/// DiagnosticPrintJob for their fields.
class FirestoreDiagnosticCounterPrintStore final : public DiagnosticCounterPrintStore
{
public:
    /// How long a committed lease lives, from its `updatedAt`.
    static constexpr std::chrono::seconds kLeaseLength {60};
    /// How long the holder acts after the start of the acquire that set the lease.
    static constexpr std::chrono::milliseconds kHolderWindow {58'000};

    /// Every reference must outlive the store and its tasks.
    FirestoreDiagnosticCounterPrintStore(Firestore &firestore, AuthClient &auth, QString businessId,
                                         const Clock &clock, const Stopwatch &stopwatch);
    ~FirestoreDiagnosticCounterPrintStore() override;

    QCoro::Task<bool> acquire(QString sessionId) override;
    QCoro::Task<bool> claim(QString sessionId, QString orderId) override;
    QCoro::Task<void> finish(QString sessionId, QString orderId, QString status) override;
    QCoro::Task<void> release(QString sessionId) override;
    bool leaseValid() const override;
    std::optional<Timestamp> lastLeaseTime() const override;

    /// Until when a lease document is live on the store's time: its `updatedAt` plus 60 s;
    /// none for a missing document or one without a stored `updatedAt`. The detail page asks
    /// this before it reprints a slip by hand.
    static std::optional<Timestamp> liveUntil(const DocumentSnapshot &lease);
    /// The lease is live at `now`, a time read against the store's.
    static bool leaseLive(const DocumentSnapshot &lease, Timestamp now);

    /// The lease names this holder and is live on the store's time (see _storeNow()).
    bool _owns(const DocumentSnapshot &lease, const QString &sessionId, const QString &uid) const;
    /// The store's time as this holder knows it: while it holds the lease, the last lease
    /// time plus the time since that acquire began (never earlier than the store's real time);
    /// else none, as the local clock tells nothing of the store's.
    std::optional<Timestamp> _storeNow() const;

private:
    struct State;
    /// What an acquire learnt of another holder's lease: the attempt that wrote it back
    /// unchanged, whose commit time is the store's present, and the lease's `updatedAt`.
    struct LeaseProbe
    {
        std::optional<Transaction> attempt;
        Value heldSince;
    };

    QString _uid() const;
    void _requireUid(const QString &uid, const QString &message) const;
    DocumentReference _lease() const;
    DocumentReference _job(const QString &orderId) const;

    /// Takes the lease when it is free, this holder's, or another holder's still committed at
    /// `lapsed` (a commit time found lapsed earlier). Otherwise, given a `probe`, writes the
    /// lease back unchanged to learn the store's time, and ends false.
    static QCoro::Task<bool> _acquireIn(FirestoreDiagnosticCounterPrintStore *self,
                                        Transaction transaction, QString sessionId, QString uid,
                                        Value lapsed, std::shared_ptr<LeaseProbe> probe);
    static QCoro::Task<bool> _claimIn(FirestoreDiagnosticCounterPrintStore *self,
                                      Transaction transaction, QString sessionId, QString orderId,
                                      QString uid);
    static QCoro::Task<void> _finishIn(FirestoreDiagnosticCounterPrintStore *self,
                                       Transaction transaction, QString sessionId, QString orderId,
                                       QString status, QString uid);
    static QCoro::Task<void> _releaseIn(DocumentReference lease, Transaction transaction,
                                        QString sessionId, QString uid);

    Firestore &_firestore;
    AuthClient &_auth;
    const QString _businessId;
    const Clock &_clock;
    const Stopwatch &_stopwatch;
    std::unique_ptr<DiagnosticClinicAccess> _access;
    std::optional<Timestamp> _lastLeaseTime;
    /// The stopwatch's reading at the start of the acquire that set the lease; none while
    /// this holder holds none.
    std::optional<std::chrono::microseconds> _windowStart;
};

/// The lease document, diagnostic_clinics/{businessId}/runtime/counter.
namespace DiagnosticCounterLease {
inline constexpr QStringView sessionId = u"sessionId";
inline constexpr QStringView uid = u"uid";
/// The store's commit time of the last take or renewal: what liveness is read from.
inline constexpr QStringView updatedAt = u"updatedAt";
/// The holder's own clock at that write plus 60 s; kept for readers of the document only.
inline constexpr QStringView expiresAt = u"expiresAt";
} // namespace DiagnosticCounterLease

/// A print-job document, diagnostic_clinics/{businessId}/print_jobs/{orderId}.
namespace DiagnosticPrintJob {
inline constexpr QStringView orderId = u"orderId";
inline constexpr QStringView sessionId = u"sessionId";
inline constexpr QStringView uid = u"uid";
inline constexpr QStringView status = u"status";
inline constexpr QStringView createdAt = u"createdAt";
inline constexpr QStringView updatedAt = u"updatedAt";
inline constexpr QStringView claimed = u"claimed";
inline constexpr QStringView submitted = u"submitted";
inline constexpr QStringView needsReview = u"needs_review";
} // namespace DiagnosticPrintJob

} // namespace parvelo
