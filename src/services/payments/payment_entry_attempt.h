#pragma once

#include "models/payments/payment_ledger.h"

#include <QString>

#include <QCoroTask>

#include <memory>
#include <optional>

namespace parvelo {

class PaymentLedgerService;

/// One payment or refund as the entry form sends it. The first send draws the operation id
/// and freezes the amount and the bill it is checked against; every retry sends the identical
/// request, so that a reply lost on the way can never record the money twice.
class PaymentEntryAttempt final
{
public:
    /// `refunded` is the receipt being refunded, none for a payment; `account` is the account
    /// as the form's opener loaded it.
    PaymentEntryAttempt(PaymentTarget target, std::optional<PaymentReceipt> refunded,
                        std::optional<PaymentAccountView> account);

    /// Drawn by the first send; none before.
    const std::optional<QString> &operationId() const { return _operationId; }
    /// The amount of the first send; later sends take it over whatever the form says.
    const std::optional<qint64> &frozenAmount() const { return _frozenAmount; }

    /// What the form holds when it is saved.
    struct Input
    {
        /// The tick that the money really changed hands.
        bool confirmed = false;
        qint64 amountPaise = 0;
        std::optional<PaymentMethod> method;
        QString reference;
        QString note;
        /// The short form of a plain consultation fee, which needs no UPI reference.
        bool shortForm = false;
    };
    static constexpr int kReferenceLimit = 120;
    static constexpr int kNoteLimit = 300;
    static inline const QString confirmFirstText
        = QStringLiteral("प्राप्त / वापस की गई राशि की पुष्टि करके भुगतान का माध्यम चुनें।");
    static inline const QString referenceAndReasonText
        = QStringLiteral("UPI संदर्भ और रिफंड का कारण भरें; संदर्भ अधिकतम 120 और कारण 300 अक्षर रखें।");

    /// The form's own checks, made before any id is drawn or anything is sent: the text to
    /// show, or none. A refund needs its reason; the full form's UPI payment its reference.
    std::optional<QString> inputError(const Input &input) const;

    /// Records the entry through `service`. A refund is checked against the bill that the
    /// refunded receipt names, a payment against the account's bill; without either it fails
    /// before anything is sent. Nothing of this object is touched once the request is on its
    /// way, so the form may go while it runs.
    QCoro::Task<PaymentReceipt> send(std::shared_ptr<PaymentLedgerService> service,
                                     qint64 amountPaise, PaymentMethod method, QString reference,
                                     QString note);

private:
    PaymentRecordRequest _request(PaymentLedgerService &service, qint64 amountPaise,
                                  PaymentMethod method, QString reference, QString note);

    PaymentTarget _target;
    std::optional<PaymentReceipt> _refunded;
    std::optional<PaymentAccountView> _account;
    std::optional<QString> _operationId;
    std::optional<qint64> _frozenAmount;
    std::optional<qint64> _frozenBillTotal;
    std::optional<QString> _frozenBillId;
};

} // namespace parvelo
