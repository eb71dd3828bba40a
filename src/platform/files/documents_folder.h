#pragma once

#include <QString>

#include <QCoroTask>

#include <functional>

namespace parvelo {

/// Finds the user's Documents folder when a file is saved; an empty path means there is none.
using DocumentsFolderLookup = std::function<QCoro::Task<QString>()>;

/// The platform's Documents folder: the lookup of the program's own savers.
QCoro::Task<QString> platformDocumentsFolder();

} // namespace parvelo
