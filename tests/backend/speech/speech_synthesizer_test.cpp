/*
 * Checks Hindi text-to-speech at three levels: a SpeechSynthesizer called directly, the
 * SpeechEngine that synthesizers share, and the HTTP method served by a LocalCloud on loopback.
 * Requests are built as the client's JSON body and go through SpeechRequest::fromJson or over
 * HTTP, so the parser is exercised along with the speech. Answers come back as WAV bytes, which
 * Wav::read validates and measures for length, loudness and pitch, so no test compares against
 * recorded audio. Work that overlaps is held in TaskProbe objects, while runTask drives a single
 * task to its end. The order of answers, closing and stopping are tested with several calls
 * started before the event loop gets to run.
 */
#include "backend/host/local_cloud.h"
#include "backend/speech/speech_engine.h"
#include "backend/speech/speech_synthesizer.h"
#include "backend/triggers/back_end_triggers.h"
#include "platform/errors.h"
#include "platform/http/network_http_client.h"
#include "platform/json.h"

#include "support/async/run_task.h"
#include "support/fixtures/local_cloud_support.h"
#include "support/qt_printers.h"

#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

using namespace std::chrono_literals;

namespace parvelo::speech_synthesizer_test {
namespace {

using test::runTask;

// 93 UTF-16 units long, so the four-fold repeat used by the stop test (372 units) stays under the
// 1,000-unit limit on a text.
const QString kCall = QStringLiteral(
    "सुनिए राम कुमार जी, आपका नंबर 12 आ गया है। डॉक्टर शर्मा जी, से मिलने के लिए अंदर प्रवेश करें।");

/// The body the program's voice client sends.
QByteArray clientBody(const QString &text, const QString &gender = QStringLiteral("FEMALE"))
{
    // The body asks for MP3, yet the tests expect a WAV answer. Its rate and pitch are
    // deliberately not the defaults, so the mapping test can tell that they were read.
    const ValueMap body {{QStringLiteral("input"), ValueMap {{QStringLiteral("text"), text}}},
                         {QStringLiteral("voice"),
                          ValueMap {{QStringLiteral("languageCode"), QStringLiteral("hi-IN")},
                                    {QStringLiteral("name"), QStringLiteral("hi-IN-Neural2-A")},
                                    {QStringLiteral("ssmlGender"), gender}}},
                         {QStringLiteral("audioConfig"),
                          ValueMap {{QStringLiteral("audioEncoding"), QStringLiteral("MP3")},
                                    {QStringLiteral("speakingRate"), 0.95},
                                    {QStringLiteral("pitch"), -1.0}}}};
    return encodeJson(Value(body));
}

// Goes through the JSON parser rather than filling the fields by hand, so a test that uses it
// starts from the engine rate and pitch the client would get. Tests that need other values
// overwrite fields on the result.
SpeechRequest request(const QString &text, const QString &gender = QStringLiteral("FEMALE"))
{
    return SpeechRequest::fromJson(clientBody(text, gender));
}

/// A WAV file read the way a player reads it; `error` says what is wrong with it.
struct Wav
{
    // Empty means the header passed every check. When it is set, sampleRate stays 0 and samples
    // stays empty, so the measurements below return 0.
    QString error;
    int sampleRate = 0;
    std::vector<qint16> samples;

    double seconds() const { return sampleRate ? double(samples.size()) / sampleRate : 0; }
    // Root mean square as a fraction of full scale: samples swinging steadily between 3277 and
    // -3277 give about 0.1. An empty file gives 0 instead of dividing by zero.
    double rms() const
    {
        double sum = 0;
        for (const qint16 s : samples)
            sum += double(s) * s;
        return samples.empty() ? 0 : std::sqrt(sum / samples.size()) / 32768.0;
    }

    /// The voice's median pitch over loud, clearly periodic 40 ms frames, by autocorrelation.
    double medianPitchHz() const
    {
        const int frame = sampleRate / 25;
        std::vector<double> estimates;
        // Steps three frames at a time, so one 40 ms frame is examined in every 120 ms. Two whole
        // frames must remain because the comparison below reads up to one lag past the frame, and
        // the longest lag, 1/70 s, is shorter than a 1/25 s frame.
        for (size_t at = 0; at + size_t(frame) * 2 < samples.size(); at += size_t(frame) * 3) {
            double energy = 0;
            for (int i = 0; i < frame; ++i)
                energy += double(samples[at + i]) * samples[at + i];
            // Skips silence and quiet sounds, whose best lag would be mostly noise. 3000 is about
            // 9% of the 16-bit full scale.
            if (std::sqrt(energy / frame) < 3000)
                continue;
            int bestLag = 0;
            double best = -1;
            // Tries periods from 1/400 s to 1/70 s, which limits the answer to about 70 to 400 Hz.
            // At 22,050 samples a second that is lags 55 to 315; a best lag of 110 would mean
            // about 200 Hz.
            for (int lag = sampleRate / 400; lag <= sampleRate / 70; ++lag) {
                double c = 0, a = 0, b = 0;
                for (int i = 0; i < frame; ++i) {
                    c += double(samples[at + i]) * samples[at + i + lag];
                    a += double(samples[at + i]) * samples[at + i];
                    b += double(samples[at + i + lag]) * samples[at + i + lag];
                }
                // Dividing by the energy of both windows makes the score independent of loudness,
                // with 1 for a perfect repeat. The added 1 keeps the division defined when the
                // shifted window is all zeros.
                c /= std::sqrt(a * b) + 1;
                // The strict comparison keeps the shortest lag on a tie, so an equally good
                // multiple of the period does not replace the period itself.
                if (c > best) {
                    best = c;
                    bestLag = lag;
                }
            }
            // A weaker match means the frame has no clear period, as with a hissed consonant, and
            // it would only add a random estimate.
            if (best > 0.6)
                estimates.push_back(double(sampleRate) / bestLag);
        }
        std::sort(estimates.begin(), estimates.end());
        // The median lets a few frames with a wrong period pass without shifting the result. With
        // four estimates it takes the third, the upper of the middle two. A result of 0 means no
        // frame qualified.
        return estimates.empty() ? 0 : estimates[estimates.size() / 2];
    }

    // Accepts just one layout: a 44-byte header with a 16-byte fmt chunk, then a data chunk
    // filling the rest, holding 16-bit mono PCM. Extra chunks, which other WAV files may carry,
    // are reported as errors.
    static Wav read(const QByteArray &bytes)
    {
        Wav wav;
        const auto u16
            = [&](qsizetype at) { return qFromLittleEndian<quint16>(bytes.constData() + at); };
        const auto u32
            = [&](qsizetype at) { return qFromLittleEndian<quint32>(bytes.constData() + at); };
        // Must come first: the size check is what keeps the fixed-offset reads below inside the
        // buffer.
        if (bytes.size() < 44 || !bytes.startsWith("RIFF") || bytes.mid(8, 4) != "WAVE") {
            wav.error = QStringLiteral("not RIFF/WAVE");
            return wav;
        }
        // The RIFF size leaves out its own 8-byte preamble, and the data size further down leaves
        // out all 44 header bytes. A file with 1,000 bytes of samples is 1,044 bytes long and must
        // state 1,036 and 1,000.
        if (u32(4) != quint32(bytes.size() - 8))
            wav.error = QStringLiteral("RIFF size %1 for %2 bytes").arg(u32(4)).arg(bytes.size());
        else if (bytes.mid(12, 4) != "fmt " || u32(16) != 16)
            wav.error = QStringLiteral("no 16-byte fmt chunk first");
        else if (u16(20) != 1 || u16(22) != 1 || u16(34) != 16)
            wav.error = QStringLiteral("format %1, %2 channels, %3 bits")
                            .arg(u16(20))
                            .arg(u16(22))
                            .arg(u16(34));
        else if (u32(28) != u32(24) * 2 || u16(32) != 2)
            wav.error = QStringLiteral("byte rate or block align wrong");
        else if (bytes.mid(36, 4) != "data" || u32(40) != quint32(bytes.size() - 44))
            wav.error = QStringLiteral("data chunk does not hold the rest of the file");
        if (!wav.error.isEmpty())
            return wav;
        wav.sampleRate = int(u32(24));
        // Requires both bytes of a sample to be present, so an odd last byte is dropped instead of
        // being read past the end.
        for (qsizetype at = 44; at + 1 < bytes.size(); at += 2)
            wav.samples.push_back(qint16(u16(at)));
        return wav;
    }
};

// The request is taken by value so that it lives in the coroutine's own frame. The synthesizer and
// both output pointers are only borrowed and must outlive the task.
QCoro::Task<> askInTurn(SpeechSynthesizer *to, SpeechRequest speech, int index,
                        std::vector<int> *answeredOrder, QByteArray *answer)
{
    // QCoro tasks start running when called, so this line is reached before askInTurn first
    // suspends. Starting the coroutines in a loop therefore places the calls in loop order.
    auto speaking = to->synthesize(std::move(speech));
    *answer = co_await speaking;
    answeredOrder->push_back(index);
}

class SpeechSynthesizerTest : public ::testing::Test
{
protected:
    SpeechSynthesizer synthesizer;
};

TEST_F(SpeechSynthesizerTest, HindiCallsAreAFewSecondsOfAudibleMonoPcm)
{
    const QString calls[] = {
        kCall,
        QStringLiteral("इमरजेंसी केस, सीता देवी अग्रवाल जी को, डॉक्टर राजेश शर्मा जी तक पहुंचने के लिये "
                       "तत्काल प्रवेश दिया जाये।"),
        QStringLiteral("वीआईपी प्रवेश, रामप्रसाद यादव जी, कृपया डॉक्टर शर्मा जी से मिलने के लिए अंदर "
                       "प्रवेश करें।"),
    };
    for (const QString &call : calls) {
        SCOPED_TRACE(call.toStdString());
        // Wide bounds on length and loudness catch silence, cut-off speech or a wrong sample rate
        // without tying the test to one exact rendering.
        const Wav wav = Wav::read(runTask(synthesizer.synthesize(request(call))));
        ASSERT_TRUE(wav.error.isEmpty()) << wav.error.toStdString();
        EXPECT_GT(wav.sampleRate, 8000);
        EXPECT_GE(wav.seconds(), 1.5);
        EXPECT_LE(wav.seconds(), 6.0);
        EXPECT_GT(wav.rms(), 0.01);
    }
}

TEST_F(SpeechSynthesizerTest, VoicePitchAndRateChangeTheSpeech)
{
    const auto speak = [this](const SpeechRequest &speech) {
        Wav wav = Wav::read(runTask(synthesizer.synthesize(speech)));
        EXPECT_TRUE(wav.error.isEmpty()) << wav.error.toStdString();
        return wav;
    };
    const double female = speak(request(kCall)).medianPitchHz();
    const double plain = speak(request(kCall, QStringLiteral("MALE"))).medianPitchHz();
    // medianPitchHz returns 0 when it finds no voiced frame, and the ratio below would then hold
    // for almost any female pitch. This check rules that out.
    EXPECT_GT(plain, 60);
    EXPECT_GT(female, plain * 1.4) << female << " Hz against " << plain << " Hz";

    // Pitch and rate are set on the parsed request, in the engine's own units, so only the one
    // setting differs between the two renderings. 0 and 100 are the ends of the pitch range that
    // the mapping test expects.
    SpeechRequest low = request(kCall);
    low.pitch = 0;
    SpeechRequest high = request(kCall);
    high.pitch = 100;
    EXPECT_GT(speak(high).medianPitchHz(), speak(low).medianPitchHz() * 1.3);

    SpeechRequest slow = request(kCall);
    slow.rate = 120;
    SpeechRequest fast = request(kCall);
    fast.rate = 300;
    EXPECT_GT(speak(slow).seconds(), speak(fast).seconds() * 1.5);
}

TEST_F(SpeechSynthesizerTest, ClientRateAndPitchMapOntoTheEngine)
{
    const SpeechRequest client = request(kCall);
    EXPECT_TRUE(client.female);
    // The default rate is 225, and 225 × 0.95 = 213.75, which rounds to 214. The client's pitch of
    // -1.0 likewise lands just under the default of 50.
    EXPECT_EQ(client.rate, 214);
    EXPECT_EQ(client.pitch, 48);

    struct Case
    {
        const char *name;
        // A fragment of JSON with its own leading comma, spliced in before the closing brace.
        // Empty text leaves audioConfig out altogether.
        QByteArray audioConfig;
        int rate;
        int pitch;
    };
    // Out-of-range numbers are clamped to 80–450 for rate and 0–100 for pitch, while values of the
    // wrong type fall back to the defaults instead of being refused.
    const Case cases[] = {
        {"none", "", 225, 50},
        {"slowest", R"(, "audioConfig": {"speakingRate": 0.01, "pitch": -40})", 80, 0},
        {"fastest", R"(, "audioConfig": {"speakingRate": 9, "pitch": 40})", 450, 100},
        {"not numbers", R"(, "audioConfig": {"speakingRate": "fast", "pitch": null})", 225, 50},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const SpeechRequest parsed = SpeechRequest::fromJson(
            QByteArray(R"({"input": {"text": "नमस्ते"}, "voice": {"languageCode": "hi-IN"})"
                       + c.audioConfig + "}"));
        EXPECT_FALSE(parsed.female);
        EXPECT_EQ(parsed.rate, c.rate);
        EXPECT_EQ(parsed.pitch, c.pitch);
    }
    // A text of exactly 1,000 UTF-16 units is taken, surrogate pairs counting twice.
    EXPECT_NO_THROW(SpeechRequest::fromJson(clientBody(QString(998, u'क') + QStringLiteral("😀"))));
    // 999 letters plus an emoji of two units make 1,001, one over the limit, although only 1,000
    // characters are visible.
    EXPECT_THROW(SpeechRequest::fromJson(clientBody(QString(999, u'क') + QStringLiteral("😀"))),
                 ArgumentError);
}

TEST_F(SpeechSynthesizerTest, AnswersInTheOrderAsked)
{
    // Each call a different length, so an answer in the wrong place would show.
    std::vector<QString> texts;
    for (int i = 1; i <= 8; ++i)
        texts.push_back(QStringLiteral("टोकन नंबर %1 ").arg(i).repeated(i));
    std::vector<int> order;
    // Sized before any call starts, because each coroutine keeps a pointer to its element and a
    // growing vector would move them.
    std::vector<QByteArray> answers(texts.size());
    std::vector<std::unique_ptr<TaskProbe<void>>> probes;
    for (size_t i = 0; i < texts.size(); ++i)
        probes.push_back(std::make_unique<TaskProbe<void>>(
            askInTurn(&synthesizer, request(texts[i]), int(i), &order, &answers[i])));
    ASSERT_TRUE(test::waitUntil([&] { return order.size() == texts.size(); }, 60s));
    EXPECT_EQ(order, (std::vector<int> {0, 1, 2, 3, 4, 5, 6, 7}));
    // Longer texts came later: each answer holds its own text's speech.
    for (size_t i = 1; i < texts.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_GT(answers[i].size(), answers[i - 1].size());
    }
}

TEST_F(SpeechSynthesizerTest, CloseAnswersCallsUnderWayAtOnce)
{
    // 43 units repeated 20 times is 860, long enough to keep the engine busy but still within the
    // accepted length.
    const QString longText = QStringLiteral("सुनिए राम कुमार जी, आपका नंबर 12 आ गया है। ").repeated(20);
    std::vector<std::unique_ptr<TaskProbe<QByteArray>>> probes;
    for (int i = 0; i < 3; ++i)
        probes.push_back(
            std::make_unique<TaskProbe<QByteArray>>(synthesizer.synthesize(request(longText))));
    synthesizer.close();
    for (const auto &probe : probes) {
        // Checked without running the event loop after close(), so the calls must have been
        // completed by close() itself.
        ASSERT_TRUE(probe->done());
        EXPECT_THROW(probe->result(), StateError);
    }
    // A closed synthesizer stays closed: later calls fail with the same error as those it cut
    // short.
    EXPECT_THROW(runTask(synthesizer.synthesize(request(kCall))), StateError);
    // The engine lives on for everyone else.
    SpeechSynthesizer other;
    EXPECT_TRUE(Wav::read(runTask(other.synthesize(request(kCall)))).error.isEmpty());
}

TEST(SpeechEngineTest, OneEnginePerProcessHandedOverWhenLetGo)
{
    // A weak pointer observes the engine without keeping it alive, which is what lets the test see
    // when its last owner lets go.
    std::weak_ptr<SpeechEngine> first;
    {
        const std::shared_ptr<SpeechEngine> engine = SpeechEngine::shared();
        first = engine;
        SpeechSynthesizer given(engine);
        SpeechSynthesizer taken;
        EXPECT_EQ(SpeechEngine::shared(), engine);
        // This call is started but not awaited, so it overlaps the next one from another
        // synthesizer on the shared engine.
        auto one = std::make_unique<TaskProbe<QByteArray>>(given.synthesize(request(kCall)));
        const QByteArray two = runTask(taken.synthesize(request(kCall)));
        ASSERT_TRUE(test::waitUntil([&] { return one->done(); }));
        EXPECT_TRUE(Wav::read(one->result()).error.isEmpty());
        EXPECT_TRUE(Wav::read(two).error.isEmpty());
    }
    // Leaving the block dropped the local pointer and both synthesizers. An expired pointer shows
    // that nothing else, such as a process-wide cache, still owns the engine.
    EXPECT_TRUE(first.expired());
    // A new engine takes the library over from the stopped one.
    SpeechSynthesizer later;
    EXPECT_TRUE(Wav::read(runTask(later.synthesize(request(kCall)))).error.isEmpty());
}

/// The method as the voice client reaches it: over loopback, through the program's local cloud.
class LocalSpeechTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        cloud = std::make_unique<LocalCloud>(test::quickCloudSettings(dir.path()), ActionRegistry(),
                                             backEndTriggers());
        // The start is run to its end before the address is read and before any test posts to it.
        runTask(cloud->startAsync());
        url = cloud->speechSynthesizeUrl();
    }
    void TearDown() override
    {
        // StopsWithRequestsInFlight destroys the cloud itself, leaving nothing to stop here.
        if (cloud)
            runTask(cloud->stopAsync());
    }

    HttpResult post(const QByteArray &body)
    {
        return runTask(http.post(url, {{"Content-Type", "application/json"}}, body, 30s));
    }

    // Declared before the cloud so that it is destroyed after it: the folder must outlive the
    // server that was given its path.
    QTemporaryDir dir;
    std::unique_ptr<LocalCloud> cloud;
    QUrl url;
    NetworkHttpClient http;
};

TEST_F(LocalSpeechTest, AnswersWithBase64Wav)
{
    EXPECT_EQ(url.path(), QStringLiteral("/v1/text:synthesize"));
    EXPECT_EQ(url.host(), QStringLiteral("127.0.0.1"));
    const HttpResult result = post(clientBody(kCall));
    ASSERT_TRUE(result.isReply()) << result.failure.toStdString();
    ASSERT_EQ(result.reply.status, 200) << result.reply.body.toStdString();
    const Value body = decodeJson(result.reply.body);
    ASSERT_TRUE(body["audioContent"].isText());
    // With this option Qt returns an empty array for malformed base64 instead of skipping the bad
    // characters, and Wav::read then reports it as not RIFF/WAVE.
    const Wav wav = Wav::read(QByteArray::fromBase64(body["audioContent"].text().toLatin1(),
                                                     QByteArray::AbortOnBase64DecodingErrors));
    EXPECT_TRUE(wav.error.isEmpty()) << wav.error.toStdString();
    EXPECT_GE(wav.seconds(), 1.5);
}

TEST_F(LocalSpeechTest, RefusesWhatItDoesNotTakeAndKeepsServing)
{
    struct Case
    {
        const char *name;
        QByteArray body;
    };
    const Case cases[] = {
        {"not JSON", "input=hello"},
        {"not an object", R"(["नमस्ते"])"},
        {"empty object", "{}"},
        {"blank text", clientBody(QStringLiteral(" \n\t "))},
        {"text not text",
         QByteArray(R"({"input": {"text": 7}, "voice": {"languageCode": "hi-IN"}})")},
        {"1,001 units", clientBody(QString(1001, u'क'))},
        {"wrong language",
         QByteArray(R"({"input": {"text": "hello"}, "voice": {"languageCode": "en-US"}})")},
        {"missing voice", QByteArray(R"({"input": {"text": "नमस्ते"}})")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const HttpResult result = post(c.body);
        // Separates a refusal from a lost connection: a 400 still counts as a reply, so only a
        // transport failure stops the test here.
        ASSERT_TRUE(result.isReply()) << result.failure.toStdString();
        EXPECT_EQ(result.reply.status, 400);
        const Value body = decodeJson(result.reply.body);
        EXPECT_EQ(body["error"]["code"], Value(QStringLiteral("invalid-argument")));
        EXPECT_TRUE(body["error"]["message"].isText()
                    && !body["error"]["message"].text().isEmpty());
    }
    // The address takes POST alone. Another method must get 405 with the permitted one named in
    // Allow.
    const HttpResult get = runTask(http.get(url, {}, 10s));
    ASSERT_TRUE(get.isReply()) << get.failure.toStdString();
    EXPECT_EQ(get.reply.status, 405);
    EXPECT_EQ(get.reply.header("Allow"), "POST");

    // A valid call after all the refusals shows that none of them left the server unable to speak.
    const HttpResult after = post(clientBody(kCall));
    ASSERT_TRUE(after.isReply());
    EXPECT_EQ(after.reply.status, 200);
}

TEST_F(LocalSpeechTest, StopsWithRequestsInFlight)
{
    const QString longText = kCall.repeated(4);
    std::vector<std::unique_ptr<TaskProbe<HttpResult>>> posts;
    // All six requests are started before the test waits on any, so several are outstanding when
    // the cloud is stopped.
    for (int i = 0; i < 6; ++i)
        posts.push_back(std::make_unique<TaskProbe<HttpResult>>(
            http.post(url, {{"Content-Type", "application/json"}}, clientBody(longText), 30s)));
    // Once the first is answered the others are with the engine, one of them being spoken.
    ASSERT_TRUE(test::waitUntil([&] { return posts.front()->done(); }, 30s));

    ASSERT_EQ(posts.front()->result().reply.status, 200);
    // The ten-second limit is part of the test: a stop that hangs on the queued speech fails here.
    runTask(cloud->stopAsync(), 10s);

    // Destroying the cloud now means the remaining requests have to end without it, and TearDown
    // then skips its own stop.
    cloud.reset();
    ASSERT_TRUE(test::waitUntil(
        [&] {
            return std::all_of(posts.begin(), posts.end(), [](const auto &p) { return p->done(); });
        },
        10s));
    int unanswered = 0;
    for (const auto &probe : posts) {
        const HttpResult result = probe->result();
        // Counts everything except a spoken answer. If two of the six were answered with 200
        // before the stop, this ends at 4.
        unanswered += result.isReply() && result.reply.status == 200 ? 0 : 1;
        // Answered, refused, or cut off with the connection: never left waiting.
        if (result.isReply())
            EXPECT_TRUE(result.reply.status == 200 || result.reply.status == 503)
                << result.reply.status;
        else
            EXPECT_EQ(result.outcome, HttpResult::Outcome::TransportFailure);
    }
    // The stop did not wait for the queue to be spoken.
    EXPECT_GT(unanswered, 0);
}

} // namespace
} // namespace parvelo::speech_synthesizer_test
