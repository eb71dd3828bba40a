#include "platform/text_length.h"

#include <QTextBoundaryFinder>

namespace parvelo {

bool hasMoreCharactersThan(const QString &text, qsizetype limit)
{
    // Every character is at least one UTF-16 unit, so short texts need no segmentation.
    if (text.size() <= limit)
        return false;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype characters = 0;
    while (finder.toNextBoundary() != -1) {
        if (++characters > limit)
            return true;
    }
    return false;
}

} // namespace parvelo
