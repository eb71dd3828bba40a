#pragma once

#include "models/accounts/user_profile.h"
#include "models/staff/tenant_staff_grant.h"
#include "platform/value.h"

#include <QString>

#include <optional>

namespace parvelo {

/// The signed-in user as the ledger sees it.
struct PaymentIdentity
{
    QString uid;
    /// E.164; none when the account has no phone number.
    std::optional<QString> phoneNumber;

    friend bool operator==(const PaymentIdentity &, const PaymentIdentity &) = default;
};

/// The documents behind one access decision as read, each none while missing (or, for the
/// live stream, while only cached or unconfirmed).
struct PaymentAccessDocuments
{
    /// `users/{uid}`.
    std::optional<Value> profile;
    /// `users/{ownerId}`, read only for a clinic ledger of someone else.
    std::optional<Value> business;
    /// `tenant_staff/{ownerId}__{phone}`, read only with `business` and a phone number.
    std::optional<Value> grant;
};

/// One decision on whether the signed-in user may use one payment ledger. Immutable.
class LedgerAccess final
{
public:
    /// Why the ledger is refused, in the order the rule checks.
    enum class Refusal {
        none,
        /// The user's own profile is missing, not active, or suspended.
        inactiveProfile,
        /// A pharmacy ledger of someone else.
        otherPharmacy,
        /// The clinic's owner profile is missing, not an active owner, or suspended.
        inactiveClinic,
        /// Staff of the clinic without an enabled grant for this number that allows payments.
        noStaffPayments,
        /// Neither the owner nor staff of the clinic with a phone number.
        notClinicStaff,
    };

    static LedgerAccess allow() { return LedgerAccess(Refusal::none); }
    static LedgerAccess refuse(Refusal why) { return LedgerAccess(why); }

    bool allowed() const { return _refusal == Refusal::none; }
    Refusal refusal() const { return _refusal; }
    /// The refusal's text; "" while allowed.
    QString message() const;
    /// Returns when allowed; otherwise fails with a StateError carrying message().
    void require() const;

    bool operator==(const LedgerAccess &) const = default;

private:
    explicit LedgerAccess(Refusal refusal)
        : _refusal(refusal)
    { }

    Refusal _refusal;
};

/// Whether `identity` may use the ledger of `ownerId`: the user's own profile active and in
/// good standing; a pharmacy ledger only its owner's; a clinic ledger that of an active owner
/// in good standing, used by the owner or by staff of it whose owner's grant is enabled, names
/// the clinic and the signed-in number, and allows payments. One rule for the client's
/// transaction, its live stream and the back end.
LedgerAccess evaluatePaymentLedgerAccess(const PaymentIdentity &identity, const QString &ownerId,
                                         bool pharmacy, const std::optional<UserProfile> &profile,
                                         const std::optional<UserProfile> &business,
                                         const std::optional<TenantStaffGrant> &grant);

/// The same on the documents as read, each read once into its type.
LedgerAccess evaluatePaymentLedgerAccess(const PaymentIdentity &identity, const QString &ownerId,
                                         bool pharmacy, const PaymentAccessDocuments &documents);

} // namespace parvelo
