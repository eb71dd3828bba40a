#pragma once

#include "models/printing/print_paragraph.h"

#include <QString>
#include <QStringList>

#include <string>
#include <vector>

namespace parvelo::test {

/// One line per paragraph (size, weight, alignment, text) and one per row cell, so that two
/// slips compared as listings show exactly which paragraph differs.
inline std::string printParagraphListing(const std::vector<PrintParagraph> &paragraphs)
{
    const auto style = [](const PrintParagraph &p) -> QString {
        const char *align = p.align() == PrintAlign::left ? "left"
            : p.align() == PrintAlign::center             ? "center"
                                                          : "right";
        return QString::number(p.size()) + QStringLiteral("pt ")
            + (p.bold() ? QStringLiteral("bold ") : QString()) + QString::fromLatin1(align);
    };
    QStringList lines;
    for (const PrintParagraph &p : paragraphs) {
        if (!p.isRow()) {
            lines.append(style(p) + QStringLiteral(" \"") + p.ownText() + u'"');
            continue;
        }
        QStringList flexes;
        for (int flex : p.columnFlexes().value_or(std::vector<int> {}))
            flexes.append(QString::number(flex));
        lines.append(p.columnFlexes() ? QStringLiteral("row flexes ") + flexes.join(u',')
                                      : QStringLiteral("row"));
        for (const PrintParagraph &cell : *p.cells())
            lines.append(QStringLiteral("  cell ") + style(cell) + QStringLiteral(" \"")
                         + cell.text() + u'"');
    }
    return lines.join(u'\n').toStdString() + '\n';
}

/// Slip lines one to a line, for the same readable differences.
inline std::string lineListing(const QStringList &lines)
{
    return lines.join(u'\n').toStdString() + '\n';
}

} // namespace parvelo::test
