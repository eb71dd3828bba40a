/*
 * Creates a line edit for amounts, filtered by the caller's pattern, and a row that puts a rupee
 * sign before such a field. The sign is a separate label, so it is not part of the field's text.
 */
#include "ui/widgets/forms/money_field.h"

#include "ui/theme/look.h"
#include "ui/widgets/layouts/layout_tree.h"

#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QRegularExpressionValidator>

using namespace Qt::StringLiterals;

namespace parvelo {

QLineEdit *moneyField(const QString &objectName, const QString &accessibleName,
                      const QRegularExpression &allowed)
{
    auto *field = new QLineEdit;
    field->setObjectName(objectName);
    field->setAccessibleName(accessibleName);
    // The validator refuses input that cannot lead to a match but lets a partial match stand, so
    // the text may still be incomplete when read.
    field->setValidator(new QRegularExpressionValidator(allowed, field));
    field->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    field->setMinimumHeight(36);
    setFieldLook(field);
    return field;
}

QLayout *withRupee(QLineEdit *field)
{
    auto *prefix = new QLabel(u"₹ "_s);
    prefix->setTextFormat(Qt::PlainText);
    prefix->setBuddy(field);
    return layout::row({prefix, layout::Item(field).stretched(1)},
                       {.spacing = 4, .margins = QMargins()});
}

} // namespace parvelo
