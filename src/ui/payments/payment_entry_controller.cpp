#include "ui/payments/payment_entry_controller.h"

#include "models/api/action_error_codes.h"
#include "platform/async/attempt.h"
#include "platform/errors.h"
#include "services/api/secure_api_exception.h"
#include "services/payments/payment_ledger_service.h"
#include "ui/payments/payment_permission.h"

#include <exception>
#include <utility>

namespace parvelo {

namespace payment_entry_controller_detail {

namespace {

// A refusal whose code promises that nothing was written.
bool definiteRefusal(const std::exception_ptr &failure)
{
    return readFailure<SecureApiException>(failure,
                                           [](const SecureApiException &refusal) {
                                               return refusal.code()
                                                   && isDefiniteActionErrorCode(*refusal.code());
                                           })
        .value_or(false);
}

} // namespace

} // namespace payment_entry_controller_detail

PaymentEntryController::PaymentEntryController(Setup setup, QObject *parent)
    : QObject(parent)
    , _setup(std::move(setup))
    , _permission(_setup.permission)
    , _attempt(_setup.target, _setup.refunded, _setup.account)
{
    if (_setup.refunded)
        _method = paymentMethodFromName(_setup.refunded->method());
    else if (!shortForm())
        _method = PaymentMethod::cash;
    _uid = _setup.service->currentUid();
    if (_permission)
        connect(_permission, &PaymentPermission::changed, this, [this] { Q_EMIT changed(); });
}

PaymentEntryController::~PaymentEntryController() = default;

bool PaymentEntryController::shortForm() const
{
    // A bill that cannot be read is not simple: it gets the full form, never a one-tick
    // payment of it.
    return !_setup.refunded && _setup.account && _setup.account->isSimpleConsultation();
}

bool PaymentEntryController::permitted() const
{
    return _permission && _permission->value();
}

void PaymentEntryController::setMethod(std::optional<PaymentMethod> method)
{
    _method = method;
    Q_EMIT changed();
}

QCoro::Task<> PaymentEntryController::save(Form form)
{
    if (_saving || _saved || !permitted() || !_uid || _setup.service->currentUid() != _uid)
        co_return;

    // The form's own checks: nothing is sent and no id is drawn when they stop the save.
    qint64 amount = 0;
    try {
        if (_attempt.frozenAmount())
            amount = *_attempt.frozenAmount();
        else if (shortForm() && !form.moreOptions)
            amount = _setup.account->balancePaise();
        else
            amount = parsePaymentPaise(form.amount);
    } catch (const FormatError &) {
        _error = paymentError(std::current_exception());
        Q_EMIT amountRefused();
        co_return;
    }
    const PaymentEntryAttempt::Input input {.confirmed = form.confirmed,
                                            .amountPaise = amount,
                                            .method = _method,
                                            .reference = form.reference,
                                            .note = form.note,
                                            .shortForm = shortForm()};
    _error = _attempt.inputError(input);
    if (_error) {
        Q_EMIT inputRefused(input);
        co_return;
    }

    const QPointer<PaymentEntryController> guard {this};
    // Held by the task, so both survive the controller and the end of the save is always
    // reported.
    const std::function<void(bool)> onSaving = _setup.onSaving;
    const std::shared_ptr<PaymentLedgerService> service = _setup.service;
    const QPointer<PaymentPermission> permission = _permission;
    const std::optional<QString> uid = _uid;

    _saving = true;
    Q_EMIT changed();
    if (onSaving)
        onSaving(true);
    if (!guard) {
        if (onSaving)
            onSaving(false);
        co_return;
    }

    auto sending = attempt(_attempt.send(service, amount, *_method, form.reference, form.note));
    const Outcome<PaymentReceipt> outcome = co_await sending;
    if (!guard) {
        // The form is gone: nobody may be told that this counter took the money, only that the
        // save is over.
        if (onSaving)
            onSaving(false);
        co_return;
    }
    const std::exception_ptr failure = outcome.error();
    std::optional<PaymentReceipt> kept;
    // A receipt that arrives for a withdrawn permission or another user is dropped: nobody may
    // be told that this counter took the money.
    if (outcome && permission && permission->value() && service->currentUid() == uid) {
        _saved = true;
        kept = outcome.value();
    }

    bool renewed = false;
    if (failure) {
        _error = paymentError(failure);
        // A refusal that promises nothing was written frees the entry to be corrected and sent
        // afresh under a new id. After an unknown outcome only the same entry may be asked for
        // again: an earlier send of it may have been recorded.
        if (payment_entry_controller_detail::definiteRefusal(failure) && !_outcomeUnknown) {
            _attempt = PaymentEntryAttempt(_setup.target, _setup.refunded, _setup.account);
            renewed = true;
        } else {
            _outcomeUnknown = true;
        }
    }
    _saving = false;
    if (failure)
        Q_EMIT sendFailed(renewed);
    else
        Q_EMIT changed();
    if (onSaving)
        onSaving(false);
    // Whoever heard of the end may have let the form go.
    if (!kept || !guard)
        co_return;
    Q_EMIT recorded(*kept);
}

} // namespace parvelo
