#pragma once

#include "models/payments/payment_ledger.h"
#include "models/payments/payment_totals.h"
#include "platform/store/references.h"
#include "platform/store/snapshots.h"
#include "platform/store/transaction.h"
#include "platform/subscription.h"
#include "platform/value.h"
#include "services/api/secure_api.h"

#include <QString>

#include <QCoroTask>

#include <exception>
#include <functional>
#include <optional>
#include <vector>

namespace parvelo {

class AuthClient;
class Clock;
class Firestore;
class TimerFactory;

/// The text a payment screen shows for any failure: the message of a SecureApiException, a
/// StateError or a FormatError; for anything else (argument errors, store time-outs, print
/// failures) the fixed text that tells staff to check the receipt before taking money again.
QString paymentError(std::exception_ptr error);

/// One page of receipts, newest first.
struct PaymentReceiptPage
{
    std::vector<PaymentReceipt> receipts {};
    /// The last receipt's document: where the next page starts; none for an empty page.
    std::optional<DocumentSnapshot> cursor {};
    bool more = false;
};

/// Which receipts of a ledger to read.
struct PaymentReceiptQuery
{
    QString ownerId {};
    /// One account's entries only.
    std::optional<QString> accountId {};
    /// Start after this document (the previous page's cursor).
    std::optional<DocumentSnapshot> cursor {};
    /// "createdAt" from start (inclusive) to end (exclusive).
    std::optional<Timestamp> start {};
    std::optional<Timestamp> end {};
};

/// Reads a business's payment ledger and asks the back end to write it.
///
/// Every operation captures the signed-in identity (uid and phone number) at its start and
/// compares it again after every wait: a change of user aborts the operation. All calls run
/// on the UI thread. The service must outlive its tasks and its watchAccess subscriptions.
class PaymentLedgerService final
{
public:
    /// The signed-in user as the ledger sees it; none when nobody is signed in.
    using IdentityReader = std::function<std::optional<PaymentIdentity>()>;
    /// Subscribes to ID-token changes: `onChange` for each change, `onError` when the stream
    /// fails. Callbacks arrive later on the event loop.
    using TokenChanges = std::function<Subscription(std::function<void()> onChange,
                                                    std::function<void()> onError)>;
    /// A secure action bound to its name: payload → the reply's data.
    using ActionCall = std::function<QCoro::Task<ValueMap>(ValueMap payload)>;

    struct Connections
    {
        IdentityReader identity;
        TokenChanges idTokenChanges;
        ActionCall recordPayment;
        ActionCall finalizeConsultationFee;
    };

    /// The usual service: identity and ID-token changes from `auth`, the two actions through
    /// `secureAction`. Every reference must outlive the service.
    PaymentLedgerService(Firestore &firestore, AuthClient &auth, TimerFactory &timers,
                         const Clock &clock, SecureActionCall secureAction);
    /// For tests and other wiring.
    PaymentLedgerService(Firestore &firestore, TimerFactory &timers, const Clock &clock,
                         Connections connections);

    PaymentLedgerService(const PaymentLedgerService &) = delete;
    PaymentLedgerService &operator=(const PaymentLedgerService &) = delete;

    /// The current identity's uid, none when nobody is signed in.
    std::optional<QString> currentUid() const;

    /// The current identity; StateError "भुगतान के लिए फिर लॉगिन करें।" when nobody is signed
    /// in.
    PaymentIdentity _session() const;
    /// StateError "लॉगिन बदल गया है। भुगतान स्क्रीन दोबारा खोलें।" unless the current identity
    /// has the same uid and phone number.
    void _same(const PaymentIdentity &identity) const;
    /// `payment_ledgers/{ownerId}`.
    DocumentReference _ledger(const QString &ownerId) const;
    /// Completes when the identity may use the ledger; else a StateError. Reads in the
    /// transaction, so always from the server.
    QCoro::Task<void> _access(Transaction transaction, PaymentIdentity identity, QString ownerId,
                              bool pharmacy) const;
    /// The bill that an account collects for, read in the transaction.
    QCoro::Task<PaymentAccountView> _source(Transaction transaction, PaymentTarget target,
                                            PaymentTotals totals) const;

    /// Whether the signed-in user may record payments in that ledger now, delivered later on
    /// the event loop and only when it changes (the first decision, then each change).
    /// Cached or unconfirmed documents count as missing; any failure counts as false.
    /// Fails at once with the session error when nobody is signed in.
    Subscription watchAccess(const QString &ownerId, bool pharmacy,
                             std::function<void(bool)> onValue);

    /// The account and its bill, with access checked, in one transaction. Fails with a
    /// FormatError or StateError whose message is for the user.
    QCoro::Task<PaymentAccountView> load(PaymentTarget target);
    /// A page of at most 100 receipts from the server; a cached answer is refused.
    QCoro::Task<PaymentReceiptPage> receipts(PaymentReceiptQuery query);

    /// Records one entry through the back end and returns it as read back from the server.
    /// Checks the target and the input before anything is sent. After any failure the caller
    /// keeps the operation id and retries with the identical request.
    QCoro::Task<PaymentReceipt> record(PaymentRecordRequest request);
    /// Settles a consultation fee for the chosen patient record, then loads the account anew.
    QCoro::Task<PaymentAccountView> finalizeConsultationFee(PaymentTarget target,
                                                            QString patientId);
    /// The entry as the server confirms it (never the cache).
    QCoro::Task<PaymentReceipt> loadReceipt(QString ownerId, QString entryId);
    /// A fresh operation id from the store's id generator; writes nothing.
    QString newOperationId() const;

private:
    QCoro::Task<PaymentAccountView> _loadIn(Transaction transaction, PaymentTarget target,
                                            PaymentIdentity identity) const;

    Firestore &_firestore;
    TimerFactory &_timers;
    const Clock &_clock;
    Connections _connections;
};

} // namespace parvelo
