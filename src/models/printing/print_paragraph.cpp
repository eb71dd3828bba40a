/*
 * Holds a plain paragraph or a row of cells in one type: the presence of _cells, even an empty
 * list, makes it a row, and text and the flex methods branch on that.
 */
#include "models/printing/print_paragraph.h"

#include "models/printing/print_result.h"

#include <QStringList>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace parvelo {

PrintParagraph::PrintParagraph(QString text, Style style)
    : _text(std::move(text))
    , _style(style)
{ }

PrintParagraph PrintParagraph::row(std::vector<PrintParagraph> cells,
                                   std::optional<std::vector<int>> columnFlexes)
{
    // The row's own text stays empty and its style default. Flexes that do not fit the cells are
    // refused by checkedFlexes, not here.
    PrintParagraph paragraph {QString(), Style {}};
    paragraph._cells = std::move(cells);
    paragraph._columnFlexes = std::move(columnFlexes);
    return paragraph;
}

QString PrintParagraph::text() const
{
    if (!_cells)
        return _text;
    QStringList texts;
    for (const auto &cell : *_cells)
        texts.append(cell.text());
    return texts.join(u"  |  "_s);
}

std::vector<int> PrintParagraph::effectiveFlexes() const
{
    if (_columnFlexes)
        return *_columnFlexes;
    return std::vector<int>(_cells ? _cells->size() : 0, 1);
}

std::vector<int> PrintParagraph::checkedFlexes() const
{
    std::vector<int> flexes = effectiveFlexes();
    // Three cells with flexes {2, 1} are refused, and so is {2, 0, 1}; a plain paragraph without
    // flexes passes with an empty list.
    if (flexes.size() != (_cells ? _cells->size() : 0)
        || std::any_of(flexes.begin(), flexes.end(), [](int flex) { return flex < 1; }))
        throw PrintDocumentException(u"पर्ची की पंक्तियाँ सही नहीं हैं।"_s);
    return flexes;
}

} // namespace parvelo
