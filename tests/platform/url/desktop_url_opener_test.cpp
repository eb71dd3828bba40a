#include "platform/url/desktop_url_opener.h"

#include "support/async/wait_until.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <chrono>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace parvelo::desktop_url_opener_test {
namespace {

/// A system opener of our own first on PATH while the fixture lives: it writes the arguments
/// it was given, one a line after their count, then runs `ending`.
class DesktopUrlOpenerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        _path = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(dir.path()) + ':' + _path);
    }

    void TearDown() override
    {
        // Every opener this test started has ended and its process object is gone.
        EXPECT_TRUE(waitUntil(
            [] { return QCoreApplication::instance()->findChildren<QProcess *>().isEmpty(); },
            10s));
        qputenv("PATH", _path);
    }

    void installOpener(const QString &ending) const
    {
        QFile script(dir.filePath(u"xdg-open"_s));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
        const QString text = u"#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '"_s
            + dir.filePath(u"arguments.part"_s) + u"'\nmv '"_s + dir.filePath(u"arguments.part"_s)
            + u"' '"_s + dir.filePath(u"arguments"_s) + u"'\n"_s + ending + u'\n';
        script.write(text.toUtf8());
        script.close();
        ASSERT_TRUE(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QFile::remove(dir.filePath(u"arguments"_s));
    }

    QStringList arguments() const
    {
        QFile file(dir.filePath(u"arguments"_s));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }

    QTemporaryDir dir;

private:
    QByteArray _path;
};

// Only a handler that took the link may make a caller wait for the browser: an opener that
// finds no program for it says so by its exit status, and that is the answer.
TEST_F(DesktopUrlOpenerTest, AnswersWhatTheSystemOpenerReportsByItsExitStatus)
{
    struct Case
    {
        const char *name;
        QString ending;
        bool opened;
    };
    const Case cases[] = {
        {"a handler took the link", u"exit 0"_s, true},
        {"no program for the link", u"exit 3"_s, false},
        {"no handler could start", u"exit 4"_s, false},
        {"the opener was killed", u"kill -9 $$"_s, false},
    };
    const QUrl link(u"https://signin.parvelo.test/desktop_auth#port=4711&state=abc"_s);
    DesktopUrlOpener opener;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        installOpener(c.ending);
        TaskProbe<bool> probe(opener.open(link));
        ASSERT_TRUE(waitUntil([&] { return probe.done(); }));
        EXPECT_EQ(probe.result(), c.opened);
        EXPECT_EQ(arguments(), (QStringList {u"1"_s, link.toString(QUrl::FullyEncoded)}));
    }
}

TEST_F(DesktopUrlOpenerTest, TheLinkIsOneArgumentThatNoShellReads)
{
    installOpener(u"exit 0"_s);
    const QString marker = dir.filePath(u"ran"_s);
    const QUrl link(u"https://clinic.example/book?name=a;touch%20"_s + marker + u"&x=$(touch%20"_s
                    + marker + u")`touch%20"_s + marker + u"`"_s);
    ASSERT_TRUE(link.isValid());
    DesktopUrlOpener opener;
    TaskProbe<bool> probe(opener.open(link));
    ASSERT_TRUE(waitUntil([&] { return probe.done(); }));
    EXPECT_TRUE(probe.result());
    EXPECT_EQ(arguments(), (QStringList {u"1"_s, link.toString(QUrl::FullyEncoded)}));
    EXPECT_FALSE(QFile::exists(marker));
}

// Some openers run the browser in the foreground and end only when it closes: one still
// running after the wait opened a handler, and it is left to run rather than killed.
TEST_F(DesktopUrlOpenerTest, AnOpenerStillRunningAfterTheWaitOpenedAndRunsOn)
{
    const QString closed = dir.filePath(u"closed"_s);
    installOpener(u"sleep 2\ntouch '"_s + closed + u"'\nexit 0"_s);
    DesktopUrlOpener opener(100ms);
    TaskProbe<bool> probe(opener.open(QUrl(u"https://clinic.example/"_s)));
    ASSERT_TRUE(waitUntil([&] { return probe.done(); }));
    EXPECT_TRUE(probe.result());
    EXPECT_FALSE(QFile::exists(closed));
    EXPECT_TRUE(waitUntil([&] { return QFile::exists(closed); }, 10s));
}

TEST_F(DesktopUrlOpenerTest, ALinkWithoutASchemeStartsNothing)
{
    installOpener(u"exit 0"_s);
    DesktopUrlOpener opener;
    TaskProbe<bool> probe(opener.open(QUrl(u"-x"_s)));
    ASSERT_TRUE(waitUntil([&] { return probe.done(); }));
    EXPECT_FALSE(probe.result());
    EXPECT_TRUE(arguments().isEmpty());
}

} // namespace
} // namespace parvelo::desktop_url_opener_test
