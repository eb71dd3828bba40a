/*
 * Checks a result against a stored file, or rewrites that file when the update variable is set, in
 * which case nothing is compared. The text check decodes the file, compares whole strings and, on
 * a mismatch, builds a line diff from a table of common lines. The byte check decodes nothing and
 * reports only the line that holds the first difference. Both share the folder and writeGolden().
 */
#include "support/golden_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>

#include <algorithm>
#include <string>
#include <vector>

namespace parvelo::test {

namespace {

QString goldenFolder()
{
    // PARVELO_SOURCE_DIR has to be a macro for a string literal, as it is joined to the rest at
    // compile time.
    return QStringLiteral(PARVELO_SOURCE_DIR "/tests/data/golden/");
}

QString goldenPath(const QString &name)
{
    return goldenFolder() + name + QStringLiteral(".txt");
}

testing::AssertionResult writeGolden(const QString &path, const QByteArray &bytes)
{
    // The name may contain subfolders, which are created here if they are missing.
    QDir().mkpath(QFileInfo(path).absolutePath());
    // QSaveFile writes to a temporary file and replaces the target only in commit(), so a failed
    // write leaves the old golden file as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) < 0 || !file.commit())
        return testing::AssertionFailure() << "could not write " << path.toStdString();
    return testing::AssertionSuccess();
}

// One line of bytes with its line end kept and every byte outside printable ASCII written as
// \xHH, so that a missing CR or byte order mark shows.
std::string visibleLine(const QByteArray &bytes, qsizetype from)
{
    // The line runs through its '\n', or to the end of the bytes when none follows; `from` equal
    // to the size gives an empty string.
    qsizetype end = bytes.indexOf('\n', from);
    end = end < 0 ? bytes.size() : end + 1;
    std::string out;
    for (qsizetype i = from; i < end; ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (byte >= 0x20 && byte < 0x7f) {
            out += char(byte);
        } else {
            static const char digits[] = "0123456789ABCDEF";
            out += "\\x";
            // High half first: byte 0x0D takes digits[0] and then digits[13], which gives \x0D.
            out += digits[byte >> 4];
            out += digits[byte & 0xf];
        }
    }
    return out;
}

// The lines of a shortest edit from `expected` to `actual`: "  " kept, "- " golden only,
// "+ " shown only.
QStringList difference(const QStringList &expected, const QStringList &actual)
{
    const qsizetype n = expected.size();
    const qsizetype m = actual.size();
    // common[i][j] is the length of the longest common subsequence of `expected` from i on and
    // `actual` from j on. The extra last row and column stay 0 for an empty rest, and the loops
    // run backwards because a cell needs its neighbours at i + 1 and j + 1.
    std::vector<std::vector<int>> common(n + 1, std::vector<int>(m + 1, 0));
    for (qsizetype i = n - 1; i >= 0; --i) {
        for (qsizetype j = m - 1; j >= 0; --j) {
            common[i][j] = expected[i] == actual[j] ? common[i + 1][j + 1] + 1
                                                    : std::max(common[i + 1][j], common[i][j + 1]);
        }
    }
    QStringList out;
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < n || j < m) {
        // On a tie the added line goes first: [a] against [b] gives "+ b", then "- a". The test
        // for i == n comes before the table lookup because there is no row n + 1.
        if (i < n && j < m && expected[i] == actual[j]) {
            out.append(QStringLiteral("  ") + expected[i++]);
            ++j;
        } else if (j < m && (i == n || common[i][j + 1] >= common[i + 1][j])) {
            out.append(QStringLiteral("+ ") + actual[j++]);
        } else {
            out.append(QStringLiteral("- ") + expected[i++]);
        }
    }
    return out;
}

} // namespace

testing::AssertionResult matchesGoldenText(const QString &actual, const QString &name,
                                           const char *what)
{
    const QString path = goldenPath(name);
    if (qEnvironmentVariable("PARVELO_UPDATE_GOLDEN") == QStringLiteral("1"))
        return writeGolden(path, actual.toUtf8());
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return testing::AssertionFailure()
            << "no golden file " << path.toStdString()
            << " (run with PARVELO_UPDATE_GOLDEN=1 to write it); " << what << " is:\n"
            << actual.toStdString();
    }
    const QString expected = QString::fromUtf8(file.readAll());
    if (expected == actual)
        return testing::AssertionSuccess();
    // Empty lines are left out of the listing only; the comparison above counts them.
    const QStringList diff = difference(expected.split(u'\n', Qt::SkipEmptyParts),
                                        actual.split(u'\n', Qt::SkipEmptyParts));
    return testing::AssertionFailure()
        << what << " differs from " << path.toStdString() << " (- golden, + actual):\n"
        << diff.join(u'\n').toStdString();
}

testing::AssertionResult matchesGoldenBytes(const QByteArray &actual, const QString &fileName,
                                            const char *what)
{
    const QString path = goldenFolder() + fileName;
    if (qEnvironmentVariable("PARVELO_UPDATE_GOLDEN") == QStringLiteral("1"))
        return writeGolden(path, actual);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return testing::AssertionFailure()
            << "no golden file " << path.toStdString()
            << " (run with PARVELO_UPDATE_GOLDEN=1 to write it); " << what << " is:\n"
            << actual.toStdString();
    }
    const QByteArray expected = file.readAll();
    if (expected == actual)
        return testing::AssertionSuccess();
    // When one side is the beginning of the other, `at` stops at the shorter length.
    qsizetype at = 0;
    while (at < expected.size() && at < actual.size() && expected[at] == actual[at])
        ++at;
    // Both hold the same bytes before `at`, so the line starts at the same place in both.
    const qsizetype lineStart = at == 0 ? 0 : expected.lastIndexOf('\n', at - 1) + 1;
    // With "ab\ncd" against "ab\ncx", `at` is 4, the line break before it is at 2, so lineStart is
    // 3 and the line is 2.
    const qsizetype line = expected.left(lineStart).count('\n') + 1;
    return testing::AssertionFailure()
        << what << " differs from " << path.toStdString() << " at byte " << at << ", line " << line
        << " (" << expected.size() << " bytes golden, " << actual.size() << " bytes actual):\n- "
        << visibleLine(expected, lineStart) << "\n+ " << visibleLine(actual, lineStart);
}

} // namespace parvelo::test
