// Prints how quickly the live queue console answers, with the program's local mode and pages as
// main() wires them over a clinic of 500 waiting tokens: opening the console to its first full
// paint, a snapshot changing one token applied and painted, a page of scrolling painted, another
// counter's commit reaching the console's model (from this process and from another one), and a
// "Call Next" press reaching the sound device with the local speech engine warm.
//
// Run it under scripts/with_test_services.sh: the calls play into its null sink. Paints are
// timed on the platform the program runs on; offscreen unless QT_QPA_PLATFORM says otherwise.
#include "app/app_shell.h"
#include "app/local_mode.h"
#include "app/ui_thread_heap.h"
#include "backend/actions/back_end_actions.h"
#include "backend/admin/admin_tool.h"
#include "backend/store/sqlite_document_server.h"
#include "backend/triggers/back_end_triggers.h"
#include "models/business/business_clock.h"
#include "models/queue/queue_schema.h"
#include "models/queue/token_schema.h"
#include "platform/audio/pulse_announcement_audio.h"
#include "platform/auth/auth_client.h"
#include "platform/clock.h"
#include "platform/files/image_picker.h"
#include "platform/http/network_http_client.h"
#include "platform/secure_storage/secure_storage.h"
#include "platform/store/firestore.h"
#include "platform/url/url_opener.h"
#include "services/api/secure_api.h"
#include "services/booking/booking_submission.h"
#include "services/drafts/private_draft_store.h"
#include "services/queue/queue_announcement_session.h"
#include "services/queue/queue_service.h"
#include "services/queue/queue_voice.h"
#include "ui/business/home/queue_home_card.h"
#include "ui/queue/current_token_card.h"
#include "ui/queue/live_queue_screen.h"
#include "ui/queue/queue_token_list.h"
#include "ui/queue/queue_token_rows.h"
#include "ui/theme/style_sheet.h"
#include "ui/widgets/home_action_card.h"

#include "bench/run_task.h"
#include "document_builders.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace parvelo;
using namespace Qt::StringLiterals;

namespace {

using bench::run;

// Also the row count a paint needs to count as full. The printed labels say 500 in words of their
// own, so a change here has to be made there too.
constexpr int kWaiting = 500;
// The tokens go round these patients: 500 over 25 gives 20 tokens to each.
constexpr int kPatients = 25;
// Pressed before the timed calls and kept out of their figures; they also show early whether sound
// reaches the device at all.
constexpr int kWarmCalls = 3;

/// How often each line is timed; "--quick" checks that every line works, its figures too few
/// to compare.
struct Repeats
{
    // With 20 values the p99 is the slowest one (0.99 × 20 = 19.8, rounded up to the 20th), so a
    // single slow opening decides whether the goal is met.
    int openings = 20;
    // With 100 values the p99 is the 99th in order, so one slow snapshot shows in the max but not
    // in the verdict.
    int snapshots = 100;
    int otherProcessCommits = 50;
    int scrollPages = 200;
    // Timed presses, made after the kWarmCalls warm-up presses: 3 + 40 = 43 in a full run.
    int calls = 40;
};
const QString kEmail = u"owner@example.in"_s;
const QString kPassword = u"bench pass 1"_s;

/// One clock for every in-process figure.
QElapsedTimer &benchClock()
{
    // Started once in main() before the bench is built. Figures are differences of two readings,
    // so where the clock starts does not matter, but restarting it in mid-run would spoil any
    // figure then open.
    static QElapsedTimer clock;
    return clock;
}

double nowMs()
{
    return double(benchClock().nsecsElapsed()) / 1e6;
}

/// The clock another process shares with this one: CLOCK_MONOTONIC on Linux.
qint64 sharedClockNs()
{
    // benchClock() counts from its own start, so its readings mean nothing to another process.
    // Readings of this clock can be subtracted across the two processes.
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

/// Spins the event loop, sleeping between events as the program's loop does, until `done` or
/// `limitMs` has passed; gives `done()`.
bool waitFor(const std::function<bool()> &done, int limitMs = 10000)
{
    // The timer sets a flag and also wakes the loop: WaitForMoreEvents sleeps until some event
    // comes, and without the timer a quiet program would sleep past the limit.
    bool late = false;
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &limit, [&late] { late = true; });
    limit.start(limitMs);
    // The condition is looked at between passes of the event loop, not inside them. It may be
    // called many times, so a condition with side effects, such as one that reads a pipe or notes
    // a time, has to bear being repeated.
    while (!done() && !late) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        // The program's own loop deletes the pages it let go; processEvents() alone never does.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Asked once more, so that a condition met in the very pass in which the limit ran out still
    // counts as met.
    return done();
}

void settleFor(int ms)
{
    // A condition that never holds turns the limit into the length of the wait, with events
    // handled all the while.
    waitFor([] { return false; }, ms);
}

/// p50, p99 and max of one line, and whether its p99 meets the goal.
class Figures
{
public:
    void add(double ms) { _ms.push_back(ms); }
    // A try without a figure is counted apart: it leaves the percentiles alone, but one is enough
    // for print() to report the goal as missed.
    void miss() { ++_missing; }
    bool empty() const { return _ms.empty(); }

    void print(const char *line, double goalMs) const
    {
        if (_ms.empty()) {
            std::printf("!! %s: nothing measured (%d tries gave no figure)\n", line, _missing);
            return;
        }
        std::vector<double> sorted = _ms;
        std::sort(sorted.begin(), sorted.end());
        // The nearest-rank percentile, an actual measured value and no interpolation. For 200
        // values and q = 0.99, ceil(198) - 1 gives index 197, the 198th in order; for 20 values
        // and q = 0.5 it gives index 9, the 10th.
        const auto rank = [&](double q) {
            const auto index = std::size_t(std::ceil(q * double(sorted.size()))) - 1;
            return sorted[std::min(index, sorted.size() - 1)];
        };
        const double p99 = rank(0.99);
        std::printf("%s: p50 %.2f ms, p99 %.2f ms, max %.2f ms over %zu (goal p99 ≤ %.0f ms) %s\n",
                    line, rank(0.5), p99, sorted.back(), sorted.size(), goalMs,
                    p99 <= goalMs && _missing == 0 ? "goal met" : "GOAL MISSED");
        if (_missing > 0)
            std::printf("!! %s: %d tries gave no figure within their limit\n", line, _missing);
    }

    /// A part of a line: p50 and p99 only.
    void printPart(const char *part) const
    {
        if (_ms.empty())
            return;
        std::vector<double> sorted = _ms;
        std::sort(sorted.begin(), sorted.end());
        const auto p99 = std::size_t(std::ceil(0.99 * double(sorted.size()))) - 1;
        // (n - 1) / 2 picks the same value as the 0.5 rank in print(): index 9 of 20 values, index
        // 2 of 5.
        std::printf("    %s: p50 %.2f ms, p99 %.2f ms\n", part, sorted[(sorted.size() - 1) / 2],
                    sorted[std::min(p99, sorted.size() - 1)]);
    }

private:
    std::vector<double> _ms;
    int _missing = 0;
};

/// The ends of the token list's paints and the changes of its model, wherever a console is.
struct ConsoleWatch
{
    /// Rows the model must hold for a paint to count as full.
    int fullRows = kWaiting;
    // Set by the first paint since resetPaints() that finds fullRows rows in the model; paints
    // while the list is still filling are passed over.
    std::optional<double> firstFullPaintEnd;
    // Moves on with each paint of the list, so a wait reads the latest paint at the moment its
    // whole condition holds.
    std::optional<double> lastPaintEnd;
    std::optional<double> modelChanged;
    // The same moment as modelChanged on the clock shared with the writing process, whose answer
    // it is compared with.
    std::optional<qint64> modelChangedShared;
    /// When the UI thread began the event during which the model changed: the delivery of the
    /// snapshot, with the store client's own work on it.
    std::optional<double> snapshotTaken;
    /// The start of the event the UI thread is dispatching now, at the outermost level.
    double eventStarted = 0;

    void resetPaints()
    {
        firstFullPaintEnd.reset();
        lastPaintEnd.reset();
    }
    // Has to run before the edit being timed: the first change after it is recorded, and later
    // ones are ignored until it runs again.
    void resetModel()
    {
        modelChanged.reset();
        modelChangedShared.reset();
        snapshotTaken.reset();
    }

    void follow(QueueTokenRows *rows)
    {
        if (_followed == rows)
            return;
        // A QPointer, so it turns null when the model is destroyed, and a later model that happens
        // to get the same address is still connected.
        _followed = rows;
        const auto changed = [this] {
            // One snapshot may raise several signals. The first one fixes the times; the others
            // must not clear a paint that has already shown the change.
            if (modelChanged)
                return;
            modelChanged = nowMs();
            modelChangedShared = sharedClockNs();
            snapshotTaken = eventStarted;
            // Only a paint after the change shows it.
            lastPaintEnd.reset();
        };
        // All the ways a model can announce a change are covered, so the figures do not depend on
        // how the rows apply a snapshot. The model is the context object, so the connections end
        // with it.
        QObject::connect(rows, &QAbstractItemModel::dataChanged, rows, changed);
        QObject::connect(rows, &QAbstractItemModel::rowsInserted, rows, changed);
        QObject::connect(rows, &QAbstractItemModel::rowsRemoved, rows, changed);
        QObject::connect(rows, &QAbstractItemModel::rowsMoved, rows, changed);
        QObject::connect(rows, &QAbstractItemModel::modelReset, rows, changed);
        QObject::connect(rows, &QAbstractItemModel::layoutChanged, rows, changed);
    }

    void painted(QueueTokenList *list)
    {
        const double end = nowMs();
        lastPaintEnd = end;
        // The row count is read after the drawing has ended, from the model the list shows.
        if (!firstFullPaintEnd && list->rows()->rowCount() >= fullRows)
            firstFullPaintEnd = end;
    }

private:
    QPointer<QueueTokenRows> _followed;
};

/// An event filter sees a paint before the view draws it: the application's notify() sees
/// where the drawing ends, and where each event the UI thread dispatches begins.
class BenchApplication final : public QApplication
{
public:
    using QApplication::QApplication;

    ConsoleWatch watch;

    bool notify(QObject *receiver, QEvent *event) override
    {
        // Depth 0 means no other event is being handled on this thread. A paint sent from inside
        // another event therefore leaves eventStarted at the outer event, which is what makes
        // snapshotTaken the start of the whole delivery.
        if (_depth == 0 && QThread::currentThread() == thread())
            watch.eventStarted = nowMs();
        ++_depth;
        const bool handled = QApplication::notify(receiver, event);
        --_depth;
        if (event->type() == QEvent::Paint) {
            // The list draws on its viewport, so that child gets the paint event. Comparing it
            // with the receiver leaves out paints of the list's other children, such as scroll
            // bars.
            auto *list = qobject_cast<QueueTokenList *>(receiver->parent());
            if (list && list->viewport() == receiver)
                watch.painted(list);
        }
        return handled;
    }

private:
    // Only the UI thread's events: other threads dispatch theirs through here too.
    thread_local static inline int _depth = 0;
};

/// When the sound server took the latest call: the player's stream thread handing it the
/// call's samples, as PulseAnnouncementAudio::isPlaying() tells it.
class SoundProbe
{
public:
    /// The steps of the latest call, the first of each since reset().
    std::optional<double> asked;
    // The steps follow one another as asked, answered, prepared and active, and measureCalls()
    // subtracts neighbours. A step that fails leaves its mark empty, and the call is then counted
    // as missed.
    std::optional<double> answered;
    std::optional<double> prepared;
    std::optional<double> active;
    int started = 0;

    void reset()
    {
        asked.reset();
        answered.reset();
        prepared.reset();
        active.reset();
    }
    // The first mark since reset() stands, so a second synthesis or player within the same call
    // cannot move a step later.
    static void markNow(std::optional<double> &step)
    {
        if (!step)
            step = nowMs();
    }

    void watch(std::weak_ptr<PulseAnnouncementAudio> player)
    {
        ++started;
        // The caller still owns the player at this point. If the stream already plays there is
        // nothing to poll for, and the step is marked at once.
        if (player.lock()->isPlaying()) {
            mark();
            return;
        }
        // The poll holds the player weakly: watching must not keep alive a player that its session
        // has let go.
        const std::weak_ptr<PulseAnnouncementAudio> guard = std::move(player);
        auto *poll = new QTimer;
        // isPlaying() is polled here, so the resolution of the figure is that of the timer: asked
        // for every millisecond, and precise because Qt's coarse default may drift by several.
        poll->setTimerType(Qt::PreciseTimer);
        poll->setInterval(1);
        const double since = nowMs();
        QObject::connect(poll, &QTimer::timeout, poll, [this, guard, poll, since] {
            const auto playing = guard.lock();
            if (playing && playing->isPlaying())
                mark();
            // Polling ends when the player is gone, the start has been marked, or 5 s have passed
            // without sound. The timer has no parent, so it has to delete itself.
            if (!playing || active || nowMs() - since > 5000)
                poll->deleteLater();
        });
        poll->start();
    }

private:
    void mark() { markNow(active); }
};

/// The program's player, telling the probe when it was started.
class TimedAnnouncementAudio final : public AnnouncementAudio
{
public:
    // The player is held by a shared_ptr because SoundProbe::watch() keeps a weak_ptr to it.
    explicit TimedAnnouncementAudio(SoundProbe &probe)
        : _player(std::make_shared<PulseAnnouncementAudio>())
        , _probe(probe)
    { }

    QCoro::Task<> prepare(QByteArray audio) override { return prepareAndMark(std::move(audio)); }
    QCoro::Task<> resume() override { return resumeAndWatch(); }
    QCoro::Task<> stop() override { return _player->stop(); }
    QCoro::Task<> dispose() override { return _player->dispose(); }

private:
    QCoro::Task<> prepareAndMark(QByteArray audio)
    {
        // Marked after the await, so the figure covers the whole preparation; if it throws, the
        // step stays empty.
        auto preparing = _player->prepare(std::move(audio));
        co_await preparing;
        SoundProbe::markNow(_probe.prepared);
    }

    QCoro::Task<> resumeAndWatch()
    {
        auto resuming = _player->resume();
        co_await resuming;
        // A finished resume() is not yet taken as sound: the probe goes on to watch until the
        // player itself says it is playing.
        _probe.watch(_player);
    }

    std::shared_ptr<PulseAnnouncementAudio> _player;
    SoundProbe &_probe;
};

// The client is taken as a shared_ptr by value, so the coroutine's own frame keeps it alive while
// the synthesis, which is given a plain reference, is under way.
QCoro::Task<QByteArray> timedSynthesis(std::shared_ptr<NetworkHttpClient> client, SoundProbe *probe,
                                       QString text)
{
    SoundProbe::markNow(probe->asked);
    auto synthesizing = synthesizeQueueVoice(std::move(text), *client);
    QByteArray audio = co_await synthesizing;
    SoundProbe::markNow(probe->answered);
    co_return audio;
}

/// The program's announcement sessions (the speech service of local mode, the sound device),
/// with the steps of each call timed.
QueueSessionFactory timedVoiceSessions(TimerFactory &timers, SoundProbe &probe)
{
    // Timers and probe are captured as pointers, so both have to outlive the factory and the
    // sessions it makes. ConsoleBench holds them as members declared before the shell.
    return [timers = &timers, probe = &probe](QueueAnnouncementSession::ProfileLoader loadProfile,
                                              QString businessId, std::optional<QString> category) {
        // One client for each session, shared by all its syntheses, so that a connection can be
        // used again from call to call.
        auto client = std::make_shared<NetworkHttpClient>(timers);
        QueueAnnouncementSession::Synthesizer synthesize = [client, probe](QString text) {
            return timedSynthesis(client, probe, std::move(text));
        };
        AnnouncementAudioFactory audio
            = [probe] { return std::make_unique<TimedAnnouncementAudio>(*probe); };
        return QueueAnnouncementSession::create(std::move(loadProfile), std::move(businessId),
                                                std::move(synthesize), std::move(category),
                                                std::move(audio), *timers);
    };
}

/// This computer's secure store, in memory: the bench keeps nothing.
class MemorySecrets final : public SecureStorage
{
public:
    QCoro::Task<std::optional<QString>> read(QString key) override
    {
        // An unknown key gives no value, which is different from a stored empty string.
        const auto found = _entries.find(key);
        co_return found == _entries.end() ? std::nullopt : std::optional(found->second);
    }
    QCoro::Task<> write(QString key, QString value) override
    {
        _entries[key] = value;
        co_return;
    }
    QCoro::Task<> remove(QString key) override
    {
        _entries.erase(key);
        co_return;
    }
    QCoro::Task<std::vector<SecureStorageEntry>> readAll() override
    {
        std::vector<SecureStorageEntry> all;
        for (const auto &[key, value] : _entries)
            all.push_back({key, value});
        co_return all;
    }

private:
    std::map<QString, QString> _entries;
};

class NoLinks final : public UrlOpener
{
public:
    // Answers that nothing was opened, so a run never starts a browser.
    QCoro::Task<bool> open(QUrl) override { co_return false; }
};

// The console is measured without a photo ever being picked.
class NoPhotoPicked final : public ImagePicker
{
public:
    QCoro::Task<std::optional<QString>> pickImage() override { co_return std::nullopt; }
};

DocumentWrite setWrite(QString path, ValueMap data)
{
    return {DocumentWrite::Kind::Set, std::move(path), Value(std::move(data)), {}, false};
}

QString patientName(int n)
{
    static const QStringList names {u"रमेश कुमार"_s, u"सीता देवी"_s, u"गीता शर्मा"_s,
                                    u"मोहन लाल"_s, u"आशा वर्मा"_s, u"सुरेश यादव"_s};
    // The number keeps names apart once the list has gone round: 8 takes entry 8 % 6 = 2 and gives
    // "गीता शर्मा 8". n must not be negative.
    return names[n % names.size()] + u" "_s + QString::number(n);
}

/// Tasks started from plain code and left to run; done() once each has ended.
struct Pending
{
    bool done = false;
    QString failure;
};

// The returned task may be dropped: a QCoro task starts at once and runs on without its handle.
// `pending` is written at the end, so it has to outlive the task.
QCoro::Task<> finish(QCoro::Task<> task, Pending *pending)
{
    try {
        co_await task;
    } catch (const std::exception &error) {
        // Kept as text for the caller to report; an exception left in a dropped task would reach
        // nobody.
        pending->failure = QString::fromUtf8(error.what());
    }
    pending->done = true;
}

// Takes the measurements in a fixed order over one running program. prepare() builds the clinic
// and the window, measureOpenings() leaves open the console that the later lines share in
// _console, and finishUp() takes everything down again.
class ConsoleBench
{
public:
    ConsoleBench(BenchApplication &app, Repeats repeats)
        : _app(app)
        , _repeats(repeats)
    { }

    bool measure()
    {
        if (!prepare())
            return false;
        measureOpenings();
        if (!_console) {
            std::printf("!! the console did not open\n");
            return false;
        }
        measureSnapshots();
        measureOtherProcess();
        measureScrolling();
        // Last of the measurements, because each press moves the queue on and would change the
        // rows the others work with.
        measureCalls();
        return finishUp();
    }

private:
    bool prepare()
    {
        QElapsedTimer preparing;
        preparing.start();
        _settings.dataFolder = _folder.path();
        {
            // The block ends the admin tool before local mode starts on the same data folder.
            AdminTool admin(_settings);
            admin.createAccount(kEmail, kPassword, std::nullopt);
            AdminTool::BusinessSeed seed;
            seed.email = kEmail;
            seed.category = u"Clinic"_s;
            seed.name = u"Asha"_s;
            seed.businessName = u"आशा क्लिनिक"_s;
            seed.feeRupees = u"300"_s;
            // The owner's id serves as the business id from here on: in the queue id, the
            // patients' paths and the caller identity of the other counter.
            _owner = admin.seedBusiness(seed);
        }
        _mode = std::make_unique<LocalMode>(_settings, backEndActions(), backEndTriggers());
        run(_mode->start());
        run(_mode->auth()->signInWithEmailAndPassword(kEmail, kPassword));

        // Taken once and kept, so that the queue, its tokens and the paths edited later agree on
        // one date.
        _today = businessDate(_clock.now());
        _queueId = QueueSchema::queueId(_owner, _today);
        // Patients are written straight into the store on its own thread, in one commit, since
        // they are mere background. The queue and its tokens below go through QueueService, as the
        // program issues them.
        _mode->cloud().runOnCloudThread([this] {
            std::vector<DocumentWrite> patients;
            for (int n = 0; n < kPatients; ++n) {
                const QString id = u"P-bench-%1"_s.arg(n);
                patients.push_back(setWrite(
                    u"patients_history/"_s + _owner + u"/patients/"_s + id,
                    test::with(test::patientRecord(_owner, id), {{u"name"_s, patientName(n)}})));
            }
            _mode->cloud().store()->commitWrites(patients);
        });
        QueueService queue(*_mode->firestore(), SecureApi::callFunction());
        run(queue.ensureQueue(_today, _owner));
        for (int i = 0; i < kWaiting; ++i) {
            // Token i belongs to patient i % 25 and carries the name on that patient's record: i =
            // 27 gives P-bench-2, "गीता शर्मा 2".
            const int patient = i % kPatients;
            const ValueMap tokenData
                = test::with(test::patientTokenData(u"P-bench-%1"_s.arg(patient)),
                             {{u"customerName"_s, patientName(patient)}});
            run(queue.issueTokenWithReceipt(_today, newBookingRequestId(), _owner, tokenData));
        }

        _drafts = std::make_unique<PrivateDraftStore>(_secrets, _clock);
        // The shell is handed references to members of this class, which must therefore outlive
        // it. The hosts are passed as functions and read from the running mode whenever they are
        // asked for.
        _shell = std::make_unique<AppShell>(
            *_mode->auth(), *_mode->firestore(), _secrets, _timers, _clock, _links, *_drafts,
            SecureApi::callFunction(), AppCapabilities(),
            ProfilePhotoDeps {.picker = _picker,
                              .files = *_mode->files(),
                              .fileHost = [mode = _mode.get()] { return mode->hostUrl(); }},
            CustomerSite {.receiptsFolder = _folder.path() + u"/customer_receipts"_s,
                          .paySite = [mode = _mode.get()] { return mode->handoffSite().origin; }},
            timedVoiceSessions(_timers, _sound));
        _window = std::make_unique<QWidget>();
        // The size decides how many rows a paint draws and how far a page scrolls, so figures
        // compare only between runs with the same window.
        _window->resize(1024, 720);
        (new QVBoxLayout(_window.get()))->addWidget(_shell->rootPage());
        _window->show();
        // The card is offered once the home has read the profile and the queue; until then there
        // is nothing to press.
        if (!waitFor([this] { return queueCard() != nullptr; }, 30000)) {
            std::printf("!! the business home did not offer \"Go to Live Queue\"\n");
            return false;
        }
        std::printf("prepared in %.1f s: %d waiting tokens, platform \"%s\", window %dx%d\n",
                    double(preparing.elapsed()) / 1000.0, kWaiting,
                    qPrintable(QGuiApplication::platformName()), _window->width(),
                    _window->height());
        return true;
    }

    /// The home's queue card once it offers the queue that exists.
    HomeActionCard *queueCard() const
    {
        // Gives null until the card is visible, enabled and titled for an existing queue, so it
        // can be used directly as the condition of a wait.
        auto *holder = _window->findChild<QueueHomeCard *>();
        HomeActionCard *card = holder ? holder->card() : nullptr;
        if (card && card->isVisible() && card->isEnabled()
            && card->title() == u"Go to Live Queue"_s)
            return card;
        return nullptr;
    }

    LiveQueueScreen *shownConsole() const
    {
        // A console that has been left may still exist, hidden, until its deletion is delivered;
        // the visible one is the one just opened.
        for (auto *console : _window->findChildren<LiveQueueScreen *>()) {
            if (console->isVisible())
                return console;
        }
        return nullptr;
    }

    QueueTokenList *list() const { return _console ? _console->tokenList() : nullptr; }

    QScrollArea *consoleScroll() const
    {
        // The rows scroll with the page around them, so the area is looked for among the list's
        // parents, the nearest first.
        for (QWidget *parent = list(); parent; parent = parent->parentWidget()) {
            if (auto *scroll = qobject_cast<QScrollArea *>(parent))
                return scroll;
        }
        return nullptr;
    }

    void measureOpenings()
    {
        Figures opening;
        for (int i = 0; i < _repeats.openings; ++i) {
            HomeActionCard *card = nullptr;
            if (!waitFor([&] { return (card = queueCard()) != nullptr; })) {
                opening.miss();
                break;
            }
            _app.watch.fullRows = kWaiting;
            // Without this the full paint of the opening before would satisfy the wait at once.
            _app.watch.resetPaints();
            const double pressed = nowMs();
            card->click();
            if (waitFor([&] { return _app.watch.firstFullPaintEnd.has_value(); }, 5000))
                opening.add(*_app.watch.firstFullPaintEnd - pressed);
            else
                opening.miss();
            _console = shownConsole();
            if (!_console)
                break;
            // The last console stays open for the measurements that follow: of 20 openings, 19 are
            // closed again.
            if (i + 1 < _repeats.openings) {
                QPointer<LiveQueueScreen> leaving = _console;
                leaving->findChild<QPushButton *>(u"liveQueueBack"_s)->click();
                // The pointer turns null when the page is really destroyed, which needs the
                // deferred deletions that waitFor() delivers. The next opening thus starts without
                // the old page.
                waitFor([&] { return !leaving; });
                _console = nullptr;
                settleFor(50);
            }
        }
        opening.print("opening the console with 500 waiting to its first full paint", 300);
        // The model is followed from here on because the openings need paints alone; the figures
        // after them also need the time of the change.
        if (_console)
            _app.watch.follow(_console->tokenList()->rows());
    }

    /// Scrolls the console so that `number`'s row is in view.
    void bringIntoView(qint64 number)
    {
        QScrollArea *scroll = consoleScroll();
        const int row = list()->rows()->rowOf(number);
        if (!scroll || row < 0)
            return;
        const QRect rect = list()->visualRect(list()->rows()->index(row));
        // The row's place is known in the list's viewport, while ensureVisible() wants it in the
        // scrolled page's coordinates.
        const QPoint centre = list()->viewport()->mapTo(scroll->widget(), rect.center());
        // A margin of one row height around the row's centre shows the whole row: at 60 px high it
        // needs 30 px on either side and gets 60. A row out of view would not be painted, and the
        // wait for its paint would run out.
        scroll->ensureVisible(centre.x(), centre.y(), 0, rect.height());
        settleFor(50);
    }

    // Path and name are taken by value because the coroutine outlives the call that starts it; the
    // store has to stay until it ends.
    QCoro::Task<> rename(Firestore *store, QString path, QString name)
    {
        auto writing = store->doc(path).update(Value(ValueMap {{u"customerName"_s, name}}));
        co_await writing;
    }

    /// Another counter of this process edits the name of a token in view, alternately.
    void measureSnapshots()
    {
        // A store client of its own, so the edit reaches the console by way of the cloud and not
        // through the console's own client.
        Firestore otherCounter(_mode->cloud().clientServer(), CallerIdentity {_owner, {}});
        const qint64 number = list()->rows()->numberAt(0);
        bringIntoView(number);
        const QString path = TokenSchema::path(_queueId, number);
        Figures commitToModel;
        Figures applied;
        Figures arrivalToModel;
        Figures modelToPaint;
        Figures commitToPaint;
        for (int i = 0; i < _repeats.snapshots; ++i) {
            _app.watch.resetModel();
            _app.watch.resetPaints();
            Pending pending;
            // The suffix comes and goes: token 1 is named "सीता देवी 1 जी", then "सीता देवी 1",
            // and so on. An edit that left the name as it was would give the model nothing to
            // change.
            const QString name = patientName(int(number)) + (i % 2 == 0 ? u" जी"_s : QString());
            const double committed = nowMs();
            finish(rename(&otherCounter, path, name), &pending);
            const bool seen = waitFor(
                [&] { return pending.done && _app.watch.modelChanged && _app.watch.lastPaintEnd; });
            // The first wait may run out for want of a paint while the edit is still under way.
            // The edit writes into the local `pending`, so it gets another 10 s to end.
            waitFor([&] { return pending.done; });
            if (!pending.failure.isEmpty()) {
                std::printf("!! another counter's edit failed: %s\n", qPrintable(pending.failure));
                break;
            }
            if (_app.watch.modelChanged)
                commitToModel.add(*_app.watch.modelChanged - committed);
            else
                commitToModel.miss();
            if (seen) {
                // The whole and its two parts: with the event begun at 100 ms, the row changed at
                // 103 and the paint ended at 109, this adds 9, and the next two lines add 3 and 6.
                applied.add(*_app.watch.lastPaintEnd - *_app.watch.snapshotTaken);
                arrivalToModel.add(*_app.watch.modelChanged - *_app.watch.snapshotTaken);
                modelToPaint.add(*_app.watch.lastPaintEnd - *_app.watch.modelChanged);
                commitToPaint.add(*_app.watch.lastPaintEnd - committed);
            } else {
                applied.miss();
            }
            settleFor(20);
        }
        run(otherCounter.terminate());
        commitToModel.print("another counter's commit to the console's model, same process", 100);
        applied.print("a snapshot changing one token of 500, applied and painted", 16);
        arrivalToModel.printPart("the snapshot's event begun to the row changed in the model");
        modelToPaint.printPart("the row changed to the end of the paint");
        commitToPaint.printPart("(the same edit from its commit to the end of the paint)");
    }

    /// A second process on the same data folder with its own connection to the store file, as
    /// another program window on this computer writes: this program itself, with "--writer".
    void measureOtherProcess()
    {
        QProcess writer;
        // The writer's errors go to the bench's own error stream, so its standard output carries
        // nothing but the answers read below.
        writer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        writer.start(QCoreApplication::applicationFilePath(),
                     {u"--writer"_s, LocalCloud::documentStorePath(_settings.dataFolder)});
        if (!writer.waitForStarted(10000)) {
            std::printf("!! the writing process did not start\n");
            return;
        }
        // The second row, so these edits do not touch the token that measureSnapshots() renamed.
        // No paint is awaited, so the row need not be in view.
        const qint64 number = list()->rows()->numberAt(1);
        const QString path = TokenSchema::path(_queueId, number);
        Figures commitToModel;
        QByteArray answers;
        for (int i = 0; i < _repeats.otherProcessCommits; ++i) {
            _app.watch.resetModel();
            const QString name = patientName(int(number)) + (i % 2 == 0 ? u" जी"_s : QString());
            writer.write((path + u"\t"_s + name + u"\n"_s).toUtf8());
            // Either may come first: the writer answers after its commit has returned, and the
            // console may have the change by then.
            const bool seen = waitFor([&] {
                // Output can arrive in pieces, so it is gathered until a whole line is there; what
                // follows the line is kept for the next round.
                answers += writer.readAllStandardOutput();
                return answers.contains('\n') && _app.watch.modelChangedShared;
            });
            const qsizetype end = answers.indexOf('\n');
            if (end < 0) {
                std::printf("!! the writing process did not answer\n");
                break;
            }
            bool ok = false;
            const qint64 committedAt = answers.left(end).trimmed().toLongLong(&ok);
            answers.remove(0, end + 1);
            if (!ok) {
                std::printf("!! the writing process failed\n");
                break;
            }
            // Nanoseconds of the shared clock turned into milliseconds: a difference of 12,500,000
            // is recorded as 12.5.
            if (seen)
                commitToModel.add(double(*_app.watch.modelChangedShared - committedAt) / 1e6);
            else
                commitToModel.miss();
            settleFor(20);
        }
        // The end of its input ends the writer's reading loop, and with it the process.
        writer.closeWriteChannel();
        if (!writer.waitForFinished(10000))
            writer.kill();
        commitToModel.print("another counter's commit to the console's model, another process",
                            100);
    }

    void measureScrolling()
    {
        QScrollArea *scroll = consoleScroll();
        if (!scroll) {
            std::printf("!! the console's rows are not in a scroll area\n");
            return;
        }
        QScrollBar *bar = scroll->verticalScrollBar();
        // Only pages that show nothing but rows: a page that reaches the controls above them
        // paints no row there.
        const int listTop = list()->mapTo(scroll->widget(), QPoint(0, 0)).y();
        // The range in which a page holds rows alone. With the list starting at 600, 30,000 px
        // high, in a 700 px viewport, it runs from 600 to 29,900, unless the bar ends sooner.
        const int lowest = std::max(bar->minimum(), listTop);
        const int highest
            = std::min(bar->maximum(), listTop + list()->height() - scroll->viewport()->height());
        // With at least two pages of range there is always a full page to go in one direction or
        // the other, so no step is cut short at an end.
        if (highest - lowest < 2 * bar->pageStep()) {
            std::printf("!! the rows are too short to scroll through\n");
            return;
        }
        bar->setValue(lowest);
        settleFor(50);
        Figures page;
        bool down = true;
        for (int pages = 0; pages < _repeats.scrollPages; ++pages) {
            // Turns before a step would leave the range. From 600 in pages of 700 the bar gets to
            // 29,300; one more would be 30,000, past 29,900, so it goes back up.
            if (down && bar->value() + bar->pageStep() > highest)
                down = false;
            else if (!down && bar->value() - bar->pageStep() < lowest)
                down = true;
            _app.watch.resetPaints();
            const double started = nowMs();
            bar->triggerAction(down ? QAbstractSlider::SliderPageStepAdd
                                    : QAbstractSlider::SliderPageStepSub);
            if (waitFor([&] { return _app.watch.lastPaintEnd.has_value(); }, 1000))
                page.add(*_app.watch.lastPaintEnd - started);
            else
                page.miss();
            settleFor(5);
        }
        std::printf("scrolling: %d rows %d px high, a page %d px\n", list()->rows()->rowCount(),
                    list()->height(), bar->pageStep());
        page.print("a page of scrolling through 500 waiting, painted", 16);
        bar->setValue(0);
        settleFor(50);
    }

    QPushButton *nextButton() const
    {
        // Two buttons can call the next token: the console's own, and the one on the current
        // token's card. Whichever can be pressed now is given, the console's own first, and null
        // when neither can.
        auto *idle = _console->findChild<QPushButton *>(u"liveQueueCallNext"_s);
        if (idle && idle->isVisible() && idle->isEnabled())
            return idle;
        QPushButton *next = _console->currentTokenCard()->button(CurrentTokenCard::Action::next);
        if (next && next->isVisible() && next->isEnabled())
            return next;
        return nullptr;
    }

    void measureCalls()
    {
        Figures call;
        Figures toMoved;
        Figures toSynthesis;
        Figures synthesis;
        Figures preparing;
        Figures starting;
        int silent = 0;
        for (int i = 0; i < kWarmCalls + _repeats.calls; ++i) {
            QPushButton *next = nullptr;
            // The button is looked up anew for each press, as the one to use may differ from call
            // to call.
            if (!waitFor([&] { return !_console->queueBusy() && (next = nextButton()); })) {
                std::printf("!! no Next button to press\n");
                break;
            }
            // Cleared before the press, so that marks left by the call before cannot be taken for
            // this one.
            _sound.reset();
            const double pressed = nowMs();
            next->click();
            // The console marks itself busy from the press until the queue has moved.
            std::optional<double> moved;
            const bool heard = waitFor([&] {
                // Noted at the first look that finds the console no longer busy. The wait goes on
                // until sound, since the announcement follows the move.
                if (!moved && !_console->queueBusy())
                    moved = nowMs();
                return _sound.active.has_value();
            });
            if (i >= kWarmCalls) {
                if (heard && moved && _sound.asked && _sound.answered && _sound.prepared) {
                    // The five parts below add up to this for a single call. Pressed at 0, moved
                    // at 12, asked at 20, answered at 70, prepared at 74 and playing at 90 gives
                    // 12 + 8 + 50 + 4 + 16 = 90. Their printed percentiles need not add up, as
                    // each is taken from its own sorted list.
                    call.add(*_sound.active - pressed);
                    toMoved.add(*moved - pressed);
                    toSynthesis.add(*_sound.asked - *moved);
                    synthesis.add(*_sound.answered - *_sound.asked);
                    preparing.add(*_sound.prepared - *_sound.answered);
                    starting.add(*_sound.active - *_sound.prepared);
                } else {
                    call.miss();
                }
            }
            if (!heard)
                ++silent;
            // If all three warm-ups were silent there is no sound to time. Going on would wait out
            // the 10 s limit on each of the 40 timed calls.
            if (i + 1 == kWarmCalls && silent == kWarmCalls) {
                std::printf("!! no warm-up call reached the sound device\n");
                break;
            }
            // The call before is still playing when the next is pressed, as at a busy counter.
            settleFor(300);
        }
        std::printf("calls: %d warm-up, %d timed, %d without sound\n", kWarmCalls, _repeats.calls,
                    silent);
        call.print("\"Call Next\" press to the sound device playing, warm engine", 150);
        toMoved.printPart("press to the queue moved (the access check and the transaction)");
        toSynthesis.printPart("queue moved to the synthesis asked (the call before stopped, the "
                              "profile read)");
        synthesis.printPart("synthesis over loopback (the local engine)");
        preparing.printPart("the reply to the player prepared");
        starting.printPart("prepared to the stream playing");
    }

    bool finishUp()
    {
        // Taken down from the outside in: the window with the pages it holds, the deletions they
        // posted, the shell, and then the drafts once their pending work is done. The local mode
        // stops last, because the others use its clients.
        _window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        _shell.reset();
        if (_drafts)
            run(_drafts->whenIdle());
        _drafts.reset();
        run(_mode->stop());
        _mode.reset();
        return true;
    }

    BenchApplication &_app;
    const Repeats _repeats;
    // Declared before everything that keeps files in it, so the folder is removed after they are
    // gone.
    QTemporaryDir _folder;
    LocalCloud::Settings _settings;
    SystemTimerFactory _timers;
    SystemClock _clock;
    NoLinks _links;
    NoPhotoPicked _picker;
    MemorySecrets _secrets;
    SoundProbe _sound;
    // The order of these four matters: members are destroyed in reverse, so even when measure()
    // returns early the window goes first and the local mode last.
    std::unique_ptr<LocalMode> _mode;
    std::unique_ptr<PrivateDraftStore> _drafts;
    std::unique_ptr<AppShell> _shell;
    std::unique_ptr<QWidget> _window;
    QString _owner;
    QDate _today;
    QString _queueId;
    // Turns null by itself if the page is destroyed, which list() and measure() check for.
    QPointer<LiveQueueScreen> _console;
};

/// The second process: one line "path<TAB>name" a commit of that name into the token, answered
/// with the shared clock's time just before the commit.
int writeAsAnotherProcess(const QString &storeFile)
{
    // Opens the store file directly, with no cloud of its own, so the console's side has to notice
    // a commit made outside its process.
    SqliteDocumentServer server(storeFile);
    std::string line;
    while (std::getline(std::cin, line)) {
        const QStringList parts = QString::fromStdString(line).split(u'\t');
        if (parts.size() != 2)
            return 2;
        DocumentWrite write;
        // A merge changes the customer's name and keeps the token's other fields.
        write.kind = DocumentWrite::Kind::Merge;
        write.path = parts[0];
        write.data = Value(ValueMap {{u"customerName"_s, parts[1]}});
        // Read before the commit but printed after it: the figure then includes the commit itself,
        // and an answer means that the commit has returned.
        const qint64 before = sharedClockNs();
        server.commitWrites({write});
        std::printf("%lld\n", static_cast<long long>(before));
        // Standard output is a pipe here and would be buffered; unflushed, the answer would not
        // reach the bench, which is waiting for it before it sends the next line.
        std::fflush(stdout);
    }
    return 0;
}

// The handler that main() replaced, which gets every message but the one dropped below. Null until
// main() has stored it.
QtMessageHandler standardMessages = nullptr;

/// The offscreen platform says on every window it cannot pass size hints on: nothing to see.
void quietOffscreenHints(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (message.startsWith(u"This plugin does not support propagateSizeHints"_s))
        return;
    if (standardMessages)
        standardMessages(type, context, message);
}

} // namespace

int main(int argc, char **argv)
{
    // Decided before any application object exists: the writer needs neither a window nor a
    // platform plugin, so it makes do with a QCoreApplication.
    if (argc == 3 && std::string(argv[1]) == "--writer") {
        QCoreApplication app(argc, argv);
        return writeAsAnotherProcess(QString::fromLocal8Bit(argv[2]));
    }
    // As the program's main() does.
    keepUiThreadHeapSteady();
    standardMessages = qInstallMessageHandler(quietOffscreenHints);
    // Set before the application object is built, because its constructor picks the platform
    // plugin. A value from the caller is left as it is.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    BenchApplication app(argc, argv);
    // The program's own look, as its main() sets it: every widget is polished through it.
    parvelo::applyApplicationStyleSheet();
    benchClock().start();
    if (qEnvironmentVariableIsEmpty("PULSE_SERVER"))
        std::printf("PULSE_SERVER is not set: run under scripts/with_test_services.sh\n");
    Repeats repeats;
    if (QCoreApplication::arguments().contains(u"--quick"_s))
        repeats = {2, 6, 4, 10, 3};
    ConsoleBench bench(app, repeats);
    // The exit status says whether the bench could be set up and the console opened. A missed goal
    // is printed but does not change it.
    return bench.measure() ? 0 : 1;
}
