// Prints the diagnostics figures (p50, p99 and max of each step).
#include "bench/diagnostics_bench.h"

#include <QCoreApplication>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int failures = parvelo::bench::runDiagnosticReferralFigures();
    return failures == 0 ? 0 : 1;
}
