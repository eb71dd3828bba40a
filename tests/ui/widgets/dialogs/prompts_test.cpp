/*
 * Exercises the two prompts: confirm, whose task gives true only when the question is accepted,
 * and showTextPrompt, whose task just ends when its dialog closes. Prompt values supply the texts
 * and the object names by which the tests find the dialog and its parts under the fixture's
 * parent. Each test holds the task in a TaskProbe, ends the dialog by click, key, close or
 * deletion of the parent, and waits for the task. The looped cases also wait for the dialog to go,
 * since the next one has the same name.
 */
#include "ui/widgets/dialogs/prompts.h"

#include "support/async/wait_until.h"

#include <QDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace parvelo::prompts_test {
namespace {

// Builds the removal question shared by the confirm tests. The text holds tags and an ampersand on
// purpose, so that markup handling would show, and enterCancels decides which answer the Enter key
// gives.
Prompt question(bool enterCancels = false)
{
    return {
        .objectName = u"removeDialog"_s,
        .title = u"हटाएँ?"_s,
        .text = u"<b>Asha</b> & family will be removed."_s,
        .accept = {u"Remove"_s, u"removeConfirm"_s},
        .cancel = {u"वापस"_s, u"removeBack"_s},
        .titleName = u"removeTitle"_s,
        .textName = u"removeText"_s,
        .enterCancels = enterCancels,
    };
}

void pressKey(QDialog *dialog, Qt::Key key)
{
    // The key goes where a person's would: to the part that has the focus.
    QWidget *focus = dialog->focusWidget();
    // With no focused part the key goes to the dialog itself, so a null focus is never passed to
    // keyClick.
    QTest::keyClick(focus ? focus : dialog, key);
}

class PromptsTest : public ::testing::Test
{
public:
    PromptsTest() { parent->show(); }
    ~PromptsTest() override
    {
        // Destroys the window together with any dialog still open under it, then flushes what is
        // queued, so that tests do not see each other's dialogs.
        parent.reset();
        flushDeferredDeletes();
    }

    QDialog *dialog(const QString &name = u"removeDialog"_s) const
    {
        // Tolerates a parent that a test has already reset.
        return parent ? parent->findChild<QDialog *>(name) : nullptr;
    }
    template<typename Widget>
    Widget *part(const QString &name) const
    {
        // Needs an open removeDialog, as the lookup is not checked; the tests assert that it is
        // open before they use this.
        return dialog()->findChild<Widget *>(name);
    }

    std::unique_ptr<QWidget> parent = std::make_unique<QWidget>();
};

TEST_F(PromptsTest, ConfirmShowsTheCallersTextsAndNamesInAWindowModalDialog)
{
    TaskProbe answer(confirm(parent.get(), question()));
    QPointer<QDialog> open = dialog();
    ASSERT_TRUE(open);
    EXPECT_TRUE(open->isVisible());
    EXPECT_EQ(open->windowModality(), Qt::WindowModal);
    EXPECT_EQ(open->windowTitle(), u"हटाएँ?"_s);
    EXPECT_EQ(part<QLabel>(u"removeTitle"_s)->text(), u"हटाएँ?"_s);
    // A name the user typed is never read as markup.
    EXPECT_EQ(part<QLabel>(u"removeText"_s)->textFormat(), Qt::PlainText);
    // The tags and the ampersand must come through unchanged, neither interpreted nor escaped.
    EXPECT_EQ(part<QLabel>(u"removeText"_s)->text(), u"<b>Asha</b> & family will be removed."_s);
    EXPECT_EQ(part<QPushButton>(u"removeConfirm"_s)->text(), u"Remove"_s);
    EXPECT_EQ(part<QPushButton>(u"removeBack"_s)->text(), u"वापस"_s);
    EXPECT_FALSE(answer.done());

    open->reject();
    ASSERT_TRUE(waitUntil([&] { return answer.done(); }));
    EXPECT_TRUE(waitUntil([&] { return open.isNull(); }));
}

TEST_F(PromptsTest, ConfirmIsTrueOnlyWhenAccepted)
{
    struct Case
    {
        const char *name;
        bool enterCancels;
        std::function<void(PromptsTest &, QDialog *)> answer;
        bool confirmed;
    };
    // With enterCancels set, Enter answers no while a click on the accept button still answers
    // yes: the flag changes what the key does, not what the button does.
    const std::vector<Case> cases {
        {"accept clicked", false,
         [](PromptsTest &t, QDialog *) { t.part<QPushButton>(u"removeConfirm"_s)->click(); }, true},
        {"Enter", false, [](PromptsTest &, QDialog *d) { pressKey(d, Qt::Key_Return); }, true},
        {"Enter on a question that cannot be undone", true,
         [](PromptsTest &, QDialog *d) { pressKey(d, Qt::Key_Return); }, false},
        {"accept clicked on a question that cannot be undone", true,
         [](PromptsTest &t, QDialog *) { t.part<QPushButton>(u"removeConfirm"_s)->click(); }, true},
        {"cancel clicked", false,
         [](PromptsTest &t, QDialog *) { t.part<QPushButton>(u"removeBack"_s)->click(); }, false},
        {"Esc", false, [](PromptsTest &, QDialog *d) { pressKey(d, Qt::Key_Escape); }, false},
        {"window closed", false, [](PromptsTest &, QDialog *d) { d->close(); }, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TaskProbe answer(confirm(parent.get(), question(c.enterCancels)));
        QPointer<QDialog> open = dialog();
        ASSERT_TRUE(open);
        c.answer(*this, open);
        ASSERT_TRUE(waitUntil([&] { return answer.done(); }));
        EXPECT_EQ(answer.result(), c.confirmed);
        // The next case looks for the same object name, so this dialog has to be gone first.
        EXPECT_TRUE(waitUntil([&] { return open.isNull(); }));
    }
}

// A screen coroutine as the screens write them: it asks, then writes to itself.
QCoro::Task<bool> askAndMark(QWidget *screen, bool *marked)
{
    QPointer<QWidget> guard(screen);
    // Calling and awaiting are separate statements, so a temporary made for the call ends here,
    // not after the answer as it would in a single co_await expression. The open question must not
    // depend on one.
    auto asking = confirm(screen, question());
    const bool confirmed = co_await asking;
    // The guard is tested as well as the answer, because the screen may have been destroyed during
    // the wait and the lines below write to it.
    if (!guard || !confirmed)
        co_return false;
    screen->setProperty("marked", true);
    *marked = true;
    co_return true;
}

TEST_F(PromptsTest, AParentDestroyedWhileTheQuestionIsOpenEndsItWithNo)
{
    // Kept apart from the screen so that it can be checked after the screen is destroyed.
    auto marked = std::make_unique<bool>(false);
    TaskProbe answer(askAndMark(parent.get(), marked.get()));
    QPointer<QDialog> open = dialog();
    ASSERT_TRUE(open);

    // Takes the dialog down as a child of the window, with nobody answering. The coroutine must
    // still resume, and it returns false without touching the screen.
    parent.reset();
    EXPECT_TRUE(open.isNull());
    ASSERT_TRUE(waitUntil([&] { return answer.done(); }));
    EXPECT_FALSE(answer.result());
    EXPECT_FALSE(*marked);
}

TEST_F(PromptsTest, TheTextPromptShowsSelectableTextAndEndsOnEveryClose)
{
    // Sets no cancel button, as this prompt only shows text and has a single way on. The blank
    // line and the tags in the text test that it is shown as written.
    const Prompt texts {
        .objectName = u"draftDialog"_s,
        .title = u"पुराना ड्राफ्ट"_s,
        .text = u"मरीज़: Asha\n\nनोट: <i>none</i>"_s,
        .accept = {u"बंद करें"_s, u"draftClose"_s},
        .titleName = u"draftTitle"_s,
        .textName = u"draftText"_s,
    };
    struct Case
    {
        const char *name;
        std::function<void(QDialog *)> close;
    };
    const std::vector<Case> cases {
        {"button", [](QDialog *d) { d->findChild<QPushButton *>(u"draftClose"_s)->click(); }},
        {"Enter", [](QDialog *d) { pressKey(d, Qt::Key_Return); }},
        {"Esc", [](QDialog *d) { pressKey(d, Qt::Key_Escape); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TaskProbe closed(showTextPrompt(parent.get(), texts));
        QPointer<QDialog> open = dialog(u"draftDialog"_s);
        ASSERT_TRUE(open);
        EXPECT_EQ(open->windowModality(), Qt::WindowModal);
        EXPECT_EQ(open->windowTitle(), u"पुराना ड्राफ्ट"_s);
        EXPECT_EQ(open->findChild<QLabel *>(u"draftTitle"_s)->text(), u"पुराना ड्राफ्ट"_s);
        auto *text = open->findChild<QPlainTextEdit *>(u"draftText"_s);
        // Comparing the plain text shows that the line breaks and the literal tags both survive.
        EXPECT_EQ(text->toPlainText(), u"मरीज़: Asha\n\nनोट: <i>none</i>"_s);
        EXPECT_TRUE(text->isReadOnly());
        EXPECT_EQ(open->findChild<QPushButton *>(u"draftClose"_s)->text(), u"बंद करें"_s);
        EXPECT_FALSE(closed.done());

        c.close(open);
        // There is no answer to compare here; what matters is that the task ends whichever way the
        // dialog was closed.
        ASSERT_TRUE(waitUntil([&] { return closed.done(); }));
        EXPECT_TRUE(waitUntil([&] { return open.isNull(); }));
    }

    // Stays outside the table because it destroys the parent, which every case in the loop needs
    // for opening its dialog.
    TaskProbe closed(showTextPrompt(parent.get(), texts));
    ASSERT_TRUE(dialog(u"draftDialog"_s));
    parent.reset();
    EXPECT_TRUE(waitUntil([&] { return closed.done(); }));
}

} // namespace
} // namespace parvelo::prompts_test
