#pragma once

#include "platform/value.h"

#include <QString>

namespace parvelo {

/// An account as the linked labs and medical stores judge it: the operator's own account
/// (`users/{uid}`) or a clinic's public record (`pharmacy_businesses/{businessId}`). Built only
/// by its two readers, which never fail: a text field of another kind reads as "", a flag is
/// set only by a stored boolean true.
class PharmacyAccount final
{
public:
    static PharmacyAccount fromData(const Value &data);
    /// The public record stands for an active clinic owner: role "owner", status "active",
    /// no category and no flag, whatever else it holds.
    static PharmacyAccount fromPublicData(const Value &data);

    const QString &role() const { return _role; }
    const QString &status() const { return _status; }
    const QString &businessName() const { return _businessName; }
    const QString &name() const { return _name; }
    const QString &doctorDegree() const { return _doctorDegree; }
    const QString &category() const { return _category; }
    bool accountDeactivated() const { return _accountDeactivated; }
    bool adminAccessBlocked() const { return _adminAccessBlocked; }
    /// A staff account kept from the days before medical stores signed in on their own.
    bool providerLegacyAccess() const { return _providerLegacyAccess; }

    /// Status "active" and neither flag.
    bool isActiveAccount() const;

    friend bool operator==(const PharmacyAccount &, const PharmacyAccount &) = default;

private:
    PharmacyAccount() = default;

    QString _role;
    QString _status;
    QString _businessName;
    QString _name;
    QString _doctorDegree;
    QString _category;
    bool _accountDeactivated = false;
    bool _adminAccessBlocked = false;
    bool _providerLegacyAccess = false;
};

/// Whether `account` may work as a linked store's or lab's operator: active, and a "pharmacy"
/// or "pathology" provider, a clinic "owner", or "staff" kept with `providerLegacyAccess`.
bool isPharmacyOperatorAccount(const PharmacyAccount &account);

/// The stored form of an operator's typed mobile number: ten ASCII digits (blanks around them
/// allowed) become "+91" and the ten digits; "+91" and ten digits stay as they are. Anything
/// else (a separator inside, nine or eleven digits, other scripts' digits) is an ArgumentError
/// "Enter a valid 10-digit mobile number.". The first digit is not checked.
QString pharmacyPhoneE164(const QString &input);

/// A business id that can name a document: a non-empty text without blanks around it and
/// without "/". Any other value (a number, nothing) is not one.
bool validPharmacyBusinessId(const Value &value);

} // namespace parvelo
