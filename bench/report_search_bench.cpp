// Prints what one keystroke in the daily report's search costs the UI thread over a report of
// 10,000 tokens ("Last 180 days"), from the key's arrival to the page painted again: the filter,
// the list's first hundred cards, the count and the paint. Every keystroke matches all rows (the
// worst case: the list always has a full hundred to lay out). One frame is 16 ms.
#include "backend/store/sqlite_document_server.h"
#include "models/reports/report_snapshot.h"
#include "platform/clock.h"
#include "platform/store/firestore.h"
#include "services/reports/report_source.h"
#include "ui/reports/daily_report_screen.h"

#include "bench/latency_figures.h"
#include "bench/report_page.h"
#include "bench/run_task.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>
#include <vector>

using namespace parvelo;
using namespace Qt::StringLiterals;

namespace {

constexpr int kTokens = 10000;
const QString kOwner = u"owner-1"_s;

/// A report of `period` with 10,000 tokens spread over its days.
ReportSnapshot bigReport(const ReportPeriod &period)
{
    const auto days = int(period.dayCount());
    std::vector<ReportRow> rows;
    rows.reserve(kTokens);
    for (int at = 0; at < kTokens; ++at) {
        const QDate day = period.start().addDays(at % days);
        const int number = at / days + 1;
        ValueMap token {{u"tokenNumber"_s, number},
                        {u"customerName"_s, u"Patient %1 रोगी"_s.arg(at)},
                        {u"customerPhone"_s, u"98%1"_s.arg(at, 8, 10, QChar(u'0'))},
                        {u"status"_s, at % 7 ? u"completed"_s : u"cancelled"_s},
                        {u"paymentStatus"_s, u"paid"_s},
                        {u"consultationFee"_s, 300}};
        rows.push_back(ReportRow::fromToken(QString::number(number), day, Value(token), Value()));
    }
    return ReportSnapshot(kOwner, period, std::move(rows), Timestamp(), Timestamp(), {});
}

/// Gives a report of 10,000 tokens for the period asked, without reading anything.
class ReadyReportSource final : public ReportSource
{
public:
    using ReportSource::ReportSource;

    QCoro::Task<ReportSnapshot> load(ReportCancellation, ReportProgress, QString,
                                     ReportPeriod period) override
    {
        return ready(bigReport(period));
    }

private:
    static QCoro::Task<ReportSnapshot> ready(ReportSnapshot report) { co_return report; }
};

/// A clock fixed at noon of 31 March 2025 in India, so that "today" is the report's last day.
class FixedClock final : public Clock
{
public:
    Timestamp now() const override { return Timestamp::fromMSecs(1743402600000); }
};

void key(QWidget *field, Qt::Key code, const QString &text)
{
    QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier, text);
    QCoreApplication::sendEvent(field, &press);
    QKeyEvent release(QEvent::KeyRelease, code, Qt::NoModifier, text);
    QCoreApplication::sendEvent(field, &release);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir folder;
    auto server = std::make_shared<SqliteDocumentServer>(folder.path() + u"/documents.sqlite"_s);
    Firestore admin(server, CallerIdentity {u"admin"_s, {}});
    bench::run(admin.doc(u"users/"_s + kOwner)
                   .set(Value(ValueMap {{u"role"_s, u"owner"_s},
                                        {u"status"_s, u"active"_s},
                                        {u"category"_s, u"Clinic"_s},
                                        {u"businessName"_s, u"Bench Clinic"_s},
                                        {u"name"_s, u"Dr. Bench"_s}})));
    Firestore owner(server, CallerIdentity {kOwner, {}});
    SystemTimerFactory timers;
    const FixedClock clock;
    bench::ReportPage page(owner, kOwner, clock, timers, [&] {
        return std::make_unique<ReadyReportSource>(owner, clock, timers);
    });
    DailyReportScreen *screen = page.screen();
    bench::waitFor([&] { return screen->report().has_value(); });
    // "Last 180 days (including today)", as the owner would choose it.
    page.choosePreset(u"180"_s);
    bench::waitFor(
        [&] { return screen->report() && screen->report()->period().dayCount() == 180; });
    if (!screen->report() || screen->report()->rows().size() != std::size_t(kTokens)) {
        std::printf("the report did not load: %s\n",
                    qPrintable(screen->error().value_or(u"no answer"_s)));
        return 2;
    }
    auto *field = screen->findChild<QLineEdit *>(u"report-search-"_s + kOwner);
    field->setFocus();
    QCoreApplication::processEvents();

    // "patient 9", then taken back a letter at a time: every prefix matches every row.
    const QString word = u"patient 9"_s;
    std::vector<double> micros;
    for (int round = 0; round < 20; ++round) {
        for (const QChar letter : word) {
            QElapsedTimer timer;
            timer.start();
            key(field, Qt::Key_A, QString(letter));
            page.window().repaint();
            micros.push_back(double(timer.nsecsElapsed()) / 1000.0);
        }
        for (qsizetype left = word.size(); left > 0; --left) {
            QElapsedTimer timer;
            timer.start();
            key(field, Qt::Key_Backspace, {});
            page.window().repaint();
            micros.push_back(double(timer.nsecsElapsed()) / 1000.0);
        }
    }
    std::printf("report search over %d rows of %lld days, the first 100 matches shown\n", kTokens,
                screen->report()->period().dayCount());
    const bench::Figures figures
        = bench::printFigures("one keystroke, filtered and painted", micros);
    bench::printGoal("keystroke p99", figures.p99, 16);
    return 0;
}
