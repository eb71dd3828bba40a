#pragma once

#include "platform/value.h"

#include <QString>
#include <QStringView>

#include <optional>
#include <utility>

namespace parvelo {

/// Who is signed in, as the business access decision sees it.
struct BusinessSession
{
    QString uid;
    /// The verified phone number in E.164 form; none when the account has no phone.
    std::optional<QString> phoneNumber;

    /// True when `other` is present with the same uid and the same phone number (two absent
    /// phone numbers are equal).
    bool matches(const std::optional<BusinessSession> &other) const;
};

/// One decision on whether the signed-in owner or staff member may see and change a business.
/// Immutable once made; copies are independent values.
class BusinessAccess final
{
public:
    static constexpr QStringView defaultMessage
        = u"Business access is unavailable. Please contact the owner.";

    struct Fields
    {
        bool checking = false;
        bool allowed = false;
        bool registrationPending = false;
        bool canControlQueue = false;
        bool canManagePayments = false;
        std::optional<QString> sessionKey;
        std::optional<QString> businessId;
        std::optional<QString> role;
        QString message = defaultMessage.toString();

        bool operator==(const Fields &) const = default;
    };

    explicit BusinessAccess(Fields fields)
        : _fields(std::move(fields))
    { }

    /// Not known yet: the state a live decision starts in while its documents load.
    static BusinessAccess waiting();
    /// Not allowed, no rights, no session, business or role; only the message.
    static BusinessAccess refused(QString message);

    bool checking() const { return _fields.checking; }
    bool allowed() const { return _fields.allowed; }
    /// An owner whose business registration is still open: allowed, but with no rights.
    bool registrationPending() const { return _fields.registrationPending; }
    bool canControlQueue() const { return _fields.canControlQueue; }
    bool canManagePayments() const { return _fields.canManagePayments; }
    /// The uid, "/", and the phone number ("null" without one).
    const std::optional<QString> &sessionKey() const { return _fields.sessionKey; }
    const std::optional<QString> &businessId() const { return _fields.businessId; }
    /// "owner" or "staff".
    const std::optional<QString> &role() const { return _fields.role; }
    /// What the access page shows when access is refused.
    const QString &message() const { return _fields.message; }

    /// sessionKey, allowed, registrationPending, businessId, role, canControlQueue and
    /// canManagePayments joined by "/" (booleans as "true"/"false", absent values as "null"),
    /// with only the uid of an owner's sessionKey. It leaves out the message and an owner's
    /// phone number on purpose: pages under the access gate are rebuilt only when the decision
    /// changes in substance.
    QString navigationKey() const;

    bool operator==(const BusinessAccess &) const = default;

private:
    Fields _fields;
};

/// Text that is not blank, has no white space at either end and holds no "/". The id names
/// documents (`users/{id}`, `tenant_staff/{id}__{phone}`), so anything looser could point a
/// staff member at a document that is not the business's own.
bool isValidBusinessId(const Value &value);

/// The staff membership confirmed by the owner's grant: the fields of the assignment
/// (`business_staff/{phone}`) overlaid by those of the grant (`tenant_staff/{business}__{phone}`),
/// with both rights true exactly when the grant's field is true and `ownerConfirmed` true.
/// None unless both documents exist, the grant is enabled, and its `businessId` and
/// `phoneE164` equal the assignment's business and the phone number looked up.
std::optional<Value> confirmedMembership(const std::optional<Value> &assignment,
                                         const std::optional<Value> &grant, QStringView phoneE164);

/// The one decision shared by the live access controller, the fresh check before business
/// writes and the back end. Checks run in a fixed order and the first that applies decides;
/// a field counts as true only when it is the boolean true. The business document is the
/// owner's profile `users/{businessId}` (an owner's own document stands in for it).
BusinessAccess evaluateBusinessAccess(const std::optional<Value> &membership,
                                      const std::optional<Value> &businessDocument,
                                      const std::optional<Value> &userDocument,
                                      const std::optional<BusinessSession> &session);

} // namespace parvelo
