// Prints how long a save of the customer's receipts file takes (p50, p99, max): 200 new receipts
// merged over a file that already holds 200, the newest 200 written to a ".pending" file, synced
// and renamed in, awaited from the event loop as the booking session awaits it. Each run saves
// into a file of its own account, so every run starts from the same 200 on file. The folder is
// a temporary one under the system's temporary folder, or under the folder given as argument.
#include "services/customer/customer_receipt_storage_native.h"

#include "bench/run_task.h"

#include <QCoreApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace parvelo;
using namespace Qt::StringLiterals;

namespace {

using bench::run;

constexpr int kWarmRuns = 3;
constexpr int kRuns = 50;
constexpr double kGoalMs = 20;

// 200 receipts of one account, one a day back from `newest`, with a clinic name of ordinary
// length in Hindi, as the history's first page gives them.
QList<CustomerBookingReceipt> twoHundred(const QString &uid, QDate newest)
{
    QList<CustomerBookingReceipt> receipts;
    for (int i = 0; i < 200; ++i)
        receipts.append(CustomerBookingReceipt(uid, u"Fq3xY8pLmN2bT6vWc9RzKd1sHj4"_s,
                                               u"श्री साई क्लिनिक, सेक्टर %1"_s.arg(i),
                                               newest.addDays(-i), i + 1));
    return receipts;
}

struct Figures
{
    std::vector<double> millis;

    void print(const char *name, double goalMs, qint64 bytes)
    {
        std::sort(millis.begin(), millis.end());
        const auto at = [&](double share) {
            return millis[std::min(millis.size() - 1, std::size_t(share * double(millis.size())))];
        };
        std::printf("%-34s p50 %7.2f ms   p99 %7.2f ms   max %7.2f ms   %6lld bytes", name, at(0.5),
                    at(0.99), millis.back(), static_cast<long long>(bytes));
        if (goalMs > 0)
            std::printf("   goal <= %.0f ms: p50 %s, p99 %s", goalMs,
                        at(0.5) <= goalMs ? "met" : "missed",
                        at(0.99) <= goalMs ? "met" : "missed");
        std::printf("\n");
    }
};

double millisSince(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString parent = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    QTemporaryDir data(parent.isEmpty() ? QString() : parent + u"/receipts-bench-XXXXXX"_s);
    if (!data.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    const QString folder = data.path() + u"/customer_receipts"_s;
    NativeCustomerReceiptStorage storage(folder);
    const QDate day(2026, 12, 17);

    Figures saves;
    Figures loads;
    qint64 bytes = 0;
    for (int i = 0; i < kWarmRuns + kRuns; ++i) {
        const QString uid = u"bench-customer-%1"_s.arg(i);
        run(storage.save(uid, twoHundred(uid, day.addDays(-200))));
        const QList<CustomerBookingReceipt> newer = twoHundred(uid, day);
        QElapsedTimer timer;
        timer.start();
        run(storage.save(uid, newer));
        const double saved = millisSince(timer);
        timer.restart();
        const qsizetype loaded = run(storage.load(uid)).size();
        const double read = millisSince(timer);
        if (loaded != 200) {
            std::fprintf(stderr, "the file holds %lld receipts\n", static_cast<long long>(loaded));
            return 1;
        }
        if (i >= kWarmRuns) {
            saves.millis.push_back(saved);
            loads.millis.push_back(read);
        }
        bytes = QFileInfo(NativeCustomerReceiptStorage::filePath(folder, uid)).size();
    }
    saves.print("receipts-file save, 200 over 200", kGoalMs, bytes);
    // The read and parse alone, which every save does first.
    loads.print("receipts-file load of 200", 0, bytes);
    return 0;
}
