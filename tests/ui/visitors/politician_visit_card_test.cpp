/*
 * Checks the visit card by building it from a made-up visit and a set of rights, then reading back
 * which buttons exist, which are enabled, what a click emits and what the labels hold. Presence
 * and enabledness are tested as separate facts: the status alone decides which action buttons
 * exist, and the rights then decide which of them can be pressed. The other child widgets are
 * found by object name, so the names used by the card and by these tests must stay equal. Each
 * test builds its own cards, so no state passes between tests.
 */
#include "ui/visitors/politician_visit_card.h"

#include "ui/theme/look.h"
#include "ui/theme/palette.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QStringList>
#include <QTest>

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <vector>

using namespace Qt::StringLiterals;

namespace parvelo::politician_visit_card_test {
namespace {

using Action = PoliticianVisitAction;
using Status = PoliticianVisitStatus;

// The default reason must not be empty: the card leaves out its details button without one, and
// the repeat and signal tests look for that button.
PoliticianVisit visitOf(Status status, const QString &reason = u"सड़क की मरम्मत"_s)
{
    PoliticianVisit visit;
    visit.id = u"v_1"_s;
    visit.date = u"2026-01-05"_s;
    visit.name = u"रमेश कुमार"_s;
    visit.phone = u"9876543210"_s;
    visit.address = u"वार्ड 4, सीतापुर"_s;
    visit.reason = reason;
    visit.status = status;
    visit.revision = 3;
    return visit;
}

// A null button means the card has none for that action, so a disabled button still counts as
// shown. Both helpers walk politicianVisitActions, so an action absent from that list would go
// unnoticed by them.
std::set<Action> shownActions(const PoliticianVisitCard &card)
{
    std::set<Action> shown;
    for (const Action action : politicianVisitActions) {
        if (card.actionButton(action) != nullptr)
            shown.insert(action);
    }
    return shown;
}

std::set<Action> enabledActions(const PoliticianVisitCard &card)
{
    std::set<Action> enabled;
    for (const Action action : politicianVisitActions) {
        // The pointer is tested before isEnabled is called, so an absent button counts as not
        // enabled. The answer is also false when a parent widget is disabled, because Qt passes
        // that state down to children.
        if (const QPushButton *button = card.actionButton(action); button && button->isEnabled())
            enabled.insert(action);
    }
    return enabled;
}

// The buttons each status offers, whoever looks and whichever day is shown.
const std::map<Status, std::set<Action>> kOffered = {
    {Status::waiting, {Action::call, Action::hold, Action::decline}},
    {Status::called, {Action::complete, Action::hold, Action::decline}},
    {Status::held, {Action::call, Action::wait, Action::decline}},
    {Status::declined, {}},
    {Status::completed, {}},
};

// States the expected result as a rule applied to the offered buttons, not as a fixed set, because
// one row of rights is tried against all five statuses.
enum class Enabled { every, everyButCall, none, completeOnly };

struct RightsCase
{
    const char *what;
    PoliticianVisitCardRights rights;
    Enabled enabled;
};

// Crosses seven rows of rights with five statuses, which makes 35 cards. A new status needs an
// entry in kOffered to be covered at all.
TEST(PoliticianVisitCardTest, ActionsFollowTheStatusTheRightToControlAndTheDayShown)
{
    const std::vector<RightsCase> cases = {
        {"controller, today, nobody inside",
         {.mayControl = true, .shownDayIsToday = true, .busy = false, .callingAllowed = true},
         Enabled::every},
        {"controller, today, someone inside",
         {.mayControl = true, .shownDayIsToday = true, .busy = false, .callingAllowed = false},
         Enabled::everyButCall},
        {"staff without control",
         {.mayControl = false, .shownDayIsToday = true, .busy = false, .callingAllowed = true},
         Enabled::none},
        {"controller while an action runs",
         {.mayControl = true, .shownDayIsToday = true, .busy = true, .callingAllowed = true},
         Enabled::none},
        // The visitor left inside on an earlier day may still leave; nothing else changes.
        {"controller, past day",
         {.mayControl = true, .shownDayIsToday = false, .busy = false, .callingAllowed = true},
         Enabled::completeOnly},
        {"staff without control, past day",
         {.mayControl = false, .shownDayIsToday = false, .busy = false, .callingAllowed = true},
         Enabled::none},
        {"controller, past day, while an action runs",
         {.mayControl = true, .shownDayIsToday = false, .busy = true, .callingAllowed = true},
         Enabled::none},
    };
    for (const RightsCase &rightsCase : cases) {
        for (const auto &[status, offered] : kOffered) {
            SCOPED_TRACE(std::string(rightsCase.what) + " / "
                         + politicianVisitStatusText(status).toStdString());
            const PoliticianVisitCard card(visitOf(status), rightsCase.rights);
            // Compared with the status alone: a row that allows nothing must still show the same
            // buttons, only greyed out.
            EXPECT_EQ(shownActions(card), offered);
            std::set<Action> expected;
            switch (rightsCase.enabled) {
            case Enabled::every:
                expected = offered;
                break;
            // Erasing an absent action does nothing, so waiting goes from call, hold and decline
            // to hold and decline, while called keeps all three of its buttons.
            case Enabled::everyButCall:
                expected = offered;
                expected.erase(Action::call);
                break;
            case Enabled::none:
                break;
            case Enabled::completeOnly:
                // On a past day a called visit keeps only complete out of complete, hold and
                // decline. A waiting visit never offers complete, so its expected set stays empty.
                if (offered.contains(Action::complete))
                    expected = {Action::complete};
                break;
            }
            EXPECT_EQ(enabledActions(card), expected);
        }
    }
}

TEST(PoliticianVisitCardTest, RepeatStandsOnlyOnTheCalledVisitAndCaseOnEveryStatusWhenOffered)
{
    // Shown and enabled are separate columns for repeat because they differ in the second row: a
    // called visit without repeatOffered has the button, but disabled. The case button needs one
    // column, since it is either absent or usable.
    struct Case
    {
        Status status;
        bool repeatOffered;
        bool caseOffered;
        bool repeatShown;
        bool repeatEnabled;
    };
    const std::vector<Case> cases = {
        {Status::called, true, true, true, true},
        {Status::called, false, false, true, false},
        {Status::waiting, true, true, false, false},
        {Status::held, true, false, false, false},
        {Status::declined, false, true, false, false},
        {Status::completed, false, true, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(politicianVisitStatusText(c.status).toStdString());
        // A past day as the owner sees it: the case stays usable though every change is not.
        const PoliticianVisitCard card(visitOf(c.status),
                                       {.mayControl = true,
                                        .shownDayIsToday = false,
                                        .repeatOffered = c.repeatOffered,
                                        .caseOffered = c.caseOffered});
        auto *repeat = card.findChild<QPushButton *>(u"politicianVisitRepeat"_s);
        // A failed ASSERT leaves the whole test, so later rows do not run. The null check below is
        // for rows where the button is rightly absent.
        ASSERT_EQ(repeat != nullptr, c.repeatShown);
        if (repeat) {
            EXPECT_EQ(repeat->isEnabled(), c.repeatEnabled);
        }
        auto *openCase = card.findChild<QPushButton *>(u"politicianVisitCase"_s);
        ASSERT_EQ(openCase != nullptr, c.caseOffered);
        if (openCase) {
            EXPECT_TRUE(openCase->isEnabled());
        }
        // Details must be there and usable in every row, whatever the status, because reading a
        // visit changes nothing.
        auto *details = card.findChild<QPushButton *>(u"politicianVisitDetails"_s);
        ASSERT_NE(details, nullptr);
        EXPECT_TRUE(details->isEnabled());
    }
}

TEST(PoliticianVisitCardTest, EachButtonSaysWhatItAsksFor)
{
    PoliticianVisitCard called(visitOf(Status::called),
                               {.mayControl = true, .repeatOffered = true, .caseOffered = true});
    // A spy records only what is emitted after it is constructed, so all four are attached before
    // the first click.
    QSignalSpy actions(&called, &PoliticianVisitCard::actionRequested);
    QSignalSpy repeats(&called, &PoliticianVisitCard::repeatRequested);
    QSignalSpy cases(&called, &PoliticianVisitCard::caseRequested);
    QSignalSpy details(&called, &PoliticianVisitCard::detailsRequested);
    // click() does nothing on a disabled button, so the rights given above must leave these three
    // enabled.
    for (const Action action : {Action::complete, Action::hold, Action::decline})
        called.actionButton(action)->click();
    called.findChild<QPushButton *>(u"politicianVisitRepeat"_s)->click();
    called.findChild<QPushButton *>(u"politicianVisitCase"_s)->click();
    called.findChild<QPushButton *>(u"politicianVisitDetails"_s)->click();
    // Counted after all six clicks, so it also shows that repeat, case and details do not emit
    // actionRequested. The ASSERT guards the indexed reads below.
    ASSERT_EQ(actions.size(), 3);
    EXPECT_EQ(actions.at(0).at(0).value<Action>(), Action::complete);
    EXPECT_EQ(actions.at(1).at(0).value<Action>(), Action::hold);
    EXPECT_EQ(actions.at(2).at(0).value<Action>(), Action::decline);
    EXPECT_EQ(repeats.size(), 1);
    EXPECT_EQ(cases.size(), 1);
    EXPECT_EQ(details.size(), 1);

    // Held is the one status that offers wait, and it offers call too. callingAllowed is set
    // because call would otherwise be disabled and its click lost.
    PoliticianVisitCard held(visitOf(Status::held), {.mayControl = true, .callingAllowed = true});
    QSignalSpy heldActions(&held, &PoliticianVisitCard::actionRequested);
    held.actionButton(Action::call)->click();
    held.actionButton(Action::wait)->click();
    ASSERT_EQ(heldActions.size(), 2);
    EXPECT_EQ(heldActions.at(0).at(0).value<Action>(), Action::call);
    EXPECT_EQ(heldActions.at(1).at(0).value<Action>(), Action::wait);
}

TEST(PoliticianVisitCardTest, ShowsTheVisitAsPlainTextWithItsStatus)
{
    PoliticianVisit visit = visitOf(Status::declined, u"<b>ज़मीन</b> का विवाद"_s);
    visit.name = u"<i>सीता</i>"_s;
    visit.address = u"<a href=\"x\">गाँव</a>"_s;
    const PoliticianVisitCard card(visit, {});
    // QLabel guesses the format by default and would render such tags. Since text() returns the
    // string as set under either format, this loop is what proves the markup is not interpreted.
    for (const QLabel *label : card.findChildren<QLabel *>())
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString();
    EXPECT_EQ(card.findChild<QLabel *>(u"politicianVisitName"_s)->text(), u"<i>सीता</i>"_s);
    auto *status = card.findChild<QLabel *>(u"politicianVisitStatus"_s);
    EXPECT_EQ(status->text(), u"प्रवेश नहीं देना"_s);
    EXPECT_EQ(status->property("tone").toString(), lookName(ColourRole::Danger));
    EXPECT_EQ(card.findChild<QLabel *>(u"politicianVisitReason"_s)->property("fullText"),
              u"मिलने का कारण: <b>ज़मीन</b> का विवाद"_s);
    EXPECT_EQ(card.findChild<QLabel *>(u"politicianVisitPhone"_s)->text(), u"मोबाइल: 9876543210"_s);
    EXPECT_EQ(card.findChild<QLabel *>(u"politicianVisitAddress"_s)->property("fullText"),
              u"पता: <a href=\"x\">गाँव</a>"_s);
    // An unset property also converts to false, so this passes whether the card sets false or sets
    // nothing.
    EXPECT_FALSE(card.property("called").toBool());

    const PoliticianVisitCard waiting(visitOf(Status::waiting), {});
    // Expects no tone property at all; an empty string would fail here.
    EXPECT_EQ(waiting.findChild<QLabel *>(u"politicianVisitStatus"_s)->property("tone"),
              QVariant());
    const PoliticianVisitCard called(visitOf(Status::called), {});
    EXPECT_TRUE(called.property("called").toBool());
}

// An empty reason removes the details button but not the reason label, which keeps its prefix with
// nothing after it.
TEST(PoliticianVisitCardTest, AVisitWithoutAReasonOffersNoDetails)
{
    const PoliticianVisitCard card(visitOf(Status::waiting, QString()), {});
    EXPECT_EQ(card.findChild<QPushButton *>(u"politicianVisitDetails"_s), nullptr);
    EXPECT_EQ(card.findChild<QLabel *>(u"politicianVisitReason"_s)->property("fullText"),
              u"मिलने का कारण: "_s);
}

} // namespace
} // namespace parvelo::politician_visit_card_test
