// Namespaces: a test file puts everything after its includes in
// `namespace parvelo::<file name without .cpp> { namespace {`. Test files share compile units
// (unity batches), so two files' helpers of the same name must not meet in one namespace.
// Shared support lives in `namespace parvelo::test` and a test names it as `test::Name`, or
// brings it in at the top of its anonymous namespace with `using test::Name;` (`using
// namespace test;` where a file leans on many). No `using namespace parvelo;`.

#include <gtest/gtest.h>

#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#ifdef PARVELO_TEST_WIDGETS
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QGuiApplication>
using TestApplication = QGuiApplication;
#endif

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    testing::InitGoogleTest(&argc, argv);
    int result = 0;
    {
        TestApplication app(argc, argv);
        result = RUN_ALL_TESTS();
    }
    // Qt Multimedia 6.4 disconnects its PulseAudio context at exit without holding the
    // engine's lock; a sound test's process then sometimes aborted inside libpulse after
    // every test had passed. The leak check runs here instead, and the exit skips the
    // library destructors.
#if defined(__SANITIZE_ADDRESS__)
    __lsan_do_leak_check();
#endif
    std::fflush(nullptr);
    std::_Exit(result);
}
