/*
 * Empties Qt's own buffer first, because the system's sync call reaches only bytes already handed
 * to it.
 */
#include "platform/files/file_sync.h"

#include <QFile>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <unistd.h>
#endif

namespace parvelo {

bool syncFileToDisk(QFile &file)
{
    if (!file.flush())
        return false;
#ifdef Q_OS_WIN
    return _commit(file.handle()) == 0;
#else
    return ::fsync(file.handle()) == 0;
#endif
}

} // namespace parvelo
