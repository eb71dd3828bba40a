/*
 * Drives the searchable list dialog with key presses, set search text and a mouse click, and
 * checks what its task yields in the end: the chosen district or nothing. The fixture shows a
 * parent window; open() starts the dialog on it, keeps the task in a probe and finds the search
 * field and list by object name. A test has to call open() before key() or result(), which use
 * what it stores. Keys go to the search field, even when they move the choice in the list.
 */
#include "ui/widgets/dialogs/searchable_list_dialog.h"

#include "support/async/wait_until.h"

#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace parvelo::searchable_list_dialog_test {
namespace {

const QStringList kDistricts = {
    u"उत्तर गोवा (North Goa)"_s,
    u"दक्षिण गोवा (South Goa)"_s,
    u"दक्षिण अंडमान (South Andaman)"_s,
};

class SearchableListDialogTest : public ::testing::Test
{
public:
    SearchableListDialogTest()
    {
        parent->resize(600, 600);
        parent->show();
    }

    ~SearchableListDialogTest() override
    {
        // The dialog is a child of the parent and goes with it, while the probe, a member, still
        // exists until this body ends.
        parent.reset();
        flushDeferredDeletes();
    }

    void open()
    {
        probe = std::make_unique<TaskProbe<std::optional<QString>>>(
            showSearchableListDialog(parent.get(), u"Select District"_s, kDistricts));
        dialog = parent->findChild<SearchableListDialog *>();
        // ASSERT_TRUE returns from the enclosing function, so open() has to return void and hands
        // its finds over through the fields.
        ASSERT_TRUE(dialog);
        search = dialog->findChild<QLineEdit *>(u"searchableListSearch"_s);
        list = dialog->findChild<QListWidget *>(u"searchableListItems"_s);
        ASSERT_TRUE(search && list);
    }

    void key(Qt::Key k) { QTest::keyClick(search, k); }

    std::optional<QString> result()
    {
        // A task that never finishes records a failure here and then gives nullopt, so an
        // unfinished probe is not read.
        EXPECT_TRUE(waitUntil([&] { return probe->done(); }));
        return probe->done() ? probe->result() : std::nullopt;
    }

    std::unique_ptr<QWidget> parent = std::make_unique<QWidget>();
    std::unique_ptr<TaskProbe<std::optional<QString>>> probe;
    QPointer<SearchableListDialog> dialog;
    // Plain pointers into the dialog, which do not turn null when it is deleted as the QPointer
    // does.
    QLineEdit *search = nullptr;
    QListWidget *list = nullptr;
};

TEST_F(SearchableListDialogTest, OpensTallWithEveryItemInOrder)
{
    open();
    EXPECT_EQ(dialog->windowTitle(), u"Select District"_s);
    EXPECT_EQ(dialog->visibleItems(), kDistricts);
    const int screenHeight = parent->screen()->availableGeometry().height();
    // The height follows the screen, not the 600-pixel parent, in whole-number arithmetic: 1079
    // gives 593.
    EXPECT_EQ(dialog->height(), screenHeight * 55 / 100);
    EXPECT_TRUE(waitUntil([&] { return search->hasFocus(); }));
    key(Qt::Key_Escape);
    EXPECT_EQ(result(), std::nullopt);
}

TEST_F(SearchableListDialogTest, UpAndDownMoveThroughTheShownRowsAndEnterTakesTheChosenOne)
{
    open();
    search->setText(u"south"_s);
    key(Qt::Key_Return);
    // Gives a wrongly taken row time to reach the probe; checked at once, the next line could pass
    // too early.
    settle();
    EXPECT_FALSE(probe->done()) << "two rows left and none chosen";

    key(Qt::Key_Down); // the first shown row, past the hidden North Goa
    EXPECT_EQ(list->currentItem()->text(), kDistricts[1]);
    key(Qt::Key_Down);
    EXPECT_EQ(list->currentItem()->text(), kDistricts[2]);
    key(Qt::Key_Up);
    EXPECT_EQ(list->currentItem()->text(), kDistricts[1]);
    EXPECT_TRUE(search->hasFocus()) << "the search keeps the keyboard";
    key(Qt::Key_Return);
    EXPECT_EQ(result(), kDistricts[1]);
}

TEST_F(SearchableListDialogTest, EnterTakesTheOnlyRowLeft)
{
    open();
    // Upper case still finds "Andaman", and with one row left Enter needs no Down first.
    search->setText(u"ANDAMAN"_s);
    EXPECT_EQ(dialog->visibleItems(), QStringList {kDistricts[2]});
    key(Qt::Key_Enter);
    EXPECT_EQ(result(), kDistricts[2]);
}

TEST_F(SearchableListDialogTest, ARowHiddenByTheSearchIsNoLongerChosen)
{
    open();
    key(Qt::Key_Down);
    EXPECT_EQ(list->currentItem()->text(), kDistricts[0]);
    search->setText(u"south"_s);
    // North Goa does not match "south"; the choice is cleared rather than moved to the next shown
    // row, so Return has nothing to take.
    EXPECT_EQ(list->currentItem(), nullptr);
    key(Qt::Key_Return);
    settle();
    EXPECT_FALSE(probe->done());
    search->setText(u"nothing like it"_s);
    EXPECT_TRUE(dialog->visibleItems().isEmpty());
    key(Qt::Key_Return);
    settle();
    EXPECT_FALSE(probe->done());
    key(Qt::Key_Escape);
    EXPECT_EQ(result(), std::nullopt);
}

TEST_F(SearchableListDialogTest, ClickingARowTakesIt)
{
    open();
    QListWidgetItem *row = list->item(1);
    // visualItemRect() is in viewport coordinates, so the click goes to the viewport.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(row).center());
    EXPECT_EQ(result(), kDistricts[1]);
}

} // namespace
} // namespace parvelo::searchable_list_dialog_test
