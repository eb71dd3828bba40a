/*
 * Reads stored account data into a PharmacyAccount and decides from it who may work as an
 * operator. Reading is lenient and never reports a bad field; the decisions come afterwards, from
 * exact comparisons of role, status and flags. Two input checks stand beside it, one for phone
 * numbers, which throws, and one for business ids, which answers yes or no.
 */
#include "models/pharmacy/pharmacy_account.h"

#include "models/staff/staff_grant_schema.h"
#include "platform/errors.h"

using namespace Qt::StringLiterals;

namespace parvelo {

namespace {

QString accountText(const Value &data, QStringView key)
{
    const Value &value = data[key];
    return value.isText() ? value.text() : QString();
}

// The text "true" or the number 1 does not set a flag.
bool storedTrue(const Value &value)
{
    return value.isBool() && value.isTrue();
}

// QChar::isDigit would also accept digits of other scripts. An empty text passes, so callers check
// the length first.
bool asciiDigits(QStringView text)
{
    for (const QChar c : text) {
        if (c < u'0' || c > u'9')
            return false;
    }
    return true;
}

} // namespace

PharmacyAccount PharmacyAccount::fromData(const Value &data)
{
    PharmacyAccount account;
    account._role = accountText(data, u"role");
    account._status = accountText(data, u"status");
    account._businessName = accountText(data, u"businessName");
    account._name = accountText(data, u"name");
    account._doctorDegree = accountText(data, u"doctorDegree");
    account._category = accountText(data, u"category");
    account._accountDeactivated = storedTrue(data[u"accountDeactivated"]);
    account._adminAccessBlocked = storedTrue(data[u"adminAccessBlocked"]);
    account._providerLegacyAccess = storedTrue(data[u"providerLegacyAccess"]);
    return account;
}

PharmacyAccount PharmacyAccount::fromPublicData(const Value &data)
{
    // The flags and category are left at their defaults, so isActiveAccount() holds for every
    // account built here.
    PharmacyAccount account;
    account._role = u"owner"_s;
    account._status = u"active"_s;
    account._businessName = accountText(data, u"businessName");
    account._name = accountText(data, u"name");
    account._doctorDegree = accountText(data, u"doctorDegree");
    return account;
}

bool PharmacyAccount::isActiveAccount() const
{
    return _status == u"active" && !_accountDeactivated && !_adminAccessBlocked;
}

bool isPharmacyOperatorAccount(const PharmacyAccount &account)
{
    // Roles are matched exactly, including case, and the legacy flag matters only for "staff". A
    // right role is still refused when the account is inactive.
    const QString &role = account.role();
    const bool operatorRole = role == u"pharmacy" || role == u"pathology" || role == u"owner"
        || (role == u"staff" && account.providerLegacyAccess());
    return operatorRole && account.isActiveAccount();
}

QString pharmacyPhoneE164(const QString &input)
{
    const QString trimmed = input.trimmed();
    if (trimmed.size() == 10 && asciiDigits(trimmed))
        return u"+91"_s + trimmed;
    // Thirteen is the three characters of "+91" plus ten digits. Accepting this form means an
    // already converted number comes back unchanged.
    if (trimmed.size() == 13 && trimmed.startsWith(u"+91")
        && asciiDigits(QStringView(trimmed).mid(3)))
        return trimmed;
    throw ArgumentError(u"Enter a valid 10-digit mobile number."_s);
}

bool validPharmacyBusinessId(const Value &value)
{
    return value.isText() && StaffGrantSchema::isBusinessDocumentId(value.text());
}

} // namespace parvelo
