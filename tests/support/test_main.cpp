// Namespaces: a test file puts everything after its includes in `namespace parvelo {
// namespace {`; shared support lives in `namespace parvelo::test` and a test names it as
// `test::Name`, or brings it in at the top of its anonymous namespace with `using test::Name;`
// (`using namespace test;` where a file leans on many). No `using namespace parvelo;`.

#include <gtest/gtest.h>

#include <QtGlobal>
#ifdef PARVELO_TEST_WIDGETS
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
    return RUN_ALL_TESTS();
}
