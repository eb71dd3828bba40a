/*
 * Decides whether a signed-in user may use a payment ledger and words the refusal. The rule is a
 * chain of early returns, so the first failing check sets the reason, and later checks rely on
 * what earlier ones proved. It works only on the values passed in; require() turns a refusal into
 * an exception.
 */
#include "models/payments/ledger_access.h"

#include "platform/errors.h"

using namespace Qt::StringLiterals;

namespace parvelo {

QString LedgerAccess::message() const
{
    switch (_refusal) {
    case Refusal::none:
        return {};
    case Refusal::inactiveProfile:
        return u"भुगतान खाते की सक्रिय अनुमति नहीं है।"_s;
    case Refusal::otherPharmacy:
        return u"यह मेडिकल खाता आपका नहीं है।"_s;
    case Refusal::inactiveClinic:
        return u"इस क्लिनिक का भुगतान खाता सक्रिय नहीं है।"_s;
    case Refusal::noStaffPayments:
        return u"संचालक से स्टाफ की भुगतान अनुमति चालू करवाएँ।"_s;
    case Refusal::notClinicStaff:
        // Leaves the switch for the general text below, which also serves as the return for a
        // value without a case.
        break;
    }
    return u"क्लिनिक के भुगतान की अनुमति नहीं है।"_s;
}

void LedgerAccess::require() const
{
    if (!allowed())
        throw StateError(message());
}

LedgerAccess evaluatePaymentLedgerAccess(const PaymentIdentity &identity, const QString &ownerId,
                                         bool pharmacy, const std::optional<UserProfile> &profile,
                                         const std::optional<UserProfile> &business,
                                         const std::optional<TenantStaffGrant> &grant)
{
    using Refusal = LedgerAccess::Refusal;
    // Comes first because the staff check below dereferences the profile.
    if (!profile || !profile->isInGoodStanding())
        return LedgerAccess::refuse(Refusal::inactiveProfile);
    const bool own = ownerId == identity.uid;
    // Pharmacy ledgers are settled by ownership alone, without looking at the business or the
    // grant.
    if (pharmacy)
        return own ? LedgerAccess::allow() : LedgerAccess::refuse(Refusal::otherPharmacy);

    // An owner's own profile stands in for the clinic's, since no separate business document is
    // read then.
    const std::optional<UserProfile> &clinic = own ? profile : business;
    if (!clinic || !clinic->isActiveOwner())
        return LedgerAccess::refuse(Refusal::inactiveClinic);
    if (own)
        return LedgerAccess::allow();
    // Staff without a phone number skip this block and get notClinicStaff, not noStaffPayments, as
    // there is no number to match a grant against.
    if (profile->isStaff() && profile->belongsTo(ownerId) && identity.phoneNumber) {
        const bool granted
            = grant && grant->confirms(ownerId, *identity.phoneNumber) && grant->canManagePayments;
        return granted ? LedgerAccess::allow() : LedgerAccess::refuse(Refusal::noStaffPayments);
    }
    return LedgerAccess::refuse(Refusal::notClinicStaff);
}

LedgerAccess evaluatePaymentLedgerAccess(const PaymentIdentity &identity, const QString &ownerId,
                                         bool pharmacy, const PaymentAccessDocuments &documents)
{
    return evaluatePaymentLedgerAccess(
        identity, ownerId, pharmacy, UserProfile::read(documents.profile),
        UserProfile::read(documents.business), TenantStaffGrant::read(documents.grant));
}

} // namespace parvelo
