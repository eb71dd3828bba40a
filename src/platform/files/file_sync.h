#pragma once

class QFile;

namespace parvelo {

/// Flushes `file` and asks the system to put its bytes on the disk; false when either fails.
/// Before a rename puts a file in place: without it, a power cut after the rename could leave a
/// named but empty or torn file.
bool syncFileToDisk(QFile &file);

} // namespace parvelo
