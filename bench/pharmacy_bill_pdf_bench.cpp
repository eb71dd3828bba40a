// Prints how long a medical bill takes to become its roll PDF, the fonts already loaded (p50,
// p99, max): the largest bill a prescription allows, a hundred medicines each with its dosage
// line (the arrow and a Hindi instruction, romanised), on 80 and 58 mm, with the 80 mm roll
// text's layout alone; and the Hindi strips of the same bill for an 80 mm print head.
#include "services/pharmacy/pharmacy_bill_print.h"
#include "services/printing/print_font_load.h"

#include "bench/run_task.h"
#include "support/fixtures/pharmacy/printed_pharmacy_bill.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace parvelo;

namespace {

using bench::run;

constexpr int kWarmRuns = 3;
constexpr int kRuns = 100;

/// `render` gives the size of what it made, in `unit`s.
void timed(const char *name, const char *unit, double goalMs,
           const std::function<qsizetype()> &render)
{
    for (int i = 0; i < kWarmRuns; ++i)
        render();
    std::vector<double> millis;
    qsizetype last = 0;
    for (int i = 0; i < kRuns; ++i) {
        QElapsedTimer timer;
        timer.start();
        last = render();
        millis.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(millis.begin(), millis.end());
    const auto at = [&](double share) {
        return millis[std::min(millis.size() - 1, std::size_t(share * double(millis.size())))];
    };
    const double p50 = at(0.5);
    std::printf("%-38s p50 %7.2f ms   p99 %7.2f ms   max %7.2f ms   %7lld %-5s", name, p50,
                at(0.99), millis.back(), static_cast<long long>(last), unit);
    if (goalMs > 0)
        std::printf("   goal p50 <= %.0f ms: %s", goalMs, p50 <= goalMs ? "met" : "missed");
    std::printf("\n");
}

/// A hundred medicines, every one packed, nine in ten priced, ₹10 off.
PharmacyBill hundredMedicineBill()
{
    QStringList medicines;
    QStringList tokens;
    for (int i = 1; i <= 100; ++i) {
        medicines.append(
            QStringLiteral("Medicine %1 500mg [Tablet / Capsule]  ➔  1 Tablet (1-0-1) Morning, "
                           "Night | खाने के बाद | 5 Days")
                .arg(i));
        tokens.append(i % 10 == 0 ? QStringLiteral("?") : QString::number(1000 + i * 37));
    }
    return test::printedBill({.medicines = medicines,
                              .lineState = tokens.join(QLatin1Char(',')),
                              .discountPaise = 1000});
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    run(PrintFontLoad::bundled().ensureLoaded());

    const PharmacyBillPdfRenderer renderer;
    const PharmacyBill bill = hundredMedicineBill();
    timed("80 mm PDF, 100 medicines", "bytes", 50,
          [&] { return run(renderer.render(bill, PharmacyBillPaper::mm80)).size(); });
    // The part of the 80 mm figure that is the romanising and wrapping, before any PDF.
    timed("80 mm roll text only, 100 medicines", "lines", 0, [&] {
        return qsizetype(
            PharmacyBillPdfRenderer::thermalText(bill, PharmacyBillPaper::mm80).lines().size());
    });
    timed("58 mm PDF, 100 medicines", "bytes", 0,
          [&] { return run(renderer.render(bill, PharmacyBillPaper::mm58)).size(); });
    timed("80 mm head strips, 100 medicines", "bytes", 0, [&] {
        qsizetype bytes = 0;
        for (const QByteArray &strip :
             run(renderer.renderThermalImages(bill, PharmacyBillPaper::mm80)))
            bytes += strip.size();
        return bytes;
    });
    return 0;
}
