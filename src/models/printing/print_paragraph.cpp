#include "models/printing/print_paragraph.h"

#include <QStringList>

using namespace Qt::StringLiterals;

namespace parvelo {

PrintParagraph::PrintParagraph(QString text, Style style)
    : _text(std::move(text))
    , _style(style)
{ }

PrintParagraph PrintParagraph::row(std::vector<PrintParagraph> cells,
                                   std::optional<std::vector<int>> columnFlexes)
{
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

} // namespace parvelo
