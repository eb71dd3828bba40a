/*
 * Reads the settings of the print test services from the environment and waits for a printed PDF
 * to be complete. Completeness is judged from outside, by combining the file, the print queue and
 * a PDF reader.
 */
#include "support/test_print_queue.h"

#include "support/async/wait_until.h"
#include "support/pdf_tools.h"

#include <QFileInfo>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>

namespace parvelo::test {

QString printServiceVariable(const char *name)
{
    // Unset and empty variables look the same here. The failed expectation does not stop the test,
    // so the caller goes on with an empty text.
    const QString value = qEnvironmentVariable(name);
    EXPECT_FALSE(value.isEmpty()) << name << " is not set: run under with_test_services.sh";
    return value;
}

QString landedPrintJob(const QString &output, const QString &jobName)
{
    using namespace std::chrono_literals;
    const QString path = output + QLatin1Char('/') + jobName + QStringLiteral(".pdf");
    // The event loop must wake now and then for the polls to run.
    QTimer tick;
    tick.start(250);
    const bool landed = waitUntil(
        [&] {
            // The cheap file check comes first and spares the two tool runs until the file exists.
            // An empty lpstat listing means no job is left unfinished, and pdfinfo must be able to
            // read the result.
            return QFileInfo::exists(path)
                && runTool(QStringLiteral("lpstat"), {QStringLiteral("-o")})
                       .output.trimmed()
                       .isEmpty()
                && runTool(QStringLiteral("pdfinfo"), {path}).exitCode == 0;
        },
        120s);
    return landed ? path : QString();
}

} // namespace parvelo::test
