#pragma once

#include "platform/value.h"

#include <QString>
#include <QStringView>

#include <optional>

namespace parvelo {

/// The back end's own record of one booking paid online, kept per business and day at
/// `online_payments/{businessId}/days/{yyyy-MM-dd}/intents/{intentId}`. Only the back end reads
/// and writes these documents: the path scopes every read to one business and one day.
namespace OnlinePaymentIntentSchema {

inline constexpr QStringView collection = u"online_payments";
inline constexpr qint64 kSchemaVersion = 1;
/// The largest amount a record holds in any of its four amounts.
inline constexpr qint64 kMaxPaise = 999'999'999'999;
/// An intent id is also the page cursor that the client sends back.
inline constexpr qsizetype kMaxIdLength = 128;

namespace Field {
inline constexpr QStringView schemaVersion = u"schemaVersion";
inline constexpr QStringView businessId = u"businessId";
inline constexpr QStringView queueDate = u"queueDate";
inline constexpr QStringView status = u"status";
inline constexpr QStringView settlementStatus = u"settlementStatus";
inline constexpr QStringView totalPaise = u"totalPaise";
inline constexpr QStringView consultationPaise = u"consultationPaise";
inline constexpr QStringView clinicDuePaise = u"clinicDuePaise";
inline constexpr QStringView serviceChargePaise = u"serviceChargePaise";
inline constexpr QStringView booking = u"booking";
inline constexpr QStringView settlementEligibleAt = u"settlementEligibleAt";
inline constexpr QStringView paymentId = u"paymentId";
inline constexpr QStringView createdAt = u"createdAt";
// The pay page's own keys: its request, the gateway's order and the booking it took.
inline constexpr QStringView requestId = u"requestId";
inline constexpr QStringView orderId = u"orderId";
inline constexpr QStringView customerName = u"customerName";
inline constexpr QStringView customerPhone = u"customerPhone";
inline constexpr QStringView gender = u"gender";
inline constexpr QStringView address = u"address";
inline constexpr QStringView age = u"age";
} // namespace Field

/// A page's request id: 32 base64url characters, fresh for each booking it starts.
inline constexpr qsizetype kRequestIdLength = 32;

/// The lookup of a gateway's order, `online_payment_orders/{orderId}`: which intent the order
/// pays, written beside the intent by the back end alone, so that a confirmation that brings
/// only the order's id finds its record.
inline constexpr QStringView orderCollection = u"online_payment_orders";
namespace OrderField {
inline constexpr QStringView businessId = u"businessId";
inline constexpr QStringView queueDate = u"queueDate";
inline constexpr QStringView intentId = u"intentId";
} // namespace OrderField

/// "online_payment_orders/{orderId}".
QString orderPath(const QString &orderId);

/// "online_payments/{businessId}/days/{dateKey}/intents": one business's records of one day.
QString dayCollectionPath(const QString &businessId, const QString &dateKey);
/// "online_payments/{businessId}/days/{dateKey}/intents/{intentId}".
QString path(const QString &businessId, const QString &dateKey, const QString &intentId);

/// 1 to kMaxIdLength characters of A–Z, a–z, 0–9, "_" and "-": one path segment, and a cursor
/// that the client can hand back without escaping.
bool isValidIntentId(QStringView id);

/// kRequestIdLength characters of A–Z, a–z, 0–9, "_" and "-".
bool isValidRequestId(QStringView id);

} // namespace OnlinePaymentIntentSchema

/// The texts of the online payment records.
namespace OnlinePaymentText {
inline const QString invalidRecord
    = QStringLiteral("इस तारीख का एक ऑनलाइन भुगतान रिकॉर्ड अमान्य है। सहायता से संपर्क करें।");
/// The pay page's refusals: the clinic takes no online booking for that day, a mobile started
/// too many payments, a confirmation the gateway does not back, a payment taken for a token that
/// could not be made.
inline const QString unavailable = QStringLiteral("इस क्लिनिक में अभी ऑनलाइन भुगतान उपलब्ध नहीं है।");
inline const QString tooManyStarts
    = QStringLiteral("इस मोबाइल से बहुत से भुगतान शुरू हुए। एक घंटे बाद फिर प्रयास करें।");
inline const QString notConfirmed = QStringLiteral("भुगतान की पुष्टि नहीं हुई। फिर प्रयास करें।");
inline const QString refundRequired
    = QStringLiteral("भुगतान मिला, पर टोकन नहीं बन सका। राशि लौटाई जाएगी; सहायता से संपर्क करें।");
} // namespace OnlinePaymentText

/// One stored online payment record, read once where it is loaded. The only reader of these
/// documents: the back end's report and the writer of the customer's payments share it, so a
/// record one of them accepts the other accepts too.
class OnlinePaymentIntent final
{
public:
    /// What a record holds besides its place; the writer fills it.
    struct Fields
    {
        QString status;
        QString settlementStatus;
        qint64 totalPaise = 0;
        qint64 consultationPaise = 0;
        qint64 clinicDuePaise = 0;
        qint64 serviceChargePaise = 0;
        /// None, or a map whose "tokenNumber" the report shows.
        std::optional<ValueMap> booking;
        std::optional<Timestamp> settlementEligibleAt;
        std::optional<QString> paymentId;
        Timestamp createdAt;
        /// The pay page's keys, none on a record the page did not start: its request id, the
        /// gateway's order id, and the booking's details as the page took them.
        std::optional<QString> requestId;
        std::optional<QString> orderId;
        std::optional<QString> customerName;
        std::optional<QString> customerPhone;
        std::optional<QString> gender;
        std::optional<QString> address;
        std::optional<QString> age;
    };

    /// Checks the place (a valid intent id, business id and day key) and the fields: fails
    /// with the FormatError OnlinePaymentText::invalidRecord for anything out of range.
    OnlinePaymentIntent(QString intentId, QString businessId, QString dateKey, Fields fields);

    /// Reads the document stored at path(businessId, dateKey, intentId). Every field is checked:
    /// "schemaVersion" 1; "businessId" and "queueDate" equal to the path's; the two statuses
    /// texts; the four amounts integers from 0 to kMaxPaise (12.5 and 150.0 are refused);
    /// "createdAt" a timestamp; "booking" a map, "settlementEligibleAt" a timestamp and
    /// "paymentId" a text, each when present and not null; the page's keys, when present and not
    /// null, texts of bounded length ("requestId" a valid request id, "orderId" a valid intent
    /// id). Unknown keys are ignored. Fails with the FormatError OnlinePaymentText::invalidRecord.
    static OnlinePaymentIntent fromData(const QString &intentId, const QString &businessId,
                                        const QString &dateKey, const Value &data);

    const QString &intentId() const { return _intentId; }
    const QString &businessId() const { return _businessId; }
    const QString &dateKey() const { return _dateKey; }
    const Fields &fields() const { return _fields; }
    QString path() const;

    /// The document as stored, every key of the schema; the optional ones only when set.
    ValueMap toData() const;

private:
    QString _intentId;
    QString _businessId;
    QString _dateKey;
    Fields _fields;
};

} // namespace parvelo
