/*
 * Clicks through the support dialog against a fake URL opener, so that what a button would open
 * can be read as a list of URLs. `open` starts the showing task on a home widget and finds the
 * dialog below it; the kept probe then tells whether the task has ended once the dialog is closed.
 */
#include "ui/business/home/support_dialog.h"

#include "support/async/run_task.h"
#include "support/async/wait_until.h"
#include "support/fakes/fake_url_opener.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace parvelo::support_dialog_test {
namespace {

using test::FakeUrlOpener;
using test::startTask;

class SupportDialogTest : public ::testing::Test
{
protected:
    // Left to reverse member order, `home` would go last, after the `urls` its dialog task was
    // given. Resetting it here and flushing deferred deletions ends the dialog first.
    ~SupportDialogTest() override
    {
        home.reset();
        flushDeferredDeletes();
    }

    QDialog *open(SupportContacts contacts)
    {
        probe = startTask(showSupportDialog(home.get(), std::move(contacts), urls));
        // Looked up right after the start, so the task has to build the dialog before it first
        // suspends; otherwise this is null.
        return home->findChild<QDialog *>(u"supportDialog"_s);
    }

    QPushButton *button(const QDialog *dialog, const QString &name) const
    {
        return dialog->findChild<QPushButton *>(name);
    }

    std::unique_ptr<QWidget> home = std::make_unique<QWidget>();
    FakeUrlOpener urls;
    std::shared_ptr<TaskProbe<void>> probe;
};

TEST_F(SupportDialogTest, OffersTheInstallationsPhoneAndMail)
{
    home->show();
    QDialog *dialog = open(AppCapabilities().supportContacts());
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->findChild<QLabel *>(u"supportTitle"_s)->text(), u"Support / Help"_s);
    EXPECT_EQ(dialog->findChild<QLabel *>(u"supportIntro"_s)->text(),
              u"For any technical support or queries, please reach out to us:"_s);
    EXPECT_EQ(button(dialog, u"supportPhone"_s)->text(), u"+91-9000000000"_s);
    EXPECT_EQ(button(dialog, u"supportEmail"_s)->text(), u"support@parvelo.app"_s);

    button(dialog, u"supportPhone"_s)->click();
    button(dialog, u"supportEmail"_s)->click();
    ASSERT_TRUE(waitUntil([&] { return urls.requested().size() == 2; }));
    // The button shows +91-9000000000, but the URL holds only the ten digits.
    EXPECT_EQ(urls.requested()[0], QUrl(u"tel:9000000000"_s));
    EXPECT_EQ(urls.requested()[1], QUrl(u"mailto:support@parvelo.app"_s));
    EXPECT_TRUE(dialog->isVisible());

    EXPECT_EQ(button(dialog, u"supportClose"_s)->text(), u"Close"_s);
    button(dialog, u"supportClose"_s)->click();
    ASSERT_TRUE(waitUntil([&] { return probe->done(); }));
}

TEST_F(SupportDialogTest, ContactsThatAreNotAPhoneOrAMailboxAreNotOpened)
{
    home->show();
    // In a `tel:` URL `;x=1` would be a parameter, and in a `mailto:` URL `?subject=` would add
    // header fields.
    QDialog *dialog
        = open(SupportContacts {u"90000;x=1"_s, u"help@example.org?subject=hi&body=x"_s});
    ASSERT_TRUE(dialog);
    button(dialog, u"supportPhone"_s)->click();
    button(dialog, u"supportEmail"_s)->click();
    // No event marks a URL that is not opened, so pending work runs before the list is checked.
    settle();
    EXPECT_TRUE(urls.requested().empty());
    dialog->reject();
    ASSERT_TRUE(waitUntil([&] { return probe->done(); }));
}

} // namespace
} // namespace parvelo::support_dialog_test
