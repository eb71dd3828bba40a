#pragma once

#include "models/printing/print_result.h"

#include <ostream>

namespace parvelo {

// Readable gtest output for print results (found by argument-dependent lookup).
inline void PrintTo(const PrintJobResult &result, std::ostream *os)
{
    static constexpr const char *statuses[] = {"submitted", "cancelled", "unavailable", "failed"};
    *os << statuses[int(result.status)] << " \"" << result.message.toStdString() << '"';
}

} // namespace parvelo
