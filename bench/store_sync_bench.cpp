// Prints how many disk syncs the document store asks SQLite for: per bare durable commit, and
// per commit followed by a write trigger's claim of its change (what an issued token costs
// the disk before the trigger's own work).
#include "backend/store/sqlite_document_server.h"

#include "bench/bench_documents.h"
#include "sync_counting_vfs.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <cstdio>

using namespace parvelo;
using namespace Qt::StringLiterals;

namespace {

constexpr int kCommits = 500;

double syncsPerCommit(const QString &file, bool withTrigger)
{
    int handled = 0;
    const long long syncs = test::syncsOfCommits(
        file, kCommits, withTrigger,
        [](int n) {
            DocumentWrite write;
            write.path = u"daily_queues/q/tokens/%1"_s.arg(n);
            write.data = bench::tokenData(n);
            return write;
        },
        &handled);
    if (withTrigger && handled != kCommits)
        std::printf("!! the trigger handled %d of %d changes\n", handled, kCommits);
    return double(syncs) / kCommits;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir folder;
    const double bare = syncsPerCommit(folder.filePath(u"bare.sqlite"_s), false);
    const double claimed = syncsPerCommit(folder.filePath(u"claimed.sqlite"_s), true);
    std::printf("disk syncs per durable commit, %d commits\n", kCommits);
    std::printf("  %-44s %6.2f\n", "bare commit", bare);
    std::printf("  %-44s %6.2f\n", "commit and its trigger's claim", claimed);
    return 0;
}
