#pragma once

#include <cstdio>
#include <cstdlib>

namespace parvelo {

/// A property every input must keep. Broken, the fuzzer (or the corpus replay) stops here with
/// the input that broke it.
inline void fuzzCheck(bool holds, const char *what)
{
    if (holds)
        return;
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

} // namespace parvelo
