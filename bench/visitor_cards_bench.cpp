// How long a politician's reception holds the UI thread while a page of 50 visits appears:
// the cards made all at once, and a few on each pass of the event loop as the reception makes
// them (`PoliticianReception::kCardBatchMs` of making per pass, the cards already made taken
// out of the column and put back on every pass, as the reception does). Cards in a scroll area
// of 1000 x 800, with the application's style sheet, offscreen.

#include "models/visitors/politician_visit.h"
#include "ui/theme/style_sheet.h"
#include "ui/visitors/politician_reception.h"
#include "ui/visitors/politician_visit_card.h"

#include "bench/latency_figures.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QList>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <cstdio>

namespace {

using namespace parvelo;

constexpr int kCards = 50;
constexpr qint64 kBatchMs = PoliticianReception::kCardBatchMs;
constexpr double kFrameGoalMs = 16;
constexpr int kRounds = 3;

PoliticianVisit visitNumber(int number)
{
    PoliticianVisit visit;
    visit.id = QStringLiteral("v_%1").arg(number);
    visit.date = QStringLiteral("2026-12-18");
    visit.name = QStringLiteral("विजिटर %1").arg(number);
    visit.phone = QStringLiteral("9876543210");
    visit.address = QStringLiteral("वार्ड 4, सीकर");
    visit.reason = QStringLiteral("सड़क की मरम्मत और पानी की समस्या");
    return visit;
}

struct Figures
{
    qint64 totalMs = 0;
    qint64 worstPassMs = 0;
};

/// The page filled with `kCards` cards, `batchMs` of making per pass (0: all in one pass).
Figures fill(qint64 batchMs)
{
    QScrollArea page;
    page.setWidgetResizable(true);
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    page.setWidget(content);
    page.resize(1000, 800);
    page.show();
    QCoreApplication::processEvents();

    Figures figures;
    QElapsedTimer total;
    total.start();
    QList<PoliticianVisitCard *> made;
    while (made.size() < kCards) {
        QElapsedTimer pass;
        pass.start();
        while (QLayoutItem *item = column->takeAt(0))
            delete item;
        for (PoliticianVisitCard *card : std::as_const(made))
            column->addWidget(card);
        qsizetype inPass = 0;
        while (made.size() < kCards && (batchMs == 0 || inPass == 0 || pass.elapsed() < batchMs)) {
            auto *card = new PoliticianVisitCard(
                visitNumber(int(made.size())),
                {.mayControl = true, .callingAllowed = true, .caseOffered = true});
            column->addWidget(card);
            made.append(card);
            ++inPass;
        }
        QCoreApplication::processEvents();
        figures.worstPassMs = std::max(figures.worstPassMs, pass.elapsed());
    }
    figures.totalMs = total.elapsed();
    return figures;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    parvelo::applyApplicationStyleSheet();
    int missed = 0;
    for (int round = 0; round < kRounds; ++round) {
        for (const qint64 batch : {qint64(0), kBatchMs}) {
            const Figures figures = fill(batch);
            const char *name = batch == 0 ? "50 cards in one pass, longest pass"
                                          : "50 cards, a few per pass, longest pass";
            std::printf("%s: the page whole after %lld ms\n", name,
                        static_cast<long long>(figures.totalMs));
            missed += parvelo::bench::printGoal(name, double(figures.worstPassMs) * 1000.0,
                                                kFrameGoalMs);
        }
    }
    return missed == 0 ? 0 : 1;
}
