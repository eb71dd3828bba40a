#pragma once

#include <QString>

class QLayout;
class QLineEdit;
class QRegularExpression;

namespace parvelo {

/// A field for a rupee amount named `objectName`. `allowed` is the page's rule for what may be
/// typed at all (some pages let a comma reach their parser so the parser can name the mistake);
/// the amount's own rule still says whether the text is a price.
QLineEdit *moneyField(const QString &objectName, const QString &accessibleName,
                      const QRegularExpression &allowed);

/// `field` after a "₹ " that is its buddy, in a row of their own.
QLayout *withRupee(QLineEdit *field);

} // namespace parvelo
