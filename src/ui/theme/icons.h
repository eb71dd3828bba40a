#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>

namespace parvelo {

// The program's pictures, painted in code so that they need no image format or desktop theme
// (Windows has none). Glyphs take their `ink` from the widget that shows them, so that they
// follow the desktop's light or dark look.

/// The program's picture, `size` pixels at most along either side.
QPixmap appPicture(int size);

/// The program's picture as an 80-pixel rounded badge; a token ticket in the accent colour
/// stands in when the picture is missing.
QPixmap appBadge();

/// A closed padlock, 64 pixels square.
QPixmap lockPicture(const QColor &ink);

/// A person in a circle, 64 pixels square.
QPixmap accountPicture(const QColor &ink);

/// A person with a gear: managing how an account signs in.
QIcon manageAccountsIcon(const QColor &ink);

} // namespace parvelo
