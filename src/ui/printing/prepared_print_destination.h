#pragma once

#include "platform/printing/print_service.h"

namespace parvelo {

/// A printer the user chose once for printing without a dialog. Only
/// ThermalPrinterManager::selectDestination makes one; a caller may keep it for as long as it
/// prints automatically on that printer.
struct PreparedPrintDestination
{
    PrinterRecord printer;

    friend bool operator==(const PreparedPrintDestination &, const PreparedPrintDestination &)
        = default;
};

} // namespace parvelo
