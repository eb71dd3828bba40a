/*
 * Sets the Qt application and organization names, from which Qt builds the data folder's path.
 */
#include "platform/files/app_data.h"

#include <QCoreApplication>
#include <QStandardPaths>

namespace parvelo {

void nameApplication()
{
    QCoreApplication::setApplicationName(QStringLiteral("Parvelo"));
    QCoreApplication::setOrganizationName(QStringLiteral("Parvelo"));
}

QString appDataFolder()
{
    // The folder may not exist yet.
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

} // namespace parvelo
