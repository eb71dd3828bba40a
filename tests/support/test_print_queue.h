#pragma once

#include <QString>

namespace parvelo::test {

/// A variable that scripts/with_test_services.sh exports (the test queue's name, its output
/// folder); a missing one fails the test, since these checks are never skipped.
QString printServiceVariable(const char *name);

/// Waits until cups-pdf has written the job `jobName` whole into `output` and gives its path,
/// or an empty text after two minutes. cups-pdf tells nobody when it is done, so this polls.
QString landedPrintJob(const QString &output, const QString &jobName);

} // namespace parvelo::test
