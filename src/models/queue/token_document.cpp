/*
 * Keeps a token as its stored map and, beside it, typed copies of some of the fields. The getters
 * in the header answer from the copies or look straight into the map. Every setter changes the map
 * first and then runs read(), so the copies follow the map; code that replaces the map without
 * read() would leave the getters with old values.
 */
#include "models/queue/token_document.h"

#include "models/billing/billing.h"
#include "platform/store/snapshots.h"

namespace parvelo {

namespace DocField = TokenSchema::Field;

TokenDocument TokenDocument::fromMap(const Value &data)
{
    TokenDocument token;
    // Anything but a map leaves the default empty map in place, which the setters need because
    // they start from _stored.map().
    if (data.isMap())
        token._stored = data;
    token.read();
    return token;
}

TokenDocument TokenDocument::fromSnapshot(const DocumentSnapshot &snapshot)
{
    return fromMap(snapshot.data());
}

BillingSnapshot TokenDocument::bill() const
{
    return BillingSnapshot::fromMap(field(DocField::billing));
}

void TokenDocument::setTokenNumber(qint64 number)
{
    put(DocField::tokenNumber, number);
}

void TokenDocument::setStatus(QStringView status)
{
    put(DocField::status, status);
}

void TokenDocument::setBusinessId(const QString &businessId)
{
    put(DocField::businessId, businessId);
}

void TokenDocument::setQueueId(const QString &queueId)
{
    put(DocField::queueId, queueId);
}

void TokenDocument::setQueueDate(const QString &dateKey)
{
    put(DocField::queueDate, dateKey);
}

void TokenDocument::setTimestamp(const Value &timestamp)
{
    put(DocField::timestamp, timestamp);
}

void TokenDocument::setBill(const BillingSnapshot &bill)
{
    put(DocField::billing, bill.toMap());
    // The flag is stored a second time beside the bill because isFollowUp() reads this key and
    // does not open the bill. Writing the bill without it would let the two disagree.
    put(DocField::isFollowUp, bill.isFollowUp());
}

void TokenDocument::setCategory(const Value &category)
{
    put(DocField::category, category);
}

void TokenDocument::setPaymentStatus(QStringView status)
{
    put(DocField::paymentStatus, status);
}

void TokenDocument::setBookedByCustomer(bool booked)
{
    put(DocField::bookedByCustomer, booked);
}

void TokenDocument::setIssuer(const TokenIssuer &issuer)
{
    const std::pair<QStringView, const Value &> copies[] = {
        {DocField::businessName, issuer.businessName},
        {DocField::ownerName, issuer.ownerName},
        {DocField::doctorDegree, issuer.doctorDegree},
        {DocField::doctorRegistrationNumber, issuer.doctorRegistrationNumber},
        {DocField::professionalDesignation, issuer.professionalDesignation},
    };
    // All five copies go into one working map, so read() runs once at the end and not after each
    // key.
    ValueMap map = _stored.map();
    for (const auto &[key, value] : copies) {
        // A null also removes a copy the token already had, so setting a second issuer leaves
        // nothing of the first behind.
        if (value.isNull())
            map.remove(key);
        else
            map.insert(key.toString(), value);
    }
    _stored = Value(std::move(map));
    read();
}

void TokenDocument::setRequestFields(const ValueMap &fields)
{
    ValueMap map = _stored.map();
    // Keys are written as they come, without a filter, and a null is inserted where setIssuer()
    // would remove the key.
    for (const auto &[key, value] : fields)
        map.insert(key, value);
    _stored = Value(std::move(map));
    read();
}

std::optional<Value> TokenDocument::present(QStringView key) const
{
    // Looks for the key itself, since a stored null and an absent key would look the same through
    // field().
    if (const Value *value = _stored.map().find(key))
        return *value;
    return std::nullopt;
}

void TokenDocument::put(QStringView key, Value value)
{
    // The map is copied, changed and put back whole. References handed out by the field getters
    // point into the old value, so they must not be kept across a setter.
    ValueMap map = _stored.map();
    map.insert(key.toString(), std::move(value));
    _stored = Value(std::move(map));
    read();
}

void TokenDocument::read()
{
    _tokenNumber = tokenNumberOf(_stored);
    const Value &status = field(DocField::status);
    // Kept apart from the text because _status is empty both for a stored "" and for a missing
    // status; hasStatus() must match an empty text in the first case alone.
    _hasStatusText = status.isText();
    _status = status.text();
    _businessId = field(DocField::businessId).text();
    _queueId = field(DocField::queueId).text();
    _paymentStatus = field(DocField::paymentStatus).text();
    _diagnosticStatus = field(DocField::diagnosticStatus).text();
    _onlinePaymentStatus = field(DocField::onlinePaymentStatus).text();
    _isFollowUp = field(DocField::isFollowUp).isTrue();
    _bookedByCustomer = field(DocField::bookedByCustomer).isTrue();
    _isVip = field(DocField::isVip).isTrue();
    _isEmergency = field(DocField::isEmergency).isTrue();
    _consultationFeeFinalized = field(DocField::consultationFeeFinalized).isTrue();
}

} // namespace parvelo
