#pragma once

#include <QString>

#include <gtest/gtest.h>

namespace parvelo::test {

/// Compares `actual` with tests/data/golden/<name>.txt and shows the differing lines (`what`
/// names the output in the message). With PARVELO_UPDATE_GOLDEN=1 in the environment it writes
/// the file instead.
testing::AssertionResult matchesGoldenText(const QString &actual, const QString &name,
                                           const char *what = "the output");

} // namespace parvelo::test
