/*
 * Exercises openDialog, which shows a dialog and returns a task that ends with the callback's
 * value on accept and with nothing on any other end. showNameDialog supplies a small dialog for
 * it, with a line edit whose text is the result. The tests hold the task in a TaskProbe, end the
 * dialog, and wait for the task before reading it. The last test awaits it from a coroutine whose
 * screen is destroyed during the wait.
 */
#include "ui/widgets/dialogs/open_dialog.h"

#include "support/async/wait_until.h"

#include <QDialog>
#include <QLineEdit>
#include <QPointer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace parvelo::open_dialog_test {
namespace {

// A dialog as the screens write them: the task gives the typed name when accepted.
QCoro::Task<std::optional<QString>> showNameDialog(QWidget *parent)
{
    auto *dialog = new QDialog(parent);
    dialog->setObjectName(u"nameDialog"_s);
    auto *name = new QLineEdit(dialog);
    name->setObjectName(u"name"_s);
    // The callback holds a bare pointer to the line edit, a child of the dialog, so it may run
    // only while the dialog exists.
    return openDialog<QString>(dialog, [name]() -> std::optional<QString> {
        // An empty name turns an accept into no result, which the case that accepts without typing
        // relies on.
        if (name->text().isEmpty())
            return std::nullopt;
        return name->text();
    });
}

class OpenDialogTest : public ::testing::Test
{
public:
    OpenDialogTest() { parent->show(); }
    ~OpenDialogTest() override
    {
        parent.reset();
        flushDeferredDeletes();
    }

    QDialog *dialog() const { return parent->findChild<QDialog *>(u"nameDialog"_s); }

    std::unique_ptr<QWidget> parent = std::make_unique<QWidget>();
};

TEST_F(OpenDialogTest, OpensWithoutWaitingAndGivesTheResultWhenAccepted)
{
    TaskProbe result(showNameDialog(parent.get()));

    // Nothing blocked: the dialog is open and the task still waits.
    QPointer<QDialog> open = dialog();
    ASSERT_TRUE(open);
    EXPECT_TRUE(open->isVisible());
    EXPECT_FALSE(result.done());

    open->findChild<QLineEdit *>(u"name"_s)->setText(u"राम कुमार"_s);
    open->accept();
    ASSERT_TRUE(waitUntil([&] { return result.done(); }));
    EXPECT_EQ(result.result(), u"राम कुमार"_s);
    EXPECT_TRUE(waitUntil([&] { return open.isNull(); }));
}

TEST_F(OpenDialogTest, EveryOtherEndGivesNone)
{
    struct Case
    {
        const char *name;
        // Gets the fixture as well as the dialog, since one case ends the dialog by destroying the
        // parent.
        std::function<void(OpenDialogTest &, QDialog *)> end;
    };
    const std::vector<Case> cases {
        {"rejected", [](OpenDialogTest &, QDialog *d) { d->reject(); }},
        {"closed by the window", [](OpenDialogTest &, QDialog *d) { d->close(); }},
        {"accepted without a result", [](OpenDialogTest &, QDialog *d) { d->accept(); }},
        {"deleted", [](OpenDialogTest &, QDialog *d) { delete d; }},
        {"parent deleted", [](OpenDialogTest &t, QDialog *) { t.parent.reset(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The case that deletes the parent leaves none behind, so any case after it needs a new,
        // shown window.
        if (!parent) {
            parent = std::make_unique<QWidget>();
            parent->show();
        }
        TaskProbe result(showNameDialog(parent.get()));
        QPointer<QDialog> open = dialog();
        ASSERT_TRUE(open);
        c.end(*this, open);
        ASSERT_TRUE(waitUntil([&] { return result.done(); }));
        // The result must be none even where the dialog was deleted outright and no finishing call
        // was made on it.
        EXPECT_EQ(result.result(), std::nullopt);
        EXPECT_TRUE(waitUntil([&] { return open.isNull(); }));
    }
}

// A screen coroutine that awaits the dialog and then writes to its screen.
QCoro::Task<bool> askAndApply(QWidget *screen, QString *applied)
{
    // The screen can be destroyed during the await, which leaves the bare pointer dangling; the
    // QPointer turns null instead and is checked before anything is written.
    QPointer<QWidget> guard(screen);
    const std::optional<QString> name = co_await showNameDialog(screen);
    if (!guard || !name)
        co_return false;
    *applied = *name;
    co_return true;
}

TEST_F(OpenDialogTest, AScreenClosedWhileItsDialogIsOpenIsNotTouchedAfterwards)
{
    // Lives outside the screen, so it can still be read after the screen is gone.
    auto applied = std::make_unique<QString>();
    TaskProbe result(askAndApply(parent.get(), applied.get()));
    ASSERT_TRUE(dialog());

    parent.reset();
    ASSERT_TRUE(waitUntil([&] { return result.done(); }));
    EXPECT_FALSE(result.result());
    EXPECT_TRUE(applied->isEmpty());
}

} // namespace
} // namespace parvelo::open_dialog_test
