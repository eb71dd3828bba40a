/*
 * Checks what a payment form holds and turns it into a request for the ledger service. The form
 * asks inputError() first, then send(), which has _request() fill in the operation id, amount and
 * bill. These are stored on the object, so a retry must go through the same attempt to reuse them;
 * a new attempt would draw a new id.
 */
#include "services/payments/payment_entry_attempt.h"

#include "services/payments/payment_ledger_service.h"

#include <stdexcept>
#include <utility>

namespace parvelo {

namespace {

// The payment that ran out of checks before it could be sent names no cause of its own.
[[noreturn]] void failUnconfirmed()
{
    throw std::runtime_error("no bill to record against");
}

} // namespace

PaymentEntryAttempt::PaymentEntryAttempt(PaymentTarget target,
                                         std::optional<PaymentReceipt> refunded,
                                         std::optional<PaymentAccountView> account)
    : _target(std::move(target))
    , _refunded(std::move(refunded))
    , _account(std::move(account))
{ }

std::optional<QString> PaymentEntryAttempt::inputError(const Input &input) const
{
    if (!input.confirmed || input.amountPaise <= 0 || !input.method)
        return confirmFirstText;
    const QString reference = input.reference.trimmed();
    const QString note = input.note.trimmed();
    // Lengths are measured after trimming: 120 characters of reference pass, 121 do not, and a
    // reference of spaces counts as empty. A refund needs its note in the short form too.
    if ((input.method == PaymentMethod::upi && !input.shortForm && reference.isEmpty())
        || reference.size() > kReferenceLimit || note.size() > kNoteLimit
        || (_refunded && note.isEmpty()))
        return referenceAndReasonText;
    return std::nullopt;
}

PaymentRecordRequest PaymentEntryAttempt::_request(PaymentLedgerService &service,
                                                   qint64 amountPaise, PaymentMethod method,
                                                   QString reference, QString note)
{
    if (!_operationId)
        _operationId = service.newOperationId();
    // If the first send had 50000 paise and a retry passes 60000, the request still says 50000
    // under the same operation id.
    if (!_frozenAmount)
        _frozenAmount = amountPaise;
    if (!_frozenBillId || !_frozenBillTotal) {
        if (_refunded) {
            const std::optional<QString> billId = _refunded->billId();
            const std::optional<qint64> total = _refunded->sourceAmountPaise();
            // Both values are checked before either is frozen, so a receipt lacking one leaves no
            // half-filled bill behind.
            if (!billId || !total)
                failUnconfirmed();
            _frozenBillId = billId;
            _frozenBillTotal = total;
        } else if (_account) {
            _frozenBillId = _account->billId();
            _frozenBillTotal = _account->amountPaise();
        } else {
            failUnconfirmed();
        }
    }
    return {.target = _target,
            .operationId = *_operationId,
            .amountPaise = *_frozenAmount,
            .method = method,
            .reference = std::move(reference),
            .note = std::move(note),
            .refundOf = _refunded ? _refunded->id() : QString(),
            .expectedBillId = *_frozenBillId,
            .expectedAmountPaise = *_frozenBillTotal};
}

QCoro::Task<PaymentReceipt> PaymentEntryAttempt::send(std::shared_ptr<PaymentLedgerService> service,
                                                      qint64 amountPaise, PaymentMethod method,
                                                      QString reference, QString note)
{
    // Built before the first wait, while the attempt still exists. The service pointer is a
    // parameter held in the coroutine frame, which keeps the service alive until the reply.
    PaymentRecordRequest request
        = _request(*service, amountPaise, method, std::move(reference), std::move(note));
    auto recording = service->record(std::move(request));
    co_return co_await recording;
}

} // namespace parvelo
