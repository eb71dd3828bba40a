#pragma once

#include <QString>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QWidget;

namespace parvelo {

/// One captioned text field of a form, a line or a box of several lines, with the line under
/// it that shows why its value is refused. The form owns the widgets; this only names them.
struct FormTextField
{
    QLabel *caption = nullptr;
    QLineEdit *line = nullptr;
    QPlainTextEdit *box = nullptr;
    QLabel *error = nullptr;
    /// The caption, the input and the error line together.
    QWidget *panel = nullptr;
    QString label;

    /// The text as typed, untrimmed.
    QString text() const;
    void setText(const QString &text) const;
    /// The line or the box, whichever the field has.
    QWidget *input() const;
};

} // namespace parvelo
