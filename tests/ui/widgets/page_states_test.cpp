/*
 * Checks a widget that shows one of four states: loading, a message, a message with Retry, or a
 * page of the screen's own. The tests switch states and list which named parts can be seen, so a
 * part left over from the state before is caught. Retry clicks are counted through the widget's
 * signal.
 */
#include "ui/widgets/page_states.h"

#include "support/async/wait_until.h"
#include "ui/theme/palette.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace parvelo::page_states_test {
namespace {

// Gives each test a fresh widget with names for its parts and one content page added, still in its
// first state.
class PageStatesTest : public ::testing::Test
{
public:
    PageStatesTest()
    {
        // Both members have their initial values before this body runs, so `content` is ready
        // although it is declared after `states`.
        states->addPage(content);
        states->resize(400, 300);
        states->show();
    }

    template<typename Widget = QWidget>
    Widget *shown(const QString &name) const
    {
        // Looks through each match instead of the first, so a hidden part cannot mask a visible
        // one of the same name. Visibility is judged relative to `states`, which leaves the
        // window's own state out of it. Null means no such part can be seen.
        const QList<Widget *> found = states->findChildren<Widget *>(name);
        for (Widget *widget : found) {
            if (widget->isVisibleTo(states.get()))
                return widget;
        }
        return nullptr;
    }
    QStringList shownNames() const
    {
        // The names are tried in a fixed order, so the result can be compared with a literal list.
        // A page and the parts on it are listed separately.
        QStringList names;
        for (const QString &name : {u"formLoading"_s, u"formBusy"_s, u"formFailed"_s,
                                    u"formError"_s, u"formRetry"_s, u"formContent"_s}) {
            if (shown(name))
                names.append(name);
        }
        return names;
    }

    std::unique_ptr<PageStates> states = std::make_unique<PageStates>(PageStateNames {
        .loadingPage = u"formLoading"_s,
        .loadingIndicator = u"formBusy"_s,
        .messagePage = u"formFailed"_s,
        .message = u"formError"_s,
        .retryButton = u"formRetry"_s,
        .retryText = u"फिर कोशिश करें"_s,
    });
    QWidget *content = [] {
        auto *page = new QWidget;
        page->setObjectName(u"formContent"_s);
        return page;
    }();
};

TEST_F(PageStatesTest, EachStateShowsOnlyItsOwnParts)
{
    // A new widget waits for its data.
    EXPECT_EQ(states->state(), PageStates::State::loading);
    EXPECT_EQ(shownNames(), QStringList({u"formLoading"_s, u"formBusy"_s}));
    // The list above looks for plain widgets. This asks for the type as well, so the busy part has
    // to be a progress bar.
    EXPECT_NE(shown<QProgressBar>(u"formBusy"_s), nullptr);

    states->showRetry(u"Could not load. Check your connection."_s);
    EXPECT_EQ(states->state(), PageStates::State::retry);
    // Retry and message share one page and one label. The button alone tells them apart.
    EXPECT_EQ(shownNames(), QStringList({u"formFailed"_s, u"formError"_s, u"formRetry"_s}));
    EXPECT_EQ(shown<QLabel>(u"formError"_s)->text(), u"Could not load. Check your connection."_s);
    EXPECT_EQ(shown<QPushButton>(u"formRetry"_s)->text(), u"फिर कोशिश करें"_s);

    // A message after a failure offers nothing to retry.
    states->showMessage(u"This queue no longer exists."_s);
    EXPECT_EQ(states->state(), PageStates::State::message);
    EXPECT_EQ(shownNames(), QStringList({u"formFailed"_s, u"formError"_s}));
    EXPECT_EQ(states->messageText(), u"This queue no longer exists."_s);

    states->showPage(content);
    EXPECT_EQ(states->state(), PageStates::State::page);
    EXPECT_EQ(states->currentPage(), content);
    EXPECT_EQ(shownNames(), QStringList({u"formContent"_s}));

    states->showLoading();
    EXPECT_EQ(shownNames(), QStringList({u"formLoading"_s, u"formBusy"_s}));
}

TEST_F(PageStatesTest, RetryAsksTheScreenOnceAClickAndOnlyWhenOffered)
{
    QSignalSpy retries(states.get(), &PageStates::retryRequested);
    // A screen that never failed has no Retry button to reach.
    states->showMessage(u"Could not load."_s);
    // Searches hidden children too, so null means the button has not been created yet, not just
    // that it is out of sight.
    EXPECT_EQ(states->findChild<QPushButton *>(u"formRetry"_s), nullptr);

    states->showRetry(u"Could not load."_s);
    auto *retry = shown<QPushButton>(u"formRetry"_s);
    ASSERT_NE(retry, nullptr);
    QTest::mouseClick(retry, Qt::LeftButton);
    EXPECT_EQ(retries.count(), 1);

    // The second failure reuses the one button.
    states->showLoading();
    states->showRetry(u"Still could not load."_s);
    // Two failures, one button: a second one with its own connection could make a click count
    // twice.
    EXPECT_EQ(states->findChildren<QPushButton *>(u"formRetry"_s).size(), 1);
    QTest::mouseClick(shown<QPushButton>(u"formRetry"_s), Qt::LeftButton);
    EXPECT_EQ(retries.count(), 2);
}

TEST(PageStatesNamesTest, UnnamedPartsStayUnnamedAndTheMessageTakesItsColour)
{
    // Fields that are not listed keep their defaults, so the message is the one part given a name
    // here.
    PageStates states({.message = u"historyError"_s, .messageColour = ColourRole::Danger});
    states.showMessage(u"History could not load."_s);
    auto *message = states.findChild<QLabel *>(u"historyError"_s);
    ASSERT_NE(message, nullptr);
    // This widget is never shown, and Qt normally applies the style on showing. Without this call
    // the palette might not have its final colour yet.
    message->ensurePolished();
    EXPECT_EQ(message->palette().color(QPalette::WindowText), paletteColour(ColourRole::Danger));
    // No stray names for tests to trip over: only the one given.
    for (QObject *child : states.findChildren<QObject *>())
        EXPECT_TRUE(child == message || child->objectName().isEmpty())
            << child->objectName().toStdString();
}

} // namespace
} // namespace parvelo::page_states_test
