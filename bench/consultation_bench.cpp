// Prints the consultation's figures: the medicine suggestions per keystroke, the built-in list's
// load, a visit save with the pharmacy feed over durable commits, and the test order's
// suggestions and list (p50, p99 and max).
#include "bench/consultation_bench.h"

#include <QApplication>

int main(int argc, char **argv)
{
    // The test order's list is laid out offscreen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int failures = parvelo::bench::runMedicineSearchFigures();
    failures += parvelo::bench::runEncounterSaveFigures();
    failures += parvelo::bench::runDiagnosticOrderFigures();
    return failures == 0 ? 0 : 1;
}
