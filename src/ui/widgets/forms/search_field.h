#pragma once

#include <QString>

class QLineEdit;

namespace parvelo {

/// A search field named `objectName`, with `placeholder` as its hint and accessible name, a
/// magnifier before the text and a clear button after it.
QLineEdit *searchField(const QString &objectName, const QString &placeholder);

} // namespace parvelo
