#include "platform/speech/speech_recognizer.h"

#include "platform/errors.h"
#include "platform/speech/unavailable_speech_recognizer.h"

#include "support/async/run_task.h"
#include "support/debug_lines.h"

#include <gtest/gtest.h>

namespace parvelo::speech_recognizer_test {
namespace {

TEST(SpeechRecognizerTest, UnconfiguredTheProcessHasARecogniserThatIsNeverAvailable)
{
    UnavailableSpeechRecognizer own;
    SpeechRecognizer::configure(&own);
    EXPECT_EQ(&SpeechRecognizer::shared(), &own);
    // Also takes the local recogniser out of shared use before it goes out of scope.
    SpeechRecognizer::configure(nullptr);
    SpeechRecognizer &shared = SpeechRecognizer::shared();
    EXPECT_NE(&shared, &own);

    const test::LogLines log;
    bool told = false;
    EXPECT_FALSE(test::runTask(shared.initialize([&](const QString &) { told = true; },
                                                 [&](const QString &) { told = true; })));
    EXPECT_EQ(log.lines().size(), 1);
    EXPECT_THROW(test::runTask(shared.listen([&](const SpeechResult &) { told = true; }, {})),
                 StateError);
    test::runTask(shared.stop());
    test::runTask(shared.cancel());
    EXPECT_FALSE(shared.isListening());
    // Lets a late callback arrive before `told` is judged.
    settle();
    EXPECT_FALSE(told);
}

} // namespace
} // namespace parvelo::speech_recognizer_test
