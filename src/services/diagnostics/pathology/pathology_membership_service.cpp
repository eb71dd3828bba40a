#include "services/diagnostics/pathology/pathology_membership_service.h"

#include "models/accounts/user_schema.h"
#include "models/diagnostics/pathology_membership.h"
#include "models/pharmacy/pharmacy_account.h"
#include "platform/auth/auth_client.h"
#include "platform/errors.h"
#include "platform/store/field_value.h"
#include "platform/store/firestore.h"

#include <vector>

namespace parvelo {

using namespace Qt::StringLiterals;
namespace LinkSchema = PathologyMembershipSchema;
namespace LinkField = PathologyMembershipSchema::Field;

const QString PathologyMembershipService::notOwnerText
    = u"Only the clinic owner can manage pathology access."_s;
const QString PathologyMembershipService::inactiveOwnerText
    = u"An active clinic account is required to add or update pathology access."_s;
const QString PathologyMembershipService::invalidLinkText
    = u"This pathology assignment is invalid. Please contact support."_s;
const QString PathologyMembershipService::notOwnerRemoveText
    = u"Only the clinic owner can remove pathology access."_s;
const QString PathologyMembershipService::foreignLinkText
    = u"This assignment does not belong to your clinic."_s;
const QString PathologyMembershipService::namesRequiredText
    = u"Enter the operator name and pathology lab name."_s;

namespace {

QString ownerSession(const AuthClient &auth, const QString &businessId)
{
    const std::optional<QString> uid = auth.currentUid();
    if (!validPharmacyBusinessId(Value(businessId)) || !uid || *uid != businessId)
        throw StateError(PathologyMembershipService::notOwnerText);
    return *uid;
}

/// What a transaction body works with; copied into it, so that the service may go while the
/// transaction runs.
struct LinkOwner
{
    const AuthClient *auth;
    Firestore *firestore;
    QString businessId;
    QString phoneE164;

    DocumentReference doc(const QString &path) const { return firestore->doc(path); }
};

struct LinkTexts
{
    QString operatorName;
    QString labName;
    QString address;
    QString details;
};

// The owner's names as the lab will see them: trimmed, and short enough for one line.
QString ownerName(const QString &stored)
{
    return stored.trimmed().left(LinkSchema::clinicNameLimit);
}

void checkLength(const QString &text, qsizetype limit, QStringView field)
{
    if (text.size() > limit)
        throw ArgumentError(u"The "_s + field + u" field is too long."_s);
}

QCoro::Task<std::vector<DocumentSnapshot>> ownerAndLink(Transaction transaction, LinkOwner owner)
{
    std::vector<DocumentReference> documents {
        owner.doc(UserSchema::path(owner.businessId)),
        owner.doc(LinkSchema::path(owner.businessId, owner.phoneE164)),
    };
    std::vector<DocumentSnapshot> read = co_await transaction.getAll(std::move(documents));
    // The account may have changed while the reads waited.
    ownerSession(*owner.auth, owner.businessId);
    co_return read;
}

QCoro::Task<> saveInTransaction(Transaction transaction, LinkOwner owner, LinkTexts texts)
{
    const std::vector<DocumentSnapshot> read = co_await ownerAndLink(transaction, owner);
    const DocumentSnapshot &account = read[0];
    const DocumentSnapshot &link = read[1];
    const PharmacyAccount profile = PharmacyAccount::fromData(account.data());
    if (!account.exists() || profile.role() != u"owner" || !profile.isActiveAccount())
        throw StateError(PathologyMembershipService::inactiveOwnerText);
    if (link.exists()
        && (link[LinkField::businessId] != Value(owner.businessId)
            || link[LinkField::phoneE164] != Value(owner.phoneE164)))
        throw StateError(PathologyMembershipService::invalidLinkText);

    const Value &storedCreatedAt = link[LinkField::createdAt];
    const Value createdAt = link.exists() && storedCreatedAt.isTimestamp()
        ? storedCreatedAt
        : FieldValue::serverTimestamp();
    const ValueMap document {
        {LinkField::schemaVersion.toString(), qint64(LinkSchema::version)},
        {LinkField::businessId.toString(), owner.businessId},
        {LinkField::phoneE164.toString(), owner.phoneE164},
        {LinkField::clinicName.toString(), ownerName(profile.businessName())},
        {LinkField::doctorName.toString(), ownerName(profile.name())},
        {LinkField::operatorName.toString(), texts.operatorName},
        {LinkField::labName.toString(), texts.labName},
        {LinkField::address.toString(), texts.address},
        {LinkField::details.toString(), texts.details},
        {LinkField::active.toString(), true},
        {LinkField::createdAt.toString(), createdAt},
        {LinkField::updatedAt.toString(), FieldValue::serverTimestamp()},
    };
    transaction.set(owner.doc(LinkSchema::path(owner.businessId, owner.phoneE164)),
                    Value(document));
}

QCoro::Task<> revokeInTransaction(Transaction transaction, LinkOwner owner)
{
    const std::vector<DocumentSnapshot> read = co_await ownerAndLink(transaction, owner);
    const DocumentSnapshot &account = read[0];
    const DocumentSnapshot &link = read[1];
    // Removing stays possible for an owner whose account was since blocked: taking access
    // away must never depend on being allowed to grant it.
    if (!account.exists() || account[u"role"] != Value(u"owner"_s))
        throw StateError(PathologyMembershipService::notOwnerRemoveText);
    if (!link.exists())
        co_return;
    if (link[LinkField::businessId] != Value(owner.businessId)
        || link[LinkField::phoneE164] != Value(owner.phoneE164))
        throw StateError(PathologyMembershipService::foreignLinkText);
    ValueMap document = link.data().map();
    document.insert(LinkField::active.toString(), false);
    document.insert(LinkField::updatedAt.toString(), FieldValue::serverTimestamp());
    transaction.set(owner.doc(LinkSchema::path(owner.businessId, owner.phoneE164)),
                    Value(document));
}

} // namespace

PathologyMembershipService::PathologyMembershipService(Firestore &firestore, AuthClient &auth)
    : _firestore(firestore)
    , _auth(auth)
{ }

QString PathologyMembershipService::_requireOwnerSession(const QString &businessId) const
{
    return ownerSession(_auth, businessId);
}

QCoro::Task<> PathologyMembershipService::save(QString businessId, PathologyLinkEntry entry) const
{
    const QString phoneE164 = pharmacyPhoneE164(entry.phone);
    LinkTexts texts {entry.operatorName.trimmed(), entry.labName.trimmed(), entry.address.trimmed(),
                     entry.details.trimmed()};
    if (texts.operatorName.isEmpty() || texts.labName.isEmpty())
        throw ArgumentError(namesRequiredText);
    checkLength(texts.operatorName, LinkSchema::operatorNameLimit, LinkField::operatorName);
    checkLength(texts.labName, LinkSchema::labNameLimit, LinkField::labName);
    checkLength(texts.address, LinkSchema::addressLimit, LinkField::address);
    checkLength(texts.details, LinkSchema::detailsLimit, LinkField::details);
    _requireOwnerSession(businessId);

    const LinkOwner owner {&_auth, &_firestore, businessId, phoneE164};
    auto running = _firestore.runTransaction<void>(
        [owner, texts = std::move(texts)](Transaction transaction) {
            return saveInTransaction(transaction, owner, texts);
        });
    co_await running;
}

QCoro::Task<> PathologyMembershipService::revoke(QString businessId, QString phone) const
{
    _requireOwnerSession(businessId);
    const LinkOwner owner {&_auth, &_firestore, businessId, pharmacyPhoneE164(phone)};
    auto running = _firestore.runTransaction<void>(
        [owner](Transaction transaction) { return revokeInTransaction(transaction, owner); });
    co_await running;
}

} // namespace parvelo
