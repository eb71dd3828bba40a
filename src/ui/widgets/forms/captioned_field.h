#pragma once

#include <QString>

class QLineEdit;
class QVBoxLayout;

namespace parvelo {

/// A text field named `objectName` with its caption above it, both added to `column`; the
/// caption is named `objectName` + "Label" and is the field's buddy.
QLineEdit *captionedField(const QString &objectName, const QString &caption, QVBoxLayout *column);

} // namespace parvelo
