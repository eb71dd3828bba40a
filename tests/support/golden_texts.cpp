/*
 * Turns a widget tree into plain text, one line per visible text, and compares that with a stored
 * file. collect() walks the tree depth first and appends through addText(), visibleTexts() joins
 * the lines, and matchesGolden() compares the result or, in update mode, writes it without
 * comparing. A mismatch is shown as a line diff, so the format of a line is part of each golden
 * file.
 */
#include "support/golden_texts.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QSaveFile>
#include <QStringList>
#include <QWidget>

#include <algorithm>
#include <vector>

namespace parvelo::test {

namespace {

QString goldenPath(const QString &name)
{
    return QStringLiteral(PARVELO_SOURCE_DIR "/tests/data/golden/") + name + QStringLiteral(".txt");
}

// One text per line, so a line break inside a text is written out.
QString oneLine(QString text)
{
    // Backslashes go first, or the one added for a line break would be doubled. A line break
    // becomes \n while a backslash and an n in the text become \\n, so the two stay distinct.
    return text.replace(u'\\', QStringLiteral("\\\\")).replace(u'\n', QStringLiteral("\\n"));
}

void addText(QStringList &lines, const QWidget &widget, const char *kind, const QString &text)
{
    if (text.isEmpty())
        return;
    // A button named "save" with the text "OK" gives "button save: OK"; without an object name it
    // gives "button -: OK".
    const QString name = widget.objectName().isEmpty() ? QStringLiteral("-") : widget.objectName();
    lines.append(QString::fromLatin1(kind) + u' ' + name + QStringLiteral(": ") + oneLine(text));
}

void collect(QStringList &lines, const QWidget &widget, const QWidget &root)
{
    // isVisibleTo() tells whether the widget would show if the root were shown, so the root need
    // not be on screen. A hidden widget takes its whole subtree out of the result.
    if (&widget != &root && !widget.isVisibleTo(&root))
        return;
    if (widget.isWindow())
        addText(lines, widget, "window", widget.windowTitle());
    // QCheckBox derives from QAbstractButton, so it has to be tested before it, or its checked
    // state would be lost.
    if (const auto *label = qobject_cast<const QLabel *>(&widget))
        addText(lines, widget, "label", label->text());
    else if (const auto *box = qobject_cast<const QCheckBox *>(&widget))
        addText(lines, widget, box->isChecked() ? "checkbox[x]" : "checkbox[ ]", box->text());
    else if (const auto *button = qobject_cast<const QAbstractButton *>(&widget))
        addText(lines, widget, "button", button->text());
    else if (const auto *edit = qobject_cast<const QLineEdit *>(&widget))
        addText(lines, widget, "placeholder", edit->placeholderText());
    addText(lines, widget, "tooltip", widget.toolTip());
    // Children come in the order their parent holds them, not by place on screen, so reordering
    // them changes the golden text. Child windows such as dialogs are left out.
    for (const QObject *child : widget.children()) {
        if (const auto *childWidget = qobject_cast<const QWidget *>(child);
            childWidget && !childWidget->isWindow())
            collect(lines, *childWidget, root);
    }
}

// The lines of a shortest edit from `expected` to `actual`: "  " kept, "- " golden only,
// "+ " shown only.
QStringList difference(const QStringList &expected, const QStringList &actual)
{
    const qsizetype n = expected.size();
    const qsizetype m = actual.size();
    // Holds the longest common subsequence length for the rest of both lists from i and j; the
    // spare row and column of zeros stand for an empty rest.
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
        // Drops or adds whichever line keeps more in common: for [a, b] against [b], skipping a
        // keeps 1 and skipping b keeps 0, so the result is "- a", "  b".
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

QString visibleTexts(const QWidget &root)
{
    QStringList lines;
    collect(lines, root, root);
    return lines.join(u'\n') + u'\n';
}

testing::AssertionResult matchesGolden(const QWidget &root, const QString &name)
{
    const QString actual = visibleTexts(root);
    const QString path = goldenPath(name);
    if (qEnvironmentVariable("PARVELO_UPDATE_GOLDEN") == QStringLiteral("1")) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        // The old file is replaced only when commit() succeeds, so a failed write does not leave
        // half a golden file.
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(actual.toUtf8()) < 0 || !file.commit())
            return testing::AssertionFailure() << "could not write " << path.toStdString();
        return testing::AssertionSuccess();
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return testing::AssertionFailure()
            << "no golden file " << path.toStdString()
            << " (run with PARVELO_UPDATE_GOLDEN=1 to write it); the screen shows:\n"
            << actual.toStdString();
    }
    const QString expected = QString::fromUtf8(file.readAll());
    if (expected == actual)
        return testing::AssertionSuccess();
    // Empty lines do not appear in the diff, though the comparison above does count them.
    const QStringList diff = difference(expected.split(u'\n', Qt::SkipEmptyParts),
                                        actual.split(u'\n', Qt::SkipEmptyParts));
    return testing::AssertionFailure()
        << "the screen differs from " << path.toStdString() << " (- golden, + shown):\n"
        << diff.join(u'\n').toStdString();
}

} // namespace parvelo::test
