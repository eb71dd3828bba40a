#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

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

/// pdftotext's non-empty lines, trimmed, of one page (1-based) or of all (0).
QStringList pdfTextLines(const QString &pdfPath, int page = 0);

/// One word of `pdftotext -bbox`, in points from the page's top left.
struct PdfWord
{
    int page = 0;
    double xMin = 0;
    double yMin = 0;
    QString text;
};
std::vector<PdfWord> pdfWords(const QString &pdfPath);

/// One image of `pdfimages -list`; `encoding` is "image" for lossless data, "jpeg" for DCT.
struct PdfImage
{
    int page = 0;
    int width = 0;
    int height = 0;
    QString encoding;
};
std::vector<PdfImage> pdfImages(const QString &pdfPath);

/// The folder where tests leave rendered pages for a person to look at:
/// <build>/print-look/<name>, emptied first.
QString lookFolder(const QString &name);

/// Writes `bytes` to <folder>/<name> and gives the path.
QString savedFile(const QString &folder, const QString &name, const QByteArray &bytes);

} // namespace parvelo::test
