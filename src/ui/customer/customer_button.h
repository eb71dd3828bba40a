#pragma once

#include "ui/theme/look.h"

#include <QString>

class QPushButton;

namespace parvelo {

/// A button of the customer's pages named `objectName`, in `look`, that Enter presses while it
/// has the focus. The house's plain looks draw a button as tight as its label; these sit among
/// cards and lines of text, so they get the room of the dialogs' buttons.
QPushButton *customerButton(const QString &objectName, const QString &text, ButtonLook look);

} // namespace parvelo
