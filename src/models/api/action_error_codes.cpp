#include "models/api/action_error_codes.h"

#include <algorithm>
#include <array>

namespace parvelo {

namespace {

struct CodeRow
{
    ActionErrorCode code;
    QStringView text;
    bool definite;
};

// The one table both sides read: the back end sends these texts, and a client releases a
// request only on a code that the back end itself counts as definite.
constexpr std::array<CodeRow, 10> kCodes {{
    {ActionErrorCode::InvalidArgument, u"invalid-argument", true},
    {ActionErrorCode::FailedPrecondition, u"failed-precondition", true},
    {ActionErrorCode::PermissionDenied, u"permission-denied", true},
    {ActionErrorCode::NotFound, u"not-found", true},
    {ActionErrorCode::Unauthenticated, u"unauthenticated", true},
    {ActionErrorCode::ResourceExhausted, u"resource-exhausted", true},
    {ActionErrorCode::PhoneVerificationRequired, u"phone-verification-required", true},
    {ActionErrorCode::Internal, u"internal", false},
    {ActionErrorCode::Unavailable, u"unavailable", false},
    {ActionErrorCode::Aborted, u"aborted", false},
}};

const CodeRow *rowOf(ActionErrorCode code)
{
    const auto found = std::find_if(kCodes.begin(), kCodes.end(),
                                    [code](const CodeRow &row) { return row.code == code; });
    return found == kCodes.end() ? nullptr : &*found;
}

} // namespace

QString actionErrorCodeText(ActionErrorCode code)
{
    const CodeRow *row = rowOf(code);
    return row ? row->text.toString() : QStringLiteral("internal");
}

bool isDefiniteActionError(ActionErrorCode code)
{
    const CodeRow *row = rowOf(code);
    return row && row->definite;
}

bool isDefiniteActionErrorCode(QStringView code)
{
    return std::any_of(kCodes.begin(), kCodes.end(),
                       [code](const CodeRow &row) { return row.definite && row.text == code; });
}

} // namespace parvelo
