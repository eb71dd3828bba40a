#pragma once

#include <QString>

namespace parvelo {

/// Services started after the core initialisation; the program runs on without them.
enum class OptionalStartupService { medicines };

/// The service's name, "medicines".
QString optionalStartupServiceName(OptionalStartupService service);

/// The text form, "OptionalStartupService.medicines".
QString toString(OptionalStartupService service);

/// Writes the one debug line for a service that failed to start.
void logOptionalStartupServiceFailure(OptionalStartupService service);

} // namespace parvelo
