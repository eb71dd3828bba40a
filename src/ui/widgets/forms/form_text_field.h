#pragma once

#include <QString>

#include <functional>

#include <QString>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QWidget;

class QObject;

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

/// What a form's text field is made of.
struct FormTextFieldSpec
{
    /// The input's; the caption, the error line and the panel add "Label", "Error", "Field".
    QString objectName;
    QString label;
    /// More than one: a box of that many lines, Tab moving on.
    int lines = 1;
    /// The most UTF-16 units the input takes.
    int limit = 200;
    /// A number to dial: the input method offers digits.
    bool dialable = false;
};

/// The field, its edits reported to `edited` with the whole text, Enter in a line calling
/// `enter` (the form moves on to its next field; its main button is pressed on purpose).
/// `context` ends both connections.
FormTextField makeFormTextField(const FormTextFieldSpec &spec, QObject *context,
                                std::function<void(const QString &)> edited,
                                std::function<void()> enter);

} // namespace parvelo
