#pragma once

#include <QByteArray>
#include <QString>

#include <gtest/gtest.h>

namespace parvelo::test {

/// Compares `actual` with tests/data/golden/<name>.txt and shows the differing lines (`what`
/// names the output in the message). With PARVELO_UPDATE_GOLDEN=1 in the environment it writes
/// the file instead.
testing::AssertionResult matchesGoldenText(const QString &actual, const QString &name,
                                           const char *what = "the output");

/// Compares `actual` byte for byte with tests/data/golden/<fileName> (the name with its
/// extension: a byte order mark, the line ends and the final line end all count). A mismatch
/// shows the first differing line with its control bytes made visible. With
/// PARVELO_UPDATE_GOLDEN=1 in the environment it writes the file instead.
testing::AssertionResult matchesGoldenBytes(const QByteArray &actual, const QString &fileName,
                                            const char *what = "the output");

} // namespace parvelo::test
