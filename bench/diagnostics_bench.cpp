// Prints the diagnostics figures (p50, p99 and max of each step): the test order, the clinic
// test bill and the return over the local cloud, then a referral slip to its roll and A4 PDFs.
#include "bench/diagnostics_bench.h"
#include "bench/diagnostic_slip_figures.h"

#include <QGuiApplication>

int main(int argc, char **argv)
{
    // The slips are painted with fonts, which needs a GUI application.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int missed = parvelo::bench::runDiagnosticReferralFigures()
        + parvelo::bench::runDiagnosticSlipFigures();
    return missed == 0 ? 0 : 1;
}
