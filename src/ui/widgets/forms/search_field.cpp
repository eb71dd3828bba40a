/*
 * Creates a line edit dressed for searching; the caller places it and connects its signals.
 */
#include "ui/widgets/forms/search_field.h"

#include "ui/theme/look.h"

#include <QLineEdit>
#include <QStyle>

namespace parvelo {

QLineEdit *searchField(const QString &objectName, const QString &placeholder)
{
    auto *field = new QLineEdit;
    field->setObjectName(objectName);
    field->setPlaceholderText(placeholder);
    // The hint disappears once text is typed, so assistive tools get the same words as a lasting
    // name.
    field->setAccessibleName(placeholder);
    setFieldLook(field);
    field->setClearButtonEnabled(true);
    field->setMinimumHeight(36);
    field->addAction(field->style()->standardIcon(QStyle::SP_FileDialogContentsView),
                     QLineEdit::LeadingPosition);
    return field;
}

} // namespace parvelo
