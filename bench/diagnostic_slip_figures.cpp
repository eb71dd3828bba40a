// How long a 10-test referral slip takes to become PDF bytes once the fonts are loaded: the
// 58 mm roll PDF of romanised text and the A4 PDF whose every line is a strip at three pixels
// a point. Each run is the whole render as the counter awaits it, worker hops included.
#include "bench/diagnostic_slip_figures.h"

#include "models/diagnostics/diagnostic_print_document.h"
#include "services/diagnostics/diagnostic_pdf_renderer.h"
#include "services/printing/print_font_load.h"

#include "bench/latency_figures.h"
#include "bench/run_task.h"
#include "tests/support/diagnostic_documents.h"

#include <QElapsedTimer>

#include <vector>

using namespace Qt::StringLiterals;

namespace parvelo::bench {

namespace {

constexpr int kSlipWarmRuns = 3;
constexpr int kSlipRuns = 200;

/// Token 12 of a clinic, a Hindi name, six tests at the clinic and four outside.
DiagnosticPrintDocument tenTestSlip()
{
    const QStringList names {u"CBC (Complete Blood Count)"_s,
                             u"Lipid Profile"_s,
                             u"Thyroid Profile (T3, T4, TSH)"_s,
                             u"HbA1c"_s,
                             u"Liver Function Test (LFT)"_s,
                             u"Kidney Function Test (KFT)"_s,
                             u"Urine Routine"_s,
                             u"Vitamin D"_s,
                             u"Vitamin B12"_s,
                             u"Blood Sugar Fasting"_s};
    ValueList tests;
    for (qsizetype i = 0; i < names.size(); ++i)
        tests.push_back(test::diagnosticTest(names[i], i % 5 < 3, 15000 + 5000 * i));
    Value referral = test::withDiagnosticTests(test::diagnosticReferralDocument(), tests);
    referral = test::withDiagnosticField(referral, {u"tokenNumber"_s}, 12);
    referral = test::withDiagnosticField(referral, {u"orderId"_s}, u"b1_2025-03-04_12_1"_s);
    referral = test::withDiagnosticField(referral, {u"patient"_s, u"name"_s}, u"सुनीता क्षत्रिय"_s);
    return DiagnosticPrintDocument(DiagnosticReferral::fromMap(referral));
}

int timedSlip(const char *name, double goalMs, const DiagnosticPrintDocument &slip,
              DiagnosticPaper paper)
{
    const DiagnosticPdfRenderer renderer;
    for (int i = 0; i < kSlipWarmRuns; ++i)
        run(renderer.render(slip, paper));
    std::vector<double> micros;
    micros.reserve(kSlipRuns);
    for (int i = 0; i < kSlipRuns; ++i) {
        QElapsedTimer timer;
        timer.start();
        run(renderer.render(slip, paper));
        micros.push_back(double(timer.nsecsElapsed()) / 1000.0);
    }
    const Figures figures = printFigures(name, std::move(micros));
    return printGoal(name, figures.p50, goalMs);
}

} // namespace

int runDiagnosticSlipFigures()
{
    run(PrintFontLoad::bundled().ensureLoaded());
    const DiagnosticPrintDocument slip = tenTestSlip();
    int missed = timedSlip("10-test slip, 58 mm roll PDF", 50, slip, DiagnosticPaper::mm58);
    missed += timedSlip("10-test slip, A4 PDF", 250, slip, DiagnosticPaper::a4);
    return missed;
}

} // namespace parvelo::bench
