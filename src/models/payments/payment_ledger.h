#pragma once

#include "models/payments/ledger_access.h"
#include "models/payments/payment_totals.h"
#include "platform/value.h"

#include <QString>
#include <QStringView>

#include <optional>

namespace parvelo {

/// What an account collects for. The name is stored in account ids, documents and payloads.
enum class PaymentKind { consultation, diagnostic, pharmacy };

QString paymentKindName(PaymentKind kind);
/// None for any other text.
std::optional<PaymentKind> paymentKindFromName(QStringView name);

/// How money changed hands at the counter; the only methods the application records.
enum class PaymentMethod { cash, upi };

QString paymentMethodName(PaymentMethod method);
/// None for any other text, "razorpay" included: online money is never a counter method.
std::optional<PaymentMethod> paymentMethodFromName(QStringView name);

/// The method that the back end stores for payments made through the online gateway.
inline constexpr QStringView kOnlinePaymentMethod = u"razorpay";

/// Texts the ledger shows; every client check and the back end use the same ones.
namespace PaymentText {
inline const QString badIdentity = QStringLiteral("भुगतान की पहचान सही नहीं है।");
inline const QString targetMismatch = QStringLiteral("भुगतान खाता इस बिल से मेल नहीं खाता।");
inline const QString badInput = QStringLiteral("राशि, भुगतान संदर्भ और रिफंड का कारण जाँचें।");
inline const QString badAmount = QStringLiteral("भुगतान खाते की राशि सही नहीं है।");
inline const QString badTotals = QStringLiteral("भुगतान खाते का जोड़ मेल नहीं खाता।");
inline const QString unconfirmedReceipt = QStringLiteral("रसीद की सर्वर से पुष्टि नहीं हुई।");
inline const QString accountMismatch = QStringLiteral("भुगतान खाता मेल नहीं खाता।");
inline const QString needsFeeFinalization = QStringLiteral("पहले मरीज चुनकर फॉलो-अप शुल्क की पुष्टि करें।");
inline const QString unrecordedNonzero
    = QStringLiteral("An unrecorded payment has nonzero totals.");
inline const QString rupeeForm = QStringLiteral("राशि रुपये में लिखें, अधिकतम दो दशमलव तक।");
inline const QString diagnosticBillMissing = QStringLiteral("पहले क्लिनिक टेस्ट बिल सेव करें।");
inline const QString diagnosticBillMismatch = QStringLiteral("टेस्ट बिल की पहचान मेल नहीं खाती।");
inline const QString pharmacyBillMissing = QStringLiteral("पहले इस मरीज का मेडिकल बिल सेव करें।");
inline const QString pharmacySavedBillMissing = QStringLiteral("सेव किया मेडिकल बिल नहीं मिला।");
inline const QString pharmacyBillNotPayable
    = QStringLiteral("भुगतान से पहले सभी दवाइयों की कीमत वाला नया संशोधित बिल सेव करें। पुराना "
                     "बिल सुरक्षित रहेगा।");
} // namespace PaymentText

/// The key of one payment account.
class PaymentTarget final
{
public:
    /// Only builds the value; validate() checks it.
    PaymentTarget(QString ownerId, QString businessId, QString sourceId, QString parentId,
                  PaymentKind kind);

    /// A token's consultation: owner = business, source = the token number as text, parent =
    /// the queue id.
    static PaymentTarget consultation(QString businessId, QString queueId, QString tokenNumber);
    /// A clinic test bill: owner = business, source = the order id.
    static PaymentTarget diagnostic(QString businessId, QString orderId);
    /// A pharmacy bill: the pharmacy keeps the ledger; the business is the clinic.
    static PaymentTarget pharmacy(QString businessId, QString encounterId, QString pharmacyUid);

    /// Reads "ownerId", "kind", "businessId", "sourceId" and "parentId" of a payload; a value
    /// that is not a text or an unknown kind fails with the FormatError
    /// PaymentText::badIdentity. Does not validate().
    static PaymentTarget fromPayload(const Value &payload);

    const QString &ownerId() const { return _ownerId; }
    const QString &businessId() const { return _businessId; }
    const QString &sourceId() const { return _sourceId; }
    const QString &parentId() const { return _parentId; }
    PaymentKind kind() const { return _kind; }
    bool isPharmacy() const { return _kind == PaymentKind::pharmacy; }

    /// Fails with a FormatError: PaymentText::badIdentity for a malformed id,
    /// PaymentText::targetMismatch for ids that do not fit the kind.
    void validate() const;
    /// The account's document id and its entries' "accountId".
    QString accountId() const;
    /// {"kind", "businessId", "sourceId", "parentId"}, sent with every payment.
    ValueMap fields() const;
    /// True when the map holds each of fields() under the same key with the same type and value.
    bool matches(const Value &map) const;

    friend bool operator==(const PaymentTarget &, const PaymentTarget &) = default;

private:
    QString _ownerId;
    QString _businessId;
    QString _sourceId;
    QString _parentId;
    PaymentKind _kind;
};

/// Where the ledger lives in the store.
namespace PaymentPaths {
/// "payment_ledgers"
QString ledgers();
/// "payment_ledgers/{ownerId}"
QString ledger(const QString &ownerId);
/// "payment_ledgers/{ownerId}/accounts/{accountId}"
QString account(const PaymentTarget &target);
/// "payment_ledgers/{ownerId}/entries"
QString entries(const QString &ownerId);
/// "payment_ledgers/{ownerId}/entries/{entryId}"
QString entry(const QString &ownerId, const QString &entryId);
/// "users/{uid}"
QString profile(const QString &uid);
/// "tenant_staff/{ownerId}__{phoneE164}"
QString staffGrant(const QString &ownerId, const QString &phoneE164);
/// "daily_queues/{queueId}" and its token "daily_queues/{queueId}/tokens/{tokenNumber}".
QString queue(const QString &queueId);
QString token(const QString &queueId, const QString &tokenNumber);
/// "diagnostic_clinics/{businessId}/bills/{sourceId}": the clinic test bill of a target.
QString diagnosticBill(const PaymentTarget &target);
/// "pharmacy_billing/{ownerId}/drafts/{sourceId}": the packing draft of a pharmacy target.
QString pharmacyDraft(const PaymentTarget &target);
/// "pharmacy_billing/{ownerId}/bills/{billId}": a bill of the target's store; `billId` comes
/// from PaymentAccountView::pharmacyBillIdOf, which checks it.
QString pharmacyBill(const PaymentTarget &target, const QString &billId);
} // namespace PaymentPaths

/// One ledger entry as the server confirmed it: the entry id and its fields.
class PaymentReceipt final
{
public:
    /// Fails with a FormatError when the entry is not a valid receipt.
    PaymentReceipt(QString id, Value data);

    const QString &id() const { return _id; }
    const Value &data() const { return _data; }

    /// "payment" or "refund".
    const QString &operation() const;
    bool isRefund() const;
    /// "cash", "upi" or "razorpay".
    const QString &method() const;
    qint64 amountPaise() const;
    Timestamp createdAt() const;
    /// The recorder's uid; "-" when the entry holds no text there, so that a display path
    /// never fails.
    QString actorUid() const;
    /// The bill that the entry was recorded against; none when the entry holds no text there.
    std::optional<QString> billId() const;
    /// The bill total that the back end checked the entry against; none when the entry holds
    /// no integer there.
    std::optional<qint64> sourceAmountPaise() const;
    /// The account's id as the entry names it; none when the entry holds no text there.
    std::optional<QString> accountId() const;
    /// True when the entry names the account of `target`: its id and each of its key fields.
    bool belongsTo(const PaymentTarget &target) const;

private:
    QString _id;
    Value _data;
};

/// One account as loaded: its bill and its totals.
class PaymentAccountView final
{
public:
    PaymentAccountView(PaymentTarget target, QString billId, QString patientName,
                       qint64 amountPaise, PaymentTotals totals, bool legacyPaid, bool canCollect,
                       bool needsFeeFinalization, std::optional<Value> tokenView);

    /// The bill source of a consultation: the day queue and its token (none when missing)
    /// with the account's totals. Fails with the StateErrors of an unverifiable, visitor or
    /// online-refund-review token and those of BillingSnapshot::fromMap.
    static PaymentAccountView fromConsultation(const PaymentTarget &target,
                                               const std::optional<Value> &queue,
                                               const std::optional<Value> &token,
                                               const PaymentTotals &totals);

    /// The bill source of a clinic test bill: the stored bill of the target's order (none when
    /// missing) with the account's totals. Fails with the StateError
    /// PaymentText::diagnosticBillMissing when there is no bill, those of DiagnosticBill::fromMap,
    /// and PaymentText::diagnosticBillMismatch for the bill of another clinic or order.
    static PaymentAccountView fromDiagnosticBill(const PaymentTarget &target,
                                                 const std::optional<Value> &bill,
                                                 const PaymentTotals &totals);

    /// The bill a pharmacy account collects for: the latest bill named by the encounter's
    /// packing draft (none when missing). StateError PaymentText::pharmacyBillMissing for no
    /// draft, a draft of another clinic or one without a bill yet.
    static QString pharmacyBillIdOf(const PaymentTarget &target, const std::optional<Value> &draft);

    /// The bill source of a pharmacy bill: the packing draft and the bill it names as latest
    /// (each none when missing), with the account's totals. Fails as pharmacyBillIdOf, with
    /// PaymentText::pharmacySavedBillMissing when there is no such bill, with the refusals of
    /// PharmacyBill::fromData, and with PaymentText::pharmacyBillNotPayable for the bill of
    /// another store, visit or clinic, or one with an unpriced medicine.
    static PaymentAccountView fromPharmacyBill(const PaymentTarget &target,
                                               const std::optional<Value> &draft,
                                               const std::optional<Value> &bill,
                                               const PaymentTotals &totals);

    const PaymentTarget &target() const { return _target; }
    const QString &billId() const { return _billId; }
    const QString &patientName() const { return _patientName; }
    qint64 amountPaise() const { return _amountPaise; }
    const PaymentTotals &totals() const { return _totals; }
    bool legacyPaid() const { return _legacyPaid; }
    bool canCollect() const { return _canCollect; }
    bool needsFeeFinalization() const { return _needsFeeFinalization; }
    /// The token fields for slips and dialogs; consultation only.
    const std::optional<Value> &tokenView() const { return _tokenView; }

    /// Received less refunded.
    qint64 netPaise() const;
    /// Never negative.
    qint64 balancePaise() const;
    qint64 creditPaise() const;
    /// A consultation whose frozen bill is a plain consultation fee without tests, equal to
    /// the account's bill total.
    bool isSimpleConsultation() const;

private:
    PaymentTarget _target;
    QString _billId;
    QString _patientName;
    qint64 _amountPaise = 0;
    PaymentTotals _totals;
    bool _legacyPaid = false;
    bool _canCollect = false;
    bool _needsFeeFinalization = false;
    std::optional<Value> _tokenView;
};

/// Typed rupees to paise: "12.5" gives 1250. Up to seven digits of rupees and two of paise;
/// otherwise the FormatError PaymentText::rupeeForm. Zero is returned, not refused.
qint64 parsePaymentPaise(const QString &text);

/// One "recordPayment" request: what the client sends and the back end reads back.
struct PaymentRecordRequest
{
    /// The largest amount of one entry.
    static constexpr qint64 kMaxEntryPaise = 999'999'999;

    PaymentTarget target;
    /// Becomes the entry's id; kept for every retry of the same entry.
    QString operationId {};
    qint64 amountPaise = 0;
    PaymentMethod method = PaymentMethod::cash;
    QString reference {};
    QString note {};
    /// "" for a payment; the refunded payment's entry id for a refund.
    QString refundOf {};
    QString expectedBillId {};
    qint64 expectedAmountPaise = 0;

    bool isRefund() const { return !refundOf.isEmpty(); }

    /// The input rules (not the target's): fails with the FormatError PaymentText::badInput.
    void validate() const;
    /// The payload, keys in order, reference and note trimmed. Does not validate().
    ValueMap payload() const;
    /// For the back end: reads a payload strictly (texts as texts, amounts as integers, a
    /// double refused). The target's fields fail as PaymentTarget::fromPayload, the others
    /// with PaymentText::badInput. Validates neither the target nor the input rules.
    static PaymentRecordRequest fromPayload(const Value &payload);
};

} // namespace parvelo
