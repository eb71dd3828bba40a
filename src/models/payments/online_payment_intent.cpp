/*
 * Turns stored online payment documents into checked records and back, and builds their paths.
 * fromData() checks the types and the place, then hands the values to the constructor, which
 * checks ids and ranges, so a record filled in by a writer passes the same final test as one read
 * from the store. toData() writes the keys that fromData() reads. The page's details run through
 * one table, kIntentPageTexts, which the reading, the checking and the writing share.
 */
#include "models/payments/online_payment_intent.h"

#include "models/business/business_access.h"
#include "models/business/business_clock.h"
#include "platform/errors.h"

#include <array>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace OnlinePaymentIntentSchema {

// The parts are joined as given. An OnlinePaymentIntent has checked its own three before path()
// gets here; other callers pass checked ones.
QString dayCollectionPath(const QString &businessId, const QString &dateKey)
{
    return collection.toString() + u'/' + businessId + u"/days/"_s + dateKey + u"/intents"_s;
}

QString path(const QString &businessId, const QString &dateKey, const QString &intentId)
{
    return dayCollectionPath(businessId, dateKey) + u'/' + intentId;
}

QString orderPath(const QString &orderId)
{
    return orderCollection.toString() + u'/' + orderId;
}

namespace {

// True for an empty id as well, so both callers test the length themselves. The set holds neither
// "/" nor ".", which keeps an accepted id a single path segment.
bool isUrlSafeIdText(QStringView id)
{
    for (const QChar c : id) {
        const char16_t u = c.unicode();
        const bool allowed = (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z')
            || (u >= u'0' && u <= u'9') || u == u'_' || u == u'-';
        if (!allowed)
            return false;
    }
    return true;
}

} // namespace

bool isValidIntentId(QStringView id)
{
    return !id.isEmpty() && id.size() <= kMaxIdLength && isUrlSafeIdText(id);
}

bool isValidRequestId(QStringView id)
{
    return id.size() == kRequestIdLength && isUrlSafeIdText(id);
}

} // namespace OnlinePaymentIntentSchema

namespace {

namespace IntentSchema = OnlinePaymentIntentSchema;
namespace IntentField = OnlinePaymentIntentSchema::Field;

// Never returns, so a caller may read a value right after its guard: `*paise` in recordAmount() is
// reached only when it is set.
[[noreturn]] void invalidRecord()
{
    throw FormatError(OnlinePaymentText::invalidRecord);
}

// Both ends are valid: 0 passes, and so does kMaxPaise itself.
bool paiseInRange(qint64 paise)
{
    return paise >= 0 && paise <= IntentSchema::kMaxPaise;
}

// An empty text passes here. The constructor refuses it later for the request id, the order id and
// the page's details, while the two statuses and "paymentId" may stay empty.
QString recordText(const Value &data, QStringView key)
{
    const Value &value = data[key];
    if (!value.isText())
        invalidRecord();
    return value.text();
}

// Strictly an integer: a total that was once a fraction must not be rounded into the report.
qint64 recordAmount(const Value &data, QStringView key)
{
    const std::optional<qint64> paise = data[key].toInt();
    if (!paise || !paiseInRange(*paise))
        invalidRecord();
    return *paise;
}

// Absent and null both mean "not recorded"; any other type is a damaged record.
bool recordHas(const Value &data, QStringView key)
{
    return data.map().contains(key) && !data[key].isNull();
}

using IntentPageKey = std::optional<QString> OnlinePaymentIntent::Fields::*;

// The booking's details the page took, each bounded as the booking's own checks bound it; the
// route checks their content, the record only that it stays a sane size.
struct IntentPageText
{
    QStringView key;
    // A pointer to a member of Fields: one row reads or writes that detail on whichever Fields
    // object it is applied to.
    IntentPageKey member;
    // Counted in UTF-16 units, as QString::size() does.
    qsizetype maxLength;
};

constexpr std::array<IntentPageText, 5> kIntentPageTexts {{
    {IntentField::customerName, &OnlinePaymentIntent::Fields::customerName, 100},
    {IntentField::customerPhone, &OnlinePaymentIntent::Fields::customerPhone, 20},
    {IntentField::gender, &OnlinePaymentIntent::Fields::gender, 20},
    {IntentField::address, &OnlinePaymentIntent::Fields::address, 300},
    {IntentField::age, &OnlinePaymentIntent::Fields::age, 10},
}};

// An absent value passes, since a record that the page did not start has none of these. The order
// id follows the rule of intent ids because it becomes the last segment of orderPath().
bool intentPageKeysValid(const OnlinePaymentIntent::Fields &fields)
{
    if (fields.requestId && !IntentSchema::isValidRequestId(*fields.requestId))
        return false;
    if (fields.orderId && !IntentSchema::isValidIntentId(*fields.orderId))
        return false;
    for (const IntentPageText &page : kIntentPageTexts) {
        const std::optional<QString> &value = fields.*page.member;
        // A phone of 20 characters passes and one of 21 fails. An empty text fails too: a detail
        // not given is stored as no value, not as "".
        if (value && (value->isEmpty() || value->size() > page.maxLength))
            return false;
    }
    return true;
}

} // namespace

OnlinePaymentIntent::OnlinePaymentIntent(QString intentId, QString businessId, QString dateKey,
                                         Fields fields)
    : _intentId(std::move(intentId))
    , _businessId(std::move(businessId))
    , _dateKey(std::move(dateKey))
    , _fields(std::move(fields))
{
    // Read from the members, as the parameters have been moved from by now.
    const bool placed = IntentSchema::isValidIntentId(_intentId)
        && isValidBusinessId(Value(_businessId)) && parseQueueDateKey(_dateKey).has_value();
    // Each amount is tested alone; how the four relate to each other is not looked at here.
    const bool amounts = paiseInRange(_fields.totalPaise) && paiseInRange(_fields.consultationPaise)
        && paiseInRange(_fields.clinicDuePaise) && paiseInRange(_fields.serviceChargePaise);
    if (!placed || !amounts || !intentPageKeysValid(_fields))
        invalidRecord();
}

OnlinePaymentIntent OnlinePaymentIntent::fromData(const QString &intentId,
                                                  const QString &businessId, const QString &dateKey,
                                                  const Value &data)
{
    // toInt() gives an optional, so a document without a whole-number version compares unequal and
    // is refused like one of another version.
    if (!data.isMap() || data[IntentField::schemaVersion].toInt() != IntentSchema::kSchemaVersion)
        invalidRecord();
    // The document repeats its business and day. One filed under another path is refused here
    // instead of being counted for the wrong clinic or date.
    if (data[IntentField::businessId] != Value(businessId)
        || data[IntentField::queueDate] != Value(dateKey))
        invalidRecord();
    Fields fields;
    fields.status = recordText(data, IntentField::status);
    fields.settlementStatus = recordText(data, IntentField::settlementStatus);
    fields.totalPaise = recordAmount(data, IntentField::totalPaise);
    fields.consultationPaise = recordAmount(data, IntentField::consultationPaise);
    fields.clinicDuePaise = recordAmount(data, IntentField::clinicDuePaise);
    fields.serviceChargePaise = recordAmount(data, IntentField::serviceChargePaise);
    if (recordHas(data, IntentField::booking)) {
        if (!data[IntentField::booking].isMap())
            invalidRecord();
        fields.booking = data[IntentField::booking].map();
    }
    if (recordHas(data, IntentField::settlementEligibleAt)) {
        // A present value of another type gives none, which must not pass for "not set"; hence the
        // second test.
        fields.settlementEligibleAt = data[IntentField::settlementEligibleAt].toTimestamp();
        if (!fields.settlementEligibleAt)
            invalidRecord();
    }
    if (recordHas(data, IntentField::paymentId))
        fields.paymentId = recordText(data, IntentField::paymentId);
    // Required, so it is read without recordHas(): an absent or null date is refused as well.
    const std::optional<Timestamp> createdAt = data[IntentField::createdAt].toTimestamp();
    if (!createdAt)
        invalidRecord();
    fields.createdAt = *createdAt;
    if (recordHas(data, IntentField::requestId))
        fields.requestId = recordText(data, IntentField::requestId);
    if (recordHas(data, IntentField::orderId))
        fields.orderId = recordText(data, IntentField::orderId);
    for (const IntentPageText &page : kIntentPageTexts) {
        if (recordHas(data, page.key))
            fields.*page.member = recordText(data, page.key);
    }
    // Ids and lengths are tested only now: a request id of 31 characters got through recordText()
    // and fails in the constructor.
    return OnlinePaymentIntent(intentId, businessId, dateKey, std::move(fields));
}

QString OnlinePaymentIntent::path() const
{
    return IntentSchema::path(_businessId, _dateKey, _intentId);
}

ValueMap OnlinePaymentIntent::toData() const
{
    // The business and the day come from the record's own place, so the stored copies agree with
    // path() and pass the comparison in fromData().
    ValueMap data {
        {IntentField::schemaVersion.toString(), IntentSchema::kSchemaVersion},
        {IntentField::businessId.toString(), _businessId},
        {IntentField::queueDate.toString(), _dateKey},
        {IntentField::status.toString(), _fields.status},
        {IntentField::settlementStatus.toString(), _fields.settlementStatus},
        {IntentField::totalPaise.toString(), _fields.totalPaise},
        {IntentField::consultationPaise.toString(), _fields.consultationPaise},
        {IntentField::clinicDuePaise.toString(), _fields.clinicDuePaise},
        {IntentField::serviceChargePaise.toString(), _fields.serviceChargePaise},
    };
    // Optional keys are left out when not set, never written as null; fromData() reads both as
    // none.
    if (_fields.booking)
        data.insert(IntentField::booking.toString(), *_fields.booking);
    if (_fields.settlementEligibleAt)
        data.insert(IntentField::settlementEligibleAt.toString(), *_fields.settlementEligibleAt);
    if (_fields.paymentId)
        data.insert(IntentField::paymentId.toString(), *_fields.paymentId);
    data.insert(IntentField::createdAt.toString(), _fields.createdAt);
    if (_fields.requestId)
        data.insert(IntentField::requestId.toString(), *_fields.requestId);
    if (_fields.orderId)
        data.insert(IntentField::orderId.toString(), *_fields.orderId);
    for (const IntentPageText &page : kIntentPageTexts) {
        if (const std::optional<QString> &value = _fields.*page.member)
            data.insert(page.key.toString(), *value);
    }
    return data;
}

} // namespace parvelo
