#include "support/pdf_tools.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace parvelo::test {

ToolRun runTool(const QString &program, const QStringList &arguments)
{
    ToolRun run;
    if (QStandardPaths::findExecutable(program).isEmpty()) {
        ADD_FAILURE() << program.toStdString() << " is not installed (poppler-utils, qpdf)";
        return run;
    }
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted(10'000) || !process.waitForFinished(60'000)) {
        process.kill();
        process.waitForFinished(5'000);
        ADD_FAILURE() << program.toStdString() << " did not finish";
        return run;
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.output = process.readAllStandardOutput();
    run.errors = process.readAllStandardError();
    return run;
}

QString pdfInfoField(const QString &pdfPath, const QString &field)
{
    const ToolRun run = runTool(QStringLiteral("pdfinfo"), {pdfPath});
    const QString prefix = field + QLatin1Char(':');
    for (const QString &line : QString::fromUtf8(run.output).split(QLatin1Char('\n'))) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed();
    }
    return {};
}

QString lookFolder(const QString &name)
{
    QDir folder(QStringLiteral(PARVELO_BINARY_DIR "/print-look/") + name);
    folder.removeRecursively();
    folder.mkpath(QStringLiteral("."));
    return folder.absolutePath();
}

} // namespace parvelo::test
