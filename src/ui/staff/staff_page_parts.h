#pragma once

#include "ui/widgets/forms/captioned_field.h"

#include <QString>

class QLineEdit;
class QVBoxLayout;
class QWidget;

namespace parvelo {

/// The bar on top of a staff page: Back, which pops the navigator that holds `page`, and the
/// page's title. The parts are named `prefix` + "Bar", "Back" and "Title".
QWidget *staffPageBar(QWidget *page, const QString &title, const QString &prefix);

inline constexpr int kMobileLength = 10;

/// Makes `field` a field for a ten-digit mobile number: at most ten characters besides the
/// blanks around them, and the keyboard of a telephone where the platform has one.
void makeMobileField(QLineEdit *field);

/// The characters of a mobile field that count towards its ten.
qsizetype mobileLength(const QString &text);

} // namespace parvelo
