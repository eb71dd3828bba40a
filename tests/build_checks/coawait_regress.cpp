// The co_await forms that g++ 12 miscompiles, each in the smallest coroutine that shows it.
// scripts/check_coawait.py keeps these forms out of the tree; this file is the proof that
// the check is still needed. Under g++ 12 every case fails (ctest expects that); the day a
// compiler passes them all, the check and its rule can go.
//
// Usage: coawait_regress <cond|aggregate|lambda|ternary|control> [suspend]
// Exit status 0 when the case behaves as C++ says it must. Each case runs in a child
// process, so that a crash reads as a plain failure.
#include <QCoreApplication>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>

#include <array>
#include <chrono>
#include <cstdio>
#include <string>

namespace {

using namespace std::chrono_literals;

int constructed = 0;
int destroyed = 0;
int hits = 0;
bool suspend = false;
bool yes = true; // not a constant, so that ?: is not folded away

// The payload lives on the heap, so that a second destruction is a double free that the
// sanitizers report; without them the counts still disagree.
struct Counted
{
    explicit Counted(int value)
        : v(value)
    {
        ++constructed;
    }
    Counted(const Counted &other)
        : payload(other.payload)
        , v(other.v)
    {
        ++constructed;
    }
    Counted &operator=(const Counted &) = delete;
    ~Counted() { ++destroyed; }

    std::string payload = std::string(64, 'p');
    int v;
};

struct Aggregate
{
    Counted c;
};

// Finishes at once, or only after a trip through the event loop: the miscompiled frames
// leak in the first case and are used after free in the second.
QCoro::Task<> maybePause()
{
    if (suspend) {
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(1ms);
        co_await timer;
    }
}

QCoro::Task<int> value(int v)
{
    auto pause = maybePause();
    co_await pause;
    co_return v;
}

QCoro::Task<int> readAggregate(const Aggregate &a)
{
    auto pause = maybePause();
    co_await pause;
    co_return a.c.v;
}

QCoro::Task<Counted> counted(int v)
{
    auto pause = maybePause();
    co_await pause;
    co_return Counted(v);
}

// g++ 12 builds a broken frame for an awaited condition when the coroutine declares no
// local variable at all; one local anywhere, or a declaration as the condition, avoids it.
QCoro::Task<> condition()
{
    if (co_await value(5) == 5)
        ++hits;
}

// The aggregate temporary's members are destroyed twice.
QCoro::Task<> aggregate()
{
    hits += co_await readAggregate(Aggregate {Counted(5)}) == 5;
}

// The closure temporary's by-copy captures are destroyed twice.
QCoro::Task<> lambda()
{
    hits += co_await [c = Counted(5)]() -> QCoro::Task<int> {
        auto pause = maybePause();
        co_await pause;
        co_return c.v;
    }() == 5;
}

// The class-type result of ?: is destroyed twice.
QCoro::Task<> ternary()
{
    const Counted c = yes ? co_await counted(5) : Counted(6);
    hits += c.v == 5;
}

// The same four in the forms the check accepts. It must pass under every compiler: if it
// fails, the harness is broken and the failures above prove nothing.
QCoro::Task<> control()
{
    if (const bool five = co_await value(5) == 5)
        hits += five;
    const Aggregate a {Counted(5)};
    hits += co_await readAggregate(a) == 5;
    auto read = [](Counted c) -> QCoro::Task<int> {
        auto pause = maybePause();
        co_await pause;
        co_return c.v;
    };
    hits += co_await read(Counted(5)) == 5;
    const Counted c = yes ? Counted(5) : Counted(6);
    hits += c.v == 5;
}

struct Case
{
    const char *name;
    QCoro::Task<> (*run)();
    int hits;
};

constexpr std::array cases {Case {"cond", condition, 1}, Case {"aggregate", aggregate, 1},
                            Case {"lambda", lambda, 1}, Case {"ternary", ternary, 1},
                            Case {"control", control, 4}};

int runCase(QCoreApplication &app, const Case &which)
{
    QCoro::Task<> running;
    QCoro::Task<> finished;
    QTimer::singleShot(0, &app, [&] {
        running = which.run();
        // Later, not at once: QCoro frees a finished frame only once the stack unwinds.
        finished = running.then(
            [&app] { QTimer::singleShot(5, &app, [] { QCoreApplication::exit(0); }); });
    });
    app.exec();
    std::printf("%s%s: hits=%d constructed=%d destroyed=%d\n", which.name,
                suspend ? " (suspending)" : "", hits, constructed, destroyed);
    return hits == which.hits && constructed == destroyed ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList arguments = app.arguments();
    const QString child = QStringLiteral("--child");
    const bool inChild = arguments.removeAll(child) > 0;
    suspend = arguments.size() > 2 && arguments.at(2) == QStringLiteral("suspend");
    const Case *which = nullptr;
    for (const Case &c : cases) {
        if (arguments.size() > 1 && arguments.at(1) == QLatin1String(c.name))
            which = &c;
    }
    if (!which) {
        std::fprintf(stderr,
                     "usage: coawait_regress <cond|aggregate|lambda|ternary|control> [suspend]\n");
        return 2;
    }
    if (inChild)
        return runCase(app, *which);

    // A miscompiled case may crash, and ctest counts a crash as a failure even where it
    // expects one; the child's crash becomes this process's exit status 1.
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(app.applicationFilePath(), arguments.mid(1) << child);
    if (!process.waitForFinished(60000))
        return 1;
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0 ? 0 : 1;
}
