/*
 * Gives an optional service its bare name and builds the text form and the debug line from it.
 */
#include "services/shell/optional_startup_service.h"

#include <QDebug>

namespace parvelo {

QString optionalStartupServiceName(OptionalStartupService service)
{
    switch (service) {
    case OptionalStartupService::medicines:
        return QStringLiteral("medicines");
    }
    // Reached only by a value outside the enum; toString() then ends at the dot.
    return QString();
}

QString toString(OptionalStartupService service)
{
    return QStringLiteral("OptionalStartupService.") + optionalStartupServiceName(service);
}

void logOptionalStartupServiceFailure(OptionalStartupService service)
{
    qDebug().noquote() << QStringLiteral("Optional startup service unavailable: %1.")
                              .arg(optionalStartupServiceName(service));
}

} // namespace parvelo
