// Prints the diagnostics figures: a referral slip to its roll and A4 PDFs (p50, p99, max).
#include "bench/diagnostic_slip_figures.h"

#include <QGuiApplication>

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int missed = parvelo::bench::runDiagnosticSlipFigures();
    return missed == 0 ? 0 : 1;
}
