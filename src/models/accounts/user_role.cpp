/*
 * Tests a stored role against a fixed list of role texts.
 */
#include "models/accounts/user_role.h"

#include <QStringList>

using namespace Qt::StringLiterals;

namespace parvelo {

bool isKnownUserRole(const Value &role)
{
    static const QStringList roles {u"owner"_s, u"customer"_s, u"staff"_s, u"pharmacy"_s,
                                    u"pathology"_s};
    // The match is exact: "Owner" or " owner" is not known.
    return role.isText() && roles.contains(role.text());
}

} // namespace parvelo
