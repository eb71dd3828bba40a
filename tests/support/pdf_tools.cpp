/*
 * Lets tests inspect PDFs by running command line tools and parsing what they print. The pdf
 * readers go through runTool, which blocks until the program ends and reports a missing or stuck
 * one as a test failure. Problems are recorded without stopping the test, so callers may get empty
 * results and should check them. The last two functions put output files under the build
 * directory, where they remain after the run.
 */
#include "support/pdf_tools.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace parvelo::test {

// A non-zero exit code is not a failure here; it is returned for the caller to judge. When the
// tool is missing or does not finish, the caller gets a default ToolRun.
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
        // Gives the killed process up to five seconds to end before QProcess is destroyed.
        process.waitForFinished(5'000);
        ADD_FAILURE() << program.toStdString() << " did not finish";
        return run;
    }
    // After a crash exitCode() has no meaning, so -1 stands in for it and cannot pass for success.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.output = process.readAllStandardOutput();
    run.errors = process.readAllStandardError();
    return run;
}

// Returns the first line that starts with the field and a colon. For "Pages", the line "Pages:
// 3" gives "3". The match is case-sensitive, and a field that is not there gives an empty string.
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

QStringList pdfTextLines(const QString &pdfPath, int page)
{
    QStringList arguments;
    // Pages count from 1, so 2 becomes "-f 2 -l 2". Zero or less reads the whole document.
    if (page > 0)
        arguments << QStringLiteral("-f") << QString::number(page) << QStringLiteral("-l")
                  << QString::number(page);
    arguments << pdfPath << QStringLiteral("-");
    const ToolRun run = runTool(QStringLiteral("pdftotext"), arguments);
    EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
    QStringList lines;
    for (const QString &line : QString::fromUtf8(run.output).split(QLatin1Char('\n'))) {
        // pdftotext ends each page with a form feed, which lands at the front of the next page's
        // first line.
        const QString trimmed = QString(line).remove(QLatin1Char('\f')).trimmed();
        if (!trimmed.isEmpty())
            lines.push_back(trimmed);
    }
    return lines;
}

std::vector<PdfWord> pdfWords(const QString &pdfPath)
{
    const ToolRun run = runTool(QStringLiteral("pdftotext"),
                                {QStringLiteral("-bbox"), pdfPath, QStringLiteral("-")});
    EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
    // Matches page starts as well as words, in document order, so counting the page tags tells
    // which page each word is on.
    static const QRegularExpression tag(QStringLiteral(
        R"re(<page |<word xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="[0-9.]+" yMax="[0-9.]+">([^<]*)</word>)re"));
    std::vector<PdfWord> words;
    int page = 0;
    auto matches = tag.globalMatch(QString::fromUtf8(run.output));
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        if (match.captured(0).startsWith(QStringLiteral("<page"))) {
            ++page;
            continue;
        }
        QString text = match.captured(3);
        // The ampersand comes last. The text "&lt;" arrives as "&amp;lt;", and decoding "&amp;"
        // first would turn it into "<".
        text.replace(QStringLiteral("&lt;"), QStringLiteral("<"))
            .replace(QStringLiteral("&gt;"), QStringLiteral(">"))
            .replace(QStringLiteral("&quot;"), QStringLiteral("\""))
            .replace(QStringLiteral("&apos;"), QStringLiteral("'"))
            .replace(QStringLiteral("&amp;"), QStringLiteral("&"));
        words.push_back({page, match.captured(1).toDouble(), match.captured(2).toDouble(), text});
    }
    return words;
}

std::vector<PdfImage> pdfImages(const QString &pdfPath)
{
    const ToolRun run = runTool(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdfPath});
    EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
    std::vector<PdfImage> images;
    const QStringList lines = QString::fromUtf8(run.output).split(QLatin1Char('\n'));
    // The first two lines are the column titles and a rule. In the rows, columns 0, 3, 4 and 8
    // hold page, width, height and encoding; the blank last line is too short and is skipped.
    for (const QString &line : lines.mid(2)) {
        const QStringList fields = line.simplified().split(QLatin1Char(' '));
        if (fields.size() < 9)
            continue;
        images.push_back({fields[0].toInt(), fields[3].toInt(), fields[4].toInt(), fields[8]});
    }
    return images;
}

QString lookFolder(const QString &name)
{
    QDir folder(QStringLiteral(PARVELO_BINARY_DIR "/print-look/") + name);
    // Each call empties the folder, so tests need names of their own. An empty name would clear
    // the whole print-look folder.
    folder.removeRecursively();
    folder.mkpath(QStringLiteral("."));
    return folder.absolutePath();
}

// The folder must already exist, and a file of the same name is overwritten. The path is returned
// even if writing failed; the file is closed on return, so another program can read it.
QString savedFile(const QString &folder, const QString &name, const QByteArray &bytes)
{
    const QString path = folder + QLatin1Char('/') + name;
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    EXPECT_EQ(file.write(bytes), bytes.size());
    return path;
}

} // namespace parvelo::test
