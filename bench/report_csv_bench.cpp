// Prints how long a report takes to become CSV bytes, three runs each: 10,000 tokens (the most
// that a loaded report holds) and a whole year built directly as a snapshot (365 days of 300
// tokens, a period that the report source refuses but the CSV does not limit).
#include "models/business/business_clock.h"
#include "models/reports/report_csv.h"
#include "models/reports/report_snapshot.h"
#include "platform/value.h"

#include <QElapsedTimer>

#include <algorithm>
#include <array>
#include <cstdio>
#include <vector>

using namespace parvelo;
using namespace Qt::StringLiterals;

namespace {

// Two report snapshots are built in memory and then rendered to CSV under a timer. main calls
// snapshot(), which calls token() for each day and number, and token() adds a billing() map to
// even numbers. Rows depend only on day and number, so repeated runs render identical data.
// timed() then prints each run, the median and whether the goal was met; a missed goal leaves the
// exit status at 0.
constexpr int kRuns = 3;

// With no tests and a diagnostic amount of 0, the total equals the consultation amount, so the
// parts add up.
Value billing(qint64 consultationPaise)
{
    return Value(ValueMap {{u"version"_s, 1},
                           {u"currency"_s, u"INR"_s},
                           {u"kind"_s, u"consultation"_s},
                           {u"baseConsultationPaise"_s, consultationPaise},
                           {u"consultationPaise"_s, consultationPaise},
                           {u"diagnosticPaise"_s, 0},
                           {u"totalPaise"_s, consultationPaise},
                           {u"isFollowUp"_s, false},
                           {u"followUpDays"_s, 0},
                           {u"tests"_s, Value(ValueList {})}});
}

// A clinic's day as the counter leaves it: mostly completed and paid, some waiting, skipped or
// cancelled, a few booking requests; Hindi and English names, clinical values on most tokens.
ReportRow token(QDate day, int number)
{
    // Static, so the strings are built once and not again for each of the 109,500 rows of the
    // year. The Devanagari names take several bytes a letter in UTF-8, and the quotes in the last
    // are characters that CSV normally has to escape.
    static const std::array<QString, 4> names {u"सीता देवी"_s, u"Ravi Kumar"_s, u"मोहन लाल शर्मा"_s,
                                               u"Asha \"Pinky\" Rao"_s};
    static const std::array<QString, 5> statuses {u"completed"_s, u"completed"_s, u"completed"_s,
                                                  u"waiting"_s, u"cancelled"_s};
    // Token 1 falls 541 minutes after the start of the business day and token 400 after 940, so
    // both stay within it.
    ValueMap fields {
        {u"status"_s, statuses[std::size_t(number % 5)]},
        {u"tokenNumber"_s, number},
        {u"customerName"_s, names[std::size_t(number % 4)]},
        {u"customerPhone"_s, QString(u"+9198"_s + QString::number(10000000 + number * 37))},
        {u"timestamp"_s, businessDayStart(day) + std::chrono::minutes(540 + number)},
        {u"paymentStatus"_s, number % 3 == 0 ? u"unpaid"_s : u"paid"_s},
    };
    // Amounts run from 30000 to 30300 paise: token 8 gives 30000 + 50 * 1 = 30050. Odd tokens
    // carry no billing map.
    if (number % 2 == 0)
        fields.insert(u"billing"_s, billing(30000 + 50 * (number % 7)));
    if (number % 4 != 1) {
        fields.insert(u"age"_s, 20 + number % 60);
        fields.insert(u"gender"_s, number % 2 ? u"Male"_s : u"Female"_s);
        fields.insert(u"weight"_s, 50.5 + number % 30);
        fields.insert(u"bp"_s, u"120/80"_s);
    }
    // Of 400 tokens in a day, four match: 97, 194, 291 and 388.
    if (number % 97 == 0)
        fields.insert(u"bookingAdmissionStatus"_s, u"pending"_s);
    // Ids repeat from day to day, so a row is unique only by id and day together.
    return ReportRow::fromToken(u"t"_s + QString::number(number), day, Value(std::move(fields)),
                                Value(300));
}

ReportSnapshot snapshot(QDate first, int days, int tokensPerDay)
{
    std::vector<ReportRow> rows;
    rows.reserve(std::size_t(days) * std::size_t(tokensPerDay));
    for (int d = 0; d < days; ++d) {
        for (int n = 1; n <= tokensPerDay; ++n)
            rows.push_back(token(first.addDays(d), n));
    }
    // The day after the last row: 25 days from 1 January give rows up to the 25th and an end date
    // of the 26th.
    const Timestamp now = businessDayStart(first.addDays(days));
    return ReportSnapshot(u"owner-1"_s, ReportPeriod::range(first, first.addDays(days)),
                          std::move(rows), now, now,
                          {u"The current default fee is unavailable. Older entries without a "
                           u"saved amount remain unknown; saved bills are still included."_s});
}

void timed(const char *name, double goalMs, const ReportSnapshot &report)
{
    std::vector<double> millis;
    qsizetype bytes = 0;
    for (int i = 0; i < kRuns; ++i) {
        QElapsedTimer timer;
        timer.start();
        // The rendered bytes are a temporary freed in this statement, so each figure includes
        // releasing them.
        bytes = renderReportCsv(report).size();
        millis.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::printf("%-34s runs", name);
    for (const double ms : millis)
        std::printf(" %8.1f", ms);
    // Sorted only after the runs are printed, so those appear in the order they ran. Of three,
    // index 1 is the median.
    std::sort(millis.begin(), millis.end());
    const double median = millis[millis.size() / 2];
    std::printf(" ms   median %8.1f ms   %7.2f MiB   goal <= %.0f ms: %s\n", median,
                double(bytes) / 1048576.0, goalMs, median <= goalMs ? "met" : "missed");
}

} // namespace

int main()
{
    QElapsedTimer building;
    building.start();
    // 10,000 tokens: 25 days of 400.
    const ReportSnapshot month = snapshot(QDate(2025, 1, 1), 25, 400);
    const ReportSnapshot year = snapshot(QDate(2025, 1, 1), 365, 300);
    std::printf("snapshots of %zu and %zu rows built in %.0f ms\n", month.rows().size(),
                year.rows().size(), double(building.nsecsElapsed()) / 1e6);
    timed("renderReportCsv 10,000 rows", 150, month);
    timed("renderReportCsv 365 x 300 rows", 2000, year);
    return 0;
}
