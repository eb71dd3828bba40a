#pragma once

#include "models/printing/print_paragraph.h"

#include <QByteArray>

#include <vector>

namespace parvelo {

/// The size, in the head's pixels, that a roll printer's head draws a paragraph of `size`
/// points at: twice the size, but body text (11 pt) at 20 px, so that a slip's lines fit the
/// head about as the printed roll text does.
double printHeadTextSize(double size);

/// Each paragraph as PNG strips `width` pixels wide (one pixel a point) at printHeadTextSize,
/// at most four text lines a strip; a row's cells side by side, 12 px apart. The print fonts
/// must be loaded: run it through renderDocument with them.
std::vector<QByteArray> printHeadStripsLoaded(const std::vector<PrintParagraph> &paragraphs,
                                              double width);

} // namespace parvelo
