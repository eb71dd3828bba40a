/*
 * Checks a phone number's form only, by length and character range.
 */
#include "models/accounts/phone_number.h"

#include <algorithm>

namespace parvelo {

bool isValidPhone(QStringView text)
{
    const QStringView trimmed = text.trimmed();
    // The explicit range refuses digits of other scripts, which `QChar::isDigit` would accept.
    return trimmed.size() == 10 && std::all_of(trimmed.begin(), trimmed.end(), [](QChar c) {
               return c >= u'0' && c <= u'9';
           });
}

} // namespace parvelo
