/*
 * Checks how a vocabulary text is parsed, how recognised words are turned back into display text,
 * and how bad input is refused. parse() takes one word a line, with an optional TAB and
 * pronunciation, and skips comment lines. A refusal gives no vocabulary and puts its cause in the
 * string passed in.
 */
#include "platform/speech/speech_vocabulary.h"

#include "support/case_name.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace parvelo::speech_vocabulary_test {
namespace {

using test::CaseName;

TEST(SpeechVocabularyTest, ReadsWordsAndPronunciationsAndAnswersInTheListSpelling)
{
    QString failure;
    const auto vocabulary = SpeechVocabulary::parse(
        "# comment\nAcid\nPantoprazole\tP AE N T AH P R AE Z OW L\nTablet\n# trailing note\n",
        &failure);
    ASSERT_TRUE(vocabulary) << failure.toStdString();
    ASSERT_EQ(vocabulary->words().size(), 3u);
    // Index 1 although it stands on the third line: comments take no place in the list. The word
    // is kept twice, as written for display and in lower case for matching.
    EXPECT_EQ(vocabulary->words()[1].display, u"Pantoprazole");
    EXPECT_EQ(vocabulary->words()[1].spoken, u"pantoprazole");
    EXPECT_EQ(vocabulary->words()[1].phones, u"P AE N T AH P R AE Z OW L");
    // A word without a TAB is accepted and has no phones of its own.
    EXPECT_TRUE(vocabulary->words()[0].phones.isEmpty());

    const struct
    {
        const char *heard;
        const char *shown;
    } answers[] = {
        {"pantoprazole", "Pantoprazole"},
        {"pantoprazole tablet", "Pantoprazole Tablet"},
        // Fillers and words outside the vocabulary never reach the field.
        {"<sil> acid ++noise++ stranger", "Acid"},
        {"", ""},
    };
    for (const auto &answer : answers) {
        SCOPED_TRACE(answer.heard);
        EXPECT_EQ(vocabulary->displayText(QString::fromUtf8(answer.heard)),
                  QString::fromUtf8(answer.shown));
    }
}

struct BadFile
{
    // Also the name of the test case, through CaseName.
    const char *name;
    QByteArray text;
    const char *cause;
};

class SpeechVocabularyRefusalTest : public ::testing::TestWithParam<BadFile>
{ };

TEST_P(SpeechVocabularyRefusalTest, RefusesWithItsCause)
{
    QString failure;
    EXPECT_FALSE(SpeechVocabulary::parse(GetParam().text, &failure));
    EXPECT_TRUE(failure.contains(QString::fromUtf8(GetParam().cause))) << failure.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Files, SpeechVocabularyRefusalTest,
    ::testing::Values(BadFile {"Empty", "", "holds no words"},
                      BadFile {"CommentsOnly", "# nothing here\n", "holds no words"},
                      BadFile {"BlankLine", "Acid\n\nTablet\n", "line 2"},
                      BadFile {"TwoWordsOnALine", "Acid Tablet\n", "line 1"},
                      BadFile {"TwoTabs", "Acid\tAE S\tAH D\n", "more than one TAB"},
                      BadFile {"EmptyPronunciation", "Acid\t\n", "pronunciation"},
                      BadFile {"DoubleSpaceInPronunciation", "Acid\tAE  S AH D\n", "pronunciation"},
                      BadFile {"LowerCasePhone", "Acid\tae s ah d\n", "pronunciation"},
                      BadFile {"WindowsLineEnd", "Acid\r\n", "line 1"},
                      BadFile {"RepeatedIgnoringCase", "Acid\nACID\n", "repeats the word \"acid\""},
                      BadFile {"NotUtf8", "Ac\xff\x66id\n", "UTF-8"}),
    CaseName());

TEST(SpeechVocabularyTest, AMissingFileIsACause)
{
    QTemporaryDir scratch;
    QString failure;
    EXPECT_FALSE(SpeechVocabulary::read(scratch.filePath(QStringLiteral("none.txt")), &failure));
    EXPECT_TRUE(failure.contains(u"cannot be read")) << failure.toStdString();
}

} // namespace
} // namespace parvelo::speech_vocabulary_test
