#pragma once

#include <QString>

namespace parvelo {

/// Names the process as the program. The program and its admin command both call it first, so
/// that the application data location they ask for is one and the same folder.
void nameApplication();

/// The program's own data folder, where local mode keeps its files; nameApplication() first.
QString appDataFolder();

} // namespace parvelo
