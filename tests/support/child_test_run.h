#pragma once

#include <QProcessEnvironment>
#include <QString>

namespace parvelo::test {

/// This process's environment for a child run of the same test executable, with the leak
/// suppressions of the sanitized build unless the caller's environment names its own.
QProcessEnvironment childTestEnvironment();

/// Runs this test executable again, only `filter` (a --gtest_filter), in `environment`, and
/// expects the child to end normally having passed exactly one test. A child of its own is
/// for what must not touch this process: its exit, its allocator's limits, its sound server.
void expectChildTestPasses(const QProcessEnvironment &environment, const QString &filter);

} // namespace parvelo::test
