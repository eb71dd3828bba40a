/*
 * Creates a line edit together with its caption. One function hands the pair back unplaced, and
 * the other builds on it and stacks them in a given column. Both widgets start without a parent,
 * so the caller's layout has to take them.
 */
#include "ui/widgets/forms/captioned_field.h"

#include "ui/theme/look.h"

#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace parvelo {

CaptionedField makeCaptionedField(const QString &objectName, const QString &caption)
{
    auto *label = new QLabel(caption);
    label->setTextFormat(Qt::PlainText);
    label->setObjectName(objectName + u"Label"_s);
    auto *field = new QLineEdit;
    field->setObjectName(objectName);
    field->setAccessibleName(caption);
    field->setMinimumHeight(34);
    setFieldLook(field);
    label->setBuddy(field);
    return {label, field};
}

QLineEdit *captionedField(const QString &objectName, const QString &caption, QVBoxLayout *column)
{
    const CaptionedField parts = makeCaptionedField(objectName, caption);
    column->addWidget(parts.caption);
    column->addWidget(parts.field);
    return parts.field;
}

} // namespace parvelo
