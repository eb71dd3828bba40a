#include "services/pharmacy/pharmacy_membership_service.h"

#include "models/accounts/user_schema.h"
#include "models/pharmacy/pharmacy_account.h"
#include "models/pharmacy/pharmacy_membership.h"
#include "platform/auth/auth_client.h"
#include "platform/errors.h"
#include "platform/store/field_value.h"
#include "platform/store/firestore.h"

#include <vector>

namespace parvelo {

using namespace Qt::StringLiterals;

const QString PharmacyMembershipService::notOwnerText
    = u"Only the clinic owner can manage medical access."_s;
const QString PharmacyMembershipService::inactiveOwnerText
    = u"Only an active clinic owner can manage medical access."_s;
const QString PharmacyMembershipService::invalidLinkText
    = u"This medical assignment is invalid. Please contact support."_s;
const QString PharmacyMembershipService::notOwnerRemoveText
    = u"Only the clinic owner can remove medical access."_s;
const QString PharmacyMembershipService::foreignLinkText
    = u"This assignment does not belong to your clinic."_s;
const QString PharmacyMembershipService::namesRequiredText
    = u"Enter the operator name and medical store name."_s;

namespace pharmacy_membership_service_detail {
namespace {

namespace StoreSchema = PharmacyMembershipSchema;
namespace StoreField = PharmacyMembershipSchema::Field;

QString ownerSession(const AuthClient &auth, const QString &businessId)
{
    const std::optional<QString> uid = auth.currentUid();
    if (!validPharmacyBusinessId(Value(businessId)) || !uid || *uid != businessId)
        throw StateError(PharmacyMembershipService::notOwnerText);
    return *uid;
}

/// What a transaction body works with; copied into it, so that the service may go while the
/// transaction runs.
struct StoreOwner
{
    const AuthClient *auth;
    Firestore *firestore;
    QString businessId;
    QString phoneE164;

    DocumentReference doc(const QString &path) const { return firestore->doc(path); }
    DocumentReference link() const { return doc(StoreSchema::path(businessId, phoneE164)); }
};

struct StoreTexts
{
    QString operatorName;
    QString medicalName;
    QString address;
    QString details;
};

void checkLength(const QString &text, qsizetype limit, QStringView field)
{
    if (text.size() > limit)
        throw ArgumentError(u"The "_s + field + u" field is too long."_s);
}

QCoro::Task<std::vector<DocumentSnapshot>> ownerAndLink(Transaction transaction, StoreOwner owner)
{
    std::vector<DocumentReference> documents {owner.doc(UserSchema::path(owner.businessId)),
                                              owner.link()};
    std::vector<DocumentSnapshot> read = co_await transaction.getAll(std::move(documents));
    // The account may have changed while the reads waited.
    ownerSession(*owner.auth, owner.businessId);
    co_return read;
}

bool namesThisLink(const DocumentSnapshot &link, const StoreOwner &owner)
{
    return link[StoreField::businessId] == Value(owner.businessId)
        && link[StoreField::phoneE164] == Value(owner.phoneE164);
}

QCoro::Task<> saveInTransaction(Transaction transaction, StoreOwner owner, StoreTexts texts)
{
    const std::vector<DocumentSnapshot> read = co_await ownerAndLink(transaction, owner);
    const DocumentSnapshot &account = read[0];
    const DocumentSnapshot &link = read[1];
    const PharmacyAccount profile = PharmacyAccount::fromData(account.data());
    if (!account.exists() || profile.role() != u"owner" || !profile.isActiveAccount())
        throw StateError(PharmacyMembershipService::inactiveOwnerText);
    if (link.exists() && !namesThisLink(link, owner))
        throw StateError(PharmacyMembershipService::invalidLinkText);

    const Value &storedCreatedAt = link[StoreField::createdAt];
    const Value createdAt = link.exists() && storedCreatedAt.isTimestamp()
        ? storedCreatedAt
        : FieldValue::serverTimestamp();
    const ValueMap document {
        {StoreField::schemaVersion.toString(), qint64(StoreSchema::version)},
        {StoreField::businessId.toString(), owner.businessId},
        {StoreField::phoneE164.toString(), owner.phoneE164},
        {StoreField::operatorName.toString(), texts.operatorName},
        {StoreField::medicalName.toString(), texts.medicalName},
        {StoreField::address.toString(), texts.address},
        {StoreField::details.toString(), texts.details},
        {StoreField::active.toString(), true},
        {StoreField::createdAt.toString(), createdAt},
        {StoreField::updatedAt.toString(), FieldValue::serverTimestamp()},
    };
    transaction.set(owner.link(), Value(document));
}

QCoro::Task<> revokeInTransaction(Transaction transaction, StoreOwner owner)
{
    const std::vector<DocumentSnapshot> read = co_await ownerAndLink(transaction, owner);
    const DocumentSnapshot &account = read[0];
    const DocumentSnapshot &link = read[1];
    // Removing stays possible for an owner whose account was since blocked: taking access
    // away must never depend on being allowed to grant it.
    if (!account.exists() || account[u"role"] != Value(u"owner"_s))
        throw StateError(PharmacyMembershipService::notOwnerRemoveText);
    if (!link.exists())
        co_return;
    if (!namesThisLink(link, owner))
        throw StateError(PharmacyMembershipService::foreignLinkText);
    ValueMap document = link.data().map();
    document.insert(StoreField::active.toString(), false);
    document.insert(StoreField::updatedAt.toString(), FieldValue::serverTimestamp());
    transaction.set(owner.link(), Value(document));
}

} // namespace
} // namespace pharmacy_membership_service_detail

using namespace pharmacy_membership_service_detail;

PharmacyMembershipService::PharmacyMembershipService(Firestore &firestore, AuthClient &auth)
    : _firestore(firestore)
    , _auth(auth)
{ }

QString PharmacyMembershipService::_requireOwnerSession(const QString &businessId) const
{
    return ownerSession(_auth, businessId);
}

QCoro::Task<> PharmacyMembershipService::save(QString businessId,
                                              PharmacyMembershipEntry entry) const
{
    const QString phoneE164 = pharmacyPhoneE164(entry.phone);
    StoreTexts texts {entry.operatorName.trimmed(), entry.medicalName.trimmed(),
                      entry.address.trimmed(), entry.details.trimmed()};
    if (texts.operatorName.isEmpty() || texts.medicalName.isEmpty())
        throw ArgumentError(namesRequiredText);
    checkLength(texts.operatorName, StoreSchema::operatorNameLimit, StoreField::operatorName);
    checkLength(texts.medicalName, StoreSchema::medicalNameLimit, StoreField::medicalName);
    checkLength(texts.address, StoreSchema::addressLimit, StoreField::address);
    checkLength(texts.details, StoreSchema::detailsLimit, StoreField::details);
    _requireOwnerSession(businessId);

    const StoreOwner owner {&_auth, &_firestore, businessId, phoneE164};
    auto running = _firestore.runTransaction<void>(
        [owner, texts = std::move(texts)](Transaction transaction) {
            return saveInTransaction(transaction, owner, texts);
        });
    co_await running;
}

QCoro::Task<> PharmacyMembershipService::revoke(QString businessId, QString phone) const
{
    _requireOwnerSession(businessId);
    const StoreOwner owner {&_auth, &_firestore, businessId, pharmacyPhoneE164(phone)};
    auto running = _firestore.runTransaction<void>(
        [owner](Transaction transaction) { return revokeInTransaction(transaction, owner); });
    co_await running;
}

} // namespace parvelo
