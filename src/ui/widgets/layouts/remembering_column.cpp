/*
 * Answers both height questions for a width from four remembered results, measuring through the
 * base class when the width is not among them.
 */
#include "ui/widgets/layouts/remembering_column.h"

namespace parvelo {

int RememberingColumn::heightForWidth(int width) const
{
    // This call comes from inside the base class's measure. Its width is not stored yet, so going
    // to _heightsFor() would recurse without end.
    if (_measuring)
        return QVBoxLayout::heightForWidth(width);
    return _heightsFor(width).height;
}

int RememberingColumn::minimumHeightForWidth(int width) const
{
    return _heightsFor(width).minimum;
}

void RememberingColumn::invalidate()
{
    _remembered.fill({});
    _next = 0;
    QVBoxLayout::invalidate();
}

const RememberingColumn::Heights &RememberingColumn::_heightsFor(int width) const
{
    for (const Heights &heights : _remembered) {
        if (heights.width == width)
            return heights;
    }
    // The box finds both answers in one measure, and its minimum calls back for the height.
    _measuring = true;
    Heights measured;
    measured.width = width;
    measured.minimum = QVBoxLayout::minimumHeightForWidth(width);
    measured.height = QVBoxLayout::heightForWidth(width);
    _measuring = false;
    Heights &slot = _remembered.at(_next);
    // The slots are reused in turn, so a fifth width replaces the oldest. The returned reference
    // holds only until its slot is overwritten or invalidate() clears it.
    _next = (_next + 1) % _remembered.size();
    slot = measured;
    return slot;
}

} // namespace parvelo
