/*
 * Exercises the image picker's file dialog: pickImage opens it without blocking, and its task
 * gives the chosen path, or nothing when the dialog is cancelled or its window is destroyed. The
 * picker gets its window from a callable that reads the fixture's parent, and the tests find the
 * dialog by name under that parent. A TaskProbe holds each task while the test ends the dialog,
 * and the result is read once waitUntil sees it done.
 */
#include "ui/widgets/dialogs/file_dialog_image_picker.h"

#include "support/async/wait_until.h"

#include <QFile>
#include <QFileDialog>
#include <QPointer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace parvelo::file_dialog_image_picker_test {
namespace {

class FileDialogImagePickerTest : public ::testing::Test
{
public:
    FileDialogImagePickerTest() { parent->show(); }
    ~FileDialogImagePickerTest() override
    {
        // Runs before the members are destroyed, so the picker still exists while its window and
        // any open dialog go.
        parent.reset();
        flushDeferredDeletes();
    }

    QFileDialog *dialog() const { return parent->findChild<QFileDialog *>(u"imagePickerDialog"_s); }

    std::unique_ptr<QWidget> parent = std::make_unique<QWidget>();
    FileDialogImagePicker picker {[this] { return parent.get(); }};
};

TEST_F(FileDialogImagePickerTest, OpensOverItsWindowWithoutWaitingAndGivesTheChosenFile)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // The file has to exist on disk, because a dialog in ExistingFile mode does not accept a name
    // it cannot find.
    QFile photo(folder.filePath(u"clinic.jpg"_s));
    ASSERT_TRUE(photo.open(QIODevice::WriteOnly));
    photo.write("jpeg bytes");
    photo.close();

    TaskProbe picked(picker.pickImage());
    // Nothing blocked: the dialog is open and the task still waits.
    QPointer<QFileDialog> open = dialog();
    ASSERT_TRUE(open);
    EXPECT_TRUE(open->isVisible());
    EXPECT_FALSE(picked.done());
    EXPECT_EQ(open->fileMode(), QFileDialog::ExistingFile);
    EXPECT_EQ(open->nameFilters(), FileDialogImagePicker::nameFilters());
    EXPECT_TRUE(open->nameFilters().first().contains(u"*.jpg"_s));
    EXPECT_TRUE(open->nameFilters().first().contains(u"*.png"_s));

    open->setDirectory(folder.path());
    open->selectFile(photo.fileName());
    // QFileDialog makes accept protected, so it is called through QDialog, where it is public;
    // being virtual, it still runs the file dialog's own version.
    static_cast<QDialog *>(open.data())->accept();
    ASSERT_TRUE(waitUntil([&] { return picked.done(); }));
    EXPECT_EQ(picked.result(), std::optional<QString>(photo.fileName()));
    flushDeferredDeletes();
    EXPECT_FALSE(open) << "a finished dialog is disposed of";
}

TEST_F(FileDialogImagePickerTest, ACancelOrAClosedWindowPicksNothing)
{
    TaskProbe cancelled(picker.pickImage());
    ASSERT_TRUE(dialog());
    static_cast<QDialog *>(dialog())->reject();
    ASSERT_TRUE(waitUntil([&] { return cancelled.done(); }));
    EXPECT_EQ(cancelled.result(), std::nullopt);
    // Clears the cancelled dialog, so that the next lookup by the same name finds the new one.
    flushDeferredDeletes();

    TaskProbe orphaned(picker.pickImage());
    ASSERT_TRUE(dialog());
    parent.reset();
    ASSERT_TRUE(waitUntil([&] { return orphaned.done(); }));
    EXPECT_EQ(orphaned.result(), std::nullopt);
}

} // namespace
} // namespace parvelo::file_dialog_image_picker_test
