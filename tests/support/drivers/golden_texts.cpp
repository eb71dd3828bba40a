/*
 * Flattens a widget tree into lines of text that can be compared with a stored file. visibleTexts
 * starts collect at the root; it walks the tree depth first, parent before children, and appends
 * to one shared list through addText. matchesGolden hands the joined lines to matchesGoldenText.
 */
#include "support/drivers/golden_texts.h"

#include "support/golden_file.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QStringList>
#include <QWidget>

namespace parvelo::test {

namespace {

// One text per line, so a line break inside a text is written out.
QString oneLine(QString text)
{
    // Backslashes are doubled first; otherwise the one written for a line break would be doubled
    // too. A real break between a and b gives a\nb, while a literal a\nb gives a\\nb.
    return text.replace(u'\\', QStringLiteral("\\\\")).replace(u'\n', QStringLiteral("\\n"));
}

void addText(QStringList &lines, const QWidget &widget, const char *kind, const QString &text)
{
    if (text.isEmpty())
        return;
    const QString name = widget.objectName().isEmpty() ? QStringLiteral("-") : widget.objectName();
    lines.append(QString::fromLatin1(kind) + u' ' + name + QStringLiteral(": ") + oneLine(text));
}

/// A button's text as it is drawn: "&&" shows one "&", a lone "&" marks the next character as
/// the shortcut and is not drawn.
QString shownButtonText(const QString &text)
{
    QString shown;
    shown.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Skipping the "&" and appending what follows handles both cases: "&Save" gives "Save" and
        // "A && B" gives "A & B". A trailing "&" has nothing after it and is kept.
        if (text[i] == u'&' && i + 1 < text.size())
            ++i;
        shown += text[i];
    }
    return shown;
}

void collect(QStringList &lines, const QWidget &widget, const QWidget &root)
{
    // Visibility is judged relative to the root, so the texts can be collected even when the root
    // itself is not shown.
    if (&widget != &root && !widget.isVisibleTo(&root))
        return;
    if (widget.isWindow())
        addText(lines, widget, "window", widget.windowTitle());
    // A QCheckBox is also a QAbstractButton, so it must be tested first or its checked state would
    // be lost.
    if (const auto *label = qobject_cast<const QLabel *>(&widget))
        addText(lines, widget, "label", label->text());
    else if (const auto *box = qobject_cast<const QCheckBox *>(&widget))
        addText(lines, widget, box->isChecked() ? "checkbox[x]" : "checkbox[ ]",
                shownButtonText(box->text()));
    else if (const auto *button = qobject_cast<const QAbstractButton *>(&widget))
        addText(lines, widget, "button", shownButtonText(button->text()));
    else if (const auto *edit = qobject_cast<const QLineEdit *>(&widget))
        addText(lines, widget, "placeholder", edit->placeholderText());
    addText(lines, widget, "tooltip", widget.toolTip());
    for (const QObject *child : widget.children()) {
        // Child windows, such as dialogs parented to a widget here, are separate screens and stay
        // out of the root's text.
        if (const auto *childWidget = qobject_cast<const QWidget *>(child);
            childWidget && !childWidget->isWindow())
            collect(lines, *childWidget, root);
    }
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
    return matchesGoldenText(visibleTexts(root), name, "the screen");
}

} // namespace parvelo::test
