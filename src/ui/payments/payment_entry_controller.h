#pragma once

#include "models/payments/payment_ledger.h"
#include "services/payments/payment_entry_attempt.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace parvelo {

class PaymentLedgerService;
class PaymentPermission;

/// One payment or refund as the entry form takes it, without the form's widgets: the method,
/// the attempt whose operation id the first send draws, the save through
/// PaymentLedgerService::record, and what the end of each send leaves for the next one.
///
/// After an unclear end (a reply lost, a refusal that does not promise that nothing was
/// written) only the same request may go again, under the same id, for as long as the entry
/// lives: an earlier send of it may have been recorded. A refusal that promises that nothing
/// was written, with no unclear end before it, frees the entry to be corrected and sent afresh
/// under a new id. A receipt counts only while the permission holds and the user who opened
/// the form is still signed in. A send that ends after the controller is gone lands nowhere:
/// only onSaving hears of its end.
class PaymentEntryController final : public QObject
{
    Q_OBJECT

public:
    struct Setup
    {
        std::shared_ptr<PaymentLedgerService> service;
        PaymentTarget target;
        /// Shared with the opener; a permission that is gone counts as withdrawn.
        PaymentPermission *permission = nullptr;
        /// The receipt being refunded; none for a payment.
        std::optional<PaymentReceipt> refunded;
        /// The account as the opener last loaded it; the day view refunds without one.
        std::optional<PaymentAccountView> account;
        /// True when a send starts (after the form's own checks), false when it ends, whatever
        /// the outcome, even after the controller is gone.
        std::function<void(bool)> onSaving;
    };

    /// What the form holds when it is saved.
    struct Form
    {
        /// The tick that the money really changed hands.
        bool confirmed = false;
        /// The amount as typed, in rupees; the short form pays the balance unless its more
        /// options are open.
        QString amount;
        bool moreOptions = false;
        QString reference;
        QString note;
    };

    explicit PaymentEntryController(Setup setup, QObject *parent = nullptr);
    ~PaymentEntryController() override;

    /// The short form: a payment on a simple consultation account.
    bool shortForm() const;
    /// The permission holds.
    bool permitted() const;
    bool saving() const { return _saving; }
    bool saved() const { return _saved; }
    /// Sent or being sent: the entry may only go again as it is, under the same id.
    bool locked() const { return _saving || _attempt.operationId().has_value(); }
    const std::optional<QString> &operationId() const { return _attempt.operationId(); }
    const std::optional<QString> &errorText() const { return _error; }
    std::optional<PaymentMethod> method() const { return _method; }

    /// The method chosen; none when the short form's chip is taken back.
    void setMethod(std::optional<PaymentMethod> method);

    /// Checks `form` and sends it. Does nothing while a send runs, once saved, without the
    /// permission, or with another user signed in than the one who opened the form.
    QCoro::Task<> save(Form form);

Q_SIGNALS:
    /// After every change of what the form shows, except those that the signals below tell.
    void changed();
    /// The form's own checks stopped a save: nothing was sent and no id drawn. errorText()
    /// says why; `input` is what they checked.
    void inputRefused(const parvelo::PaymentEntryAttempt::Input &input);
    /// The typed amount is no sum of money: nothing was sent. errorText() says why.
    void amountRefused();
    /// A send failed; errorText() says why. `renewed` when nothing was written and the entry
    /// is the user's again, to be sent afresh under a new id.
    void sendFailed(bool renewed);
    /// Follows the end of the save that recorded `receipt`.
    void recorded(const parvelo::PaymentReceipt &receipt);

private:
    Setup _setup;
    const QPointer<PaymentPermission> _permission;
    PaymentEntryAttempt _attempt;
    /// Who opened the form; a save by anyone else sends nothing.
    std::optional<QString> _uid;
    std::optional<PaymentMethod> _method;
    bool _saving = false;
    bool _saved = false;
    std::optional<QString> _error;
    /// A send of this entry ended without a definite answer: it may have been recorded.
    bool _outcomeUnknown = false;
};

} // namespace parvelo
