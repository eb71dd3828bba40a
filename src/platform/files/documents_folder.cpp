/*
 * Answers the Documents lookup from QStandardPaths at once, without ever suspending.
 */
#include "platform/files/documents_folder.h"

#include <QStandardPaths>

namespace parvelo {

QCoro::Task<QString> platformDocumentsFolder()
{
    co_return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

} // namespace parvelo
