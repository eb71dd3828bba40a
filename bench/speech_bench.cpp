// Dictation's engine: what preparing it costs, how fast it decodes, how soon the final words
// follow the end of speech, what a dictation costs the UI thread, and how many medicine names
// spoken by espeak-ng come back right. Prints figures; asserts nothing.
//
//     speech_bench [--vocabulary FILE]
//
// The medicine vocabulary is the built-in one unless a file in its form is given (a new
// version of it, before it is built in).

#include "platform/speech/audio_input.h"
#include "platform/speech/pocketsphinx_decoder.h"
#include "platform/speech/pocketsphinx_recognizer.h"
#include "platform/speech/speech_vocabulary.h"

#include "latency_figures.h"
#include "run_task.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

using namespace parvelo;
using namespace parvelo::bench;

namespace {

// Measures the speech recogniser at two levels. The decoding and accuracy parts drive a
// PocketsphinxDecoder directly with whole recordings; the preparation and dictation parts go
// through PocketsphinxRecognizer, with a RecordedInput in place of a microphone. The recogniser
// makes that input itself through a factory, so the bench reaches it through a Shared block, which
// it fills before listening starts and from which it reads the time of the last piece. Missed
// goals add up in main to the exit code.
const QString kModelFolder = QStringLiteral(PARVELO_POCKETSPHINX_MODELDIR);
const QString kGoForward = QStringLiteral("/usr/share/pocketsphinx/test/data/goforward.raw");
const QString kGoForwardWords
    = QStringLiteral(PARVELO_SOURCE_DIR "/tests/data/speech/goforward_words.txt");
const QString kBuiltInWords = QStringLiteral(":/assets/speech/medicine_words.txt");
const QString kMedicines = QStringLiteral(PARVELO_SOURCE_DIR "/assets/medicines.csv");
// A tenth of a second of samples: 1,600 at 16,000 a second. The direct decoding and the replayed
// input both use it, so their figures rest on the same piece length.
constexpr qsizetype kPiece = AudioInput::kSampleRate / 10;

// The second number in statm is the resident size in pages, counted here as 4096 bytes each:
// 25,600 pages give 100 MiB. If the file cannot be read, the answer is 0.
double residentMiB()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return double(resident) * 4096.0 / (1024.0 * 1024.0);
}

// A steady clock does not jump when the wall clock is set, and it reads the same on every thread,
// so a time noted in RecordedInput::read can be subtracted from one taken in a result callback.
double nowMicros()
{
    using namespace std::chrono;
    return double(duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count())
        / 1000.0;
}

// Takes the file as headerless 16-bit samples in the machine's byte order. An odd last byte is
// dropped: 7 bytes give 3 samples, and 6 bytes are copied. A file that does not open gives no
// samples.
std::vector<qint16> rawSamples(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    std::vector<qint16> samples(size_t(bytes.size()) / 2);
    std::memcpy(samples.data(), bytes.constData(), samples.size() * 2);
    return samples;
}

/// A sound input that replays a recording and then a quiet room, in real time when paced,
/// and notes when it handed over each piece.
class RecordedInput final : public AudioInput
{
public:
    // Outlives any one input, since the bench and each input hold it by shared pointer. The sound
    // and the pacing flag are plain fields, so they must be set before listening starts.
    struct Shared
    {
        std::vector<qint16> sound;
        bool paced = false;
        // Atomic because read may run on another thread than the bench code that takes the
        // difference.
        std::atomic<double> lastPieceMicros = 0;
    };

    explicit RecordedInput(std::shared_ptr<Shared> shared)
        : _shared(std::move(shared))
    { }

    QString missing() override { return {}; }
    // Each opening rewinds to the first sample and restarts the pacing clock, so one input can
    // serve several dictations.
    bool open(QString *) override
    {
        _read = 0;
        _started = std::chrono::steady_clock::now();
        return true;
    }
    bool read(std::vector<qint16> &samples, QString *) override
    {
        if (_shared->paced) {
            // A piece is due when its last sample would have been spoken: at 16,000 samples a
            // second the first after 100,000 µs, the second after 200,000. Counting from the
            // opening, rather than sleeping 100 ms each time, keeps delays from adding up.
            const auto due
                = _started + std::chrono::microseconds((_read + kPiece) * 1000000 / kSampleRate);
            std::this_thread::sleep_until(due);
        }
        samples.resize(size_t(kPiece));
        // Past the end of the recording the samples cycle from -3 to 3 (position 14 gives -3,
        // position 20 gives 3), a near silence that goes on for as long as the reader asks. The
        // input never reports an end, so the listener must find the end of speech itself.
        for (qsizetype i = 0; i < kPiece; ++i) {
            const qsizetype at = _read + i;
            samples[size_t(i)] = at < qsizetype(_shared->sound.size()) ? _shared->sound[size_t(at)]
                                                                       : qint16((at % 7) - 3);
        }
        _read += kPiece;
        // Overwritten at each piece and taken after the pacing sleep, so the wait for the piece is
        // not counted in the latency.
        _shared->lastPieceMicros = nowMicros();
        return true;
    }
    void close() override { }

private:
    std::shared_ptr<Shared> _shared;
    qsizetype _read = 0;
    std::chrono::steady_clock::time_point _started;
};

PocketsphinxRecognizer::Settings settingsOver(std::shared_ptr<RecordedInput::Shared> shared,
                                              const QString &vocabulary)
{
    PocketsphinxRecognizer::Settings settings;
    settings.modelFolder = kModelFolder;
    settings.vocabularyPath = vocabulary;
    // The factory holds its own reference to the shared block, and each input it makes replays the
    // same sound.
    settings.audioInput = [shared] { return std::make_unique<RecordedInput>(shared); };
    return settings;
}

// Either step can fail and leave its reason in the one failure text, which is printed here;
// callers need only test for null. The vocabulary is moved into the decoder, which is why
// accuracyFigure reads the file again for its own copy.
std::unique_ptr<PocketsphinxDecoder> loadDecoder(const QString &vocabularyPath)
{
    QString failure;
    auto vocabulary = SpeechVocabulary::read(vocabularyPath, &failure);
    auto decoder = vocabulary
        ? PocketsphinxDecoder::load(kModelFolder, std::move(*vocabulary), &failure)
        : nullptr;
    if (!decoder)
        std::printf("!! the decoder did not load: %s\n", qPrintable(failure));
    return decoder;
}

/// Feeds pieces until the end of speech; the final words and the times spent.
struct Decoded
{
    QString words;
    // Summed over the pieces fed, including the closing of the utterance.
    double processingMicros = 0;
    // The time of the closing piece alone: its processing, the partial words and endUtterance.
    double lastPieceMicros = 0;
    // Only the audio actually fed, which is less than the recording when speech ends early; the
    // real-time factor divides by this.
    double audioSeconds = 0;
};

// Runs one utterance as fast as the decoder goes, with no pacing, and stops at the first piece
// after speech has ended. The decoder is left outside an utterance, so the caller can use it again
// at once.
Decoded decode(PocketsphinxDecoder &decoder, const std::vector<qint16> &samples)
{
    Decoded decoded;
    decoder.startUtterance();
    bool speechSeen = false;
    for (size_t at = 0; at < samples.size(); at += size_t(kPiece)) {
        const size_t count = std::min(size_t(kPiece), samples.size() - at);
        const double started = nowMicros();
        decoder.process(samples.data() + at, qsizetype(count));
        // The partial words are dropped, but fetching them is part of the timed work.
        decoder.words();
        speechSeen = speechSeen || decoder.inSpeech();
        // Speech must have been heard first; otherwise the silence before the first word would end
        // the utterance at once.
        const bool ended = speechSeen && !decoder.inSpeech();
        // The second condition closes the utterance at the last piece when the recording stops
        // before the decoder has noticed the end of speech.
        if (ended || at + count >= samples.size()) {
            decoded.words = decoder.endUtterance();
            decoded.lastPieceMicros = nowMicros() - started;
        }
        decoded.processingMicros += nowMicros() - started;
        decoded.audioSeconds += double(count) / AudioInput::kSampleRate;
        if (ended)
            break;
    }
    // Reached with an open utterance when there were no samples and the loop never ran.
    if (decoder.inUtterance())
        decoded.words = decoder.endUtterance();
    return decoded;
}

int prepareFigures(const QString &vocabulary)
{
    auto shared = std::make_shared<RecordedInput::Shared>();
    // Read before the recogniser exists, so the growth covers its construction too. main calls
    // this function first, since memory freed by an earlier decoder could be used again and hide
    // part of the growth.
    const double before = residentMiB();
    PocketsphinxRecognizer recognizer(settingsOver(shared, vocabulary));
    QElapsedTimer clock;
    clock.start();
    const bool ready = run(recognizer.initialize([](const QString &) {}, [](const QString &) {}));
    const double micros = double(clock.nsecsElapsed()) / 1000.0;
    const double grown = residentMiB() - before;
    if (!ready) {
        std::printf("!! initialize answered false\n");
        return 1;
    }
    int missed = printGoal("initialize (model, dictionary, grammar)", micros, 1500);
    const bool memoryMet = grown <= 80.0;
    std::printf("%-44s %.1f MiB (goal \u2264 80 MiB)  %s\n", "resident memory growth", grown,
                memoryMet ? "goal met" : "GOAL MISSED");
    return missed + (memoryMet ? 0 : 1);
}

// main runs this on the same recording with each vocabulary, so the factors can be compared to see
// what the larger word list costs.
int decodeFigures(const QString &label, const QString &vocabulary)
{
    const auto decoder = loadDecoder(vocabulary);
    if (!decoder)
        return 1;
    const std::vector<qint16> samples = rawSamples(kGoForward);
    std::vector<double> factors;
    std::vector<double> lastPieces;
    QString words;
    // Of the 23 runs, 20 are counted.
    for (int run = 0; run < 23; ++run) {
        const Decoded decoded = decode(*decoder, samples);
        // Three untimed runs first, as the CPU's caches and the library's tables warm.
        if (run < 3)
            continue;
        // Processing time over audio time: 60,000 µs spent on 1.5 s of audio is 0.04. Below 1 the
        // decoder keeps up with speech.
        factors.push_back(decoded.processingMicros / (decoded.audioSeconds * 1e6));
        lastPieces.push_back(decoded.lastPieceMicros);
        words = decoded.words;
    }
    std::sort(factors.begin(), factors.end());
    // With 20 sorted factors this is index 10, the upper of the two middle values. The goal is
    // held against the slowest run, not the median.
    const double factorP50 = factors[factors.size() / 2];
    const double factorMax = factors.back();
    std::printf("goforward.raw, %s: \"%s\"\n", qPrintable(label), qPrintable(words));
    std::printf("%-44s p50 %.3f   max %.3f (goal \u2264 0.2)  %s\n",
                "  real-time factor, 100 ms pieces", factorP50, factorMax,
                factorMax <= 0.2 ? "goal met" : "GOAL MISSED");
    const Figures last = printFigures("  last piece to final words (processing)", lastPieces);
    return (factorMax <= 0.2 ? 0 : 1) + printGoal("  last piece p99", last.p99, 200);
}

// Times whole dictations through the recogniser with sound arriving at speaking pace, while a 1 ms
// timer on the same event loop records how long events have to wait.
int dictationFigures()
{
    auto shared = std::make_shared<RecordedInput::Shared>();
    shared->sound = rawSamples(kGoForward);
    shared->paced = true;
    PocketsphinxRecognizer recognizer(settingsOver(shared, kGoForwardWords));
    bool done = false;
    QString final;
    double finalMicros = 0;
    // These callbacks also serve the dictations below: an error, or a status other than
    // "listening", ends the wait for the current one. Initialising may already set the flag, so
    // each dictation clears it first.
    if (!run(recognizer.initialize([&](const QString &) { done = true; },
                                   [&](const QString &status) {
                                       if (status != QStringLiteral("listening"))
                                           done = true;
                                   }))) {
        std::printf("!! initialize answered false\n");
        return 1;
    }
    std::vector<double> endToFinal;
    std::vector<double> delays;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(1);
    double lastTick = 0;
    QObject::connect(&ticker, &QTimer::timeout, &ticker, [&] {
        const double now = nowMicros();
        // Only the time beyond the 1 ms interval counts: ticks 5,300 µs apart give a delay of
        // 4,300 µs, and an early tick gives 0.
        if (lastTick > 0)
            delays.push_back(std::max(0.0, now - lastTick - 1000.0));
        lastTick = now;
    });
    for (int dictation = 0; dictation < 10; ++dictation) {
        done = false;
        final.clear();
        // Forgets the last tick, so the pause between two dictations is not taken for a delay.
        lastTick = 0;
        ticker.start();
        run(recognizer.listen(
            [&](const SpeechResult &result) {
                // Partial results are ignored; the time is taken as the final words reach the
                // callback.
                if (result.finalResult) {
                    final = result.recognizedWords;
                    finalMicros = nowMicros();
                }
            },
            ListenOptions {}));
        // Sleeps until an event comes. The running ticker supplies one about every millisecond, so
        // the flag is looked at again even if nothing else happens.
        while (!done)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        ticker.stop();
        // Without final words finalMicros still holds an earlier dictation's time, so this round
        // must not enter the figures.
        if (final.isEmpty()) {
            std::printf("!! dictation %d gave no final words\n", dictation + 1);
            continue;
        }
        endToFinal.push_back(finalMicros - shared->lastPieceMicros);
    }
    std::printf("goforward.raw paced in real time, 10 dictations: \"%s\"\n", qPrintable(final));
    // No figures can be drawn from an empty list, so this counts as one miss.
    if (endToFinal.empty())
        return 1;
    const Figures last = printFigures("  last piece read to final words on UI", endToFinal);
    const Figures delay = printFigures("  UI-thread event delay (1 ms timer)", delays);
    return printGoal("  last piece to final words p99", last.p99, 200)
        + printGoal("  UI-thread event delay p99", delay.p99, 16);
}

QStringList firstSpokenNames(const SpeechVocabulary &vocabulary, int count)
{
    QFile file(kMedicines);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList names;
    QSet<QString> seen;
    const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
    // Starts at 1 to pass over the first line of the list, and stops early once enough names are
    // found.
    for (qsizetype i = 1; i < lines.size() && names.size() < count; ++i) {
        // The words the vocabulary holds, in its spelling: strengths ("500mg") are not
        // dictated, they are picked from the suggestions.
        QString spoken;
        const QStringList tokens = lines.at(i).split(u' ', Qt::SkipEmptyParts);
        for (const QString &token : tokens) {
            if (std::any_of(token.cbegin(), token.cend(), [](QChar c) { return c.isDigit(); }))
                continue;
            // Anything but a letter becomes a space, so commas and hyphens part words:
            // "Co-trimoxazole," becomes "co trimoxazole".
            for (QChar c : token)
                spoken.append(c.isLetter() ? c.toLower() : QChar(u' '));
            spoken.append(u' ');
        }
        const QString words = vocabulary.displayText(spoken);
        // Lines that differ only in strength, such as "Paracetamol 500mg" and "Paracetamol 650mg",
        // come to the same words and are taken once. A line with no words in the vocabulary is
        // passed over.
        if (!words.isEmpty() && !seen.contains(words)) {
            seen.insert(words);
            names.append(words);
        }
    }
    return names;
}

// Prints a count and the misheard names but returns nothing, so accuracy does not affect the exit
// code.
void accuracyFigure(const QString &vocabularyPath)
{
    QString failure;
    const auto vocabulary = SpeechVocabulary::read(vocabularyPath, &failure);
    const auto decoder = loadDecoder(vocabularyPath);
    if (!vocabulary || !decoder)
        return;
    const QStringList names = firstSpokenNames(*vocabulary, 100);
    QTemporaryDir scratch;
    int right = 0;
    QStringList wrong;
    for (const QString &name : names) {
        const QString wav = scratch.filePath(QStringLiteral("name.wav"));
        const QString raw = scratch.filePath(QStringLiteral("name.raw"));
        // Both programs are waited for, and a program that cannot be started also answers
        // non-zero. sox writes the headerless 16 kHz mono 16-bit form that rawSamples reads, and
        // adds 0.3 s of silence before the name and 1.0 s after it, which gives the decoder an end
        // of speech to find.
        if (QProcess::execute(
                QStringLiteral("espeak-ng"),
                {QStringLiteral("-v"), QStringLiteral("en-us"), QStringLiteral("-w"), wav, name})
                != 0
            || QProcess::execute(QStringLiteral("sox"),
                                 {wav, QStringLiteral("-r"), QStringLiteral("16000"),
                                  QStringLiteral("-c"), QStringLiteral("1"), QStringLiteral("-b"),
                                  QStringLiteral("16"), QStringLiteral("-e"),
                                  QStringLiteral("signed-integer"), QStringLiteral("-t"),
                                  QStringLiteral("raw"), raw, QStringLiteral("pad"),
                                  QStringLiteral("0.3"), QStringLiteral("1.0")})
                != 0) {
            std::printf("!! espeak-ng or sox failed\n");
            return;
        }
        const QString heard = decode(*decoder, rawSamples(raw)).words;
        // The whole name must match apart from case; one wrong word in a name of several makes it
        // wrong.
        if (heard.compare(name, Qt::CaseInsensitive) == 0)
            ++right;
        else
            wrong.append(name + QStringLiteral(" \u2192 ") + heard);
    }
    std::printf("first %lld list names spoken by espeak-ng: %d right\n",
                static_cast<long long>(names.size()), right);
    for (const QString &miss : wrong)
        std::printf("  %s\n", qPrintable(miss));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QString vocabulary = kBuiltInWords;
    const QStringList arguments = app.arguments();
    const qsizetype given = arguments.indexOf(QStringLiteral("--vocabulary"));
    // The option counts only with a value after it; as the last argument it is ignored and the
    // built-in words stay.
    if (given > 0 && given + 1 < arguments.size())
        vocabulary = arguments.at(given + 1);
    const bool medicineWords = QFile::exists(vocabulary);
    if (!medicineWords)
        std::printf("!! %s cannot be read: the medicine lines are left out.\n",
                    qPrintable(vocabulary));

    // Without a medicine vocabulary the small word list is used, so the preparation figures are
    // still printed.
    int missed = prepareFigures(medicineWords ? vocabulary : kGoForwardWords);
    missed += decodeFigures(QStringLiteral("its own words"), kGoForwardWords);
    if (medicineWords)
        missed += decodeFigures(QStringLiteral("the medicine words"), vocabulary);
    missed += dictationFigures();
    if (medicineWords)
        accuracyFigure(vocabulary);
    std::fflush(stdout);
    return missed == 0 ? 0 : 1;
}
