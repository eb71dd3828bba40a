// A visitor office's slip: an issued visitor token to its A4 PDF (rasterised Hindi strips) and
// to its 80 mm roll PDF, the print fonts already loaded, as the slip page makes them. The machine's
// load average is printed before and after.
#include "services/printing/print_font_load.h"
#include "services/queue/queue_service.h"
#include "services/visitors/visitor_token_print.h"

#include "bench/latency_figures.h"
#include "bench/run_task.h"

#include <QElapsedTimer>
#include <QGuiApplication>

#include <cstdio>
#include <exception>
#include <vector>

namespace parvelo::bench {
namespace {

using namespace Qt::StringLiterals;

constexpr int kWarmRuns = 3;
constexpr int kRuns = 40;
constexpr double kA4P50GoalMs = 150;
constexpr double kRollP50GoalMs = 30;

/// Token 27 of an office, as the back end's reply carries it.
IssuedToken officeToken()
{
    return IssuedToken(27,
                       ValueMap {{u"businessName"_s, u"जन सेवा कार्यालय, बिसवां"_s},
                                 {u"ownerName"_s, u"आशा वर्मा"_s},
                                 {u"professionalDesignation"_s, u"विधायक"_s},
                                 {u"queueDate"_s, u"2026-12-18"_s},
                                 {u"customerName"_s, u"रमेश कुमार यादव"_s},
                                 {u"customerPhone"_s, u"9876543210"_s},
                                 {u"address"_s, u"वार्ड 4, मोहल्ला कटरा, बिसवां, सीतापुर"_s}});
}

int timedSlip(const char *name, double goalMs, VisitorTokenPaper paper)
{
    const VisitorTokenPdfRenderer renderer;
    const IssuedToken token = officeToken();
    for (int i = 0; i < kWarmRuns; ++i)
        run(renderer.render(token, paper));
    std::vector<double> micros;
    micros.reserve(kRuns);
    for (int i = 0; i < kRuns; ++i) {
        QElapsedTimer timer;
        timer.start();
        const QByteArray pdf = run(renderer.render(token, paper));
        micros.push_back(elapsedMicros(timer));
        if (!pdf.startsWith("%PDF")) {
            std::fprintf(stderr, "%s: not a PDF\n", name);
            return 1;
        }
    }
    const Figures figures = printFigures(name, std::move(micros));
    return printGoal(name, figures.p50, goalMs);
}

} // namespace
} // namespace parvelo::bench

int main(int argc, char **argv)
{
    using namespace parvelo;
    using namespace parvelo::bench;
    // The slip's PDFs are painted with fonts, which needs a GUI application.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    try {
        printLoad("at start");
        run(PrintFontLoad::bundled().ensureLoaded());
        int missed = timedSlip("visitor slip, A4 PDF", kA4P50GoalMs, VisitorTokenPaper::a4);
        missed
            += timedSlip("visitor slip, 80 mm roll PDF", kRollP50GoalMs, VisitorTokenPaper::mm80);
        printLoad("at end");
        return missed == 0 ? 0 : 1;
    } catch (const std::exception &error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
}
