// The medicine suggestions as the prescription dialog asks for them on every keystroke, over a
// full clinic catalogue and the built-in list, and the built-in list's load at start-up.
#include "bench/consultation_bench.h"

#include "bench/run_task.h"
#include "models/consultation/clinic_medicine_catalog.h"
#include "models/consultation/medicine_form.h"
#include "models/consultation/medicine_list.h"

#include <QElapsedTimer>
#include <QSet>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <optional>
#include <vector>

using namespace Qt::StringLiterals;

namespace parvelo::bench {

namespace {

constexpr double kPrefixP50GoalMs = 1.0;
constexpr double kNoMatchP99GoalMs = 5.0;
constexpr double kAssetLoadGoalMs = 50.0;

struct SearchTimes
{
    std::vector<double> ms;

    double rank(double q) const
    {
        std::vector<double> sorted = ms;
        std::sort(sorted.begin(), sorted.end());
        const auto index = std::size_t(std::ceil(q * double(sorted.size()))) - 1;
        return sorted[std::min(index, sorted.size() - 1)];
    }
    double max() const { return *std::max_element(ms.begin(), ms.end()); }
};

QCoro::Task<QByteArray> readAssetTask()
{
    co_return MedicineData::readAsset();
}

double timeMs(const std::function<void()> &run)
{
    QElapsedTimer timer;
    timer.start();
    run();
    return double(timer.nsecsElapsed()) / 1e6;
}

// The walk as the rules state it, name by name, with nothing prepared: what the prepared
// search must give, and what it would cost per keystroke without preparing.
QStringList plainWalk(const QStringList &names, const QString &query,
                      const std::optional<QString> &form, int limit)
{
    const QString q = medicineSuggestionKey(query);
    if (q.isEmpty() || limit < 1)
        return {};
    QSet<QString> seen;
    QStringList prefix;
    QStringList substring;
    for (const QString &name : names) {
        const QString key = medicineSuggestionKey(name);
        if (seen.contains(key))
            continue;
        seen.insert(key);
        if (form) {
            if (!isMedicineForm(*form))
                continue;
            const QStringList forms = medicineFormsInName(name);
            if (!forms.isEmpty() && forms != QStringList {*form})
                continue;
        }
        if (!key.contains(q))
            continue;
        if (key.startsWith(q)) {
            prefix.append(name);
            if (prefix.size() >= limit)
                break;
        } else {
            substring.append(name);
        }
    }
    prefix.append(substring);
    return prefix.mid(0, limit);
}

// A clinic that has filled its catalogue: 500 shown names of every form, some respelt from the
// built-in list, and 500 hidden ones that hide none of the built-in names, so that every
// keystroke walks the longest list a clinic can offer.
ClinicMedicineCatalog fullCatalogue(const QStringList &builtIn)
{
    const QStringList &forms = medicineForms();
    QStringList shown;
    QStringList hidden;
    for (int i = 0; shown.size() < ClinicMedicineCatalog::maxMedicines; ++i) {
        if (i % 5 == 0 && i < builtIn.size())
            shown.append(builtIn.at(i).toLower());
        else
            shown.append(u"Clinic Mix "_s + QString::number(i) + u"mg "_s
                         + forms.at(i % forms.size()).section(u" / "_s, 0, 0));
    }
    for (int i = 0; hidden.size() < ClinicMedicineCatalog::maxMedicines; ++i)
        hidden.append(u"Retired Mix "_s + QString::number(i) + u"mg Tablet"_s);
    return ClinicMedicineCatalog({}, shown, hidden);
}

} // namespace

int runMedicineSearchFigures()
{
    int missed = 0;

    // The built-in list's load, as start-up runs it: read the resource, parse, keep the names.
    SearchTimes load;
    QStringList builtIn;
    for (int run = 0; run < 30; ++run) {
        MedicineCatalog catalog([] { return readAssetTask(); });
        load.ms.push_back(timeMs([&] { bench::run(catalog.load()); }));
        builtIn = catalog.names();
    }
    const double loadP50 = load.rank(0.5);
    std::printf("built-in list load (%lld names): p50 %.2f ms, max %.2f ms over %zu (goal ≤ %.0f "
                "ms) %s\n",
                static_cast<long long>(builtIn.size()), loadP50, load.max(), load.ms.size(),
                kAssetLoadGoalMs, loadP50 <= kAssetLoadGoalMs ? "goal met" : "GOAL MISSED");
    missed += loadP50 <= kAssetLoadGoalMs ? 0 : 1;

    const ClinicMedicineCatalog catalogue = fullCatalogue(builtIn);
    QStringList offered;
    const double merging = timeMs([&] { offered = catalogue.suggestions(builtIn); });
    MedicineSuggestionIndex index;
    const double preparing = timeMs([&] { index = MedicineSuggestionIndex(offered); });
    std::printf("suggestions of a full catalogue and the built-in list: %lld names, merged in %.2f "
                "ms, prepared once in %.2f ms\n",
                static_cast<long long>(offered.size()), merging, preparing);

    const QString tablet = u"Tablet / Capsule"_s;
    const QStringList prefixes {u"par"_s, u"amo"_s, u"met"_s, u"cef"_s, u"tel"_s, u"clo"_s};
    const QStringList nothing {u"zqx"_s, u"xyzzy"_s, u"qqqq tablet"_s};

    // The prepared search must give exactly the plain walk's names.
    int differences = 0;
    for (const QString &query : prefixes + nothing + QStringList {u"injection"_s, u" 5 "_s}) {
        for (const std::optional<QString> &form :
             {std::optional<QString>(), std::optional(tablet), std::optional(u"Drops"_s),
              std::optional(u"Tablet"_s)}) {
            for (int limit : {1, 40, 5000}) {
                if (searchMedicineSuggestions(index, query, form, limit)
                    != plainWalk(offered, query, form, limit))
                    ++differences;
            }
        }
    }
    std::printf("prepared search against the plain walk: %s\n",
                differences == 0 ? "same names every time" : "RESULTS DIFFER");
    missed += differences == 0 ? 0 : 1;

    SearchTimes prefix;
    SearchTimes none;
    std::size_t offeredCount = 0;
    for (int round = 0; round < 400; ++round) {
        for (const QString &query : prefixes) {
            prefix.ms.push_back(timeMs([&] {
                offeredCount += std::size_t(searchMedicineSuggestions(index, query, tablet).size());
            }));
        }
        for (const QString &query : nothing) {
            none.ms.push_back(timeMs([&] {
                offeredCount += std::size_t(searchMedicineSuggestions(index, query, tablet).size());
            }));
        }
    }
    const double prefixP50 = prefix.rank(0.5);
    const double noneP99 = none.rank(0.99);
    std::printf("3-letter prefix with a form: p50 %.3f ms, p99 %.3f ms, max %.3f ms over %zu "
                "(goal p50 ≤ %.0f ms) %s\n",
                prefixP50, prefix.rank(0.99), prefix.max(), prefix.ms.size(), kPrefixP50GoalMs,
                prefixP50 <= kPrefixP50GoalMs ? "goal met" : "GOAL MISSED");
    std::printf("query matching nothing with a form: p50 %.3f ms, p99 %.3f ms, max %.3f ms over "
                "%zu (goal p99 ≤ %.0f ms) %s\n",
                none.rank(0.5), noneP99, none.max(), none.ms.size(), kNoMatchP99GoalMs,
                noneP99 <= kNoMatchP99GoalMs ? "goal met" : "GOAL MISSED");
    missed += prefixP50 <= kPrefixP50GoalMs ? 0 : 1;
    missed += noneP99 <= kNoMatchP99GoalMs ? 0 : 1;

    // For comparison only: the same walk preparing nothing, as a search over the plain list
    // would run on every keystroke.
    SearchTimes plain;
    for (int round = 0; round < 5; ++round)
        plain.ms.push_back(timeMs([&] { plainWalk(offered, nothing.front(), tablet, 40); }));
    std::printf("    (the plain walk, nothing prepared, query matching nothing: p50 %.2f ms)\n",
                plain.rank(0.5));
    if (offeredCount == 0)
        std::puts("!! no suggestion was offered at all");
    return missed;
}

} // namespace parvelo::bench
