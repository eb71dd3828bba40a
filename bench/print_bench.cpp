// Prints how long a slip takes to become PDF bytes, fonts already loaded (p50, p99, max): the
// 58 mm combined token and payment slip of a token with a Hindi name, and the A4 token whose
// Hindi lines and row cells are rasterised at three times their size.
#include "models/payments/combined_token_receipt.h"
#include "models/payments/token_payment_summary.h"
#include "models/printing/print_paragraph.h"
#include "platform/value.h"
#include "services/printing/print_font_load.h"
#include "services/printing/token_pdf_renderer.h"

#include "bench/run_task.h"

#include <QElapsedTimer>
#include <QGuiApplication>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace parvelo;

namespace {

using bench::run;

// Renders made before the clock is used, in each case anew, so that work done only on first use
// stays out of the figures.
constexpr int kWarmRuns = 3;
// With 200 samples the p99 is the second slowest run, so a single outlier shows in the max alone.
constexpr int kRuns = 200;

PrintParagraph para(const QString &text, double size = 11, bool bold = false,
                    PrintAlign align = PrintAlign::left)
{
    return PrintParagraph(text, {size, bold, align});
}

// Runs one case on the calling thread and prints one line for it. `render` has to finish its work
// before it returns, since the clock stops right after it; that is why both callers wrap the
// renderer's task in `run`. Only the median is held against `goalMs`.
void timed(const char *name, double goalMs, const std::function<QByteArray()> &render)
{
    for (int i = 0; i < kWarmRuns; ++i)
        render();
    std::vector<double> millis;
    // Kept past the loop so that the size of the PDF can be printed; it is that of the final run.
    QByteArray last;
    for (int i = 0; i < kRuns; ++i) {
        QElapsedTimer timer;
        timer.start();
        last = render();
        // The elapsed time is read before the vector takes it, so growing the vector is not part
        // of any sample.
        millis.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    // Both `at` and the maximum taken with `back()` rely on ascending order.
    std::sort(millis.begin(), millis.end());
    const auto at = [&](double share) {
        // Picks by rank without interpolating: 0.5 of 200 gives index 100, 0.99 gives 198. The
        // `min` keeps a share of 1 from reading past the end.
        return millis[std::min(millis.size() - 1, std::size_t(share * double(millis.size())))];
    };
    const double p50 = at(0.5);
    // A median equal to the goal counts as met. The goal is printed without decimals, so a
    // fractional one would appear rounded.
    std::printf("%-40s p50 %7.2f ms   p99 %7.2f ms   max %7.2f ms   %6.1f KiB   goal p50 <= "
                "%.0f ms: %s\n",
                name, p50, at(0.99), millis.back(), double(last.size()) / 1024.0, goalMs,
                p50 <= goalMs ? "met" : "missed");
}

/// A token on A4 with six rasterised items: four row cells with Hindi and the ASCII cells
/// beside them, the Hindi symptoms and the pharmacy instruction; the rest is PDF text.
std::vector<PrintParagraph> a4TokenBody()
{
    return {
        para(QStringLiteral("City Care Clinic"), 18, true),
        para(QStringLiteral("Dr. Anil Verma")),
        PrintParagraph::row({para(QStringLiteral("PATIENT NAME: राम प्रसाद क्षत्रिय"), 11, true),
                             para(QStringLiteral("MOBILE: 9876543210"))}),
        para(QStringLiteral("ADDRESS: ग्राम प्रज्ञापुर, ज्ञानगंज, कर्मनगर")),
        PrintParagraph::row({para(QStringLiteral("ENTRY TYPE: WALK-IN ENTRY")),
                             para(QStringLiteral("DATE: 2026-12-15"))}),
        para(QStringLiteral("Rx"), 24, true),
        para(QStringLiteral("SYMPTOMS: बुखार और सिरदर्द, कमज़ोरी")),
        para(QStringLiteral("CONSULTATION FEE: Rs. 300"), 11, true),
        para(QStringLiteral("मेडिकल संचालक के लिए निर्देश: दवाइयाँ केवल डॉक्टर द्वारा लिखी गई मात्रा "
                            "में ही दें। निर्धारित मात्रा से अधिक न दें।"),
             9),
    };
}

// Handed to `renderA4` apart from the body; its Hindi line is part of what the A4 case measures.
std::vector<PrintParagraph> a4TokenFooter()
{
    return {
        para(QStringLiteral("यह पर्चा मेडिको लीगल केस के लिये मान्य नहीं है।"), 9),
        para(QStringLiteral("TOKEN NO: 7"), 10, true),
        para(QStringLiteral("POWERED BY PARVELO"), 7),
    };
}

/// An issued follow-up token as the back end stores it, with a Hindi name and a registration
/// number.
ValueMap hindiToken()
{
    // The amounts agree with each other: the base fee of 25000 paise is Rs. 250, but the follow-up
    // is charged 0, and with no tests the total is 0 too. The slip's date, 2026-12-15, is three
    // days after the anchor and so within the five follow-up days.
    const ValueMap billing {{QStringLiteral("version"), 1},
                            {QStringLiteral("currency"), QStringLiteral("INR")},
                            {QStringLiteral("kind"), QStringLiteral("consultation")},
                            {QStringLiteral("baseConsultationPaise"), 25000},
                            {QStringLiteral("consultationPaise"), 0},
                            {QStringLiteral("diagnosticPaise"), 0},
                            {QStringLiteral("totalPaise"), 0},
                            {QStringLiteral("isFollowUp"), true},
                            {QStringLiteral("followUpDays"), 5},
                            {QStringLiteral("followUpAnchorDate"), QStringLiteral("2026-12-12")},
                            {QStringLiteral("tests"), ValueList {}}};
    // The number here is the same 17 that `main` passes to the receipt builder, and `isFollowUp`
    // repeats what the billing map says; change them together.
    return {{QStringLiteral("tokenNumber"), 17},
            {QStringLiteral("businessName"), QStringLiteral("Sehat Clinic")},
            {QStringLiteral("ownerName"), QStringLiteral("Dr. Asha Verma")},
            {QStringLiteral("doctorDegree"), QStringLiteral("MBBS")},
            {QStringLiteral("doctorRegistrationNumber"), QStringLiteral("RMC-45678")},
            {QStringLiteral("customerName"), QStringLiteral("सुनीता क्षत्रिय")},
            {QStringLiteral("customerPhone"), QStringLiteral("9812345678")},
            {QStringLiteral("age"), QStringLiteral("34")},
            {QStringLiteral("gender"), QStringLiteral("Female")},
            {QStringLiteral("address"), QStringLiteral("ग्राम प्रज्ञापुर, ज्ञानगंज")},
            {QStringLiteral("category"), QStringLiteral("Clinic")},
            {QStringLiteral("isFollowUp"), true},
            {QStringLiteral("bookedByCustomer"), false},
            {QStringLiteral("billing"), billing}};
}

} // namespace

int main(int argc, char **argv)
{
    // Has to come before the application object, which picks its platform plugin when constructed.
    // With "offscreen" the bench runs without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // Waits for the fonts before any case starts, so that loading them is in neither case's time.
    run(PrintFontLoad::bundled().ensureLoaded());

    const TokenPdfRenderer renderer;
    const ValueMap token = hindiToken();
    timed("58 mm combined slip, Hindi name", 50, [&] {
        // Built inside the callback, so each sample covers making the slip from the token map as
        // well as rendering it.
        const TokenPrintDocument slip = buildCombinedTokenReceipt(
            QStringLiteral("2026-12-15"), TokenPaymentSummary::unavailable(0), token, 17);
        return run(renderer.render(slip, true));
    });
    timed("A4 token, six rasterised items", 100, [&] {
        // The body and footer are also made afresh for each run, and their construction is timed
        // with the rendering.
        return run(renderer.renderA4(QStringLiteral("Token 7"), a4TokenBody(), a4TokenFooter()));
    });
    // A missed goal shows only in the printed line; the exit code stays 0.
    return 0;
}
