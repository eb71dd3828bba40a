// Another process on the same document store file, driven by the backend tests:
//   store_child_process write <file> <document path> <text>   sets {value: text} and exits
//   store_child_process stream <file>                         commits until killed, printing
//                                                              "ack N" after each commit
#include "backend/store/sqlite_document_server.h"

#include <QCoreApplication>
#include <QStringList>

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

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3)
        return 2;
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
            DocumentWrite document;
            document.path = QStringLiteral("stream/n%1").arg(n);
            document.data = streamDocument(n);
            DocumentWrite counter;
            counter.kind = DocumentWrite::Kind::Merge;
            counter.path = QStringLiteral("stream_meta/counter");
            counter.data = Value(ValueMap {{QStringLiteral("last"), n}});
            server.commitWrites({document, counter});
            std::printf("ack %d\n", n);
            std::fflush(stdout);
        }
    }
    return 2;
}
