#include "services/payments/payment_ledger_service.h"

#include "platform/auth/auth_client.h"
#include "platform/store/firestore.h"

#include <stdexcept>

namespace parvelo {

namespace {

// Placeholder until the ledger service lands.
[[noreturn]] void notYet()
{
    throw std::logic_error("not yet");
}

} // namespace

QString paymentError(std::exception_ptr)
{
    notYet();
}

PaymentLedgerService::PaymentLedgerService(Firestore &firestore, AuthClient &, TimerFactory &timers,
                                           const Clock &clock, SecureActionCall)
    : _firestore(firestore)
    , _timers(timers)
    , _clock(clock)
{ }

PaymentLedgerService::PaymentLedgerService(Firestore &firestore, TimerFactory &timers,
                                           const Clock &clock, Connections connections)
    : _firestore(firestore)
    , _timers(timers)
    , _clock(clock)
    , _connections(std::move(connections))
{ }

std::optional<QString> PaymentLedgerService::currentUid() const
{
    notYet();
}
PaymentIdentity PaymentLedgerService::_session() const
{
    notYet();
}
void PaymentLedgerService::_same(const PaymentIdentity &) const
{
    notYet();
}
DocumentReference PaymentLedgerService::_ledger(const QString &) const
{
    notYet();
}

QCoro::Task<void> PaymentLedgerService::_access(Transaction, PaymentIdentity, QString, bool) const
{
    notYet();
    co_return;
}

QCoro::Task<PaymentAccountView> PaymentLedgerService::_source(Transaction, PaymentTarget,
                                                              PaymentTotals) const
{
    notYet();
    co_return PaymentAccountView(PaymentTarget::diagnostic({}, {}), {}, {}, 0, {}, false, false,
                                 false, std::nullopt);
}

Subscription PaymentLedgerService::watchAccess(const QString &, bool, std::function<void(bool)>)
{
    notYet();
}

QCoro::Task<PaymentAccountView> PaymentLedgerService::load(PaymentTarget)
{
    notYet();
    co_return PaymentAccountView(PaymentTarget::diagnostic({}, {}), {}, {}, 0, {}, false, false,
                                 false, std::nullopt);
}

QCoro::Task<PaymentReceiptPage> PaymentLedgerService::receipts(PaymentReceiptQuery)
{
    notYet();
    co_return {};
}

QCoro::Task<PaymentReceipt> PaymentLedgerService::record(PaymentRecordRequest)
{
    notYet();
    co_return PaymentReceipt({}, {});
}

QCoro::Task<PaymentAccountView> PaymentLedgerService::finalizeConsultationFee(PaymentTarget,
                                                                              QString)
{
    notYet();
    co_return PaymentAccountView(PaymentTarget::diagnostic({}, {}), {}, {}, 0, {}, false, false,
                                 false, std::nullopt);
}

QCoro::Task<PaymentReceipt> PaymentLedgerService::loadReceipt(QString, QString)
{
    notYet();
    co_return PaymentReceipt({}, {});
}

QString PaymentLedgerService::newOperationId() const
{
    notYet();
}

} // namespace parvelo
