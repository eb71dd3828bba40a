/*
 * Drives one announcement session with scripted loaders, a fake player and a hand-moved clock, so
 * that overlaps, failures and time limits can be forced at exact points. A call reads the business
 * profile, builds the spoken text, asks the voice for bytes, then prepares and resumes the player.
 * The tests hold one of these steps open, start a newer call, cancel or dispose, and then let the
 * step end. They check the result (started, superseded or failed) and the exact order of player
 * calls in the shared audio record. A step must have been reached before it is answered, hence the
 * waits before most answers.
 */
#include "services/queue/queue_announcement_session.h"

#include "platform/errors.h"

#include "support/async/run_task.h"
#include "support/fakes/fake_announcement_audio.h"
#include "support/fakes/manual_clock.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace parvelo::queue_announcement_session_test {
namespace {

using test::FakeAnnouncementAudio;
using test::FakeAudioRecord;
using test::runTask;
using test::startTask;

/// A loader or synthesizer whose answers the test gives, one call at a time.
template<typename T>
class Scripted
{
public:
    /// When set, every call answers with it at once.
    std::optional<T> answerAtOnce;
    // Checked before any task exists, so the exception leaves the call itself and not an awaited
    // task. That is a different failure path from refuse().
    bool throwAtOnce = false;
    QStringList requests;
    // Holds only the calls that had to wait. A call served by answerAtOnce is counted in requests
    // but not here, so the two lists can have different indexes. Entries are not removed, which
    // keeps an index valid for the whole test.
    std::vector<Completion<T>> pending;

    std::function<QCoro::Task<T>(QString)> function()
    {
        // Captures this, so the Scripted object must stay in place and outlive the session that
        // holds the function. The lambda is a plain function that hands over to a static
        // coroutine: a coroutine lambda would lose its captures once the function object was gone.
        return [this](QString request) {
            if (throwAtOnce)
                throw StateError(u"refused at once"_s);
            return call(this, std::move(request));
        };
    }

    // The at() throws if that call has not arrived yet, so wait for the request first.
    void answer(std::size_t call, T value) { pending.at(call).complete(std::move(value)); }
    void refuse(std::size_t call)
    {
        pending.at(call).fail(std::make_exception_ptr(StateError(u"refused"_s)));
    }
    /// Ends every call still waiting, so that no coroutine outlives the test.
    void giveUpAll()
    {
        // Also reaches replies that were settled earlier, since pending keeps them. The empty
        // value makes call() throw instead of returning an answer.
        for (auto &reply : pending)
            reply.complete(std::nullopt);
    }

private:
    static QCoro::Task<T> call(Scripted *self, QString request)
    {
        self->requests.append(request);
        if (self->answerAtOnce)
            co_return T(*self->answerAtOnce); // a copy: co_return would move from the member
        Completion<T> reply;
        // The list gets a copy while this coroutine awaits its own. Completing the copy wakes the
        // coroutine, so the two must share one state.
        self->pending.push_back(reply);
        const std::optional<T> value = co_await reply;
        if (!value)
            throw StateError(u"gave up"_s);
        co_return *value;
    }
};

QueueAnnouncementProfile profileNamed(const QString &name, const QString &category = u"Clinic"_s)
{
    QueueAnnouncementProfile profile;
    profile.name = name;
    profile.category = category;
    return profile;
}

ValueMap patient(const QString &name, qint64 number)
{
    return {{u"customerName"_s, name}, {u"tokenNumber"_s, number}, {u"status"_s, u"waiting"_s}};
}

// Wraps a completion in a task, because runTask and startTask take tasks while dispose() and
// cancel() give completions.
QCoro::Task<> ended(Completion<> completion)
{
    co_await completion;
}

/// One session over fakes and a manual clock.
struct World
{
    // The clock, record and scripts are declared before the session because it uses them through
    // references and pointers. Members are destroyed in reverse order, so they outlast it.
    ManualClock clock;
    std::shared_ptr<FakeAudioRecord> audio = std::make_shared<FakeAudioRecord>();
    Scripted<QueueAnnouncementProfile> profiles;
    Scripted<QByteArray> voice;
    std::shared_ptr<QueueAnnouncementSession> session;

    explicit World(std::optional<QString> category = std::nullopt)
    {
        // A default that tests may replace after construction: the script looks at answerAtOnce on
        // each call, not when the function is handed over.
        profiles.answerAtOnce = profileNamed(u"Dr. Rao"_s);
        session = QueueAnnouncementSession::create(profiles.function(), u"biz-1"_s,
                                                   voice.function(), std::move(category),
                                                   FakeAnnouncementAudio::factory(audio), clock);
    }
    ~World()
    {
        // Calls stuck on a script are ended first, then the session is disposed, and settle() lets
        // what remains run while the fakes still exist. The session is null in tests that drop it
        // themselves.
        profiles.giveUpAll();
        voice.giveUpAll();
        if (session)
            runTask(ended(session->dispose()));
        settle();
    }

    std::shared_ptr<TaskProbe<AnnouncementResult>> announce(ValueMap token)
    {
        return startTask(session->announce(std::move(token)));
    }
    /// An announcement whose voice answers `bytes` at once, run to its end.
    AnnouncementResult announceNow(ValueMap token, QByteArray bytes = "voice")
    {
        // Set for this call only. After the reset, a later announce() waits in voice.pending until
        // the test answers it. The profile script must not be waiting either, or this call could
        // not run to its end.
        voice.answerAtOnce = bytes;
        const AnnouncementResult result = runTask(session->announce(std::move(token)));
        voice.answerAtOnce.reset();
        return result;
    }
    // Counts requests since the World was made, including those answered at once, and wants
    // exactly n. The third call of a test therefore waits for 3, not 1.
    bool waitForVoiceRequests(qsizetype n)
    {
        return waitUntil([&] { return voice.requests.size() == n; });
    }
};

// Uses EXPECT because ASSERT returns without a value and cannot be used in a function that has a
// result.
AnnouncementResult resultOf(const std::shared_ptr<TaskProbe<AnnouncementResult>> &probe)
{
    EXPECT_TRUE(waitUntil([&] { return probe->done(); }));
    return probe->result();
}

// The profile name "Dr. Rao" is spoken as "डॉक्टर Rao", so the text must not keep the written
// title as well. The player has to be prepared with the bytes before it is resumed.
TEST(QueueAnnouncementSessionTest, SpeaksTheProfilesDoctorAndPlaysTheBytes)
{
    World world;
    EXPECT_EQ(world.announceNow(patient(u"Asha"_s, 4), "A"), AnnouncementResult::started);
    EXPECT_EQ(world.profiles.requests, QStringList {u"biz-1"_s});
    EXPECT_EQ(world.voice.requests,
              QStringList {
                  u"सुनिए Asha जी, आपका नंबर 4 आ गया है। डॉक्टर Rao जी, से मिलने के लिए अंदर प्रवेश करें।"_s});
    EXPECT_EQ(world.audio->calls, (QStringList {u"prepare A"_s, u"resume"_s}));
}

TEST(QueueAnnouncementSessionTest, TheSessionsCategoryWinsOverTheProfiles)
{
    // The profile still says Clinic here, so the visitor wording cannot come from it. The second
    // World passes no category, which leaves the profile's own to decide, and token number 3 is
    // then not spoken.
    World world(u"Politician"_s);
    world.announceNow(
        ValueMap {{u"customerName"_s, u"Mohan"_s}, {u"workflow"_s, u"politician_visit"_s}});
    EXPECT_EQ(world.voice.requests.value(0), u"Mohan जी, आपको साहब ने अंदर बुलाया है।"_s);

    World byProfile;
    byProfile.profiles.answerAtOnce = profileNamed(u"Rao"_s, u"Politician"_s);
    byProfile.announceNow(patient(u"Mohan"_s, 3));
    EXPECT_EQ(byProfile.voice.requests.value(0), u"Mohan जी, आपको साहब ने अंदर बुलाया है।"_s);
}

TEST(QueueAnnouncementSessionTest, ANewerCallSupersedesAndStopsWhatPlays)
{
    World world;
    const auto first = world.announce(patient(u"Asha"_s, 1));
    ASSERT_TRUE(world.waitForVoiceRequests(1));
    const auto second = world.announce(patient(u"Bina"_s, 2));
    ASSERT_TRUE(world.waitForVoiceRequests(2));

    // The bytes for Asha arrive after Bina's call began. They are dropped before reaching the
    // player, so the record starts with "prepare B" and has no stop, as nothing was playing.
    world.voice.answer(0, "A");
    EXPECT_EQ(resultOf(first), AnnouncementResult::superseded);
    world.voice.answer(1, "B");
    EXPECT_EQ(resultOf(second), AnnouncementResult::started);
    EXPECT_EQ(world.audio->calls, (QStringList {u"prepare B"_s, u"resume"_s}));

    // What plays is stopped before the next call is even synthesised.
    const auto third = world.announce(patient(u"Chetan"_s, 3));
    ASSERT_TRUE(world.waitForVoiceRequests(3));
    EXPECT_EQ(world.audio->calls.last(), u"stop"_s);
    world.voice.answer(2, "C");
    EXPECT_EQ(resultOf(third), AnnouncementResult::started);
    EXPECT_EQ(world.audio->calls,
              (QStringList {u"prepare B"_s, u"resume"_s, u"stop"_s, u"prepare C"_s, u"resume"_s}));
    // Two calls were played, yet the factory was asked once: the session keeps its player and
    // reuses it.
    EXPECT_EQ(world.audio->playersMade, 1);
}

TEST(QueueAnnouncementSessionTest, ACallOvertakenWhilePreparingNeverStarts)
{
    World world;
    Completion<> hold;
    // Keeps "prepare A" unfinished, so the newer call arrives between prepare and resume, the last
    // point where the older one can still be held back.
    world.audio->holdPrepare = hold;
    const auto first = world.announce(patient(u"Asha"_s, 1));
    ASSERT_TRUE(world.waitForVoiceRequests(1));
    world.voice.answer(0, "A");
    ASSERT_TRUE(waitUntil([&] { return world.audio->count(u"prepare"_s) == 1; }));

    world.voice.answerAtOnce = QByteArray("B");
    const auto second = world.announce(patient(u"Bina"_s, 2));
    // The hold is removed before the first prepare is released, so it does not apply to "prepare
    // B". The record then shows a stop between the two prepares and no resume for A.
    world.audio->holdPrepare.reset();
    hold.complete();
    EXPECT_EQ(resultOf(first), AnnouncementResult::superseded);
    EXPECT_EQ(resultOf(second), AnnouncementResult::started);
    EXPECT_EQ(world.audio->calls,
              (QStringList {u"prepare A"_s, u"stop"_s, u"prepare B"_s, u"resume"_s}));
}

TEST(QueueAnnouncementSessionTest, CancelDuringSynthesisPlaysNothingAndCancelStopsPlayback)
{
    World world;
    const auto call = world.announce(patient(u"Asha"_s, 1));
    ASSERT_TRUE(world.waitForVoiceRequests(1));
    // Cancelling leaves the voice request running. Its answer comes afterwards and is thrown away,
    // and the player record stays empty, without even a stop.
    runTask(ended(world.session->cancel()));
    world.voice.answer(0, "A");
    EXPECT_EQ(resultOf(call), AnnouncementResult::superseded);
    EXPECT_TRUE(world.audio->calls.isEmpty());

    ASSERT_EQ(world.announceNow(patient(u"Bina"_s, 2), "B"), AnnouncementResult::started);
    world.audio->failStop = true; // a failing player must not fail the cancel
    runTask(ended(world.session->cancel()));
    // The fake notes the stop although it fails, which shows that the cancel did try to silence
    // the player.
    EXPECT_EQ(world.audio->calls.last(), u"stop"_s);
}

TEST(QueueAnnouncementSessionTest, ProfileFallsBackToTheLastGoodOneAfterAFailureOrTenSeconds)
{
    World world;
    // From here each profile read waits for the test, so index 0, 1 and 2 in pending belong to the
    // first, second and third call.
    world.profiles.answerAtOnce.reset();
    world.voice.answerAtOnce = QByteArray("voice");

    const auto first = world.announce(patient(u"Asha"_s, 1));
    ASSERT_TRUE(waitUntil([&] { return world.profiles.pending.size() == 1; }));
    world.profiles.answer(0, profileNamed(u"Dr. Rao"_s));
    EXPECT_EQ(resultOf(first), AnnouncementResult::started);

    const auto second = world.announce(patient(u"Bina"_s, 2));
    ASSERT_TRUE(waitUntil([&] { return world.profiles.pending.size() == 2; }));
    world.profiles.refuse(1);
    EXPECT_EQ(resultOf(second), AnnouncementResult::started);

    const auto third = world.announce(patient(u"Chetan"_s, 3));
    ASSERT_TRUE(waitUntil([&] { return world.profiles.pending.size() == 3; }));
    // At 9999 ms the third call is still waiting for its profile, so only two texts have been
    // requested. One more millisecond makes 10000 and the call goes on with the stored Rao
    // profile, though its read is still unanswered.
    world.clock.advance(9999ms);
    settle();
    EXPECT_EQ(world.voice.requests.size(), 2);
    world.clock.advance(1ms);
    EXPECT_EQ(resultOf(third), AnnouncementResult::started);

    ASSERT_EQ(world.voice.requests.size(), 3);
    for (const QString &text : world.voice.requests)
        EXPECT_TRUE(text.contains(u"डॉक्टर Rao जी"_s)) << text.toStdString();
}

// Covers two ways to have no usable name: a loader that throws before giving a task, with no
// earlier profile to fall back on, and a profile whose name is only spaces. Neither stops the
// call.
TEST(QueueAnnouncementSessionTest, WithoutAnyGoodProfileTheDoctorIsDoctor)
{
    World failing;
    failing.profiles.answerAtOnce.reset();
    failing.profiles.throwAtOnce = true;
    EXPECT_EQ(failing.announceNow(patient(u"Asha"_s, 1)), AnnouncementResult::started);
    EXPECT_TRUE(failing.voice.requests.value(0).contains(u" Doctor जी, से"_s));

    World unnamed;
    unnamed.profiles.answerAtOnce = profileNamed(u"  "_s);
    unnamed.announceNow(patient(u"Asha"_s, 1));
    EXPECT_TRUE(unnamed.voice.requests.value(0).contains(u" Doctor जी, से"_s));
}

TEST(QueueAnnouncementSessionTest, OverlappingCallsShareOneProfileReadAndLaterCallsReadAnew)
{
    World world;
    world.profiles.answerAtOnce.reset();
    const auto first = world.announce(patient(u"Asha"_s, 1));
    const auto second = world.announce(patient(u"Bina"_s, 2));
    ASSERT_TRUE(waitUntil([&] { return world.profiles.pending.size() == 1; }));
    settle();
    // The second call joins the read already under way. One answer then serves both, and only
    // Bina's text goes to the voice because Asha's call is no longer the newest.
    EXPECT_EQ(world.profiles.requests.size(), 1);
    world.profiles.answer(0, profileNamed(u"Rao"_s));
    // The older call, overtaken while it read, synthesises nothing.
    EXPECT_EQ(resultOf(first), AnnouncementResult::superseded);
    ASSERT_TRUE(world.waitForVoiceRequests(1));
    EXPECT_TRUE(world.voice.requests.first().contains(u"Bina"_s));
    world.voice.answer(0, "B");
    EXPECT_EQ(resultOf(second), AnnouncementResult::started);

    // Sharing ends with the read. The next call makes request number 2 and speaks the new name
    // Sen, so a finished read is not used as a cache while the loader works.
    world.profiles.answerAtOnce = profileNamed(u"Sen"_s);
    world.announceNow(patient(u"Chetan"_s, 3));
    EXPECT_EQ(world.profiles.requests.size(), 2);
    EXPECT_TRUE(world.voice.requests.last().contains(u"Sen जी"_s));
}

TEST(QueueAnnouncementSessionTest, FailuresWhileCurrentGiveFailed)
{
    const struct
    {
        const char *name;
        // Runs before the call starts; whileSynthesising runs once the voice request is waiting.
        // Either may be empty, and a synthesizer that throws at once leaves no waiting request to
        // act on.
        std::function<void(World &)> arrange;
        std::function<void(World &)> whileSynthesising;
    } cases[] = {
        {"empty bytes", {}, [](World &w) { w.voice.answer(0, QByteArray()); }},
        {"synthesis refused", {}, [](World &w) { w.voice.refuse(0); }},
        {"synthesis over 20 s", {}, [](World &w) { w.clock.advance(20s); }},
        {"synthesizer throws at once", [](World &w) { w.voice.throwAtOnce = true; }, {}},
        {"prepare fails", [](World &w) { w.audio->failPrepare = true; },
         [](World &w) { w.voice.answer(0, "A"); }},
        {"resume fails", [](World &w) { w.audio->failResume = true; },
         [](World &w) { w.voice.answer(0, "A"); }},
        {"no player", [](World &w) { w.session.reset(); },
         [](World &w) { w.voice.answer(0, "A"); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        World world;
        if (c.arrange)
            c.arrange(world);
        // The "no player" case dropped its session in arrange. This one uses the same scripts and
        // clock, but its factory returns a null player.
        if (!world.session) {
            world.session = QueueAnnouncementSession::create(
                world.profiles.function(), u"biz-1"_s, world.voice.function(), std::nullopt,
                [] { return std::unique_ptr<AnnouncementAudio>(); }, world.clock);
        }
        const auto call = world.announce(patient(u"Asha"_s, 1));
        if (c.whileSynthesising) {
            ASSERT_TRUE(waitUntil([&] { return world.voice.pending.size() == 1; }));
            // Each such case acts at 19 s. The time limit case adds 20 s, which puts the clock at
            // 39 s, past the 20 s limit.
            world.clock.advance(19s);
            c.whileSynthesising(world);
        }
        EXPECT_EQ(resultOf(call), AnnouncementResult::failed);
    }
}

// The same refusal gives failed while the call is current. After a cancel, being overtaken takes
// precedence over the error, so callers do not report a failure for a call that was given up.
TEST(QueueAnnouncementSessionTest, AFailureAfterBeingOvertakenIsSuperseded)
{
    World world;
    const auto call = world.announce(patient(u"Asha"_s, 1));
    ASSERT_TRUE(world.waitForVoiceRequests(1));
    runTask(ended(world.session->cancel()));
    world.voice.refuse(0);
    EXPECT_EQ(resultOf(call), AnnouncementResult::superseded);
}

TEST(QueueAnnouncementSessionTest, DisposeTwiceReleasesThePlayerOnceAndEndsTheSession)
{
    World world;
    ASSERT_EQ(world.announceNow(patient(u"Asha"_s, 1)), AnnouncementResult::started);
    world.audio->failStop = true;
    world.audio->failDispose = true;
    // All three are started before the test waits for any of them, so the second dispose and the
    // cancel meet a session that is already closing. The counts of 1 show that neither repeats the
    // stop or the release, even though both player steps fail.
    const auto first = startTask(ended(world.session->dispose()));
    const auto second = startTask(ended(world.session->dispose()));
    const auto cancelled = startTask(ended(world.session->cancel()));
    ASSERT_TRUE(waitUntil([&] { return first->done() && second->done() && cancelled->done(); }));
    EXPECT_NO_THROW(first->result());
    EXPECT_NO_THROW(second->result());
    EXPECT_EQ(world.audio->count(u"stop"_s), 1);
    EXPECT_EQ(world.audio->count(u"dispose"_s), 1);

    const auto late = world.announce(patient(u"Bina"_s, 2));
    EXPECT_TRUE(late->done()); // at once: nothing is read, synthesised or played
    EXPECT_EQ(late->result(), AnnouncementResult::superseded);
    EXPECT_EQ(world.voice.requests.size(), 1);
}

// Once the test drops its pointer, the call and the dispose must finish without it. No player call
// is recorded, because the bytes arrive after the session was closed.
TEST(QueueAnnouncementSessionTest, DisposeDuringSynthesisSupersedesAndDroppingThePointerIsSafe)
{
    World world;
    const auto call = world.announce(patient(u"Asha"_s, 1));
    ASSERT_TRUE(world.waitForVoiceRequests(1));
    const auto disposing = startTask(ended(world.session->dispose()));
    world.session.reset(); // the screen lets go; the running call keeps what it needs
    world.voice.answer(0, "A");
    EXPECT_EQ(resultOf(call), AnnouncementResult::superseded);
    ASSERT_TRUE(waitUntil([&] { return disposing->done(); }));
    EXPECT_TRUE(world.audio->calls.isEmpty());
}

TEST(QueueAnnouncementSessionTest, ABlankBusinessIsRefused)
{
    // Built by hand because World always passes a usable business id. The refusal comes straight
    // out of create(), so no session or task has to be ended.
    ManualClock clock;
    Scripted<QueueAnnouncementProfile> profiles;
    Scripted<QByteArray> voice;
    EXPECT_THROW(QueueAnnouncementSession::create(profiles.function(), u"  "_s, voice.function(),
                                                  std::nullopt, {}, clock),
                 ArgumentError);
}

} // namespace
} // namespace parvelo::queue_announcement_session_test
