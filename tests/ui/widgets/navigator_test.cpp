/*
 * Exercises a stack of pages: what is shown, who gets a page's result, and when removed pages die.
 * A removed page leaves the stack at once but is deleted later, so the tests hold pages by
 * `QPointer` and wait for them to become null. Results are awaited through `TaskProbe`, which must
 * finish however the page goes away. The later tests send Back keys through nested navigators and
 * let a page refuse to be left by way of its close event.
 */
#include "ui/widgets/navigator.h"

#include "support/async/wait_until.h"

#include "ui/widgets/page_parts.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace Qt::StringLiterals;

namespace parvelo::navigator_test {
namespace {

// Holds one shown navigator and a record of the pages made for it. A page's index in `pages` is
// the order of its `page()` call, not its place on the stack, and the tests address pages by that
// number.
class NavigatorTest : public ::testing::Test
{
protected:
    // The navigator has to be on screen, since `isVisible()` is false for a page whose ancestors
    // are hidden.
    NavigatorTest() { navigator->show(); }
    ~NavigatorTest() override
    {
        // Some tests delete the navigator themselves. The `QPointer` is null by then, and deleting
        // null does nothing.
        delete navigator;
        flushDeferredDeletes();
    }

    QWidget *page(const QString &name)
    {
        auto *widget = new QLabel(name);
        widget->setObjectName(name);
        // The guard does not own the page. It turns null once the page is destroyed, which lets a
        // test look at a page after its removal without touching freed memory.
        pages.emplace_back(widget);
        return widget;
    }

    static bool gone(const QPointer<QWidget> &widget)
    {
        // Deletion is deferred, so a check made right after a removal would still find the widget
        // alive.
        return waitUntil([&] { return widget.isNull(); });
    }

    QPointer<Navigator> navigator = new Navigator;
    std::vector<QPointer<QWidget>> pages;
};

TEST_F(NavigatorTest, ShowsOnlyTheTopPageAndPopDisposesIt)
{
    QWidget *first = page(u"first"_s);
    QWidget *second = page(u"second"_s);
    navigator->push(first);
    navigator->push(second);

    EXPECT_EQ(navigator->currentPage(), second);
    EXPECT_EQ(navigator->depth(), 2);
    EXPECT_TRUE(second->isVisible());
    EXPECT_FALSE(first->isVisible());
    EXPECT_EQ(Navigator::of(second), navigator);

    EXPECT_TRUE(navigator->contains(first));
    EXPECT_TRUE(navigator->pop());
    EXPECT_EQ(navigator->currentPage(), first);
    EXPECT_TRUE(first->isVisible());
    // Off the stack at once, though its deletion is deferred.
    EXPECT_FALSE(navigator->contains(second));
    EXPECT_TRUE(navigator->contains(first));
    EXPECT_TRUE(gone(pages[1]));

    // The first page is the navigator's own: a back request leaves it in place.
    EXPECT_FALSE(navigator->pop());
    EXPECT_EQ(navigator->currentPage(), first);
    // Deferred deletions are run first. Had the refused pop scheduled the first page for deletion,
    // it would be gone by the next check.
    flushDeferredDeletes();
    EXPECT_FALSE(pages[0].isNull());
}

TEST_F(NavigatorTest, ReplaceReplaceAllPopUntilAndClearDisposeWhatTheyRemove)
{
    navigator->push(page(u"a"_s));
    navigator->push(page(u"b"_s));
    navigator->push(page(u"c"_s));

    // `replace` swaps the top alone: a, b, c becomes a, b, d, and the depth stays 3.
    navigator->replace(page(u"d"_s));
    EXPECT_EQ(navigator->depth(), 3);
    EXPECT_EQ(navigator->currentPage(), pages[3]);
    EXPECT_TRUE(gone(pages[2]));

    // `pages[2]` is already null here, so this asks for a page that is not on the stack. The call
    // reports false and removes nothing, which the next call depends on to find "a" still there.
    EXPECT_FALSE(navigator->popUntil(pages[2]));
    EXPECT_TRUE(navigator->popUntil(pages[0]));
    EXPECT_EQ(navigator->depth(), 1);
    EXPECT_EQ(navigator->currentPage(), pages[0]);
    // Both pages above the target go: "b" from the middle and "d" from the top.
    EXPECT_TRUE(gone(pages[1]));
    EXPECT_TRUE(gone(pages[3]));

    navigator->push(page(u"e"_s));
    navigator->replaceAll(page(u"f"_s));
    EXPECT_EQ(navigator->depth(), 1);
    EXPECT_EQ(navigator->currentPage(), pages[5]);
    EXPECT_TRUE(pages[5]->isVisible());
    EXPECT_TRUE(gone(pages[0]));
    EXPECT_TRUE(gone(pages[4]));

    navigator->clear();
    EXPECT_EQ(navigator->depth(), 0);
    EXPECT_EQ(navigator->currentPage(), nullptr);
    EXPECT_TRUE(gone(pages[5]));

    navigator->replace(page(u"g"_s)); // on an empty stack: a push
    EXPECT_EQ(navigator->currentPage(), pages[6]);
}

TEST_F(NavigatorTest, DeletingTheNavigatorDeletesEveryPage)
{
    navigator->push(page(u"a"_s));
    navigator->push(page(u"b"_s));
    // No waiting here: the pages are children of the navigator and die inside this `delete`.
    delete navigator;
    EXPECT_TRUE(pages[0].isNull());
    EXPECT_TRUE(pages[1].isNull());
}

TEST_F(NavigatorTest, APageDeletedElsewhereLeavesTheStack)
{
    navigator->push(page(u"a"_s));
    navigator->push(page(u"b"_s));
    TaskProbe result(navigator->pushForResult<QString>(page(u"c"_s)));

    // Deletes the top page behind the navigator's back. The stack must drop it, show "b" again and
    // end the waiting task with no value, or the pusher would wait forever.
    delete pages[2];
    EXPECT_EQ(navigator->depth(), 2);
    EXPECT_EQ(navigator->currentPage(), pages[1]);
    EXPECT_TRUE(pages[1]->isVisible());
    ASSERT_TRUE(waitUntil([&] { return result.done(); }));
    EXPECT_EQ(result.result(), std::nullopt);

    // This page lies below the top, so the depth falls from 2 to 1 while the current page stays
    // the same.
    delete pages[0];
    EXPECT_EQ(navigator->depth(), 1);
    EXPECT_EQ(navigator->currentPage(), pages[1]);
}

TEST_F(NavigatorTest, APageClosingItselfHandsItsResultToThePusher)
{
    navigator->push(page(u"home"_s));
    auto *picker = page(u"picker"_s);
    auto *choose = new QPushButton(u"Choose"_s, picker);
    // The page finds its navigator from its own place in the widget tree, so it needs no pointer
    // to whoever pushed it.
    QObject::connect(choose, &QPushButton::clicked, picker,
                     [picker] { Navigator::of(picker)->pop(u"chosen"_s); });
    TaskProbe result(navigator->pushForResult<QString>(picker));

    // The page is popped while its own button is still emitting `clicked`. Deferred deletion keeps
    // the button alive until that signal has returned.
    choose->click();
    ASSERT_TRUE(waitUntil([&] { return result.done(); }));
    EXPECT_EQ(result.result(), u"chosen"_s);
    EXPECT_TRUE(gone(pages[1]));
}

TEST_F(NavigatorTest, APageThatLeavesWithoutAResultGivesNone)
{
    struct Case
    {
        const char *name;
        std::function<void(Navigator &)> remove;
    };
    // Each entry removes the top page in a different way. The 42 is an `int` handed to a waiter
    // for `QString`, and counts as no result. The replacements are bare widgets that do not enter
    // `pages`, so `pages.back()` is still the awaited page when the case is checked.
    const std::vector<Case> cases {
        {"pop without a value", [](Navigator &n) { n.pop(); }},
        {"pop with a value of another type", [](Navigator &n) { n.pop(42); }},
        {"replace", [](Navigator &n) { n.replace(new QWidget); }},
        {"replaceAll", [](Navigator &n) { n.replaceAll(new QWidget); }},
        {"popUntil", [](Navigator &n) { n.popUntil(n.findChild<QWidget *>(u"home"_s)); }},
        {"clear", [](Navigator &n) { n.clear(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Starts each case from a stack holding just "home", whatever the case before left behind,
        // including the empty stack after `clear`.
        navigator->replaceAll(page(u"home"_s));
        TaskProbe result(navigator->pushForResult<QString>(page(u"page"_s)));
        // Guards against a task that ends too early, which would make the checks below pass for
        // the wrong reason.
        EXPECT_FALSE(result.done());
        c.remove(*navigator);
        ASSERT_TRUE(waitUntil([&] { return result.done(); }));
        EXPECT_EQ(result.result(), std::nullopt);
        EXPECT_TRUE(gone(pages.back()));
    }
}

TEST_F(NavigatorTest, DeletingTheNavigatorEndsItsWaitersWithNone)
{
    navigator->push(page(u"home"_s));
    TaskProbe result(navigator->pushForResult<int>(page(u"page"_s)));
    // The probe outlives the navigator. The task still has to finish, although there is no stack
    // left to give it an answer.
    delete navigator;
    ASSERT_TRUE(waitUntil([&] { return result.done(); }));
    EXPECT_EQ(result.result(), std::nullopt);
}

TEST_F(NavigatorTest, ANestedNavigatorGoesWithTheOuterPageThatHoldsIt)
{
    // The pages are numbered as they are made: outer 0, outerHome 1, innerHome 2, innerTop 3,
    // innerAgain 4.
    auto *outerPage = page(u"outer"_s);
    auto *inner = new Navigator(outerPage);
    (new QVBoxLayout(outerPage))->addWidget(inner);
    QPointer<Navigator> innerGuard = inner;
    navigator->push(page(u"outerHome"_s));
    navigator->push(outerPage);
    inner->push(page(u"innerHome"_s));
    TaskProbe innerResult(inner->pushForResult<QString>(page(u"innerTop"_s)));

    EXPECT_EQ(Navigator::of(pages[3]), inner);
    // The search begins above the widget it is given, so a navigator does not find itself: the
    // inner one yields the outer, and the outermost yields null.
    EXPECT_EQ(Navigator::of(inner), navigator);
    EXPECT_EQ(Navigator::of(outerPage), navigator);
    EXPECT_EQ(Navigator::of(navigator), nullptr);
    EXPECT_TRUE(pages[3]->isVisible());

    // Popping the inner navigator leaves the outer one alone.
    EXPECT_TRUE(inner->pop(u"inner"_s));
    ASSERT_TRUE(waitUntil([&] { return innerResult.done(); }));
    EXPECT_EQ(innerResult.result(), u"inner"_s);
    EXPECT_EQ(navigator->currentPage(), outerPage);

    TaskProbe pending(inner->pushForResult<QString>(page(u"innerAgain"_s)));
    // The outer pop removes the page holding the inner navigator. The task waiting inside must end
    // without a value, even though nobody popped the inner stack.
    EXPECT_TRUE(navigator->pop());
    ASSERT_TRUE(waitUntil([&] { return pending.done(); }));
    EXPECT_EQ(pending.result(), std::nullopt);
    EXPECT_TRUE(gone(pages[0]));
    // Once the outer page is gone, its descendants are gone too, so these checks need no wait of
    // their own.
    EXPECT_TRUE(innerGuard.isNull());
    EXPECT_TRUE(pages[2].isNull());
    EXPECT_TRUE(pages[4].isNull());
    EXPECT_EQ(navigator->currentPage(), pages[1]);
}

} // namespace
} // namespace parvelo::navigator_test

namespace parvelo::navigator_test {
namespace {

// A role's route holds a business gate, each with its own navigator and Back shortcut: the
// key must still reach the navigator that holds the focused page, not be lost between them.
TEST(BackShortcut, PopsTheInnermostNavigatorThatCanPopAroundTheFocus)
{
    QWidget window;
    auto *outer = new Navigator(&window);
    auto *windowLayout = new QVBoxLayout(&window);
    windowLayout->addWidget(outer);
    // The outer navigator listens over the whole window and the inner one over `scope`, which lies
    // inside that window. A key pressed in the form is thus within reach of both.
    outer->popOnBackKey(&window);

    auto *scope = new QWidget;
    auto *inner = new Navigator(scope);
    auto *scopeLayout = new QVBoxLayout(scope);
    scopeLayout->addWidget(inner);
    inner->popOnBackKey(scope);
    outer->push(new QLabel(u"route below"_s));
    outer->push(scope);

    inner->push(new QLabel(u"business home"_s));
    auto *form = new QLineEdit;
    inner->push(form);
    window.show();
    form->setFocus();
    // The window system grants focus later, after the window is shown. A key sent before that
    // could miss the navigators' choice by focus.
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == form; }));

    QTest::keySequence(form, QKeySequence(QKeySequence::Back));
    // The inner stack goes from 2 to 1 and the outer keeps its 2: one key press pops one page.
    EXPECT_EQ(inner->depth(), 1);
    EXPECT_EQ(outer->depth(), 2);

    // The inner navigator is down to its first page: Back now leaves the scope.
    inner->currentPage()->setFocus();
    // The form that had the focus was popped, so the focus is placed by hand before the next key.
    scope->setFocus();
    QTest::keySequence(scope, QKeySequence(QKeySequence::Back));
    EXPECT_EQ(inner->depth(), 1);
    EXPECT_EQ(outer->depth(), 1);
}

} // namespace
} // namespace parvelo::navigator_test

namespace parvelo::navigator_test {
namespace {

/// A page that refuses to be left while `staying` is set, and counts how often it was asked.
class StayingPage final : public QLineEdit
{
public:
    bool staying = true;
    int asked = 0;

protected:
    void closeEvent(QCloseEvent *event) override
    {
        // Counted before the answer is given, so refusals count as well as consents.
        ++asked;
        // An ignored close event is the refusal, an accepted one lets the navigator pop the page.
        event->setAccepted(!staying);
    }
};

struct LeaveWay
{
    const char *name;
    std::function<void(Navigator &, QWidget &page)> leave;
};

// A busy page refuses the user's way back, by the key and by its bar's arrow, while its owner
// can still take it off; once it lets go, the same way back pops it.
TEST(LeaveCheck, TheTopPageMayRefuseTheUsersPopButNotItsOwners)
{
    const LeaveWay ways[] = {
        {"back_key",
         [](Navigator &, QWidget &page) {
             QTest::keySequence(&page, QKeySequence(QKeySequence::Back));
         }},
        {"bar_arrow",
         [](Navigator &, QWidget &page) {
             // The button's name is the prefix "staying" given to `pageBar` followed by "Back".
             page.findChild<QPushButton *>(u"stayingBack"_s)->click();
         }},
        {"request_pop", [](Navigator &navigator, QWidget &) { navigator.requestPop(); }},
    };
    for (const LeaveWay &way : ways) {
        SCOPED_TRACE(way.name);
        QWidget window;
        auto *navigator = new Navigator(&window);
        (new QVBoxLayout(&window))->addWidget(navigator);
        navigator->popOnBackKey(&window);
        navigator->push(new QLabel(u"home"_s));
        auto *page = new StayingPage;
        PageBar bar = pageBar(page, u"staying"_s, u"Busy"_s);
        // Puts the bar inside the page, so that `findChild` on the page reaches its arrow and the
        // bar is deleted with the page.
        bar.bar->setParent(page);
        navigator->push(page);
        window.show();
        page->setFocus();
        ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == page; }));

        way.leave(*navigator, *page);
        // Asked exactly once: a way back that put the question twice would fail here even though
        // the page stays.
        EXPECT_EQ(page->asked, 1);
        EXPECT_EQ(navigator->currentPage(), page);
        EXPECT_EQ(navigator->depth(), 2);

        page->staying = false;
        way.leave(*navigator, *page);
        // The page has been popped but its deletion is still pending, so its counter can be read.
        // Nothing between the pop and this line may run the deferred deletes. The count goes from
        // 1 to 2, one question for each attempt.
        EXPECT_EQ(page->asked, 2);
        EXPECT_EQ(navigator->depth(), 1);

        // The owner's own pop does not ask.
        auto *again = new StayingPage;
        navigator->push(again);
        EXPECT_TRUE(navigator->pop());
        EXPECT_EQ(again->asked, 0);
        EXPECT_EQ(navigator->depth(), 1);
        // Disposes of the two popped pages before the window of this round goes out of scope.
        flushDeferredDeletes();
    }
}

// The key that a refusing inner page keeps must not go back in the outer navigator instead,
// which would drop the busy page together with the scope around it.
TEST(LeaveCheck, ARefusedBackKeyDoesNotFallThroughToTheOuterNavigator)
{
    QWidget window;
    auto *outer = new Navigator(&window);
    (new QVBoxLayout(&window))->addWidget(outer);
    outer->popOnBackKey(&window);
    auto *scope = new QWidget;
    auto *inner = new Navigator(scope);
    (new QVBoxLayout(scope))->addWidget(inner);
    inner->popOnBackKey(scope);
    outer->push(new QLabel(u"route below"_s));
    outer->push(scope);
    inner->push(new QLabel(u"lab home"_s));
    auto *page = new StayingPage;
    // Both stacks are now 2 deep, so either navigator could pop. That makes a key falling through
    // visible as an outer depth of 1.
    inner->push(page);
    window.show();
    page->setFocus();
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == page; }));

    QTest::keySequence(page, QKeySequence(QKeySequence::Back));
    EXPECT_EQ(page->asked, 1);
    EXPECT_EQ(inner->depth(), 2);
    EXPECT_EQ(outer->depth(), 2);
    flushDeferredDeletes();
}

} // namespace
} // namespace parvelo::navigator_test
