// Another process on the same document store file, driven by the backend tests:
//   store_child_process write <file> <document path> <text>   sets {value: text} and exits
//   store_child_process stream <file>                         commits until killed, printing
//                                                              "ack N" after each commit
//   store_child_process grouped <file>                        the same through the commit
//       group: each odd N with the next group, each even N with commit(), which takes it along
//   store_child_process race <file> <name> <count> <total>    commits race/<name>-<i> for i
//       below count while following the store, until its listener has seen <total> changes;
//       prints "seen <seq> <path>" for each change it was told of and "claim <seq>" for each
//       change its trigger ran for, then "done"; it prints "ready" once it follows the store
//       and starts writing when it reads "g"
#include "backend/store/sqlite_document_server.h"
#include "platform/store/store_exception.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <cstdio>

using namespace parvelo;

namespace {

Value streamDocument(int n)
{
    // The payload repeats n, so that a torn document shows as a mismatch.
    ValueList items;
    for (int i = 0; i < 20; ++i)
        items.push_back(Value(n));
    return Value(ValueMap {{QStringLiteral("n"), n},
                           {QStringLiteral("payload"), QString::number(n).repeated(50)},
                           {QStringLiteral("items"), Value(std::move(items))}});
}

/// The document stream/n{n} and the counter that names the last one, in one commit.
std::vector<DocumentWrite> streamWrites(int n)
{
    DocumentWrite document;
    document.path = QStringLiteral("stream/n%1").arg(n);
    document.data = streamDocument(n);
    DocumentWrite counter;
    counter.kind = DocumentWrite::Kind::Merge;
    counter.path = QStringLiteral("stream_meta/counter");
    counter.data = Value(ValueMap {{QStringLiteral("last"), n}});
    return {document, counter};
}

// Both commits start before either is awaited, so that they share one group and one sync.
QCoro::Task<> commitPair(SqliteDocumentServer *server, int n, bool *done)
{
    const CallerIdentity backEnd {QString(), QString(), true};
    auto riding = server->commitWithNextGroup(streamWrites(n));
    auto committing = server->commit(backEnd, streamWrites(n + 1));
    co_await riding;
    std::printf("ack %d\n", n);
    co_await committing;
    std::printf("ack %d\n", n + 1);
    std::fflush(stdout);
    *done = true;
}

// Writes while following, as a program window does beside others on the same folder.
int race(const QString &file, const QString &name, int count, int total)
{
    SqliteDocumentServer::Options options;
    options.pollInterval = std::chrono::milliseconds(5);
    SqliteDocumentServer server(file, options);
    QByteArray out;
    int seen = 0;
    auto feed = server.listenChanges([&](const std::vector<DocumentChange> &changes) {
        for (const DocumentChange &change : changes) {
            out += "seen " + QByteArray::number(change.sequence) + ' ' + change.path.toUtf8()
                + '\n';
            ++seen;
        }
    });
    auto trigger = server.addWriteTrigger([&](const DocumentChange &change) {
        out += "claim " + QByteArray::number(change.sequence) + '\n';
    });
    // Changes committed before this process opened the file are not its to see: start
    // writing only when every process in the race is following.
    std::puts("ready");
    std::fflush(stdout);
    if (std::getchar() != 'g')
        return 2;
    int written = 0;
    QTimer writer;
    writer.setInterval(std::chrono::milliseconds(1));
    QObject::connect(&writer, &QTimer::timeout, &writer, [&] {
        if (written == count) {
            writer.stop();
            return;
        }
        DocumentWrite write;
        write.path = QStringLiteral("race/%1-%2").arg(name).arg(written);
        write.data
            = Value(ValueMap {{QStringLiteral("writer"), name}, {QStringLiteral("i"), written}});
        server.commitWrites({write});
        ++written;
    });
    writer.start();
    const QDeadlineTimer deadline(std::chrono::minutes(2));
    while ((written < count || seen < total) && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    // The last changes may still be unclaimed: claim them before leaving, waiting our turn.
    for (;;) {
        try {
            server.pollChanges();
            break;
        } catch (const StoreException &e) {
            if (e.code() != storecode::deadlineExceeded || deadline.hasExpired())
                throw;
        }
    }
    std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
    std::puts(seen == total ? "done" : "incomplete");
    return seen == total ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3)
        return 2;
    if (args[1] == u"race" && args.size() == 6)
        return race(args[2], args[3], args[4].toInt(), args[5].toInt());
    SqliteDocumentServer server(args[2]);
    if (args[1] == u"write" && args.size() == 5) {
        DocumentWrite write;
        write.path = args[3];
        write.data = Value(ValueMap {{QStringLiteral("value"), args[4]}});
        server.commitWrites({write});
        std::puts("ok");
        return 0;
    }
    if (args[1] == u"stream") {
        for (int n = 1;; ++n) {
            server.commitWrites(streamWrites(n));
            std::printf("ack %d\n", n);
            std::fflush(stdout);
        }
    }
    if (args[1] == u"grouped") {
        for (int n = 1;; n += 2) {
            bool done = false;
            auto pair = commitPair(&server, n, &done);
            while (!done)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
    }
    return 2;
}
