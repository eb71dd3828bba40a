#include "models/api/action_error_codes.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace parvelo::action_error_codes_test {
namespace {

// What the back end sends and what a client reads must agree on every code: a client that
// took an uncertain code for definite would start a booking over that may have been issued.
TEST(ActionErrorCodesTest, OnlyTheCodesThatPromiseNothingWasWrittenAreDefinite)
{
    const struct
    {
        ActionErrorCode code;
        QString text;
        bool definite;
    } sent[] = {
        {ActionErrorCode::InvalidArgument, u"invalid-argument"_s, true},
        {ActionErrorCode::FailedPrecondition, u"failed-precondition"_s, true},
        {ActionErrorCode::PermissionDenied, u"permission-denied"_s, true},
        {ActionErrorCode::NotFound, u"not-found"_s, true},
        {ActionErrorCode::Unauthenticated, u"unauthenticated"_s, true},
        {ActionErrorCode::ResourceExhausted, u"resource-exhausted"_s, true},
        {ActionErrorCode::PhoneVerificationRequired, u"phone-verification-required"_s, true},
        {ActionErrorCode::Internal, u"internal"_s, false},
        {ActionErrorCode::Unavailable, u"unavailable"_s, false},
        {ActionErrorCode::Aborted, u"aborted"_s, false},
    };
    for (const auto &c : sent) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(actionErrorCodeText(c.code), c.text);
        EXPECT_EQ(isDefiniteActionError(c.code), c.definite);
        EXPECT_EQ(isDefiniteActionErrorCode(c.text), c.definite);
    }
}

TEST(ActionErrorCodesTest, CodesTheBackEndNeverSendsLeaveTheOutcomeUnknown)
{
    for (const QString &code :
         {u"already-exists"_s, u"unknown"_s, u"deadline-exceeded"_s, u"cancelled"_s,
          u"out-of-range"_s, u"unimplemented"_s, u"data-loss"_s, u"Permission-Denied"_s,
          u"permission-denied "_s, QString()}) {
        SCOPED_TRACE(code.toStdString());
        EXPECT_FALSE(isDefiniteActionErrorCode(code));
    }
}

} // namespace
} // namespace parvelo::action_error_codes_test
