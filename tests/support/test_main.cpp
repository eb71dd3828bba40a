// Namespaces: a test file puts everything after its includes in
// `namespace parvelo::<file name without .cpp> { namespace {`. Test files share compile units
// (unity batches), so two files' helpers of the same name must not meet in one namespace.
// Shared support lives in `namespace parvelo::test` and a test names it as `test::Name`, or
// brings it in at the top of its anonymous namespace with `using test::Name;` (`using
// namespace test;` where a file leans on many). No `using namespace parvelo;`.

#include "platform/audio/pulse_announcement_audio.h"
#include "platform/clock.h"

#include "support/async/run_task.h"

#include <gtest/gtest.h>

#include <QtGlobal>
#ifdef PARVELO_TEST_WIDGETS
#include "support/drivers/look_capture.h"
#include "ui/theme/style_sheet.h"

#include <QApplication>
using TestApplication = QApplication;
#else
#include <QGuiApplication>
using TestApplication = QGuiApplication;
#endif

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    testing::InitGoogleTest(&argc, argv);
    TestApplication app(argc, argv);
#ifdef PARVELO_TEST_WIDGETS
    // Screens are tested in the program's own look.
    parvelo::applyApplicationStyleSheet();
    parvelo::test::captureLooksWhenAsked();
#endif
    const int result = RUN_ALL_TESTS();
    // As the program closes: the sound tests' players end while the event loop still runs.
    parvelo::SystemTimerFactory timers;
    parvelo::test::runTask(parvelo::PulseAnnouncementAudio::closeAll(timers));
    return result;
}
