// How long a page of visitor cards holds the UI thread while it appears: the politician's
// reception with a page of 50 visits, and the visitor case register with a page of 30 cases and
// then the next 30. Each is made as its screen makes it, a few cards on each pass of the event
// loop (`kCardBatchMs` of making per pass; the reception takes the cards already made out of
// its column and puts them back on every pass), and, for comparison only, all in one pass.
// Cards in a scroll area of 1000 x 800, with the application's style sheet, offscreen.

#include "models/visitors/politician_visit.h"
#include "models/visitors/visitor_case.h"
#include "ui/theme/style_sheet.h"
#include "ui/visitors/cases/visitor_case_card.h"
#include "ui/visitors/cases/visitor_cases_screen.h"
#include "ui/visitors/politician_reception.h"
#include "ui/visitors/politician_visit_card.h"

#include "bench/latency_figures.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QList>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>

namespace {

using namespace parvelo;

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

VisitorCase caseNumber(int number, const QDateTime &now)
{
    VisitorCase visitorCase;
    visitorCase.id = QStringLiteral("case_%1").arg(number);
    visitorCase.referenceId = QStringLiteral("VK-%1").arg(number, 12, 10, QLatin1Char('0'));
    visitorCase.draft.visitorName = QStringLiteral("विजिटर %1").arg(number);
    visitorCase.draft.subject
        = QStringLiteral("सड़क की मरम्मत और पानी की समस्या, वार्ड 4 के लोगों की ओर से");
    visitorCase.draft.dueAt = now.addDays(number % 3 - 1);
    return visitorCase;
}

/// One screen's page of cards, as that screen makes it.
struct Page
{
    const char *name;
    int cards;
    /// How many cards the screen is given at once: a page.
    int step;
    qint64 batchMs;
    /// The cards already made are taken out of the column and put back on every pass.
    bool putBack;
    std::function<QWidget *(int)> make;
};

struct Figures
{
    qint64 totalMs = 0;
    qint64 worstPassMs = 0;
};

/// `page` filled from empty; `batched` false makes each step's cards in one pass.
Figures fill(const Page &page, bool batched)
{
    QScrollArea area;
    area.setWidgetResizable(true);
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    area.setWidget(content);
    area.resize(1000, 800);
    area.show();
    QCoreApplication::processEvents();

    Figures figures;
    QElapsedTimer total;
    total.start();
    QList<QWidget *> made;
    while (made.size() < page.cards) {
        QElapsedTimer pass;
        pass.start();
        if (page.putBack) {
            while (QLayoutItem *item = column->takeAt(0))
                delete item;
            for (QWidget *card : std::as_const(made))
                column->addWidget(card);
        }
        qsizetype inPass = 0;
        while (made.size() < page.cards
               && (batched ? inPass == 0 || pass.elapsed() < page.batchMs : inPass < page.step)) {
            QWidget *card = page.make(int(made.size()));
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
    const QDateTime now = QDateTime::currentDateTime();
    const Page pages[] = {
        {"reception, 50 visits", 50, 50, PoliticianReception::kCardBatchMs, true,
         [](int number) -> QWidget * {
             return new PoliticianVisitCard(
                 visitNumber(number),
                 {.mayControl = true, .callingAllowed = true, .caseOffered = true});
         }},
        {"case register, 30 cases and 30 more", 60, 30, VisitorCasesScreen::kCardBatchMs, false,
         [now](int number) -> QWidget * {
             return new VisitorCaseCard(caseNumber(number, now), now);
         }},
    };
    int missed = 0;
    for (int round = 0; round < kRounds; ++round) {
        for (const Page &page : pages) {
            const Figures once = fill(page, false);
            std::printf("%s, a page in one pass (for comparison): %lld ms\n", page.name,
                        static_cast<long long>(once.worstPassMs));
            const Figures batched = fill(page, true);
            const std::string name = std::string(page.name) + ", a few per pass, longest pass";
            std::printf("%s: the page whole after %lld ms\n", page.name,
                        static_cast<long long>(batched.totalMs));
            missed += parvelo::bench::printGoal(name.c_str(), double(batched.worstPassMs) * 1000.0,
                                                kFrameGoalMs);
        }
    }
    return missed == 0 ? 0 : 1;
}
