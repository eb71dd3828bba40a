/*
 * Checks which text stateErrorOr() picks for an exception pointer: the message of a StateError, or
 * the caller's fallback for the other errors tried and for a null pointer.
 */
#include "platform/async/failure_text.h"

#include "platform/errors.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace parvelo::failure_text_test {
namespace {

using namespace Qt::StringLiterals;

TEST(StateErrorOr, OnlyAStateErrorShowsItsOwnText)
{
    // No error below carries this text, so a message that leaks through cannot pass for the
    // fallback.
    const QString fallback = u"टेस्ट पर्चा नहीं खुला।"_s;
    struct Case
    {
        const char *name;
        std::exception_ptr error;
        QString shown;
    };
    // The argument error is a readable sentence too: the type decides, not the wording.
    const Case cases[] = {
        {"a state error",
         std::make_exception_ptr(
             StateError(u"The queue is changing. Wait a moment and try again."_s)),
         u"The queue is changing. Wait a moment and try again."_s},
        {"an argument error",
         std::make_exception_ptr(ArgumentError(u"Choose between 1 and 30 tests."_s)), fallback},
        {"a format error", std::make_exception_ptr(FormatError(u"bad"_s)), fallback},
        {"anything else", std::make_exception_ptr(std::runtime_error("socket closed")), fallback},
        {"nothing at all", nullptr, fallback},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(stateErrorOr(c.error, fallback), c.shown);
    }
}

} // namespace
} // namespace parvelo::failure_text_test
