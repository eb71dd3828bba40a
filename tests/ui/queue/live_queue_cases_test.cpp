// What the console shows for each kind of business, viewer, queue status and token: one table,
// each case over the real local store.

#include "ui/queue/live_queue_screen.h"

#include "support/fixtures/live_queue_world.h"
#include "ui/queue/queue_token_row_delegate.h"
#include "ui/theme/palette.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace parvelo::live_queue_cases_test {
namespace {

using namespace test;

// Selects how the console is opened: `owner` goes through openAsOwner(), the other two through
// openAsStaff(), whose last argument is true for `staff` and false for `staffWithoutControl`.
enum class Viewer { owner, staff, staffWithoutControl };

// Adds the questions that the table's checks ask about rows and the card. They are public because
// the checks are lambdas that receive the fixture by reference, not members of it.
class LiveQueueCasesTest : public LiveQueueWorld
{
public:
    QueueTokenRowDelegate *delegate() const
    {
        // Gives null when the list uses a delegate of another type.
        return qobject_cast<QueueTokenRowDelegate *>(list()->itemDelegate());
    }

    /// The tags painted beside the name of token `number`'s row.
    QStringList rowTags(qint64 number) const
    {
        // A token without a row gives an empty list, the same answer as a row without tags. A
        // check for no tags therefore needs another check that the row exists, as the office case
        // does with its row actions.
        const int row = list()->rows()->rowOf(number);
        QStringList tags;
        if (row < 0)
            return tags;
        // The tags come from the delegate's computed layout for a row 600 pixels wide, so nothing
        // has to be painted.
        for (const auto &tag :
             delegate()
                 ->layoutRow(QRect(0, 0, 600, 0), list()->rows()->tokenAt(row), list()->font())
                 .tags)
            tags << tag.text;
        return tags;
    }

    bool rowHas(qint64 number, QueueRowAction action) const
    {
        // A row's action counts as present when it has a non-empty rectangle. That says nothing
        // about whether it can be used: ask actionEnabled() for that.
        return !list()->actionRect(number, action).isEmpty();
    }

    bool cardButton(CurrentTokenCard::Action action) const
    {
        // isVisibleTo() asks whether the button would show if the console did, so a hidden parent
        // in between makes it false. A visible button may still be disabled.
        return card()->button(action)->isVisibleTo(console);
    }

    /// Whether the card shows the customer app's part for its token.
    bool cardShowsClaim() const
    {
        QWidget *claim = card()->claimWidget();
        return claim && claim->objectName() == u"customerAppClaimStandIn"_s
            && claim->isVisibleTo(console);
    }
};

struct Case
{
    const char *name;
    QString category;
    Viewer viewer;
    // Changes to the default queue that the test builds. A null value removes the field instead of
    // storing a null.
    std::vector<ValueMap::Entry> queue;
    // Numbers must lie between 1 and 3, the range cleared before each case; a token beyond it
    // would remain for the cases that follow.
    std::vector<Value> tokens;
    // Runs while the console is open; the widgets it reads are gone once the case ends.
    std::function<void(LiveQueueCasesTest &)> check;
};

// Names the customer after the number, so token 2 is "मरीज 2". `extra` can change the state too:
// one case passes a "completed" status.
Value waiting(qint64 number, std::initializer_list<ValueMap::Entry> extra = {})
{
    return LiveQueueWorld::token(number, u"मरीज "_s + QString::number(number), extra);
}

Value skipped(qint64 number, std::initializer_list<ValueMap::Entry> extra = {})
{
    Value token = waiting(number, extra);
    ValueMap fields = token.map();
    // Set after `extra` has been applied, so the token is skipped whatever status was passed in.
    fields.insert(u"status"_s, u"skipped"_s);
    return Value(fields);
}

TEST_F(LiveQueueCasesTest, TheConsoleShowsWhatEachCaseAllows)
{
    const std::vector<Case> cases = {
        {"paused",
         u"Clinic"_s,
         Viewer::owner,
         {{u"status"_s, u"paused"_s}},
         {waiting(1), skipped(2)},
         [](LiveQueueCasesTest &t) {
             EXPECT_TRUE(t.shows(u"liveQueuePausedBanner"_s));
             EXPECT_EQ(t.label(u"liveQueuePausedBanner"_s), u"Queue is Paused"_s);
             EXPECT_EQ(t.label(u"liveQueueIdleStatus"_s), u"Paused"_s);
             EXPECT_FALSE(t.shows(u"liveQueueCallNext"_s));
             EXPECT_FALSE(t.button(u"liveQueueWalkIn"_s)->isEnabled());
             EXPECT_EQ(t.button(u"liveQueuePauseResume"_s)->text(), u"Resume Queue"_s);
             EXPECT_TRUE(t.button(u"liveQueuePauseResume"_s)->isEnabled());
             // Recall keeps its place in the row but is disabled while the queue is paused,
             // whereas completing or cancelling the skipped token still works.
             EXPECT_TRUE(t.rowHas(2, QueueRowAction::recall));
             EXPECT_FALSE(t.list()->actionEnabled(2, QueueRowAction::recall));
             EXPECT_TRUE(t.list()->actionEnabled(2, QueueRowAction::complete));
             EXPECT_TRUE(t.list()->actionEnabled(2, QueueRowAction::cancel));
         }},
        {"scheduled",
         u"Clinic"_s,
         Viewer::owner,
         {{u"status"_s, u"scheduled"_s}},
         {waiting(1), skipped(2)},
         [](LiveQueueCasesTest &t) {
             // Unlike a paused queue, a scheduled one has no banner, reads "Ready" and doesn't let
             // a skipped token be completed. The button is labelled "Resume Queue" in both.
             EXPECT_FALSE(t.shows(u"liveQueuePausedBanner"_s));
             EXPECT_EQ(t.label(u"liveQueueIdleStatus"_s), u"Ready"_s);
             EXPECT_FALSE(t.shows(u"liveQueueCallNext"_s));
             EXPECT_FALSE(t.button(u"liveQueueWalkIn"_s)->isEnabled());
             EXPECT_EQ(t.button(u"liveQueuePauseResume"_s)->text(), u"Resume Queue"_s);
             EXPECT_TRUE(t.button(u"liveQueuePauseResume"_s)->isEnabled());
             EXPECT_FALSE(t.list()->actionEnabled(2, QueueRowAction::complete));
         }},
        {"closed",
         u"Clinic"_s,
         Viewer::owner,
         {{u"status"_s, u"closed"_s}},
         {waiting(1)},
         [](LiveQueueCasesTest &t) {
             EXPECT_FALSE(t.shows(u"liveQueueCallNext"_s));
             EXPECT_FALSE(t.button(u"liveQueueWalkIn"_s)->isEnabled());
             // A closed queue takes no walk-ins and offers no call, yet the pause/resume button
             // stays enabled.
             EXPECT_TRUE(t.button(u"liveQueuePauseResume"_s)->isEnabled());
         }},
        {"a status the console does not know",
         u"Clinic"_s,
         Viewer::owner,
         {{u"status"_s, u"archived"_s}},
         {waiting(1)},
         [](LiveQueueCasesTest &t) {
             EXPECT_FALSE(t.shows(u"liveQueueCallNext"_s));
             // With an unrecognised status even pause/resume is disabled, which sets it apart from
             // the closed queue.
             EXPECT_FALSE(t.button(u"liveQueuePauseResume"_s)->isEnabled());
         }},
        {"staff without queue control",
         u"Clinic"_s,
         Viewer::staffWithoutControl,
         {},
         {waiting(1), skipped(2)},
         [](LiveQueueCasesTest &t) {
             EXPECT_FALSE(t.shows(u"liveQueueCallNext"_s));
             EXPECT_FALSE(t.shows(u"liveQueuePauseResume"_s));
             EXPECT_FALSE(t.shows(u"liveQueueWallet"_s));
             // The test counter doesn't depend on queue control, so it stays while the wallet and
             // the queue's buttons go.
             EXPECT_TRUE(t.shows(u"liveQueueTestCounter"_s));
             // The actions share one expectation; the number streamed after it tells which one
             // failed.
             for (const QueueRowAction action :
                  {QueueRowAction::recall, QueueRowAction::complete, QueueRowAction::cancel,
                   QueueRowAction::payments, QueueRowAction::phone, QueueRowAction::editDetails})
                 EXPECT_FALSE(t.rowHas(2, action)) << int(action);
         }},
        {"staff without queue control on a served token",
         u"Clinic"_s,
         Viewer::staffWithoutControl,
         {{u"currentToken"_s, 1}},
         {waiting(1)},
         [](LiveQueueCasesTest &t) {
             // The lock message stands in for the controls: exactly one of the two is shown, and
             // the next case checks the reverse for staff who have control.
             EXPECT_TRUE(t.shows(u"currentTokenLocked"_s));
             EXPECT_EQ(t.label(u"currentTokenLocked"_s),
                       u"🔒 Queue controls are restricted by Owner."_s);
             EXPECT_FALSE(t.shows(u"currentTokenControls"_s));
             EXPECT_FALSE(t.cardShowsClaim());
             EXPECT_FALSE(t.shows(u"currentTokenOwnerRow"_s));
         }},
        {"staff with queue control on a served token",
         u"Clinic"_s,
         Viewer::staff,
         {{u"currentToken"_s, 1}},
         {waiting(1), waiting(2)},
         [](LiveQueueCasesTest &t) {
             EXPECT_FALSE(t.shows(u"currentTokenLocked"_s));
             EXPECT_TRUE(t.shows(u"currentTokenControls"_s));
             EXPECT_TRUE(t.cardShowsClaim());
             // Queue control brings the card's controls and the claim part, but not test orders,
             // the owner's row, pause/resume or the phone action in rows.
             EXPECT_FALSE(t.cardButton(CurrentTokenCard::Action::testOrder));
             EXPECT_FALSE(t.shows(u"currentTokenOwnerRow"_s));
             EXPECT_FALSE(t.shows(u"liveQueuePauseResume"_s));
             EXPECT_FALSE(t.rowHas(2, QueueRowAction::phone));
         }},
        {"an office's waiting visitors",
         u"Office"_s,
         Viewer::owner,
         {},
         {waiting(1, {{u"paymentStatus"_s, u"unpaid"_s}}), skipped(2)},
         [](LiveQueueCasesTest &t) {
             EXPECT_EQ(t.label(u"liveQueueRowsHeading"_s), u"अगले विजिटर"_s);
             EXPECT_EQ(t.button(u"liveQueueCallNext"_s)->text(), u"अगले विजिटर को बुलाएँ"_s);
             EXPECT_FALSE(t.shows(u"liveQueueWallet"_s));
             EXPECT_FALSE(t.shows(u"liveQueueTestCounter"_s));
             // Token 1 is unpaid, yet an office shows no payment tag. The loop below proves that
             // its row is there, so the empty list really means no tags.
             EXPECT_TRUE(t.rowTags(1).isEmpty());
             for (const qint64 number : {1, 2}) {
                 EXPECT_TRUE(t.rowHas(number, QueueRowAction::visitorSlip));
                 EXPECT_TRUE(t.rowHas(number, QueueRowAction::visitorCase));
                 EXPECT_FALSE(t.rowHas(number, QueueRowAction::payments));
                 EXPECT_FALSE(t.rowHas(number, QueueRowAction::editDetails));
                 EXPECT_FALSE(t.rowHas(number, QueueRowAction::prescription));
             }
         }},
        {"an office with only skipped visitors",
         u"Office"_s,
         Viewer::owner,
         {},
         {skipped(2)},
         [](LiveQueueCasesTest &t) {
             // Skipped visitors don't count as waiting, so the console is idle, but its line
             // points to the tokens below. The next case has no tokens and expects the shorter
             // line.
             EXPECT_EQ(t.label(u"liveQueueIdleStatus"_s), u"कोई वर्तमान विजिटर नहीं"_s);
             EXPECT_EQ(t.label(u"liveQueueIdleLine"_s),
                       u"प्रतीक्षा में कोई विजिटर नहीं; छोड़े गए टोकन नीचे हैं।"_s);
         }},
        {"an empty office queue",
         u"Office"_s,
         Viewer::owner,
         {},
         {},
         [](LiveQueueCasesTest &t) {
             EXPECT_EQ(t.label(u"liveQueueIdleLine"_s), u"प्रतीक्षा में कोई विजिटर नहीं।"_s);
             EXPECT_EQ(t.label(u"liveQueueNoRows"_s), u"कोई अगला विजिटर नहीं है।"_s);
         }},
        {"an office's served visitor",
         u"Office"_s,
         Viewer::owner,
         {{u"currentToken"_s, 1}},
         {waiting(1, {{u"paymentStatus"_s, u"unpaid"_s}})},
         [](LiveQueueCasesTest &t) {
             EXPECT_EQ(t.label(u"currentTokenTitle"_s), u"वर्तमान विजिटर"_s);
             // The visitor is unpaid, but an office shows no badge for it; the same field on a
             // clinic's card produces one in the unpaid walk-in case.
             EXPECT_FALSE(t.shows(u"currentTokenBadge"_s));
             EXPECT_TRUE(t.cardButton(CurrentTokenCard::Action::visitorCase));
             EXPECT_TRUE(t.cardButton(CurrentTokenCard::Action::visitorSlip));
             EXPECT_FALSE(t.cardButton(CurrentTokenCard::Action::payments));
             EXPECT_FALSE(t.cardButton(CurrentTokenCard::Action::editDetails));
             EXPECT_FALSE(t.cardButton(CurrentTokenCard::Action::testOrder));
         }},
        {"a salon: visitor wording, no clinical or visitor controls",
         u"Salon"_s,
         Viewer::owner,
         {{u"currentToken"_s, 1}},
         {waiting(1), skipped(2)},
         [](LiveQueueCasesTest &t) {
             // A salon shares the office's visitor wording but not its slip, and unlike the office
             // it has payments both on the card and in rows.
             EXPECT_EQ(t.label(u"currentTokenTitle"_s), u"वर्तमान विजिटर"_s);
             EXPECT_FALSE(t.cardButton(CurrentTokenCard::Action::visitorSlip));
             EXPECT_FALSE(t.cardButton(CurrentTokenCard::Action::editDetails));
             EXPECT_FALSE(t.cardButton(CurrentTokenCard::Action::testOrder));
             EXPECT_TRUE(t.cardButton(CurrentTokenCard::Action::payments));
             EXPECT_FALSE(t.rowHas(2, QueueRowAction::visitorSlip));
             EXPECT_TRUE(t.rowHas(2, QueueRowAction::payments));
         }},
        {"a politician's office",
         u"Politician"_s,
         Viewer::owner,
         {},
         {waiting(1)},
         [](LiveQueueCasesTest &t) {
             // This category opens on a different page, so the console part itself must be hidden.
             EXPECT_EQ(t.console->pageState(), u"reception"_s);
             EXPECT_FALSE(t.shows(u"liveQueueConsole"_s));
         }},
        {"a token awaiting tests",
         u"Clinic"_s,
         Viewer::owner,
         {},
         {skipped(2, {{u"diagnosticStatus"_s, u"awaiting_tests"_s}})},
         [](LiveQueueCasesTest &t) {
             // The whole list is compared: the tests tag replaces "SKIPPED" even though the
             // token's status is skipped.
             EXPECT_EQ(t.rowTags(2), QStringList {u"टेस्ट जारी"_s});
             for (const QueueRowAction action :
                  {QueueRowAction::recall, QueueRowAction::complete, QueueRowAction::cancel,
                   QueueRowAction::prescription})
                 EXPECT_FALSE(t.rowHas(2, action)) << int(action);
             EXPECT_TRUE(t.rowHas(2, QueueRowAction::testCounter));
             // The argument is a row index, not a token number; token 2 is the sole token, so it
             // sits in row 0. Only the ending is compared because other details may come before
             // it.
             EXPECT_TRUE(QueueTokenRowDelegate::detailLine(t.list()->rows()->tokenAt(0))
                             .endsWith(u"👤 टेस्ट के लिए भेजा गया"_s));
             EXPECT_EQ(t.label(u"liveQueueIdleLine"_s),
                       u"No waiting patients; skipped patients remain below."_s);
         }},
        {"a skipped unpaid walk-in",
         u"Clinic"_s,
         Viewer::owner,
         {},
         {skipped(2, {{u"paymentStatus"_s, u"unpaid"_s}})},
         [](LiveQueueCasesTest &t) {
             // Order counts, with the skip tag before the payment tag. The extra parentheses keep
             // the macro from splitting its arguments at the comma inside the braces.
             EXPECT_EQ(t.rowTags(2), (QStringList {u"SKIPPED"_s, u"रसीद में भुगतान जाँचें"_s}));
             EXPECT_TRUE(t.rowHas(2, QueueRowAction::prescription));
         }},
        {"a follow-up that owes nothing",
         u"Clinic"_s,
         Viewer::owner,
         {{u"currentToken"_s, 1}},
         {waiting(1, {{u"isFollowUp"_s, true}, {u"paymentStatus"_s, u"unpaid"_s}})},
         [](LiveQueueCasesTest &t) {
             // The follow-up flag outranks the unpaid status, so the badge says free instead of
             // asking for a payment check.
             EXPECT_EQ(t.label(u"currentTokenBadge"_s), u"♻️ FREE FOLLOW-UP"_s);
             EXPECT_EQ(t.label(u"currentTokenNumber"_s), u"1"_s);
             EXPECT_EQ(t.fill(u"currentTokenBadge"_s), paletteColour(ColourRole::QueueActive));
             EXPECT_EQ(t.fill(u"currentTokenNumber"_s), paletteColour(ColourRole::Accent));
             // Token 1 is alone here and the button reads "Complete"; in the next case token 2 is
             // waiting and it reads "Next".
             EXPECT_EQ(t.card()->button(CurrentTokenCard::Action::next)->text(), u"Complete"_s);
         }},
        {"an unpaid walk-in",
         u"Clinic"_s,
         Viewer::owner,
         {{u"currentToken"_s, 1}},
         {waiting(1, {{u"paymentStatus"_s, u"unpaid"_s}}), waiting(2)},
         [](LiveQueueCasesTest &t) {
             EXPECT_EQ(t.label(u"currentTokenBadge"_s), u"वास्तविक भुगतान: रसीद में जाँचें"_s);
             EXPECT_EQ(t.fill(u"currentTokenBadge"_s), paletteColour(ColourRole::QueueVip));
             EXPECT_EQ(t.card()->button(CurrentTokenCard::Action::next)->text(), u"Next"_s);
             EXPECT_TRUE(t.cardButton(CurrentTokenCard::Action::editDetails));
             EXPECT_TRUE(t.cardButton(CurrentTokenCard::Action::prescription));
             EXPECT_TRUE(t.cardButton(CurrentTokenCard::Action::testOrder));
             EXPECT_TRUE(t.card()->button(CurrentTokenCard::Action::testOrder)->isEnabled());
         }},
        {"a customer's booking flagged VIP",
         u"Clinic"_s,
         Viewer::owner,
         {{u"currentToken"_s, 1}},
         {waiting(1,
                  {{u"isVip"_s, true},
                   {u"bookedByCustomer"_s, true},
                   {u"customerUid"_s, u"customer-9"_s}})},
         [](LiveQueueCasesTest &t) {
             // The VIP flag gives no badge on a customer's own booking, and the number stays
             // plain. The claim part is absent too, as the token already carries a customer uid.
             EXPECT_FALSE(t.shows(u"currentTokenBadge"_s));
             EXPECT_EQ(t.label(u"currentTokenNumber"_s), u"1"_s);
             EXPECT_FALSE(t.cardShowsClaim());
         }},
        {"an emergency that is also VIP",
         u"Clinic"_s,
         Viewer::owner,
         {{u"currentToken"_s, 1}},
         {waiting(1, {{u"isVip"_s, true}, {u"isEmergency"_s, true}})},
         [](LiveQueueCasesTest &t) {
             // Emergency wins over VIP for the badge text and both fills, and the siren takes the
             // place of the number 1.
             EXPECT_EQ(t.label(u"currentTokenBadge"_s), u"EMERGENCY"_s);
             EXPECT_EQ(t.label(u"currentTokenNumber"_s), u"🚨"_s);
             EXPECT_EQ(t.fill(u"currentTokenBadge"_s), paletteColour(ColourRole::QueueEmergency));
             EXPECT_EQ(t.fill(u"currentTokenNumber"_s), paletteColour(ColourRole::QueueEmergency));
             EXPECT_TRUE(t.cardShowsClaim());
         }},
        {"a paused queue's served token",
         u"Clinic"_s,
         Viewer::owner,
         {{u"currentToken"_s, 1}, {u"status"_s, u"paused"_s}},
         {waiting(1), waiting(2)},
         [](LiveQueueCasesTest &t) {
             for (const auto action :
                  {CurrentTokenCard::Action::skip, CurrentTokenCard::Action::recall,
                   CurrentTokenCard::Action::next, CurrentTokenCard::Action::testOrder}) {
                 // Pausing disables these buttons without hiding them, so visibility and enabled
                 // state are checked separately.
                 EXPECT_TRUE(t.cardButton(action));
                 EXPECT_FALSE(t.card()->button(action)->isEnabled()) << int(action);
             }
         }},
        {"a current number whose token left the queue",
         u"Clinic"_s,
         Viewer::owner,
         {{u"currentToken"_s, 1}},
         {waiting(1, {{u"status"_s, u"completed"_s}}), waiting(2)},
         [](LiveQueueCasesTest &t) {
             // The queue still names token 1 as current, but a completed token isn't shown as
             // served: the console falls back to idle, and token 2 is the one row left.
             EXPECT_FALSE(t.card()->isVisibleTo(t.console));
             EXPECT_EQ(t.label(u"liveQueueIdleStatus"_s), u"Ready"_s);
             EXPECT_EQ(t.rowNumbers(), QList<qint64> {2});
         }},
        {"a queue without a current token or counters",
         u"Clinic"_s,
         Viewer::owner,
         {{u"currentToken"_s, Value()}, {u"transitionRevision"_s, Value()}},
         {waiting(1)},
         [](LiveQueueCasesTest &t) {
             // Both fields are removed from the stored queue, not set to zero, and the console
             // must still be ready to call the next token.
             EXPECT_EQ(t.label(u"liveQueueIdleStatus"_s), u"Ready"_s);
             EXPECT_TRUE(t.shows(u"liveQueueCallNext"_s));
         }},
    };

    for (const Case &entry : cases) {
        SCOPED_TRACE(entry.name);
        // The starting point of each case is an active queue with nobody being served. The total
        // is the number of listed tokens, not the highest number: a lone skipped(2) gives 1.
        ValueMap queue {
            {u"businessId"_s, ownerUid},  {u"date"_s, u"2026-03-12"_s},
            {u"status"_s, u"active"_s},   {u"currentToken"_s, 0},
            {u"transitionRevision"_s, 0}, {u"totalIssued"_s, qint64(entry.tokens.size())}};
        for (const auto &[key, value] : entry.queue) {
            if (value.isNull())
                queue.remove(key);
            else
                queue.insert(key, value);
        }
        write(QueueSchema::path(queueId), Value(queue));
        // The cases share one store, so tokens left by the previous case must go before this one's
        // are written. Raise the limit if a case needs a number above 3.
        for (qint64 number = 1; number <= 3; ++number)
            remove(TokenSchema::path(queueId, number));
        // The path is built from the number inside the token, so each token must hold one.
        for (const Value &token : entry.tokens)
            write(TokenSchema::path(queueId, *tokenNumberOf(token)), token);

        // The console opens after the queue and tokens are written, so it starts from this case's
        // data.
        if (entry.viewer == Viewer::owner)
            openAsOwner(entry.category);
        else
            openAsStaff(entry.category, entry.viewer == Viewer::staff);
        ASSERT_TRUE(console);
        entry.check(*this);
        // Cleared so that the assertion above tests the console opened by the next case, not a
        // leftover pointer.
        console = nullptr;
        gate.reset();
        // Qt carries out deleteLater() from the event loop; flushing here keeps objects of this
        // case from living on into the next.
        flushDeferredDeletes();
    }
}

// Needs neither store nor window: detailLine() works from the token document alone.
TEST(QueueTokenRowDetailsTest, TheDetailLineJoinsWhatTheTokenHolds)
{
    // The first case covers the text rules: the address " Ward 5 " loses its spaces, the blank
    // blood sugar is left out, and weight 60 becomes "60 KG". The last part depends on state. A
    // skipped token names who acted on it, even when an adder is stored; a token back from tests
    // shows that instead of its adder; otherwise the adder is named, and "actionBy" is ignored. An
    // empty token gives an empty line, without separators.
    const struct
    {
        const char *name;
        ValueMap token;
        QString line;
    } cases[] = {
        {"everything, trimmed vitals, skipped by staff",
         {{u"customerPhone"_s, u"9812345678"_s},
          {u"age"_s, u"34"_s},
          {u"gender"_s, u"Male"_s},
          {u"weight"_s, u"60"_s},
          {u"bp"_s, u"120/80"_s},
          {u"address"_s, u" Ward 5 "_s},
          {u"pulse"_s, u"72"_s},
          {u"spo2"_s, u"98"_s},
          {u"bloodSugar"_s, u" "_s},
          {u"rbs"_s, u"110"_s},
          {u"status"_s, u"skipped"_s},
          {u"actionBy"_s, u"Staff"_s},
          {u"addedBy"_s, u"Owner"_s}},
         u"📞 9812345678  •  Age: 34  •  Gender: Male  •  Weight: 60 KG  •  BP: 120/80  •  "
         u"Address: Ward 5  •  Pulse (bpm): 72  •  SpO2 (%): 98  •  RBS (mg/dL): 110  •  "
         u"👤 Skipped by: Staff"_s},
        {"an age stored as a number and who added it",
         {{u"age"_s, 7}, {u"addedBy"_s, u"Owner"_s}},
         u"Age: 7  •  👤 Added by: Owner"_s},
        {"back from tests",
         {{u"diagnosticStatus"_s, u"returned"_s}, {u"addedBy"_s, u"Owner"_s}},
         u"👤 टेस्ट पूरे — वापस कतार में"_s},
        {"a waiting token acted on by staff keeps its adder",
         {{u"actionBy"_s, u"Staff"_s}, {u"addedBy"_s, u"Owner"_s}},
         u"👤 Added by: Owner"_s},
        {"nothing", {}, QString()},
    };
    for (const auto &entry : cases) {
        SCOPED_TRACE(entry.name);
        // The fields go through TokenDocument::fromMap() first, so the case with the number 7 also
        // covers an age that isn't stored as text.
        EXPECT_EQ(QueueTokenRowDelegate::detailLine(TokenDocument::fromMap(Value(entry.token))),
                  entry.line);
    }
}

} // namespace
} // namespace parvelo::live_queue_cases_test
