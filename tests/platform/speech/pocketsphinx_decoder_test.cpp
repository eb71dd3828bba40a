/*
 * Feeds recorded and synthesised speech to PocketsphinxDecoder and checks the words it reports,
 * then checks that loading fails with a useful message. loadDecoder reads a vocabulary and hands
 * it to the decoder along with a model folder. decode then takes one utterance from startUtterance
 * through repeated process calls to endUtterance, noting the words heard on the way. A decoder can
 * be used for several utterances, one after the other.
 */
#include "platform/speech/pocketsphinx_decoder.h"

#include "support/speech/speech_audio.h"

#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace parvelo::pocketsphinx_decoder_test {
namespace {

// Built from the source folder given at compile time, so the test does not depend on the working
// directory.
const QString kGoForwardWords
    = QStringLiteral(PARVELO_SOURCE_DIR "/tests/data/speech/goforward_words.txt");
// The ":/" prefix reads from the Qt resources built into the program, not from the disk.
const QString kBuiltInWords = QStringLiteral(":/assets/speech/medicine_words.txt");

// Returns null both when the vocabulary cannot be read and when the decoder refuses to load;
// `failure` then tells which. The vocabulary is moved into the decoder.
std::unique_ptr<PocketsphinxDecoder> loadDecoder(const QString &vocabularyPath, QString *failure,
                                                 const QString &modelFolder
                                                 = test::speechModelFolder())
{
    auto vocabulary = SpeechVocabulary::read(vocabularyPath, failure);
    if (!vocabulary)
        return nullptr;
    return PocketsphinxDecoder::load(modelFolder, std::move(*vocabulary), failure);
}

struct Heard
{
    QStringList partials;
    QString final;
};

/// Feeds `samples` in pieces of a tenth of a second, as the sound input gives them, until
/// the decoder hears the end of speech (or the sound ends).
Heard decode(PocketsphinxDecoder &decoder, const std::vector<qint16> &samples)
{
    Heard heard;
    EXPECT_TRUE(decoder.startUtterance());
    constexpr size_t piece = PocketsphinxDecoder::kSampleRate / 10;
    bool speechSeen = false;
    for (size_t at = 0; at < samples.size(); at += piece) {
        // The last piece may be shorter than the others; without the limit, process would read
        // past the end of the samples.
        const size_t count = std::min(piece, samples.size() - at);
        EXPECT_TRUE(decoder.process(samples.data() + at, qsizetype(count)));
        const QString words = decoder.words();
        // Keeps a guess only when it is not empty and differs from the last one kept: "go", "go",
        // "go forward" gives two partials.
        if (!words.isEmpty() && (heard.partials.isEmpty() || heard.partials.last() != words))
            heard.partials.append(words);
        // Remembers that speech has begun, because inSpeech() is also false in the silence before
        // the first word and would otherwise end the loop on the first piece.
        speechSeen = speechSeen || decoder.inSpeech();
        if (speechSeen && !decoder.inSpeech())
            break;
    }
    // Reached both when speech ended and when the samples ran out, so the utterance is closed and
    // the decoder can start another.
    heard.final = decoder.endUtterance();
    return heard;
}

TEST(PocketsphinxDecoderTest, HearsGoForwardTenMetersWordByWord)
{
    QString failure;
    const auto decoder = loadDecoder(kGoForwardWords, &failure);
    ASSERT_TRUE(decoder) << failure.toStdString();
    const std::vector<qint16> samples = test::rawSamples(test::goForwardRecording());
    ASSERT_FALSE(samples.empty());

    const Heard heard = decode(*decoder, samples);
    EXPECT_EQ(heard.final, u"go forward ten meters");
    // The words grow as the speaker goes on: the first partial comes before the last word.
    ASSERT_GE(heard.partials.size(), 3) << heard.partials.join(u" | ").toStdString();
    EXPECT_EQ(heard.partials.first(), u"go");
    EXPECT_EQ(heard.partials.last(), u"go forward ten meters");
    // endUtterance must leave no utterance open, or the second decode below could not start its
    // own.
    EXPECT_FALSE(decoder->inUtterance());

    // The same decoder hears the next utterance afresh.
    EXPECT_EQ(decode(*decoder, samples).final, u"go forward ten meters");
}

TEST(PocketsphinxDecoderTest, HearsMedicineNamesInTheListSpelling)
{
    QString failure;
    // The program's own vocabulary, as the recogniser reads it.
    const auto decoder = loadDecoder(kBuiltInWords, &failure);
    ASSERT_TRUE(decoder) << failure.toStdString();
    // None of these is in the US dictionary: each is known only through our pronunciation.
    const QString names[] = {QStringLiteral("Paracetamol"), QStringLiteral("Pantoprazole"),
                             QStringLiteral("Azithromycin")};
    for (const QString &name : names) {
        SCOPED_TRACE(name.toStdString());
        const auto samples = test::spokenByEspeak(name, &failure);
        ASSERT_TRUE(samples) << failure.toStdString();
        // The comparison is exact, capital letter included, so the decoder has to give back the
        // spelling of the list.
        EXPECT_EQ(decode(*decoder, *samples).final, name);
    }
}

TEST(PocketsphinxDecoderTest, RefusesToLoadWithTheCauseNamed)
{
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    const auto vocabularyFile = [&](const char *name, const QByteArray &text) {
        return test::writeVocabulary(scratch.path(), QString::fromUtf8(name), text);
    };
    // `cause` is a piece of the expected message, not all of it. In both written vocabularies "Go"
    // is fine and the second line is at fault: one gives a pronunciation after the tab with the
    // unknown phone QQ, the other gives none. The messages name the word in lower case, though the
    // file has a capital.
    const struct
    {
        const char *name;
        QString vocabulary;
        QString modelFolder;
        const char *cause;
    } cases[] = {
        {"no model folder", kGoForwardWords, scratch.filePath(QStringLiteral("nowhere")),
         "is missing"},
        {"a phone the model does not know",
         vocabularyFile("phone.txt", "Go\nZorbazole\tZ AO R B QQ Z OW L\n"),
         test::speechModelFolder(), "\"zorbazole\" has a phone"},
        {"a word neither in the dictionary nor pronounced",
         vocabularyFile("word.txt", "Go\nZorbazole\n"), test::speechModelFolder(),
         "no \"zorbazole\""},
    };
    for (const auto &refused : cases) {
        SCOPED_TRACE(refused.name);
        QString failure;
        EXPECT_FALSE(loadDecoder(refused.vocabulary, &failure, refused.modelFolder));
        // A null decoder alone would not show why loading failed, so the message has to name this
        // case's own cause.
        EXPECT_TRUE(failure.contains(QString::fromUtf8(refused.cause))) << failure.toStdString();
    }
}

} // namespace
} // namespace parvelo::pocketsphinx_decoder_test
