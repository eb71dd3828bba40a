/*
 * Checks the notice that an administrator can publish to the business homes. Each test writes the
 * global message document, runs checkGlobalPopup on an open home and looks at three results: the
 * dialog, the shown flag and the debug lines. The flag is owned by the caller and passed by
 * pointer, and it carries the memory of a shown notice from one check to the next. Two tests hold
 * back the server's answer to cover a timeout and a home that closes during the read.
 */
#include "ui/business/home/global_notice_dialog.h"

#include "models/business/settings_schema.h"
#include "support/debug_lines.h"
#include "support/fakes/silent_document_server.h"
#include "support/fixtures/business_home_world.h"

#include <QLabel>
#include <QPushButton>

#include <chrono>

using namespace std::chrono_literals;

namespace parvelo::global_notice_dialog_test {
namespace {

using namespace test;

// Expected both for a document with a field of the wrong type and for a read that times out.
const QString logLine = u"Optional administrator notice is unavailable."_s;

class GlobalNoticeTest : public BusinessHomeWorld
{
public:
    /// Runs the home's check and waits for it to end.
    void check(QWidget *home, bool *shown, AdminNoticeService service)
    {
        // Returns while the notice is still open: unlike the contact task, the check does not wait
        // for its dialog to close.
        runTask(checkGlobalPopup(home, service, shown));
        settle();
    }
    void check(QWidget *home, bool *shown) { check(home, shown, notices()); }

    // Lives as long as the test, while the lines themselves are read through the static
    // DebugLines::lines().
    DebugLines debug;
};

TEST_F(GlobalNoticeTest, AnActiveNoticeIsShownOncePerHome)
{
    write(SettingsSchema::globalMessagePath,
          fields({{u"isActive"_s, true},
                  {u"message"_s, u"कल सुबह 9 से 10 बजे तक सेवा बंद रहेगी।\nPlease plan ahead."_s}}));
    QWidget *home = openOwnerHome(u"Clinic"_s);
    ASSERT_TRUE(home);
    bool shown = false;
    check(home, &shown);

    EXPECT_TRUE(shown);
    QDialog *dialog = openDialog(u"importantNoticeDialog"_s);
    ASSERT_TRUE(dialog);
    // The parent is the home page itself, so the dialog is destroyed together with it.
    EXPECT_EQ(dialog->parentWidget(), home);
    EXPECT_EQ(child<QLabel>(dialog, u"importantNoticeTitle"_s)->text(), u"Important Notice"_s);
    const QString message = child<QLabel>(dialog, u"importantNoticeMessage"_s)->text();
    // Looks for the first line alone, as the label holds escaped markup and not the stored text
    // character for character.
    EXPECT_TRUE(message.contains(u"कल सुबह 9 से 10 बजे तक सेवा बंद रहेगी।"_s));
    EXPECT_EQ(child<QLabel>(dialog, u"importantNoticeMessage"_s)->font().pointSizeF(), 15);
    auto *understood = child<QPushButton>(dialog, u"importantNoticeUnderstood"_s);
    EXPECT_EQ(understood->text(), u"Understood"_s);
    EXPECT_TRUE(understood->hasFocus());

    understood->click();
    flushDeferredDeletes();
    EXPECT_EQ(openDialog(u"importantNoticeDialog"_s), nullptr);

    // The flag belongs to the home: the same home never shows it twice.
    check(home, &shown);
    EXPECT_EQ(openDialog(u"importantNoticeDialog"_s), nullptr);
    EXPECT_TRUE(DebugLines::lines().isEmpty());
}

TEST_F(GlobalNoticeTest, TheNoticeTextIsShownAsTextNotMarkup)
{
    write(SettingsSchema::globalMessagePath,
          fields({{u"isActive"_s, true}, {u"message"_s, u"<b>5 < 6</b> & <a href=x>link</a>"_s}}));
    QWidget *home = openOwnerHome(u"Clinic"_s);
    bool shown = false;
    check(home, &shown);
    QDialog *dialog = openDialog(u"importantNoticeDialog"_s);
    ASSERT_TRUE(dialog);
    auto *label = child<QLabel>(dialog, u"importantNoticeMessage"_s);
    EXPECT_FALSE(label->text().contains(u"<b>"_s));
    EXPECT_FALSE(label->text().contains(u"<a href"_s));
    // The tags are escaped, so <b> arrives as &lt;b&gt; and the reader sees the characters that
    // were typed.
    EXPECT_TRUE(label->text().contains(u"&lt;b&gt;5 &lt; 6&lt;/b&gt;"_s));
}

TEST_F(GlobalNoticeTest, NothingPublishedShowsNothingAndABrokenDocumentLogsTheLine)
{
    struct Case
    {
        const char *name;
        std::optional<Value> document;
        bool logs;
    };
    // A field that is absent, false or empty means nothing is published and stays quiet. A field
    // of the wrong type, such as the text "true" for isActive or 7 for message, also shows nothing
    // but logs the line.
    const Case cases[] = {
        {"missing", std::nullopt, false},
        {"inactive", fields({{u"isActive"_s, false}, {u"message"_s, u"Hello"_s}}), false},
        {"noActiveField", fields({{u"message"_s, u"Hello"_s}}), false},
        {"emptyMessage", fields({{u"isActive"_s, true}, {u"message"_s, u""_s}}), false},
        {"noMessage", fields({{u"isActive"_s, true}}), false},
        {"activeAsText", fields({{u"isActive"_s, u"true"_s}, {u"message"_s, u"Hello"_s}}), true},
        {"messageAsNumber", fields({{u"isActive"_s, true}, {u"message"_s, 7}}), true},
    };
    QWidget *home = openOwnerHome(u"Clinic"_s);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The lines are shared by the cases, so they are cleared to leave only those of this one.
        DebugLines::lines().clear();
        if (c.document)
            write(SettingsSchema::globalMessagePath, *c.document);
        else
            remove(SettingsSchema::globalMessagePath);
        // A new flag for each case, because one already set would suppress the notice by itself.
        bool shown = false;
        check(home, &shown);
        EXPECT_FALSE(shown);
        EXPECT_EQ(openDialog(u"importantNoticeDialog"_s), nullptr);
        EXPECT_EQ(DebugLines::lines(), c.logs ? QStringList {logLine} : QStringList {});
    }
}

TEST_F(GlobalNoticeTest, AReadThatDoesNotAnswerGivesUpAfterTenSeconds)
{
    write(SettingsSchema::globalMessagePath,
          fields({{u"isActive"_s, true}, {u"message"_s, u"Hello"_s}}));
    QWidget *home = openOwnerHome(u"Clinic"_s);
    // Stands in front of the real local server and holds the answers until release() is called.
    // The home was opened before this through the normal client.
    const auto silent = std::make_shared<SilentServer>(server);
    Firestore silentClient(silent);
    bool shown = false;
    DebugLines::lines().clear();

    // The check() helper would not do here: it waits for the end, which comes only after the test
    // moves the clock.
    TaskProbe probe(checkGlobalPopup(home, AdminNoticeService(silentClient, clock), &shown));
    settle();
    // Stops one millisecond short: at 9999 ms the check must still be waiting, and the next 1 ms
    // makes the full ten seconds.
    clock.advance(9999ms);
    settle();
    EXPECT_FALSE(probe.done());
    clock.advance(1ms);
    ASSERT_TRUE(waitUntil([&] { return probe.done(); }));
    EXPECT_FALSE(shown);
    EXPECT_EQ(DebugLines::lines(), QStringList {logLine});

    // The answer that comes late is dropped.
    silent->release();
    settle();
    EXPECT_EQ(openDialog(u"importantNoticeDialog"_s), nullptr);
}

TEST_F(GlobalNoticeTest, AHomeClosedWhileReadingShowsNothing)
{
    write(SettingsSchema::globalMessagePath,
          fields({{u"isActive"_s, true}, {u"message"_s, u"Hello"_s}}));
    QWidget *home = openOwnerHome(u"Clinic"_s);
    const auto silent = std::make_shared<SilentServer>(server);
    Firestore silentClient(silent);
    // Declared before the probe, so the flag outlives the task that holds a pointer to it.
    bool shown = false;
    TaskProbe probe(checkGlobalPopup(home, AdminNoticeService(silentClient, clock), &shown));
    settle();

    // A new access decision replaces every page under the gate.
    write(u"users/"_s + ownerUid, with(activeOwner(), {{u"adminAccessBlocked"_s, true}}));
    ASSERT_TRUE(waitUntil([&] {
        return navigatorPage() && navigatorPage()->objectName() == u"businessUnavailablePage"_s;
    }));
    // The answer arrives only now, with the home already replaced. It carries an active notice, so
    // the closed page is the reason nothing is shown.
    silent->release();
    ASSERT_TRUE(waitUntil([&] { return probe.done(); }));
    settle();
    EXPECT_FALSE(shown);
    EXPECT_EQ(openDialog(u"importantNoticeDialog"_s), nullptr);
}

} // namespace
} // namespace parvelo::global_notice_dialog_test
