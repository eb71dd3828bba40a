#include "ui/widgets/forms/captioned_field.h"

#include "ui/theme/look.h"

#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace parvelo {

QLineEdit *captionedField(const QString &objectName, const QString &caption, QVBoxLayout *column)
{
    auto *label = new QLabel(caption);
    label->setObjectName(objectName + u"Label"_s);
    column->addWidget(label);
    auto *field = new QLineEdit;
    field->setObjectName(objectName);
    field->setAccessibleName(caption);
    field->setMinimumHeight(34);
    setFieldLook(field);
    label->setBuddy(field);
    column->addWidget(field);
    return field;
}

} // namespace parvelo
