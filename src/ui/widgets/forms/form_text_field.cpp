#include "ui/widgets/forms/form_text_field.h"

#include <QLineEdit>
#include <QPlainTextEdit>

namespace parvelo {

QString FormTextField::text() const
{
    return line ? line->text() : box->toPlainText();
}

void FormTextField::setText(const QString &value) const
{
    if (line)
        line->setText(value);
    else
        box->setPlainText(value);
}

QWidget *FormTextField::input() const
{
    return line ? static_cast<QWidget *>(line) : box;
}

} // namespace parvelo
