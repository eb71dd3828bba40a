#pragma once

#include "ui/theme/palette.h"

#include <QString>

namespace parvelo {

// The program's look: one style sheet on the application, built from the palette, whose rules
// select on the looks that ui/theme/look.h gives widgets. No widget has a sheet of its own.

/// The application's style sheet.
QString applicationStyleSheet();

/// Sets the application's style sheet; once, before the first window.
void applyApplicationStyleSheet();

} // namespace parvelo
