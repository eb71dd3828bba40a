// The connected-care shell over homes that are plain pages and probes the test answers by
// hand: which home it shows, when its bar shows and that it stays, and that a switch builds
// the other home afresh.

#include "ui/pharmacy/connected_care_workspace.h"

#include "platform/async/completion.h"
#include "support/async/wait_until.h"
#include "support/case_name.h"
#include "support/drivers/screenshots.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

using namespace Qt::StringLiterals;

namespace parvelo::connected_care_workspace_test {
namespace {

using namespace test;

/// Two homes that count their builds, and probes answered by hand.
struct Probes
{
    // Counted per build, so a home that is made again can be told from one that was kept and shown
    // again.
    int medicalBuilt = 0;
    int labBuilt = 0;
    // The side given to each probe in order of the calls, true for the lab. The length of the list
    // also tells how often a probe ran.
    std::vector<bool> watchedSides;
    std::vector<bool> billSides;
    // Held only while the workspace is subscribed; an empty function means that the subscription
    // has ended.
    std::function<void(bool)> onMembership;
    Completion<bool> bills;
    bool billsFail = false;

    // The functions returned here point back to this object, so it must outlive each workspace
    // built from them.
    ConnectedCareWorkspaceDeps deps()
    {
        return {
            .medicalHome = [this]() -> QWidget * {
                ++medicalBuilt;
                auto *home = new QLabel(u"medical"_s);
                // The object name is how `homeName` tells the two homes apart.
                home->setObjectName(u"medicalHome"_s);
                return home;
            },
            .labHome = [this]() -> QWidget * {
                ++labBuilt;
                auto *home = new QLabel(u"lab"_s);
                home->setObjectName(u"labHome"_s);
                return home;
            },
            .watchMemberships =
                [this](bool pathology, std::function<void(bool)> onValue) {
                    watchedSides.push_back(pathology);
                    onMembership = std::move(onValue);
                    // Cancelling empties the callback, which lets a test see that the workspace
                    // has let go of its watch.
                    return Subscription([this] { onMembership = {}; });
                },
            .hasBills = [this](bool pathology) -> QCoro::Task<bool> {
                billSides.push_back(pathology);
                // The waiting is done in a static coroutine that takes its own copy of the
                // completion, so a suspended read does not depend on this lambda, which goes with
                // the workspace.
                return answerBills(bills, &billsFail);
            },
        };
    }

    /// `fail` is read once the answer is given: the probes outlive every workspace.
    static QCoro::Task<bool> answerBills(Completion<bool> answer, const bool *fail)
    {
        const std::optional<bool> found = co_await answer;
        // Checked after the wait and before the value, so a failing read throws even when it was
        // completed with true.
        if (*fail)
            throw std::runtime_error("unavailable");
        // A read that ended without a value counts as no bills.
        co_return found.value_or(false);
    }

    // Does nothing when nobody is subscribed, since calling an empty std::function would throw.
    // Settling lets the workspace react before the next expectation.
    void membership(bool linked)
    {
        if (onMembership)
            onMembership(linked);
        settle();
    }
};

class ConnectedCareWorkspaceTest : public ::testing::Test
{
protected:
    // Opens the workspace for the lab when `pathology` is true, otherwise for the medical store.
    // The layout gives it to the window, so resetting the window destroys it.
    ConnectedCareWorkspace *open(bool pathology)
    {
        window = std::make_unique<QWidget>();
        window->resize(480, 640);
        workspace = new ConnectedCareWorkspace(pathology, probes.deps());
        (new QVBoxLayout(window.get()))->addWidget(workspace);
        window->show();
        settle();
        return workspace;
    }
    void TearDown() override
    {
        // The workspace goes first, so a bills read that is still open ends with nobody left to
        // receive it.
        window.reset();
        // A read still running ends, and lands nowhere.
        probes.bills.complete(std::nullopt);
        settle();
        flushDeferredDeletes();
    }
    bool barShown() const
    {
        // Asks whether the bar would show if the workspace did, so the result does not depend on
        // the window really being on screen.
        return workspace->findChild<QWidget *>(u"connectedCareBar"_s)->isVisibleTo(workspace);
    }
    QString homeName() const { return workspace->home()->objectName(); }

    Probes probes;
    std::unique_ptr<QWidget> window;
    ConnectedCareWorkspace *workspace = nullptr;
};

/// How the other side answers, and whether the bar shows after it.
struct Answer
{
    const char *name;
    // The side the workspace is opened for; the probes then ask about the opposite one.
    bool opensLab;
    std::function<void(Probes &)> answer;
    bool bar;
};

void PrintTo(const Answer &answer, std::ostream *out)
{
    *out << answer.name;
}

// Either probe alone can bring the bar. The rows with a confirmed link leave the bills read
// unanswered, so the bar must not wait for it, and the last row gives no membership answer at all.
const Answer kAnswers[] = {
    {"OnlyThisSideNoBillsNoBar", false,
     [](Probes &p) {
         p.membership(false);
         p.bills.complete(false);
     },
     false},
    {"TheOtherLinkConfirmedShowsTheBar", false, [](Probes &p) { p.membership(true); }, true},
    {"ALabsOtherLinkConfirmedShowsTheBar", true, [](Probes &p) { p.membership(true); }, true},
    {"OnlyBillsOfTheOtherSideShowTheBar", false,
     [](Probes &p) {
         p.membership(false);
         p.bills.complete(true);
     },
     true},
    {"AFailedBillsReadIsANo", false,
     [](Probes &p) {
         // Must be set before the completion, because the read looks at it when it resumes. The
         // answer itself is true, so only the failure can keep the bar hidden.
         p.billsFail = true;
         p.bills.complete(true);
     },
     false},
    {"ABillsReadThatGaveUpIsANo", false, [](Probes &p) { p.bills.complete(std::nullopt); }, false},
};

class ConnectedCareWorkspaceAnswerTest : public ConnectedCareWorkspaceTest,
                                         public ::testing::WithParamInterface<Answer>
{ };

TEST_P(ConnectedCareWorkspaceAnswerTest, TheBarShowsOnlyForAConfirmedOtherSide)
{
    const Answer &row = GetParam();
    open(row.opensLab);
    EXPECT_EQ(homeName(), row.opensLab ? u"labHome"_s : u"medicalHome"_s);
    // Both probes ask about the side the workspace was not opened for.
    EXPECT_EQ(probes.watchedSides, std::vector<bool> {!row.opensLab});
    // Comparing with a list of one also proves that the probe was asked exactly once.
    EXPECT_EQ(probes.billSides, std::vector<bool> {!row.opensLab});
    // Before either probe has answered, the bar must stay hidden.
    EXPECT_FALSE(barShown());
    row.answer(probes);
    settle();
    EXPECT_EQ(barShown(), row.bar);
    EXPECT_EQ(workspace->showsBothSides(), row.bar);
    // The home must keep some height of its own beside the bar.
    EXPECT_EQ(workspace->home()->geometry().height() > 0, true);
}

INSTANTIATE_TEST_SUITE_P(Answers, ConnectedCareWorkspaceAnswerTest, ::testing::ValuesIn(kAnswers),
                         CaseName());

TEST_F(ConnectedCareWorkspaceTest, TheBarStaysWhenTheOtherLinkEndsLater)
{
    open(false);
    probes.membership(true);
    ASSERT_TRUE(barShown());
    // The link goes from confirmed to ended, and then the bills read says no as well. Neither may
    // take away a bar the user has already seen.
    probes.membership(false);
    EXPECT_TRUE(barShown());
    probes.bills.complete(false);
    settle();
    EXPECT_TRUE(barShown());
}

TEST_F(ConnectedCareWorkspaceTest, SwitchingSidesBuildsEachHomeAfresh)
{
    open(false);
    probes.membership(true);
    // Both buttons are looked up once and used through the whole test, so they must survive the
    // switches; only the home is replaced.
    auto *lab = workspace->findChild<QPushButton *>(u"connectedCarePathology"_s);
    auto *medical = workspace->findChild<QPushButton *>(u"connectedCareMedical"_s);
    EXPECT_TRUE(medical->isChecked());
    // Turns null when the first home is deleted, which shows that it was destroyed and not merely
    // hidden.
    QPointer<QWidget> first = workspace->home();

    lab->click();
    settle();
    // The old home may be deleted later than the switch itself, so pending deletions are carried
    // out before `first` is checked.
    flushDeferredDeletes();
    EXPECT_TRUE(workspace->pathology());
    EXPECT_EQ(homeName(), u"labHome"_s);
    EXPECT_TRUE(lab->isChecked());
    EXPECT_FALSE(first) << "the medical home is disposed with its reader";

    medical->click();
    settle();
    EXPECT_EQ(homeName(), u"medicalHome"_s);
    // The medical home is built once on opening and once on coming back, the lab's once in
    // between.
    EXPECT_EQ(probes.medicalBuilt, 2);
    EXPECT_EQ(probes.labBuilt, 1);
    // Choosing the side shown changes nothing.
    medical->click();
    settle();
    EXPECT_EQ(probes.medicalBuilt, 2);
    // The probes ran once, for the side first opened.
    EXPECT_EQ(probes.watchedSides.size(), 1u);
    EXPECT_EQ(probes.billSides.size(), 1u);
}

TEST_F(ConnectedCareWorkspaceTest, LeavingStopsTheMembershipProbeAndALateBillsAnswerLandsNowhere)
{
    open(false);
    // Makes sure there was a subscription to end; otherwise the check after leaving would pass
    // without proving anything.
    ASSERT_TRUE(probes.onMembership);
    window.reset();
    flushDeferredDeletes();
    EXPECT_FALSE(probes.onMembership);
    // The bills read is still suspended when the workspace is gone. Completing it now resumes it,
    // and the test passes if that reaches no destroyed object.
    probes.bills.complete(true);
    settle();
}

// Pictures for a person to look at: the bar under a home once both sides show.
TEST_F(ConnectedCareWorkspaceTest, Screenshots)
{
    if (qEnvironmentVariable("PARVELO_SCREENSHOT_DIR").isEmpty())
        GTEST_SKIP() << "pictures only when PARVELO_SCREENSHOT_DIR is set";
    open(false);
    // The bar is hidden until the other side is confirmed, so the picture needs this answer first.
    probes.membership(true);
    keepScreenshot(window.get(), u"connected_care_workspace_bar"_s);
}

} // namespace
} // namespace parvelo::connected_care_workspace_test
