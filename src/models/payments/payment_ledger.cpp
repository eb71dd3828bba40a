#include "models/payments/payment_ledger.h"

#include "models/payments/token_payment_summary.h"
#include "platform/errors.h"

#include <stdexcept>

namespace parvelo {

namespace {

// Placeholder until the ledger models land.
[[noreturn]] void notYet()
{
    throw std::logic_error("not yet");
}

} // namespace

QString paymentKindName(PaymentKind)
{
    notYet();
}
std::optional<PaymentKind> paymentKindFromName(QStringView)
{
    notYet();
}
QString paymentMethodName(PaymentMethod)
{
    notYet();
}
std::optional<PaymentMethod> paymentMethodFromName(QStringView)
{
    notYet();
}

PaymentTarget::PaymentTarget(QString ownerId, QString businessId, QString sourceId,
                             QString parentId, PaymentKind kind)
    : _ownerId(std::move(ownerId))
    , _businessId(std::move(businessId))
    , _sourceId(std::move(sourceId))
    , _parentId(std::move(parentId))
    , _kind(kind)
{ }

PaymentTarget PaymentTarget::consultation(QString, QString, QString)
{
    notYet();
}
PaymentTarget PaymentTarget::diagnostic(QString, QString)
{
    notYet();
}
PaymentTarget PaymentTarget::pharmacy(QString, QString, QString)
{
    notYet();
}
PaymentTarget PaymentTarget::fromPayload(const Value &)
{
    notYet();
}
void PaymentTarget::validate() const
{
    notYet();
}
QString PaymentTarget::accountId() const
{
    notYet();
}
ValueMap PaymentTarget::fields() const
{
    notYet();
}
bool PaymentTarget::matches(const Value &) const
{
    notYet();
}

QString PaymentPaths::ledgers()
{
    notYet();
}
QString PaymentPaths::ledger(const QString &)
{
    notYet();
}
QString PaymentPaths::account(const PaymentTarget &)
{
    notYet();
}
QString PaymentPaths::entries(const QString &)
{
    notYet();
}
QString PaymentPaths::entry(const QString &, const QString &)
{
    notYet();
}
QString PaymentPaths::profile(const QString &)
{
    notYet();
}
QString PaymentPaths::staffGrant(const QString &, const QString &)
{
    notYet();
}
QString PaymentPaths::queue(const QString &)
{
    notYet();
}
QString PaymentPaths::token(const QString &, const QString &)
{
    notYet();
}

void checkPaymentAccess(const PaymentIdentity &, const QString &, bool,
                        const PaymentAccessDocuments &)
{
    notYet();
}

PaymentReceipt::PaymentReceipt(QString id, Value data)
    : _id(std::move(id))
    , _data(std::move(data))
{
    notYet();
}

const QString &PaymentReceipt::operation() const
{
    notYet();
}
bool PaymentReceipt::isRefund() const
{
    notYet();
}
const QString &PaymentReceipt::method() const
{
    notYet();
}
qint64 PaymentReceipt::amountPaise() const
{
    notYet();
}
Timestamp PaymentReceipt::createdAt() const
{
    notYet();
}
QString PaymentReceipt::actorUid() const
{
    notYet();
}

PaymentAccountView::PaymentAccountView(PaymentTarget target, QString billId, QString patientName,
                                       qint64 amountPaise, PaymentTotals totals, bool legacyPaid,
                                       bool canCollect, bool needsFeeFinalization,
                                       std::optional<Value> tokenView)
    : _target(std::move(target))
    , _billId(std::move(billId))
    , _patientName(std::move(patientName))
    , _amountPaise(amountPaise)
    , _totals(totals)
    , _legacyPaid(legacyPaid)
    , _canCollect(canCollect)
    , _needsFeeFinalization(needsFeeFinalization)
    , _tokenView(std::move(tokenView))
{ }

PaymentAccountView PaymentAccountView::fromConsultation(const PaymentTarget &,
                                                        const std::optional<Value> &,
                                                        const std::optional<Value> &,
                                                        const PaymentTotals &)
{
    notYet();
}

void PaymentAccountView::requireReadableSource(PaymentKind)
{
    notYet();
}
qint64 PaymentAccountView::netPaise() const
{
    notYet();
}
qint64 PaymentAccountView::balancePaise() const
{
    notYet();
}
qint64 PaymentAccountView::creditPaise() const
{
    notYet();
}
bool PaymentAccountView::isSimpleConsultation() const
{
    notYet();
}

qint64 parsePaymentPaise(const QString &)
{
    notYet();
}

void PaymentRecordRequest::validate() const
{
    notYet();
}
ValueMap PaymentRecordRequest::payload() const
{
    notYet();
}
PaymentRecordRequest PaymentRecordRequest::fromPayload(const Value &)
{
    notYet();
}

PaymentTotals PaymentTotals::fromData(const Value &)
{
    notYet();
}
ValueMap PaymentTotals::fields() const
{
    notYet();
}
PaymentTotals PaymentTotals::withEntry(bool, QStringView, qint64) const
{
    notYet();
}

TokenPaymentSummary TokenPaymentSummary::fromAccount(const PaymentAccountView &)
{
    notYet();
}

} // namespace parvelo
