#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace parvelo::test {

struct ToolRun
{
    int exitCode = -1;
    QByteArray output;
    QByteArray errors;
};

/// Runs a command-line tool (pdftotext, pdfimages, pdfinfo, pdftoppm, qpdf) to its end, at
/// most a minute. A missing tool fails the test: these checks are never skipped.
ToolRun runTool(const QString &program, const QStringList &arguments);

/// pdfinfo's value of `field` ("Pages", "Title", "Page size", ...), trimmed.
QString pdfInfoField(const QString &pdfPath, const QString &field);

/// The folder where tests leave rendered pages for a person to look at:
/// <build>/print-look/<name>, emptied first.
QString lookFolder(const QString &name);

} // namespace parvelo::test
