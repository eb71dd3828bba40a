// The choice between the medical store's side and the lab's: each way of answering it, what
// is pushed for each answer, and nothing when the asking page went meanwhile.

#include "ui/pharmacy/connected_care_entry.h"

#include "platform/async/detach.h"
#include "support/async/wait_until.h"
#include "support/case_name.h"
#include "support/drivers/screenshots.h"
#include "ui/widgets/navigator.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

using namespace Qt::StringLiterals;

namespace parvelo::connected_care_entry_test {
namespace {

using namespace test;

// Labels stand in for the real homes, and both probes are left empty, so these tests concern only
// which side is pushed.
ConnectedCareWorkspaceDeps plainHomes()
{
    return {.medicalHome = [] { return new QLabel(u"medical"_s); },
            .labHome = [] { return new QLabel(u"lab"_s); },
            .watchMemberships = {},
            .hasBills = {}};
}

// Sets `ended` only after the entry has run to its end, so false means it is still waiting, either
// for an answer or for the pushed page to close.
QCoro::Task<> openAndNote(QWidget *from, bool *ended)
{
    auto opening = openConnectedCareEntry(from, plainHomes());
    co_await opening;
    *ended = true;
}

// A window with a navigator whose only page, `home`, is the one that asks. A depth of 1 therefore
// means that nothing was pushed.
class ConnectedCareEntryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        window = std::make_unique<QWidget>();
        window->resize(700, 700);
        navigator = new Navigator;
        (new QVBoxLayout(window.get()))->addWidget(navigator);
        home = new QWidget;
        navigator->push(home);
        window->show();
        settle();
    }
    void TearDown() override
    {
        // The window owns the navigator, its pages and an open dialog, so they go with it;
        // flushing then carries out the deletions that were only scheduled.
        window.reset();
        flushDeferredDeletes();
    }
    /// Opens the entry from the home and gives its dialog once it shows.
    ConnectedCareEntry *ask()
    {
        // Detached because the entry ends only after it is answered; waiting for it here would
        // never reach the answer.
        detach(openAndNote(home, &ended));
        ConnectedCareEntry *dialog = nullptr;
        // The dialog appears as a child of the window some time after the call. If none is found
        // in time the result is null, so callers check it first.
        waitUntil([&] {
            dialog = window->findChild<ConnectedCareEntry *>();
            return dialog && dialog->isVisible();
        });
        return dialog;
    }

    std::unique_ptr<QWidget> window;
    Navigator *navigator = nullptr;
    QWidget *home = nullptr;
    bool ended = false;
};

struct Way
{
    const char *name;
    // Gives the answer as a user would, by a button or a key, once the dialog is showing.
    std::function<void(ConnectedCareEntry &)> answer;
    /// The side of the workspace pushed; none when nothing is.
    std::optional<bool> pathology;
};

void PrintTo(const Way &way, std::ostream *out)
{
    *out << way.name;
}

// Finds the button by its object name. `click()` emits its signal within the call, so the choice
// has been made when this returns.
void press(ConnectedCareEntry &dialog, const QString &name)
{
    dialog.findChild<QPushButton *>(name)->click();
}

// In the last column false means the medical side and nullopt means that nothing is pushed. The
// Return key goes to whichever widget has the focus, so that row also fixes where the focus rests
// when the dialog opens.
const Way kWays[] = {
    {"Medical", [](ConnectedCareEntry &d) { press(d, u"connected-care-medical"_s); }, false},
    {"Pathology", [](ConnectedCareEntry &d) { press(d, u"connected-care-pathology"_s); }, true},
    {"Close", [](ConnectedCareEntry &d) { press(d, u"connectedCareEntryClose"_s); }, std::nullopt},
    {"Escape", [](ConnectedCareEntry &d) { QTest::keyClick(&d, Qt::Key_Escape); }, std::nullopt},
    {"EnterTakesTheMedicalStoreFirst",
     [](ConnectedCareEntry &) { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return); },
     false},
};

class ConnectedCareEntryWayTest : public ConnectedCareEntryTest,
                                  public ::testing::WithParamInterface<Way>
{ };

TEST_P(ConnectedCareEntryWayTest, OpensTheChosenSideOrNothing)
{
    const Way &way = GetParam();
    ConnectedCareEntry *dialog = ask();
    ASSERT_TRUE(dialog);
    // `QApplication::focusWidget()` gives a widget only while a window of the application is
    // active, and the Return row depends on it.
    dialog->activateWindow();
    settle();
    way.answer(*dialog);
    settle();
    // A closed dialog may still be waiting for its deferred deletion; without this, the search
    // below could find it.
    flushDeferredDeletes();
    EXPECT_FALSE(window->findChild<ConnectedCareEntry *>());
    // Asks whether a side is expected at all, not which one: the medical row holds false and still
    // goes on to the checks of the pushed page.
    if (!way.pathology) {
        EXPECT_EQ(navigator->depth(), 1);
        EXPECT_EQ(navigator->currentPage(), home);
        EXPECT_TRUE(ended);
        return;
    }
    ASSERT_EQ(navigator->depth(), 2);
    // `findChild` looks only below the page and never at the page itself, so the workspace is
    // expected inside the page that was pushed.
    auto *workspace = navigator->currentPage()->findChild<ConnectedCareWorkspace *>();
    ASSERT_TRUE(workspace);
    EXPECT_EQ(workspace->pathology(), *way.pathology);
    // The entry ends when the page it pushed is closed.
    EXPECT_FALSE(ended);
    // Popping the workspace's page is what lets the waiting entry finish, so `ended` turns true
    // only after this.
    navigator->pop();
    settle();
    EXPECT_TRUE(ended);
}

INSTANTIATE_TEST_SUITE_P(Ways, ConnectedCareEntryWayTest, ::testing::ValuesIn(kWays), CaseName());

TEST_F(ConnectedCareEntryTest, TheDialogSaysWhichNumberToLinkAndOffersBothSides)
{
    ConnectedCareEntry *dialog = ask();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->findChild<QLabel *>(u"connectedCareEntryTitle"_s)->text(),
              u"जुड़े क्लिनिक से मिले पर्चे"_s);
    EXPECT_EQ(dialog->findChild<QLabel *>(u"connected-care-medicalTitle"_s)->text(), u"मेडिकल"_s);
    EXPECT_EQ(dialog->findChild<QLabel *>(u"connected-care-medicalLine"_s)->text(),
              u"दवाइयों के पर्चे और बिल"_s);
    EXPECT_EQ(dialog->findChild<QLabel *>(u"connected-care-pathologyTitle"_s)->text(),
              u"पैथोलॉजी"_s);
    EXPECT_EQ(dialog->findChild<QLabel *>(u"connected-care-pathologyLine"_s)->text(),
              u"टेस्ट-पर्चे और जाँच के बिल"_s);
    EXPECT_EQ(dialog->findChild<QPushButton *>(u"connectedCareEntryClose"_s)->text(), u"बंद करें"_s);
    // Only the opening words, about the mobile number the user is logged in with, are fixed; the
    // rest of the text may change without failing this test.
    EXPECT_TRUE(dialog->findChild<QLabel *>(u"connectedCareEntryText"_s)
                    ->text()
                    .startsWith(u"जिस मोबाइल नंबर से आप लॉगिन हैं"_s));
    keepScreenshot(dialog, u"connected_care_entry"_s);
    // Answers the dialog so that the detached entry can end before the fixture takes the window
    // down.
    dialog->reject();
    settle();
}

TEST_F(ConnectedCareEntryTest, NothingIsPushedWhenTheAskingPageWentMeanwhile)
{
    ConnectedCareEntry *dialog = ask();
    ASSERT_TRUE(dialog);
    // Pushing another page may delete the dialog. The QPointer turns null in that case, so the
    // press below never touches a deleted object.
    QPointer<ConnectedCareEntry> open(dialog);
    // A new page over the asking one: the asking page is no longer shown.
    auto *other = new QWidget;
    navigator->push(other);
    settle();
    if (open)
        press(*open, u"connected-care-medical"_s);
    settle();
    EXPECT_EQ(navigator->currentPage(), other);
    // The asking page and the new one make 2; a workspace pushed by the late answer would make 3.
    EXPECT_EQ(navigator->depth(), 2);
    // The entry must also end by itself here, though it pushed no page whose closing could end it.
    EXPECT_TRUE(ended);
}

} // namespace
} // namespace parvelo::connected_care_entry_test
