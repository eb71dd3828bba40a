// The doctor's test order as its dialog asks for it: suggestions per keystroke over a full clinic
// catalogue and the built-in names, and the 30th test added and laid out offscreen.
#include "bench/consultation_bench.h"

#include "models/booking/suggested_tests.h"
#include "models/consultation/diagnostic_order_rules.h"
#include "ui/consultation/diagnostic_order_dialog.h"
#include "ui/widgets/forms/busy_button.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <vector>

using namespace Qt::StringLiterals;

namespace parvelo::bench {

// Names apart from the other figures of this bench, which share one unity batch with these.
namespace {

// Times two parts of the test order and returns how many checks failed. A 500-entry catalogue is
// built and prepared once, and its suggestions are compared with an unprepared walk before any
// query is timed. The queries then run straight on the prepared catalogue, while the dialog part
// builds a new dialog per run and drives it through its field and button. Coroutines that answer
// from memory stand in for loading the catalogue and sending the order. Samples gather in
// OrderTimes, and a median or p99 above its goal adds one miss.
constexpr double kOrderQueryP50GoalMs = 1.0;
constexpr double kOrderNoMatchP99GoalMs = 3.0;
constexpr double kOrderThirtiethP50GoalMs = 8.0;

// Holds the samples of one step in the order they were taken. Both readers need at least one
// sample.
struct OrderTimes
{
    std::vector<double> ms;

    double rank(double q) const
    {
        std::vector<double> sorted = ms;
        std::sort(sorted.begin(), sorted.end());
        // Nearest rank, counted from 1 and then shifted to an index: with 60 samples, 0.5 gives
        // ceil(30) - 1 = 29, the 30th smallest. With so few samples 0.99 gives ceil(59.4) - 1 =
        // 59, so p99 equals the maximum.
        const auto index = std::size_t(std::ceil(q * double(sorted.size()))) - 1;
        return sorted[std::min(index, sorted.size() - 1)];
    }
    double max() const { return *std::max_element(ms.begin(), ms.end()); }
};

// Runs the step once on the calling thread and returns milliseconds with their fraction: 1,500,000
// ns reads as 1.5.
double orderStepMs(const std::function<void()> &run)
{
    QElapsedTimer timer;
    timer.start();
    run();
    return double(timer.nsecsElapsed()) / 1e6;
}

// A clinic with the most tests a catalogue may hold: every fifth a built-in name in other
// letters (which hides the built-in one), the rest the clinic's own.
ValueList fullTestCatalogue()
{
    ValueList items;
    for (int i = 0; items.size() < 500; ++i) {
        // One entry is added per pass, so i is also the entry's index and makes its price unique:
        // i = 7 gives "Clinic Panel 7 (Serum / Urine)" at 10007 paise. Multiples of 5 past the end
        // of the built-in list get a panel name too, which keeps the index in range.
        const QString name = i % 5 == 0 && i < int(kSuggestedTests.size())
            ? kSuggestedTests[std::size_t(i)].toString().toLower()
            : u"Clinic Panel "_s + QString::number(i) + u" (Serum / Urine)"_s;
        items.push_back(ValueMap {{u"testName"_s, name}, {u"pricePaise"_s, 10000 + i}});
    }
    return items;
}

// The walk as the rules state it, with nothing prepared: what the prepared catalogue must give.
std::vector<DiagnosticTestSuggestion> plainOrderWalk(const ValueList &catalog, const QString &typed,
                                                     const QStringList &chosen)
{
    std::vector<DiagnosticTestSuggestion> found;
    const QString query = typed.trimmed().toLower();
    if (query.isEmpty())
        return found;
    // Clinic tests go in before the built-in names, so when two names differ only in letter case
    // the clinic's spelling is the one offered.
    QStringList candidates;
    for (const Value &entry : catalog)
        candidates.append(entry[u"testName"].text());
    for (QStringView name : kSuggestedTests)
        candidates.append(name.toString());
    QSet<QString> seen;
    QSet<QString> taken;
    for (const QString &name : chosen)
        taken.insert(name.toLower());
    for (const QString &name : candidates) {
        const QString key = name.toLower();
        if (seen.contains(key))
            continue;
        seen.insert(key);
        if (!key.contains(query) || taken.contains(key))
            continue;
        // The price comes from the first catalogue entry with this name in any case; a name that
        // is only built in keeps an empty price.
        std::optional<qint64> price;
        for (const Value &entry : catalog) {
            if (entry[u"testName"].text().toLower() == key) {
                price = entry[u"pricePaise"].toInt();
                break;
            }
        }
        found.push_back({name, price});
        // Stops at 12 suggestions, so the order of the candidates also decides which matches are
        // dropped.
        if (found.size() == 12)
            break;
    }
    return found;
}

// Takes the catalogue by value because a coroutine keeps its own parameters in its frame, so the
// list does not depend on the caller's copy.
QCoro::Task<ValueList> ready(ValueList catalog)
{
    co_return catalog;
}

QCoro::Task<DiagnosticReferral> neverSent(QStringList, QString, ValueList)
{
    // The bench never presses send; an empty document is refused like any bad reply.
    co_return DiagnosticReferral::fromMap(Value());
}

} // namespace

int runDiagnosticOrderFigures()
{
    int missed = 0;
    const ValueList catalogue = fullTestCatalogue();
    DiagnosticOrderCatalog prepared;
    const double preparing = orderStepMs([&] { prepared = DiagnosticOrderCatalog(catalogue); });
    std::printf("test order: %zu clinic tests and %zu built-in names, prepared once in %.2f ms\n",
                catalogue.size(), kSuggestedTests.size(), preparing);

    const QStringList threeLetters {u"usg"_s, u"cbc"_s, u"ser"_s, u"ray"_s, u"mri"_s, u"pan"_s};
    const QStringList nothing {u"zqx"_s, u"xyzzy"_s, u"qqqq test"_s};
    const QStringList chosen {u"CBC (Complete Blood Count)"_s, u"Lipid Profile (Mini / Complete)"_s,
                              u"Clinic Panel 7 (Serum / Urine)"_s};

    int differences = 0;
    // Eleven queries, each with and without chosen tests, make 22 comparisons. Whole lists are
    // compared, so order and length must agree as well as content; " s " also checks that spaces
    // around the typed text are ignored.
    for (const QString &query : threeLetters + nothing + QStringList {u" s "_s, u"test"_s}) {
        for (const QStringList &taken : {QStringList {}, chosen}) {
            if (prepared.suggest(query, taken) != plainOrderWalk(catalogue, query, taken))
                ++differences;
        }
    }
    std::printf("prepared suggestions against the plain walk: %s\n",
                differences == 0 ? "same every time" : "RESULTS DIFFER");
    // Any number of differing answers counts as a single miss.
    missed += differences == 0 ? 0 : 1;

    OrderTimes query;
    OrderTimes none;
    std::size_t offered = 0;
    // 400 rounds give 2400 samples for the six matching queries and 1200 for the three without a
    // match. Mixing the queries within a round spreads any slow moment over all of them.
    for (int round = 0; round < 400; ++round) {
        for (const QString &typed : threeLetters)
            query.ms.push_back(
                orderStepMs([&] { offered += prepared.suggest(typed, chosen).size(); }));
        for (const QString &typed : nothing)
            none.ms.push_back(
                orderStepMs([&] { offered += prepared.suggest(typed, chosen).size(); }));
    }
    const double queryP50 = query.rank(0.5);
    const double noneP99 = none.rank(0.99);
    std::printf("order suggestions, 3-letter query: p50 %.3f ms, p99 %.3f ms, max %.3f ms over %zu "
                "(goal p50 ≤ %.0f ms) %s\n",
                queryP50, query.rank(0.99), query.max(), query.ms.size(), kOrderQueryP50GoalMs,
                queryP50 <= kOrderQueryP50GoalMs ? "goal met" : "GOAL MISSED");
    std::printf("order suggestions, no match: p50 %.3f ms, p99 %.3f ms, max %.3f ms over %zu "
                "(goal p99 ≤ %.0f ms) %s\n",
                none.rank(0.5), noneP99, none.max(), none.ms.size(), kOrderNoMatchP99GoalMs,
                noneP99 <= kOrderNoMatchP99GoalMs ? "goal met" : "GOAL MISSED");
    missed += queryP50 <= kOrderQueryP50GoalMs ? 0 : 1;
    missed += noneP99 <= kOrderNoMatchP99GoalMs ? 0 : 1;

    // The 30th test: the add, its row, the summary and the dialog's layout, offscreen.
    QWidget window;
    window.resize(1280, 800);
    window.show();
    OrderTimes thirtieth;
    for (int run = 0; run < 60; ++run) {
        auto *dialog = new DiagnosticOrderDialog(
            1, u"Ravi Kumar"_s, [catalogue] { return ready(catalogue); },
            [](QStringList tests, QString instructions, ValueList catalog) {
                return neverSent(std::move(tests), std::move(instructions), std::move(catalog));
            },
            &window);
        dialog->show();
        // The catalogue reaches the dialog through a coroutine, so events are pumped until loading
        // ends; otherwise the adds could start before it is there.
        while (dialog->loading())
            QCoreApplication::processEvents();
        // Counts from 1 to 29, so that the timed add below is the 30th.
        for (int i = 1; i < 30; ++i) {
            dialog->testField()->setText(u"Clinic Panel "_s + QString::number(i)
                                         + u" (Serum / Urine)"_s);
            dialog->addButton()->click();
        }
        // Delivers the layout work left by the first 29 adds, so that it is not charged to the
        // timed one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
        dialog->testField()->setText(u"X-Ray Chest (PA View)"_s);
        // The text is already in the field, so the sample covers the click and the layout requests
        // it posts. Only LayoutRequest events are delivered here, which leaves posted repaints out
        // of the figure.
        thirtieth.ms.push_back(orderStepMs([&] {
            dialog->addButton()->click();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        }));
        // A refused or merged add would leave fewer rows and a flattering time, so a wrong count
        // ends the bench instead of being counted as a miss.
        if (dialog->tests().size() != 30)
            throw std::runtime_error("the 30th test was not added");
        delete dialog;
    }
    const double thirtiethP50 = thirtieth.rank(0.5);
    std::printf("adding the 30th test and laying out: p50 %.2f ms, p99 %.2f ms, max %.2f ms over "
                "%zu (goal p50 ≤ %.0f ms) %s\n",
                thirtiethP50, thirtieth.rank(0.99), thirtieth.max(), thirtieth.ms.size(),
                kOrderThirtiethP50GoalMs,
                thirtiethP50 <= kOrderThirtiethP50GoalMs ? "goal met" : "GOAL MISSED");
    missed += thirtiethP50 <= kOrderThirtiethP50GoalMs ? 0 : 1;
    return missed;
}

} // namespace parvelo::bench
