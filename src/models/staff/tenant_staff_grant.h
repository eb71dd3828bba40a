#pragma once

#include "platform/value.h"

#include <QString>
#include <QStringView>

#include <optional>

namespace parvelo {

/// The owner's grant `tenant_staff/{businessId}__{phoneId}`, read once: the confirmation of a
/// staff membership and its two rights. A text field holds a value only when the stored
/// value is a text; a flag is true only when the stored value is the boolean true.
struct TenantStaffGrant
{
    std::optional<QString> businessId;
    std::optional<QString> phoneE164;
    bool enabled = false;
    bool canControlQueue = false;
    bool canManagePayments = false;

    /// Reads the fields of `document`; a value that is not a map gives a grant that confirms
    /// nothing.
    static TenantStaffGrant fromMap(const Value &document);
    /// None when the document does not exist.
    static std::optional<TenantStaffGrant> read(const std::optional<Value> &document);

    /// Enabled, and given by `business` to `phoneE164`: a grant copied under another
    /// business's or number's id confirms nothing.
    bool confirms(QStringView business, QStringView phone) const;

    friend bool operator==(const TenantStaffGrant &, const TenantStaffGrant &) = default;
};

} // namespace parvelo
