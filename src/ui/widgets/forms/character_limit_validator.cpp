#include "ui/widgets/forms/character_limit_validator.h"

#include <QTextBoundaryFinder>

namespace parvelo {

CharacterLimitValidator::CharacterLimitValidator(int limit, QObject *parent)
    : QValidator(parent)
    , _limit(limit)
{ }

QValidator::State CharacterLimitValidator::validate(QString &input, int &) const
{
    // Every character is at least one UTF-16 unit, so short texts need no segmentation.
    if (input.size() <= _limit || characterCount(input) <= _limit)
        return Acceptable;
    return Invalid;
}

qsizetype CharacterLimitValidator::characterCount(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype characters = 0;
    while (finder.toNextBoundary() != -1)
        ++characters;
    return characters;
}

} // namespace parvelo
