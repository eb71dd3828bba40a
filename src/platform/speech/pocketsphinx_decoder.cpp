/*
 * Recognises spoken vocabulary words with pocketsphinx, using a small grammar built from the
 * vocabulary instead of a general language model. Loading checks the model files, creates the
 * decoder, teaches it the words its dictionary lacks and then sets the grammar, in that order,
 * because the grammar can only use words the decoder knows. After that the decoder works one
 * utterance at a time: start, feed samples, look at the words so far, end. A single flag records
 * whether an utterance runs, and the calls check it before they touch the library.
 */
#include "platform/speech/pocketsphinx_decoder.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>

#include <pocketsphinx.h>
#include <sphinxbase/ckd_alloc.h>
#include <sphinxbase/err.h>
#include <sphinxbase/fsg_model.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace parvelo {

namespace {

// Names both the grammar and the search made from it; ps_set_search() finds the search by this
// same name.
const char *const kSearch = "medicine_words";

/// The library's last error on this thread: its own log is off (it writes the whole
/// configuration at every load), but the cause of a failed load goes into our one line.
thread_local QString tLastError;

// Keeps only errors and worse, each replacing the one before. The text is cut to fit 512 bytes,
// terminator included, and loses its trailing line break so that it can stand inside a one-line
// message.
void keepErrors(void *, err_lvl_t level, const char *format, ...)
{
    if (level < ERR_ERROR || !format)
        return;
    char text[512];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    tLastError = QString::fromUtf8(text).trimmed();
}

void routeLibraryLog()
{
    // The callback and the log file are settings of the whole library, not of one decoder, so they
    // are set once per process.
    static std::once_flag routed;
    std::call_once(routed, [] {
        err_set_callback(keepErrors, nullptr);
        // The settings dump at each load is written straight to the log file.
        err_set_logfp(nullptr);
    });
}

// With "bad phone" as the last error, "the load failed" becomes "the load failed (bad phone)";
// with none kept, the text comes back unchanged.
QString withLibraryCause(const QString &failure)
{
    return tLastError.isEmpty() ? failure : failure + QStringLiteral(" (") + tLastError + u')';
}

} // namespace

std::unique_ptr<PocketsphinxDecoder>
PocketsphinxDecoder::load(const QString &modelFolder, SpeechVocabulary vocabulary, QString *failure)
{
    routeLibraryLog();
    // An error left by an earlier load on this thread must not be given as the cause of this one.
    tLastError.clear();
    const QDir folder(modelFolder);
    const QString acoustic = folder.filePath(QStringLiteral("en-us/en-us"));
    const QString dictionary = folder.filePath(QStringLiteral("en-us/cmudict-en-us.dict"));
    // The library ends the whole program on some missing files: each one is looked for first.
    const QStringList needed = {
        acoustic + QStringLiteral("/mdef"),
        acoustic + QStringLiteral("/means"),
        acoustic + QStringLiteral("/variances"),
        acoustic + QStringLiteral("/transition_matrices"),
        acoustic + QStringLiteral("/feat.params"),
        acoustic + QStringLiteral("/noisedict"),
        dictionary,
    };
    for (const QString &path : needed) {
        if (!QFileInfo(path).isFile()) {
            *failure = QStringLiteral("the speech model file %1 is missing").arg(path);
            return nullptr;
        }
    }
    const QByteArray acousticPath = QFile::encodeName(acoustic);
    const QByteArray dictionaryPath = QFile::encodeName(dictionary);
    cmd_ln_t *config
        = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", acousticPath.constData(), "-dict",
                      dictionaryPath.constData(), "-samprate", "16000", nullptr);
    if (!config) {
        *failure = withLibraryCause(QStringLiteral("the speech decoder refused its settings"));
        return nullptr;
    }
    ps_decoder_t *decoder = ps_init(config);
    if (!decoder) {
        // No object owns the settings yet, so they are released by hand on this path.
        cmd_ln_free_r(config);
        *failure = withLibraryCause(
            QStringLiteral("the speech model in %1 did not load").arg(modelFolder));
        return nullptr;
    }
    // From here the object owns both handles, and every early return below frees them through its
    // destructor.
    std::unique_ptr<PocketsphinxDecoder> loaded(
        new PocketsphinxDecoder(config, decoder, std::move(vocabulary)));
    const auto &words = loaded->_vocabulary.words();
    for (const auto &word : words) {
        const QByteArray spoken = word.spoken.toUtf8();
        char *known = ps_lookup_word(decoder, spoken.constData());
        // A pronunciation already in the dictionary wins over the vocabulary's own. The returned
        // string was allocated by the library and has to go back through ckd_free().
        if (known) {
            ckd_free(known);
            continue;
        }
        if (word.phones.isEmpty()) {
            *failure = QStringLiteral("the speech dictionary has no \"%1\" and the vocabulary "
                                      "gives no pronunciation")
                           .arg(word.spoken);
            return nullptr;
        }
        const QByteArray phones = word.phones.toUtf8();
        // FALSE puts off rebuilding the search for each added word; the grammar set below builds
        // it with all of them.
        if (ps_add_word(decoder, spoken.constData(), phones.constData(), FALSE) < 0) {
            *failure = withLibraryCause(
                QStringLiteral("the pronunciation of \"%1\" has a phone the speech model does "
                               "not know")
                    .arg(word.spoken));
            return nullptr;
        }
    }
    // One or more vocabulary words: state 0 hears the first word, state 1 any further one.
    fsg_model_t *grammar = fsg_model_init(kSearch, ps_get_logmath(decoder), 1.0, 2);
    grammar->start_state = 0;
    grammar->final_state = 1;
    // Every word costs its share of the vocabulary, weighed as the decoder weighs a language
    // model: free words let short ones ("A", "E" of the vitamins) slip in between syllables,
    // and espeak-ng's list names came back right about a third as often.
    const double weight = cmd_ln_float_r(config, "-lw");
    // The words share the probability evenly, and multiplying its logarithm by the weight raises
    // it to that power. With 200 words each has 0.005, and a weight of 2 would make that 0.000025.
    // The result is a negative log value in the decoder's own base.
    const int wordCost
        = int(logmath_log(ps_get_logmath(decoder), 1.0 / double(words.size())) * weight);
    for (const auto &word : words) {
        const QByteArray spoken = word.spoken.toUtf8();
        const int id = fsg_model_word_add(grammar, spoken.constData());
        // The first arc leads from the start to the final state, the second loops there, so one
        // word is enough and any number may follow. Silence alone never reaches the final state.
        fsg_model_trans_add(grammar, 0, 1, wordCost, id);
        fsg_model_trans_add(grammar, 1, 1, wordCost, id);
    }
    const bool set
        = ps_set_fsg(decoder, kSearch, grammar) == 0 && ps_set_search(decoder, kSearch) == 0;
    // The decoder holds its own reference to a grammar it accepted; this gives up ours, whether or
    // not setting it worked.
    fsg_model_free(grammar);
    if (!set) {
        *failure = withLibraryCause(QStringLiteral("the speech grammar could not be set"));
        return nullptr;
    }
    return loaded;
}

PocketsphinxDecoder::PocketsphinxDecoder(cmd_ln_s *config, ps_decoder_s *decoder,
                                         SpeechVocabulary vocabulary)
    : _config(config)
    , _decoder(decoder)
    , _vocabulary(std::move(vocabulary))
{ }

// The utterance is ended while the decoder still exists. The settings are reference counted, so
// the decoder's share and ours are released separately.
PocketsphinxDecoder::~PocketsphinxDecoder()
{
    if (_inUtterance)
        ps_end_utt(_decoder);
    ps_free(_decoder);
    cmd_ln_free_r(_config);
}

bool PocketsphinxDecoder::startUtterance()
{
    if (_inUtterance)
        ps_end_utt(_decoder);
    // If the start fails the flag is false, so the other calls do nothing until a later start
    // succeeds.
    _inUtterance = ps_start_utt(_decoder) == 0;
    return _inUtterance;
}

bool PocketsphinxDecoder::process(const qint16 *samples, qsizetype count)
{
    if (!_inUtterance)
        return false;
    // The two FALSE arguments ask for the search to run now and say that this is a piece, not the
    // whole utterance.
    return ps_process_raw(_decoder, samples, size_t(count), FALSE, FALSE) >= 0;
}

bool PocketsphinxDecoder::inSpeech() const
{
    return _inUtterance && ps_get_in_speech(_decoder);
}

QString PocketsphinxDecoder::words() const
{
    if (!_inUtterance)
        return {};
    const char *heard = ps_get_hyp(_decoder, nullptr);
    return heard ? _vocabulary.displayText(QString::fromUtf8(heard)) : QString();
}

QString PocketsphinxDecoder::endUtterance()
{
    if (!_inUtterance)
        return {};
    // Cleared before the library call, so that the utterance counts as over even when ending it
    // fails.
    _inUtterance = false;
    if (ps_end_utt(_decoder) < 0)
        return {};
    // Asked again after the end, because the final pass may settle on other words than the last
    // partial answer.
    const char *heard = ps_get_hyp(_decoder, nullptr);
    return heard ? _vocabulary.displayText(QString::fromUtf8(heard)) : QString();
}

} // namespace parvelo
