/*
 * Grants and withdraws an operator's access to a clinic by writing one link document per pair of
 * business id and phone number. Both operations check the session, bundle what the transaction
 * needs into a copyable value, and hand a free coroutine to the store. Each body first reads the
 * owner's account and the link together and checks the session again, then decides from those
 * snapshots and ends in at most one write. Saving builds the document from scratch and carries
 * over just the creation time, while revoking starts from the stored document and changes two
 * keys.
 */
#include "services/pharmacy/membership_link_service.h"

#include "models/accounts/user_schema.h"
#include "models/pharmacy/pharmacy_account.h"
#include "models/pharmacy/pharmacy_membership.h"
#include "platform/auth/auth_client.h"
#include "platform/errors.h"
#include "platform/store/field_value.h"
#include "platform/store/firestore.h"

#include <memory>

namespace parvelo {

using namespace Qt::StringLiterals;

namespace {

// The keys every kind of link shares; a store's link and a lab's link are keyed alike.
namespace LinkField = PharmacyMembershipSchema::Field;
// Written by a save alone; a revoke leaves whatever version the stored link already has.
constexpr qint64 kLinkVersion = PharmacyMembershipSchema::version;

// The business id doubles as the owner's uid, so a match of the two is the proof of ownership. A
// malformed id, no signed-in user and a different user all end in the same refusal.
QString linkOwnerSession(const AuthClient &auth, const QString &businessId,
                         const QString &notOwnerText)
{
    const std::optional<QString> uid = auth.currentUid();
    if (!validPharmacyBusinessId(Value(businessId)) || !uid || *uid != businessId)
        throw StateError(notOwnerText);
    return *uid;
}

/// What a transaction body works with; copied into it, so that the service may go while the
/// transaction runs.
struct LinkOwner
{
    const AuthClient *auth;
    Firestore *firestore;
    // Shared rather than copied, so each copy of this bundle points at one immutable kind that
    // lives as long as the last of them.
    std::shared_ptr<const MembershipLinkKind> kind;
    QString businessId;
    QString phoneE164;

    DocumentReference doc(const QString &path) const { return firestore->doc(path); }
    DocumentReference link() const { return doc(kind->path(businessId, phoneE164)); }
};

struct LinkTexts
{
    QString operatorName;
    QString placeName;
    QString address;
    QString details;
};

// Counts UTF-16 units, so a character outside the basic plane, such as an emoji, uses two. A text
// of exactly `limit` units passes.
void checkLinkLength(const QString &text, qsizetype limit, QStringView field)
{
    if (text.size() > limit)
        throw ArgumentError(u"The "_s + field + u" field is too long."_s);
}

// The document's own keys must agree with the path it was found under; a link that disagrees is
// neither overwritten nor revoked.
bool namesThisLink(const DocumentSnapshot &link, const LinkOwner &owner)
{
    return link[LinkField::businessId] == Value(owner.businessId)
        && link[LinkField::phoneE164] == Value(owner.phoneE164);
}

// The result keeps the order of the request: the account at index 0 and the link at index 1, which
// both transaction bodies rely on.
QCoro::Task<std::vector<DocumentSnapshot>> readOwnerAndLink(Transaction transaction,
                                                            LinkOwner owner)
{
    std::vector<DocumentReference> documents {owner.doc(UserSchema::path(owner.businessId)),
                                              owner.link()};
    std::vector<DocumentSnapshot> read = co_await transaction.getAll(std::move(documents));
    // The account may have changed while the reads waited.
    linkOwnerSession(*owner.auth, owner.businessId, owner.kind->notOwnerText);
    co_return read;
}

QCoro::Task<> saveLinkInTransaction(Transaction transaction, LinkOwner owner, LinkTexts texts)
{
    const std::vector<DocumentSnapshot> read = co_await readOwnerAndLink(transaction, owner);
    const DocumentSnapshot &account = read[0];
    const DocumentSnapshot &link = read[1];
    const PharmacyAccount profile = PharmacyAccount::fromData(account.data());
    if (!account.exists() || profile.role() != u"owner" || !profile.isActiveAccount())
        throw StateError(owner.kind->inactiveOwnerText);
    if (link.exists() && !namesThisLink(link, owner))
        throw StateError(owner.kind->invalidLinkText);

    // A link first saved on Monday, revoked on Tuesday and saved again on Wednesday keeps Monday's
    // time. A new link, or one whose stored value is not a timestamp, gets the server's time
    // instead.
    const Value &storedCreatedAt = link[LinkField::createdAt];
    const Value createdAt = link.exists() && storedCreatedAt.isTimestamp()
        ? storedCreatedAt
        : FieldValue::serverTimestamp();
    ValueMap document {
        {LinkField::schemaVersion.toString(), kLinkVersion},
        {LinkField::businessId.toString(), owner.businessId},
        {LinkField::phoneE164.toString(), owner.phoneE164},
    };
    // An empty std::function throws when called, so a kind without owner fields has to be skipped
    // here.
    if (owner.kind->ownerFields) {
        for (auto &[key, value] : owner.kind->ownerFields(profile))
            document.insert(key, std::move(value));
    }
    document.insert(LinkField::operatorName.toString(), texts.operatorName);
    document.insert(owner.kind->placeField, texts.placeName);
    document.insert(LinkField::address.toString(), texts.address);
    document.insert(LinkField::details.toString(), texts.details);
    document.insert(LinkField::active.toString(), true);
    document.insert(LinkField::createdAt.toString(), createdAt);
    document.insert(LinkField::updatedAt.toString(), FieldValue::serverTimestamp());
    transaction.set(owner.link(), Value(document));
}

QCoro::Task<> revokeLinkInTransaction(Transaction transaction, LinkOwner owner)
{
    const std::vector<DocumentSnapshot> read = co_await readOwnerAndLink(transaction, owner);
    const DocumentSnapshot &account = read[0];
    const DocumentSnapshot &link = read[1];
    // Removing stays possible for an owner whose account was since blocked: taking access
    // away must never depend on being allowed to grant it.
    if (!account.exists() || account[u"role"] != Value(u"owner"_s))
        throw StateError(owner.kind->notOwnerRemoveText);
    // Ending without a write makes a repeated or late removal succeed.
    if (!link.exists())
        co_return;
    if (!namesThisLink(link, owner))
        throw StateError(owner.kind->foreignLinkText);
    // Starting from the stored map keeps the names, the address and `createdAt`, which a later
    // save reads back.
    ValueMap document = link.data().map();
    document.insert(LinkField::active.toString(), false);
    document.insert(LinkField::updatedAt.toString(), FieldValue::serverTimestamp());
    transaction.set(owner.link(), Value(document));
}

} // namespace

MembershipLinkService::MembershipLinkService(Firestore &firestore, AuthClient &auth,
                                             MembershipLinkKind kind)
    : _firestore(firestore)
    , _auth(auth)
    , _kind(std::move(kind))
{ }

QString MembershipLinkService::requireOwnerSession(const QString &businessId) const
{
    return linkOwnerSession(_auth, businessId, _kind.notOwnerText);
}

QCoro::Task<> MembershipLinkService::save(QString businessId, MembershipLinkEntry entry) const
{
    const QString phoneE164 = pharmacyPhoneE164(entry.phone);
    // Trimmed before the checks, so a name of spaces counts as empty and surrounding spaces do not
    // use up the limit. Address and details may be empty.
    LinkTexts texts {entry.operatorName.trimmed(), entry.placeName.trimmed(),
                     entry.address.trimmed(), entry.details.trimmed()};
    if (texts.operatorName.isEmpty() || texts.placeName.isEmpty())
        throw ArgumentError(_kind.namesRequiredText);
    checkLinkLength(texts.operatorName, PharmacyMembershipSchema::operatorNameLimit,
                    LinkField::operatorName);
    checkLinkLength(texts.placeName, _kind.placeLimit, _kind.placeField);
    checkLinkLength(texts.address, PharmacyMembershipSchema::addressLimit, LinkField::address);
    checkLinkLength(texts.details, PharmacyMembershipSchema::detailsLimit, LinkField::details);
    requireOwnerSession(businessId);

    const LinkOwner owner {&_auth, &_firestore, std::make_shared<const MembershipLinkKind>(_kind),
                           businessId, phoneE164};
    auto running = _firestore.runTransaction<void>(
        [owner, texts = std::move(texts)](Transaction transaction) {
            // The coroutine takes its arguments by value, so its frame owns them across
            // suspensions, and the captured originals stay intact should the body run again.
            return saveLinkInTransaction(transaction, owner, texts);
        });
    co_await running;
}

QCoro::Task<> MembershipLinkService::revoke(QString businessId, QString phone) const
{
    requireOwnerSession(businessId);
    const LinkOwner owner {&_auth, &_firestore, std::make_shared<const MembershipLinkKind>(_kind),
                           businessId, pharmacyPhoneE164(phone)};
    auto running = _firestore.runTransaction<void>(
        [owner](Transaction transaction) { return revokeLinkInTransaction(transaction, owner); });
    co_await running;
}

} // namespace parvelo
