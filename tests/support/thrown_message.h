#pragma once

#include <string>
#include <utility>

namespace parvelo::test {

/// The UTF-8 message of the Error that `f` throws, or "<nothing thrown>". Any other
/// exception escapes and fails the test.
template<typename Error, typename F>
std::string thrownMessage(F &&f)
{
    try {
        std::forward<F>(f)();
    } catch (const Error &error) {
        return error.what();
    }
    return "<nothing thrown>";
}

} // namespace parvelo::test
