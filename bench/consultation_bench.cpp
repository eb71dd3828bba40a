// Prints the consultation's figures: the medicine suggestions per keystroke, the built-in list's
// load, and a visit save with the pharmacy feed over durable commits (p50, p99 and max).
#include "bench/consultation_bench.h"

#include <QCoreApplication>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int failures = parvelo::bench::runMedicineSearchFigures();
    failures += parvelo::bench::runEncounterSaveFigures();
    return failures == 0 ? 0 : 1;
}
