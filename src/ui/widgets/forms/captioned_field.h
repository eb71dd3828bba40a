#pragma once

#include <QString>

class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace parvelo {

struct CaptionedField
{
    QLabel *caption = nullptr;
    QLineEdit *field = nullptr;
};

/// A text field named `objectName` and its caption, not placed yet: for a layout tree. The
/// caption is named `objectName` + "Label" and is the field's buddy.
CaptionedField makeCaptionedField(const QString &objectName, const QString &caption);

/// The same, the caption above the field, both added to `column`.
QLineEdit *captionedField(const QString &objectName, const QString &caption, QVBoxLayout *column);

} // namespace parvelo
