/*
 * Decides whether a signed-in person may use a business, and with which rights. For staff,
 * confirmedMembership first merges the assignment with the owner's grant and marks the result, and
 * evaluateBusinessAccess then looks for that mark. The evaluation is a chain of early returns, so
 * the order of its checks decides which message is shown. Refusals come in two forms: refused
 * carries only a message, while denial also keeps the session and an owner's business. The
 * result's navigationKey sums up the decision as text for comparison.
 */
#include "models/business/business_access.h"

#include "models/accounts/user_profile.h"
#include "models/staff/staff_assignment_document.h"
#include "models/staff/staff_grant_schema.h"
#include "models/staff/tenant_staff_grant.h"

#include <QChar>

namespace parvelo {

namespace {

constexpr QStringView kOwner = u"owner";

bool isText(const Value &value, QStringView text)
{
    return value.isText() && value.text() == text;
}

QString keyPart(const std::optional<QString> &text)
{
    return text ? *text : QStringLiteral("null");
}

QString keyPart(bool flag)
{
    return flag ? QStringLiteral("true") : QStringLiteral("false");
}

QString sessionKeyOf(const BusinessSession &session)
{
    return session.uid + u'/' + keyPart(session.phoneNumber);
}

// Refused, but the access page still knows the session and, for an owner, the owner's own
// business, so that it can offer the owner the account screen.
BusinessAccess denial(const BusinessSession &session, const UserProfile &user, QString message)
{
    BusinessAccess::Fields fields;
    fields.sessionKey = sessionKeyOf(session);
    if (user.isOwner()) {
        fields.businessId = session.uid;
        fields.role = kOwner.toString();
    }
    fields.message = std::move(message);
    return BusinessAccess(std::move(fields));
}

bool membershipConfirms(const Value &membership, const QString &businessId,
                        const std::optional<QString> &phone)
{
    // A session without a phone number is never confirmed, because the membership is tied to the
    // number. The flags must be the boolean true; a text such as "true" does not count.
    return phone && isText(membership[u"businessId"], businessId)
        && membership[u"ownerConfirmed"].isTrue() && membership[u"enabled"].isTrue()
        && isText(membership[u"phoneE164"], *phone);
}

} // namespace

bool BusinessSession::matches(const std::optional<BusinessSession> &other) const
{
    return other && other->uid == uid && other->phoneNumber == phoneNumber;
}

BusinessAccess BusinessAccess::waiting()
{
    Fields fields;
    fields.checking = true;
    return BusinessAccess(std::move(fields));
}

BusinessAccess BusinessAccess::refused(QString message)
{
    Fields fields;
    fields.message = std::move(message);
    return BusinessAccess(std::move(fields));
}

QString BusinessAccess::navigationKey() const
{
    // An owner's business does not hang on the login phone, so a new number must not throw
    // away the owner's open pages (Login & security among them, in the middle of the change).
    // A staff member's membership is keyed by the number: their pages start again.
    std::optional<QString> session = _fields.sessionKey;
    // Cuts at the last slash, where sessionKeyOf joined uid and number: "abc/null" becomes "abc"
    // for an owner, while staff keep the whole key.
    if (session && _fields.role == kOwner)
        session = session->left(session->lastIndexOf(u'/'));
    const QString parts[] = {
        keyPart(session),
        keyPart(_fields.allowed),
        keyPart(_fields.registrationPending),
        keyPart(_fields.businessId),
        keyPart(_fields.role),
        keyPart(_fields.canControlQueue),
        keyPart(_fields.canManagePayments),
    };
    QString key;
    for (const QString &part : parts) {
        if (!key.isEmpty())
            key += u'/';
        key += part;
    }
    return key;
}

bool isValidBusinessId(const Value &value)
{
    return value.isText() && StaffGrantSchema::isBusinessDocumentId(value.text());
}

std::optional<Value> confirmedMembership(const std::optional<Value> &assignment,
                                         const std::optional<Value> &grant, QStringView phoneE164)
{
    if (!assignment || !grant)
        return std::nullopt;
    const StaffAssignmentDocument assigned = StaffAssignmentDocument::fromMap(*assignment);
    const TenantStaffGrant granted = TenantStaffGrant::fromMap(*grant);
    // The business id comes from the assignment and the grant has to confirm it together with the
    // phone number, so neither document gives access alone.
    if (!assigned.businessId || !granted.confirms(*assigned.businessId, phoneE164))
        return std::nullopt;

    ValueMap membership = assignment->map();
    for (const auto &[key, value] : grant->map())
        membership.insert(key, value);
    // The rights are written after the overlay so that they replace whatever either document held
    // under these keys. An assignment with canControlQueue true and a grant without that field
    // ends up with false.
    membership.insert(QStringLiteral("canControlQueue"), granted.canControlQueue);
    membership.insert(QStringLiteral("canManagePayments"), granted.canManagePayments);
    membership.insert(QStringLiteral("ownerConfirmed"), true);
    return Value(std::move(membership));
}

BusinessAccess evaluateBusinessAccess(const std::optional<Value> &membership,
                                      const std::optional<Value> &businessDocument,
                                      const std::optional<Value> &userDocument,
                                      const std::optional<BusinessSession> &session)
{
    if (!session || !userDocument)
        return BusinessAccess::refused(
            QStringLiteral("Your profile could not be loaded. Retry or sign in again."));
    const UserProfile user = UserProfile::fromMap(*userDocument);

    // The administrator's blocks are tested before role and status, so they also stop an owner
    // whose registration is still pending.
    if (user.adminAccessBlocked)
        return denial(
            *session, user,
            QStringLiteral("इस क्लिनिक को एडमिन ने अस्थायी रूप से ब्लॉक किया है। एडमिन से संपर्क करें।"));
    if (user.accountDeactivated)
        return denial(*session, user,
                      QStringLiteral("आपकी अकाउंट रिक्वेस्ट स्वीकार हो चुकी है। क्लिनिक खाता निष्क्रिय है। "
                                     "सहायता के लिए एडमिन से संपर्क करें।"));

    const bool owner = user.isOwner();
    // Returns before the business id, membership and active status are looked at. Both rights stay
    // at their false defaults, so allowed alone does not mean that the queue or payments may be
    // changed.
    if (owner && user.hasStatus(u"pending_registration")) {
        BusinessAccess::Fields fields;
        fields.allowed = true;
        fields.registrationPending = true;
        fields.sessionKey = sessionKeyOf(*session);
        fields.businessId = session->uid;
        fields.role = kOwner.toString();
        return BusinessAccess(std::move(fields));
    }
    if (!owner && !user.isStaff())
        return BusinessAccess::refused(
            QStringLiteral("This account does not have business access. Sign in again."));
    if (user.hasStatus(u"blocked"))
        return denial(
            *session, user,
            QStringLiteral("Your account has been blocked. Please contact the administrator."));
    // Only staff are turned away here. An inactive owner goes on to the last denial, which keeps
    // the session and business id that the access page needs.
    if (!owner && !user.isActive())
        return BusinessAccess::refused(QStringLiteral(
            "Your staff profile is inactive or incomplete. Sign in again or contact the owner."));

    // An owner's business id is the owner's own uid; a staff member's comes from the profile and
    // still has to be matched by the membership below.
    const std::optional<QString> businessIdText = owner ? session->uid : user.businessId;
    if (!businessIdText || !StaffGrantSchema::isBusinessDocumentId(*businessIdText))
        return BusinessAccess::refused(
            QStringLiteral("Your business membership is incomplete. Please contact the owner."));
    const QString businessId = *businessIdText;

    // Past this point a staff member's membership is known to be present, which the dereferences
    // for the two rights depend on. For an owner it may be absent, and the "owner ||" there skips
    // the read.
    if (!owner
        && !(membership && membershipConfirms(*membership, businessId, session->phoneNumber)))
        return BusinessAccess::refused(
            QStringLiteral("Your staff access was removed or changed. Please contact the owner."));

    const std::optional<UserProfile> business
        = owner ? std::optional<UserProfile>(user) : UserProfile::read(businessDocument);
    // This and the next check can only apply to staff: an owner's business is a copy of the user
    // profile, whose same two flags were tested above.
    if (business && business->adminAccessBlocked)
        return denial(*session, user,
                      QStringLiteral("इस क्लिनिक को एडमिन ने अस्थायी रूप से ब्लॉक किया है।"));
    if (business && business->accountDeactivated)
        return denial(*session, user,
                      QStringLiteral("इस क्लिनिक का खाता एडमिन द्वारा निष्क्रिय किया गया है।"));
    // The business document must itself be an active owner's profile. One that is absent or has
    // another role falls through to the final denial, so access opens only on positive proof.
    if (business && business->isOwner() && business->isActive()) {
        BusinessAccess::Fields fields;
        fields.allowed = true;
        fields.sessionKey = sessionKeyOf(*session);
        fields.businessId = businessId;
        fields.role = user.role;
        // Owners hold both rights without any stored field; staff hold just those that the
        // membership sets to true.
        fields.canControlQueue = owner || (*membership)[u"canControlQueue"].isTrue();
        fields.canManagePayments = owner || (*membership)[u"canManagePayments"].isTrue();
        return BusinessAccess(std::move(fields));
    }
    return denial(
        *session, user,
        QStringLiteral(
            "This business is inactive or blocked. Please contact the owner or administrator."));
}

} // namespace parvelo
