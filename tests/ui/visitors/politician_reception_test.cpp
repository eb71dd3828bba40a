/*
 * Drives the reception through its buttons and checks the result in three places: the widgets, the
 * stored documents and the recorded speech. Tests seed visits with putVisit() and name the visitor
 * inside with putSession(), then open() pushes the screen and waits for the list and the session.
 * A visitor who is inside is described twice, by the visit's called status and by the session's
 * currentVisitId, so a test that starts with one writes both. Presses start work that ends later,
 * so tests wait on busy(), currentCard() or the stored status before they compare. A test that
 * needs another voice or another signed-in user sets it before open().
 */
#include "ui/visitors/politician_reception.h"

#include "models/business/business_clock.h"
#include "models/staff/staff_grant_schema.h"
#include "models/visitors/politician_visit.h"
#include "support/async/wait_until.h"
#include "support/fixtures/document_builders.h"
#include "support/fixtures/spoken_calls.h"
#include "support/fixtures/visitors/visitor_case_world.h"
#include "ui/visitors/cases/visitor_case_editor_screen.h"
#include "ui/visitors/politician_visit_card.h"
#include "ui/visitors/visitor_booking_form.h"

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <vector>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace parvelo::politician_reception_test {
namespace {

using test::fields;
using test::runTask;

using Status = PoliticianVisitStatus;
using Action = PoliticianVisitAction;
namespace Schema = PoliticianVisitSchema;

const QString kOwner = test::ownerUid;
// Has to agree with the day of the fixture's kNow: the tests expect the screen to open on it, and
// kNow plus 24 hours to fall on 6 January.
const QString kToday = u"2026-01-05"_s;
const QString kNobodyInside = u"अभी किसी विजिटर को अंदर नहीं बुलाया गया है।"_s;

class PoliticianReceptionTest : public test::VisitorCaseWorld
{
public:
    void SetUp() override
    {
        VisitorCaseWorld::SetUp();
        if (HasFatalFailure())
            return;
        ValueMap profile = test::activeOwner();
        profile.insert(u"category"_s, u"Politician"_s);
        write(u"users/"_s + kOwner, Value(profile));
    }

    void TearDown() override
    {
        reception = nullptr;
        VisitorCaseWorld::TearDown();
    }

    // Builds a complete visit document. `created` is an offset from kNow and gives the visits
    // their order in the list, while updatedAt stays at kNow whatever the offset.
    Value visitData(const QString &name, Status status, qint64 revision = 1,
                    std::chrono::seconds created = 0s, const QString &date = kToday,
                    const QString &reason = u"सड़क की मरम्मत"_s)
    {
        return fields({{u"businessId"_s, kOwner},
                       {u"date"_s, date},
                       {u"name"_s, name},
                       {u"phone"_s, u"+919876543210"_s},
                       {u"address"_s, u"वार्ड 4, सीकर"_s},
                       {u"reason"_s, reason},
                       {u"status"_s, politicianVisitStatusText(status)},
                       {u"revision"_s, Value(revision)},
                       {u"createdAt"_s, Value(kNow + created)},
                       {u"updatedAt"_s, Value(kNow)},
                       {u"updatedBy"_s, kOwner}});
    }

    void putVisit(const QString &id, const QString &name, Status status, qint64 revision = 1,
                  std::chrono::seconds created = 0s)
    {
        write(Schema::visitPath(kOwner, id), visitData(name, status, revision, created));
    }

    // Writes the session for kToday, the document that says who is inside. An empty `current`
    // means nobody is.
    void putSession(const QString &current, qint64 revision = 1)
    {
        write(Schema::sessionPath(kOwner, kToday),
              fields({{u"schemaVersion"_s, Value(qint64(1))},
                      {u"businessId"_s, kOwner},
                      {u"date"_s, kToday},
                      {u"currentVisitId"_s, current},
                      {u"revision"_s, Value(revision)},
                      {u"updatedAt"_s, Value(kNow)},
                      {u"updatedBy"_s, kOwner}}));
    }

    // Reads the store through admin and not through the screen, so it shows what was really
    // written. A missing document gives nullopt rather than a status.
    std::optional<Status> storedStatus(const QString &id)
    {
        const std::optional<Value> data
            = runTask(admin->doc(Schema::visitPath(kOwner, id)).get()).data();
        return data ? std::optional(parsePoliticianVisitStatus((*data)[u"status"_s]))
                    : std::nullopt;
    }

    // Hands the rights straight to the reception, with no access screen in front to work them out,
    // so a test can combine them freely. `voice` is read here, and replacing it later does not
    // reach a reception already built.
    void open(bool mayControl = true, bool owner = true)
    {
        reception = new PoliticianReception({.session = session(),
                                             .businessId = kOwner,
                                             .mayControl = mayControl,
                                             .owner = owner,
                                             .hasAccess = [] { return true; },
                                             .announcements = voice,
                                             .inSight = {}},
                                            u"जन सेवा कार्यालय"_s);
        navigator->push(reception);
        ASSERT_TRUE(waitUntil([&] { return loaded(); }));
    }

    /// The child named `name` unless the screen hid it (a new part is shown by its layout on
    /// the next pass of the event loop).
    template<typename T>
    T *shown(const QString &name) const
    {
        T *child = reception->findChild<T *>(name);
        // isHidden() is also true for a child that nothing has shown yet. The attribute is set
        // once show or hide has been asked for, so together they mean hidden on purpose. A missing
        // child stops at the first test and gives null.
        const bool hidden
            = child && child->testAttribute(Qt::WA_WState_ExplicitShowHide) && child->isHidden();
        return hidden ? nullptr : child;
    }

    /// The list and the session have both answered, and the list's cards are all made.
    bool loaded() const
    {
        // The loading bars alone are not enough, because cards may still be in the making after
        // the page has arrived. Tests wait on this straight after pressing a filter or page
        // button, which works only if the press brings up the loading state before it returns;
        // otherwise the wait would end on the old page.
        return !reception->filling() && !shown<QProgressBar>(u"politicianReceptionPageLoading"_s)
            && !shown<QProgressBar>(u"politicianReceptionSessionLoading"_s);
    }

    QStringList listedNames() const
    {
        QStringList names;
        for (const PoliticianVisitCard *card : reception->listCards())
            names.append(card->visit().name);
        return names;
    }

    // Finds the first card in the list with that name, so visitors in one test need different
    // names. The visitor inside is not searched, and null means nobody matches. Look the card up
    // again after a change instead of keeping the pointer, as the list may have replaced it.
    PoliticianVisitCard *listed(const QString &name) const
    {
        for (PoliticianVisitCard *card : reception->listCards()) {
            if (card->visit().name == name)
                return card;
        }
        return nullptr;
    }

    // Finds hidden and disabled buttons too, so a result that is not null says nothing about
    // whether the button can be seen or pressed.
    QPushButton *button(const QString &name) const
    {
        return reception->findChild<QPushButton *>(name);
    }

    bool shows(const QString &objectName) const { return shown<QLabel>(objectName) != nullptr; }

    // Searches from the window and not from the reception, and waits until the prompt is visible.
    // EXPECT is used because the function returns a value; callers check the result for null.
    QDialog *dialog(const QString &name)
    {
        QDialog *found = nullptr;
        EXPECT_TRUE(waitUntil([&] {
            found = window->findChild<QDialog *>(name);
            return found && found->isVisible();
        }));
        return found;
    }

    /// The details of `name`'s card, opened from its link; null when none came up.
    QDialog *openDetails(const QString &name)
    {
        // The visitor must be in the list at this moment, since the card is used without a check.
        listed(name)->findChild<QPushButton *>(u"politicianVisitDetails"_s)->click();
        return dialog(u"politicianVisitDetailsPrompt"_s);
    }

    /// Closes `details` by its button, then leaves the reception.
    void closeDetailsAndLeave(QDialog *details)
    {
        // Closing may hide the dialog or delete it. The QPointer covers both: it turns null on
        // deletion, so the wait never touches a dead dialog.
        const QPointer<QDialog> open(details);
        details->findChild<QPushButton *>(u"politicianVisitDetailsClose"_s)->click();
        ASSERT_TRUE(waitUntil([&] { return !open || !open->isVisible(); }));
        navigator->requestPop();
        flushDeferredDeletes();
    }

    // Set anew by each open(). After the page is popped it must not be used until the next open(),
    // as a plain pointer does not notice deletion.
    PoliticianReception *reception = nullptr;
    // Declared before `voice`, whose initialiser uses it: members are initialised in the order of
    // declaration. It is shared so that the fixture can read what the announcement sessions
    // record.
    std::shared_ptr<test::SpokenCalls> spoken = std::make_shared<test::SpokenCalls>();
    /// The calls' voice: recorded, unless a test gives another.
    QueueSessionFactory voice = test::recordingSessions(spoken, clock);
};

// One visit for each status, a second apart, shows what each filter takes in. The pending filter
// the screen starts with covers waiting and held together.
TEST_F(PoliticianReceptionTest, TheFiltersListTheDaysVisitsWhileTheVisitorInsideStandsApart)
{
    putVisit(u"v_a"_s, u"अमित"_s, Status::waiting, 1, 1s);
    putVisit(u"v_b"_s, u"बबीता"_s, Status::held, 1, 2s);
    putVisit(u"v_c"_s, u"चेतन"_s, Status::completed, 1, 3s);
    putVisit(u"v_d"_s, u"दीपा"_s, Status::declined, 1, 4s);
    putVisit(u"v_e"_s, u"ईशा"_s, Status::called, 1, 5s);
    // Yesterday's visit would match the pending and the all filter by its status, so its absence
    // from both shows that the list is limited to the day.
    write(Schema::visitPath(kOwner, u"v_other_day"_s),
          visitData(u"कल का"_s, Status::waiting, 1, 0s, u"2026-01-04"_s));
    putSession(u"v_e"_s);
    open();

    EXPECT_EQ(reception->filter(), u"pending"_s);
    // अमित was created at 1s and बबीता at 2s, so this checks the order, oldest first, along with
    // the choice of visits.
    EXPECT_EQ(listedNames(), (QStringList {u"अमित"_s, u"बबीता"_s}));
    ASSERT_NE(reception->currentCard(), nullptr);
    EXPECT_EQ(reception->currentCard()->visit().name, u"ईशा"_s);
    EXPECT_TRUE(shows(u"politicianReceptionInsideHeading"_s));
    EXPECT_EQ(button(u"politicianReceptionDate"_s)->text(), u"05/01/2026"_s);
    EXPECT_FALSE(button(u"politicianReceptionToday"_s)->isVisibleTo(reception));
    EXPECT_FALSE(shows(u"politicianReceptionPastNote"_s));
    EXPECT_EQ(reception->findChild<QLabel *>(u"politicianReceptionPage"_s)->text(), u"पेज 1"_s);

    const std::vector<std::pair<QString, QStringList>> table = {
        {u"held"_s, {u"बबीता"_s}},
        {u"completed"_s, {u"चेतन"_s}},
        {u"declined"_s, {u"दीपा"_s}},
        // The visitor inside shows only above the list.
        {u"all"_s, {u"अमित"_s, u"बबीता"_s, u"चेतन"_s, u"दीपा"_s}},
    };
    for (const auto &[key, names] : table) {
        SCOPED_TRACE(key.toStdString());
        button(u"politicianReceptionFilter_"_s + key)->click();
        // Without this wait the names below could still be those of the filter pressed before.
        ASSERT_TRUE(waitUntil([&] { return loaded(); }));
        EXPECT_EQ(reception->filter(), key);
        EXPECT_EQ(listedNames(), names);
    }
}

TEST_F(PoliticianReceptionTest, OneVisitorIsCalledInAtATimeAndCompletingFreesTheCalls)
{
    putVisit(u"v_a"_s, u"अमित"_s, Status::waiting, 1, 1s);
    putVisit(u"v_b"_s, u"बबीता"_s, Status::waiting, 1, 2s);
    open();
    EXPECT_TRUE(shows(u"politicianReceptionNobodyInside"_s));
    ASSERT_TRUE(listed(u"अमित"_s)->actionButton(Action::call)->isEnabled());
    // Turns null if the card is deleted, so the comparison below fails for a rebuilt card even if
    // a new one carries the same name.
    const QPointer<PoliticianVisitCard> other = listed(u"बबीता"_s);

    listed(u"अमित"_s)->actionButton(Action::call)->click();
    ASSERT_TRUE(waitUntil([&] { return reception->currentCard() != nullptr; }));
    // A visit that did not change keeps its card through the change of another and the busy
    // time around it: the page is not built again for every change.
    EXPECT_EQ(listed(u"बबीता"_s), other.data());
    EXPECT_EQ(storedStatus(u"v_a"_s), Status::called);
    EXPECT_EQ(reception->currentCard()->visit().id, u"v_a"_s);
    EXPECT_TRUE(reception->currentCard()->property("called").toBool());
    // Waited for apart from the current card: the session and the list are separate documents and
    // queries, and the list may drop the called visitor a moment later.
    ASSERT_TRUE(waitUntil([&] { return listedNames() == QStringList {u"बबीता"_s}; }));
    // A visitor inside blocks further calls but not the other changes, so hold stays available on
    // the same card.
    EXPECT_FALSE(listed(u"बबीता"_s)->actionButton(Action::call)->isEnabled());
    EXPECT_TRUE(listed(u"बबीता"_s)->actionButton(Action::hold)->isEnabled());

    reception->currentCard()->actionButton(Action::complete)->click();
    ASSERT_TRUE(waitUntil([&] { return shows(u"politicianReceptionNobodyInside"_s); }));
    EXPECT_EQ(storedStatus(u"v_a"_s), Status::completed);
    // The card is looked up in every round and may be missing for a while, so the pointer is
    // checked before its button is asked.
    ASSERT_TRUE(waitUntil([&] {
        PoliticianVisitCard *card = listed(u"बबीता"_s);
        return card && card->actionButton(Action::call)->isEnabled();
    }));
    EXPECT_FALSE(reception->busy());
}

TEST_F(PoliticianReceptionTest, AChangeOnAStaleCardShowsTheConflictAndWritesNothing)
{
    putVisit(u"v_a"_s, u"अमित"_s, Status::waiting);
    open();
    // Another screen held the visitor; this screen has not heard of it yet.
    runTask(otherAdmin->doc(Schema::visitPath(kOwner, u"v_a"_s))
                .set(visitData(u"अमित"_s, Status::held, 2)));
    // The card was built from revision 1, waiting, while the store now holds revision 2, held. The
    // call must notice the difference and leave the other screen's change in place.
    listed(u"अमित"_s)->actionButton(Action::call)->click();
    ASSERT_TRUE(waitUntil([&] { return !snackBarText().isEmpty(); }));
    EXPECT_EQ(snackBarText(), PoliticianVisitText::changed);
    EXPECT_EQ(storedStatus(u"v_a"_s), Status::held);
    // A refused change has to end the busy state as well, since the controls stay disabled for as
    // long as it lasts.
    ASSERT_TRUE(waitUntil([&] { return !reception->busy(); }));
}

TEST_F(PoliticianReceptionTest, ADeclineIsAskedFirstAndBackChangesNothing)
{
    putVisit(u"v_a"_s, u"अमित"_s, Status::waiting);
    open();

    listed(u"अमित"_s)->actionButton(Action::decline)->click();
    QDialog *ask = dialog(u"politicianVisitDeclinePrompt"_s);
    ASSERT_NE(ask, nullptr);
    ask->findChild<QPushButton *>(u"politicianVisitDeclineNo"_s)->click();
    // Nothing is expected to happen here, so there is no condition to wait for. settle() gives a
    // wrong write time to show up before the status is read.
    settle();
    EXPECT_EQ(storedStatus(u"v_a"_s), Status::waiting);
    EXPECT_FALSE(reception->busy());
    // The answered prompt has to be gone before the next one opens: dialog() looks by name and
    // could go on finding the old, hidden one until it times out.
    flushDeferredDeletes();

    listed(u"अमित"_s)->actionButton(Action::decline)->click();
    ask = dialog(u"politicianVisitDeclinePrompt"_s);
    ASSERT_NE(ask, nullptr);
    // The sentence is looked for in every label of the prompt, so the test depends on its wording
    // and on the visitor's name in it, not on an object name.
    bool named = false;
    for (const QLabel *label : ask->findChildren<QLabel *>())
        named = named || label->text() == u"अमित को “प्रवेश नहीं देना” सूची में रखा जाएगा।"_s;
    EXPECT_TRUE(named);
    ask->findChild<QPushButton *>(u"politicianVisitDeclineYes"_s)->click();
    ASSERT_TRUE(waitUntil([&] { return storedStatus(u"v_a"_s) == Status::declined; }));
    // A declined visit no longer belongs to the pending filter, which is still chosen, so the only
    // card leaves the list.
    ASSERT_TRUE(waitUntil([&] { return listedNames().isEmpty(); }));
    EXPECT_TRUE(shows(u"politicianReceptionEmpty"_s));
}

TEST_F(PoliticianReceptionTest, APastDayIsReadOnlyButTheVisitorLeftInsideMayStillLeave)
{
    putVisit(u"v_a"_s, u"अमित"_s, Status::waiting, 1, 1s);
    putVisit(u"v_e"_s, u"ईशा"_s, Status::called, 1, 2s);
    putSession(u"v_e"_s);
    open();
    // Midnight passes with the screen open: the day shown stays, and is now a record.
    clock.setNow(kNow + 24h);
    // Refresh loads the day on show again and does not jump to the new one: the clock says 6
    // January while shownDate() stays at 5 January.
    button(u"politicianReceptionRefresh"_s)->click();
    ASSERT_TRUE(waitUntil([&] { return loaded() && reception->currentCard(); }));
    EXPECT_EQ(reception->shownDate(), QDate(2026, 1, 5));
    EXPECT_TRUE(shows(u"politicianReceptionPastNote"_s));
    EXPECT_TRUE(button(u"politicianReceptionToday"_s)->isVisibleTo(reception));
    PoliticianVisitCard *waiting = listed(u"अमित"_s);
    for (const Action action : {Action::call, Action::hold, Action::decline})
        EXPECT_FALSE(waiting->actionButton(action)->isEnabled());
    PoliticianVisitCard *inside = reception->currentCard();
    // For the visitor inside a past day leaves two ways on: completing, which frees the session,
    // and the owner's case button.
    EXPECT_FALSE(inside->actionButton(Action::hold)->isEnabled());
    EXPECT_FALSE(inside->actionButton(Action::decline)->isEnabled());
    ASSERT_TRUE(inside->actionButton(Action::complete)->isEnabled());
    EXPECT_TRUE(inside->findChild<QPushButton *>(u"politicianVisitCase"_s)->isEnabled());

    inside->actionButton(Action::complete)->click();
    ASSERT_TRUE(waitUntil([&] { return shows(u"politicianReceptionNobodyInside"_s); }));
    EXPECT_EQ(storedStatus(u"v_e"_s), Status::completed);

    // Goes to the day the clock gives now, 6 January. No visit was seeded for it, so the empty
    // text is expected and the note about past days goes.
    button(u"politicianReceptionToday"_s)->click();
    ASSERT_TRUE(waitUntil([&] { return loaded(); }));
    EXPECT_EQ(reception->shownDate(), QDate(2026, 1, 6));
    EXPECT_FALSE(shows(u"politicianReceptionPastNote"_s));
    EXPECT_TRUE(shows(u"politicianReceptionEmpty"_s));
}

TEST_F(PoliticianReceptionTest, WithoutTheRightToControlEveryChangeIsDisabledWithTheNote)
{
    putVisit(u"v_a"_s, u"अमित"_s, Status::waiting, 1, 1s);
    putVisit(u"v_e"_s, u"ईशा"_s, Status::called, 1, 2s);
    putSession(u"v_e"_s);
    open(false, false);
    EXPECT_TRUE(shows(u"politicianReceptionNoControlNote"_s));
    // The buttons are still there for staff without the right, only disabled; a card that left
    // them out would give null here. A waiting card offers call, and the card of the visitor
    // inside offers complete in its place.
    for (const Action action : {Action::call, Action::hold, Action::decline})
        EXPECT_FALSE(listed(u"अमित"_s)->actionButton(action)->isEnabled());
    for (const Action action : {Action::complete, Action::hold, Action::decline})
        EXPECT_FALSE(reception->currentCard()->actionButton(action)->isEnabled());
    // The case button belongs to the owner, so here it is missing altogether and not merely
    // disabled.
    EXPECT_EQ(reception->currentCard()->findChild<QPushButton *>(u"politicianVisitCase"_s),
              nullptr);
}

TEST_F(PoliticianReceptionTest, AFullPageOffersTheNextWhichMayBeEmpty)
{
    // Fills one page exactly. The number in the id is padded to three digits, so that v_002 sorts
    // before v_010 and the order of ids agrees with the order of creation.
    for (int at = 0; at < Schema::kPageSize; ++at) {
        putVisit(u"v_%1"_s.arg(at, 3, 10, QChar(u'0')), u"विजिटर %1"_s.arg(at), Status::waiting, 1,
                 std::chrono::seconds(at));
    }
    open();
    EXPECT_EQ(reception->listCards().size(), Schema::kPageSize);
    EXPECT_FALSE(button(u"politicianReceptionPrevious"_s)->isEnabled());
    // Next is offered because the page is full: with exactly kPageSize visits there is nothing
    // after it, but the screen learns that only by asking.
    ASSERT_TRUE(button(u"politicianReceptionNext"_s)->isEnabled());

    button(u"politicianReceptionNext"_s)->click();
    ASSERT_TRUE(waitUntil([&] { return loaded(); }));
    EXPECT_TRUE(reception->listCards().isEmpty());
    EXPECT_TRUE(shows(u"politicianReceptionEmpty"_s));
    EXPECT_EQ(reception->findChild<QLabel *>(u"politicianReceptionPage"_s)->text(), u"पेज 2"_s);
    // A page with fewer than kPageSize visits is the last, so an empty one ends the way forward
    // while previous still leads back.
    EXPECT_FALSE(button(u"politicianReceptionNext"_s)->isEnabled());

    button(u"politicianReceptionPrevious"_s)->click();
    ASSERT_TRUE(waitUntil([&] { return loaded(); }));
    EXPECT_EQ(reception->listCards().size(), Schema::kPageSize);
    EXPECT_EQ(reception->findChild<QLabel *>(u"politicianReceptionPage"_s)->text(), u"पेज 1"_s);
}

TEST_F(PoliticianReceptionTest, ASessionNamingAMissingVisitSaysSo)
{
    putVisit(u"v_a"_s, u"अमित"_s, Status::waiting);
    // Names a visit that was never stored, so the session can be read but its visitor cannot be
    // found.
    putSession(u"v_gone"_s);
    open();
    ASSERT_TRUE(waitUntil([&] { return shows(u"politicianReceptionSessionErrorText"_s); }));
    EXPECT_EQ(shown<QLabel>(u"politicianReceptionSessionErrorText"_s)->text(),
              u"बुलाए गए विजिटर का रिकॉर्ड नहीं मिला। रीफ्रेश करें।"_s);
    // The list keeps working; nobody may be called while the session is unclear.
    ASSERT_NE(listed(u"अमित"_s), nullptr);
    EXPECT_FALSE(listed(u"अमित"_s)->actionButton(Action::call)->isEnabled());
}

TEST_F(PoliticianReceptionTest, ASessionNamingNoDocumentSaysTheVisitorIsMissing)
{
    putVisit(u"v_a"_s, u"अमित"_s, Status::waiting);
    // The slashes make this more than one path segment, so it cannot be the id of a single visit.
    // It has to end in the same message as a missing visit and must not lead the reception to some
    // other document.
    putSession(u"v_a/../v_b"_s);
    open();
    ASSERT_TRUE(waitUntil([&] { return shows(u"politicianReceptionSessionErrorText"_s); }));
    EXPECT_EQ(shown<QLabel>(u"politicianReceptionSessionErrorText"_s)->text(),
              u"बुलाए गए विजिटर का रिकॉर्ड नहीं मिला। रीफ्रेश करें।"_s);
    EXPECT_FALSE(listed(u"अमित"_s)->actionButton(Action::call)->isEnabled());
}

TEST_F(PoliticianReceptionTest, ASessionThatFailsAndComesBackShowsTheVisitorInsideAgain)
{
    putVisit(u"v_a"_s, u"अमित"_s, Status::called);
    putSession(u"v_a"_s);
    open();
    ASSERT_NE(reception->currentCard(), nullptr);

    // A session the reception cannot read: the section says so.
    write(Schema::sessionPath(kOwner, kToday),
          fields({{u"schemaVersion"_s, Value(qint64(1))},
                  {u"businessId"_s, kOwner},
                  {u"date"_s, kToday},
                  {u"currentVisitId"_s, Value(qint64(7))},
                  {u"revision"_s, Value(qint64(2))}}));
    // The document written above has a number where the visit's id should be a string. It exists
    // but cannot be read as a session, which is a different case from a visit that is missing.
    ASSERT_TRUE(waitUntil([&] { return shows(u"politicianReceptionSessionErrorText"_s); }));
    EXPECT_EQ(reception->currentCard(), nullptr);

    // Read again with the same visitor inside: the visitor shows, not a waiting bar for ever.
    putSession(u"v_a"_s, 3);
    // The id is the same as before the failure, which is the point of the test: a reception that
    // reacted only to a new id would see no change here and would not load the visitor again.
    ASSERT_TRUE(waitUntil([&] { return reception->currentCard() != nullptr; }));
    EXPECT_EQ(reception->currentCard()->visit().id, u"v_a"_s);
    EXPECT_FALSE(shown<QProgressBar>(u"politicianReceptionSessionLoading"_s));
}

TEST_F(PoliticianReceptionTest, TheOwnersCaseButtonOpensTheEditorFilledFromTheVisit)
{
    // Counted in UTF-16 units: 199 letters of one unit each, then an emoji that takes two, the
    // 200th and the 201st.
    const QString reason = QString(199, u'क') + u"😀 और"_s;
    write(Schema::visitPath(kOwner, u"v_a"_s),
          visitData(u"अमित"_s, Status::waiting, 1, 0s, kToday, reason));
    open();
    listed(u"अमित"_s)->findChild<QPushButton *>(u"politicianVisitCase"_s)->click();
    VisitorCaseEditorScreen *editor = nullptr;
    // The cast gives null while the reception is still the current page, so the wait ends when the
    // editor has been pushed.
    ASSERT_TRUE(waitUntil([&] {
        editor = qobject_cast<VisitorCaseEditorScreen *>(navigator->currentPage());
        return editor != nullptr;
    }));
    EXPECT_EQ(editor->category(), u"Politician"_s);
    EXPECT_EQ(editor->values().visitId, u"v_a"_s);
    EXPECT_EQ(editor->values().visitorName, u"अमित"_s);
    EXPECT_EQ(editor->values().visitorPhone, u"+919876543210"_s);
    EXPECT_EQ(editor->values().visitorAddress, u"वार्ड 4, सीकर"_s);
    // The description takes the whole reason, beyond 200 units. Just the subject is cut, so
    // nothing the visitor said is lost to the case.
    EXPECT_EQ(editor->values().visitorDescription, reason);
    // The 200th unit would split the emoji: the subject stops before it.
    EXPECT_EQ(editor->values().visitorSubject, QString(199, u'क'));
}

TEST_F(PoliticianReceptionTest, WhileAChangeRunsEveryControlWaits)
{
    putVisit(u"v_a"_s, u"अमित"_s, Status::waiting, 1, 1s);
    putVisit(u"v_b"_s, u"बबीता"_s, Status::waiting, 1, 2s);
    open();
    // Holds the commit back until release(), so that the busy state lasts long enough to be looked
    // at.
    gate->commitGate = Completion<>();
    listed(u"अमित"_s)->actionButton(Action::hold)->click();
    // Checked with no wait: the press itself must set busy, or a second press could slip in before
    // the controls are disabled.
    ASSERT_TRUE(reception->busy());
    for (const QString &name : {u"politicianReceptionRefresh"_s, u"politicianReceptionDate"_s,
                                u"politicianReceptionFilter_all"_s, u"politicianReceptionNext"_s}) {
        EXPECT_FALSE(button(name)->isEnabled()) << name.toStdString();
    }
    for (PoliticianVisitCard *card : reception->listCards()) {
        EXPECT_FALSE(card->actionButton(Action::call)->isEnabled());
        EXPECT_FALSE(card->actionButton(Action::hold)->isEnabled());
        // While busy a card may leave the case button out or hide it; both count, since neither
        // can be pressed.
        const QPushButton *openCase = card->findChild<QPushButton *>(u"politicianVisitCase"_s);
        EXPECT_TRUE(!openCase || openCase->isHidden());
    }
    // A second press meanwhile asks for nothing more.
    listed(u"बबीता"_s)->actionButton(Action::call)->click();

    // Lets the held commit through. The press on बबीता just before did nothing, as click() on a
    // disabled button has no effect.
    gate->release();
    ASSERT_TRUE(waitUntil([&] { return !reception->busy(); }));
    // Held visitors stay on the pending list, now offered for waiting again.
    ASSERT_TRUE(waitUntil([&] {
        PoliticianVisitCard *card = listed(u"अमित"_s);
        return card && card->visit().status == Status::held;
    }));
    EXPECT_EQ(storedStatus(u"v_a"_s), Status::held);
    // Still waiting, which shows that the second press was not kept and carried out after the
    // release.
    EXPECT_EQ(storedStatus(u"v_b"_s), Status::waiting);
    EXPECT_TRUE(button(u"politicianReceptionRefresh"_s)->isEnabled());
}

TEST_F(PoliticianReceptionTest, TheDetailsShowForTheOwnerAndStayPrivateWithoutAConfirmedGrant)
{
    putVisit(u"v_a"_s, u"अमित"_s, Status::waiting);
    struct Case
    {
        bool owner;
        QString title;
        QString text;
    };
    const std::vector<Case> cases = {
        {true, u"अमित"_s, u"सड़क की मरम्मत\n\nमोबाइल: +919876543210\nपता: वार्ड 4, सीकर"_s},
        // Signed in without a phone number: no grant can be confirmed for this account.
        {false, u"विजिटर विवरण"_s,
         u"निजी विवरण की अनुमति की पुष्टि नहीं हुई है। अनुमति उपलब्ध होने पर विवरण दिखेगा।"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.owner ? "owner" : "staff");
        // The one flag sets both the right to control and ownership, so each row is either the
        // full owner or staff with neither.
        open(c.owner, c.owner);
        QDialog *details = openDetails(u"अमित"_s);
        ASSERT_NE(details, nullptr);
        EXPECT_EQ(details->findChild<QLabel *>(u"politicianVisitDetailsTitle"_s)->text(), c.title);
        EXPECT_EQ(
            details->findChild<QPlainTextEdit *>(u"politicianVisitDetailsText"_s)->toPlainText(),
            c.text);
        // A fatal assertion inside the helper leaves just the helper. This macro carries it to the
        // test, which would otherwise go on to open a second reception over one that was never
        // left.
        ASSERT_NO_FATAL_FAILURE(closeDetailsAndLeave(details));
    }
}

TEST_F(PoliticianReceptionTest, StaffSeeTheDetailsOnlyWhileTheServerConfirmsTheirGrant)
{
    const QString staff = u"staff-9"_s;
    const QString phone = u"+919812345678"_s;
    // The account's phone and the phone in the grant's path must be the same number, as that is
    // what ties the grant to this member.
    auth.addAccount({staff, u"staff9@example.in"_s, u"secret9"_s, false, phone, {}});
    auth.setCurrentUser(staff);
    putVisit(u"v_a"_s, u"अमित"_s, Status::waiting);
    const QString grant = StaffGrantSchema::visitorGrantPath(kOwner, phone);
    // Complete grant data with one field changed, so the refusal is due to the grant being
    // switched off and not to a malformed document.
    const Value disabled = test::with(StaffGrantSchema::visitorGrantData(kOwner, phone, false),
                                      {{u"enabled"_s, Value(false)}});
    // The order matters: a row without data writes nothing and removes nothing, so it has to come
    // before the rows that store a grant. The last grant has no right to call, and the details
    // still show; an enabled grant is enough for them.
    const std::vector<std::pair<std::optional<Value>, QString>> cases = {
        {std::nullopt, u"विजिटर विवरण"_s},
        {disabled, u"विजिटर विवरण"_s},
        {StaffGrantSchema::visitorGrantData(kOwner, phone, false), u"अमित"_s},
    };
    for (const auto &[grantData, title] : cases) {
        SCOPED_TRACE(title.toStdString());
        if (grantData)
            write(grant, *grantData);
        open(false, false);
        settle();
        QDialog *details = openDetails(u"अमित"_s);
        ASSERT_NE(details, nullptr);
        EXPECT_EQ(details->findChild<QLabel *>(u"politicianVisitDetailsTitle"_s)->text(), title);
        ASSERT_NO_FATAL_FAILURE(closeDetailsAndLeave(details));
    }
}

TEST_F(PoliticianReceptionTest, ACallSpeaksTheVisitorsNameAndTheRepeatSpeaksItAgain)
{
    putVisit(u"v_a"_s, u"अमित"_s, Status::waiting);
    open();
    const QString call = u"अमित जी, आपको साहब ने अंदर बुलाया है।"_s;

    listed(u"अमित"_s)->actionButton(Action::call)->click();
    // Waits for the end of busy as well as for the playing, because repeat is expected to be
    // enabled next and the controls are off while a call runs.
    ASSERT_TRUE(waitUntil([&] { return spoken->plays == 1 && !reception->busy(); }));
    EXPECT_EQ(spoken->texts, QStringList {call});
    ASSERT_TRUE(waitUntil([&] { return reception->currentCard() != nullptr; }));

    QPushButton *repeat
        = reception->currentCard()->findChild<QPushButton *>(u"politicianVisitRepeat"_s);
    ASSERT_NE(repeat, nullptr);
    ASSERT_TRUE(repeat->isEnabled());
    repeat->click();
    ASSERT_TRUE(waitUntil([&] { return spoken->plays == 2 && !reception->busy(); }));
    // Two entries with the same words: the repeat speaks the full sentence again and does not
    // count as already said.
    EXPECT_EQ(spoken->texts, (QStringList {call, call}));
    // The repeat changes nothing stored.
    EXPECT_EQ(storedStatus(u"v_a"_s), Status::called);

    // Only the visitor inside is called again; the list's cards offer no repeat.
    EXPECT_EQ(listed(u"अमित"_s), nullptr);
    for (PoliticianVisitCard *card : reception->listCards())
        EXPECT_EQ(card->findChild<QPushButton *>(u"politicianVisitRepeat"_s), nullptr);
}

TEST_F(PoliticianReceptionTest, AVoiceThatFailsLeavesTheVisitorCalledAndSaysSo)
{
    // Builds an announcement session whose speech comes back as an empty byte array, so there is
    // nothing to play and the call's voice fails. It has to replace `voice` before open() passes
    // it on.
    voice = [this](QueueAnnouncementSession::ProfileLoader loadProfile, QString businessId,
                   std::optional<QString> category) {
        return QueueAnnouncementSession::create(
            std::move(loadProfile), std::move(businessId),
            [](QString) -> QCoro::Task<QByteArray> { co_return QByteArray(); }, std::move(category),
            [calls = spoken] { return std::make_unique<test::SilentAnnouncementAudio>(calls); },
            clock);
    };
    putVisit(u"v_a"_s, u"अमित"_s, Status::waiting);
    open();
    listed(u"अमित"_s)->actionButton(Action::call)->click();
    ASSERT_TRUE(waitUntil([&] { return !snackBarText().isEmpty(); }));
    EXPECT_EQ(snackBarText(), PoliticianReceptionController::voiceFailedText);
    // The failure touches the voice alone. The visit was stored as called and stays so, and the
    // repeat button is left enabled for another try.
    EXPECT_EQ(storedStatus(u"v_a"_s), Status::called);
    ASSERT_TRUE(waitUntil([&] { return reception->currentCard() != nullptr; }));
    EXPECT_TRUE(reception->currentCard()
                    ->findChild<QPushButton *>(u"politicianVisitRepeat"_s)
                    ->isEnabled());
}

TEST_F(PoliticianReceptionTest, ACallStopsWhenTheProgramGoesOutOfSightOrTheVisitorLeaves)
{
    // Each row interrupts a call after its text was asked for and before it is played. The
    // functions receive the fixture as an argument and capture nothing.
    const struct
    {
        const char *what;
        std::function<void(PoliticianReceptionTest &)> act;
    } cases[] = {
        {"the program is hidden",
         [](PoliticianReceptionTest &) {
             // Sends the signal by hand: the application's real state does not change, so the
             // reception is tested on its reaction to the signal.
             Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationHidden);
         }},
        {"the window is minimised",
         [](PoliticianReceptionTest &t) { t.window->setWindowState(Qt::WindowMinimized); }},
        {"the visitor inside is completed at another desk",
         [](PoliticianReceptionTest &t) {
             // Writes what completing at another desk leaves behind: a completed visit and a
             // session with nobody inside. Revision 3 is above the seeded 1, so both read as newer
             // than what the screen started from.
             t.write(Schema::visitPath(kOwner, u"v_a"_s),
                     t.visitData(u"अमित"_s, Status::completed, 3));
             t.putSession(QString(), 3);
         }},
        {"the right to call is withdrawn",
         [](PoliticianReceptionTest &t) { t.reception->update(false, u"जन सेवा कार्यालय"_s); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // An earlier row may have left the window minimised, and a call made out of sight is not
        // spoken at all, so the wait for its text would time out.
        window->setWindowState(Qt::WindowNoState);
        window->show();
        spoken->texts.clear();
        spoken->plays = 0;
        // Puts the visitor back to waiting with nobody inside. The row before ended with the visit
        // called or completed, and then there would be no call button to press.
        putVisit(u"v_a"_s, u"अमित"_s, Status::waiting);
        putSession(QString());
        // The speech waits: the call is under way when the screen learns of the change.
        Completion<> speech;
        // With the hold set, the text is recorded but playing waits for `speech`. So texts has one
        // entry while plays is still 0, and the interruption falls between the two.
        spoken->hold = speech;
        open();
        listed(u"अमित"_s)->actionButton(Action::call)->click();
        ASSERT_TRUE(waitUntil([&] { return spoken->texts.size() == 1; }));
        ASSERT_TRUE(waitUntil([&] { return reception->currentCard() != nullptr; }));
        c.act(*this);
        settle();
        // The hold is taken away first, then the pending speech completes. The call gets its
        // speech late, when it has already been stopped, and must not play it.
        spoken->hold.reset();
        speech.complete();
        ASSERT_TRUE(waitUntil([&] { return !reception->busy(); }));
        // Busy has ended, but a late play could still follow; a little more time lets it show
        // before plays is compared with 0.
        settle();
        EXPECT_EQ(spoken->plays, 0);
        navigator->requestPop();
        flushDeferredDeletes();
    }
}

TEST_F(PoliticianReceptionTest, NothingIsSpokenWhileTheReceptionIsOutOfSight)
{
    putVisit(u"v_a"_s, u"अमित"_s, Status::waiting);
    open();
    // Minimised before the press, so here the text is not even asked for. The test on stopped
    // calls covers the other case, where speech is already under way.
    window->setWindowState(Qt::WindowMinimized);
    listed(u"अमित"_s)->actionButton(Action::call)->click();
    ASSERT_TRUE(waitUntil([&] { return reception->currentCard() != nullptr; }));
    ASSERT_TRUE(waitUntil([&] { return !reception->busy(); }));
    settle();
    // The call itself stands: the visitor is inside, called by name when the desk looks again.
    EXPECT_EQ(storedStatus(u"v_a"_s), Status::called);
    EXPECT_TRUE(spoken->texts.isEmpty());
}

TEST_F(PoliticianReceptionTest, StaffRepeatOnlyWhileTheServerStillGrantsTheCall)
{
    const QString staff = u"staff-9"_s;
    const QString phone = u"+919812345678"_s;
    auth.addAccount({staff, u"staff9@example.in"_s, u"secret9"_s, false, phone, {}});
    auth.setCurrentUser(staff);
    const QString grant = StaffGrantSchema::visitorGrantPath(kOwner, phone);
    // The stored grant includes the right to call, matching the right passed to open(), so the
    // first repeat is allowed on both sides.
    write(grant, StaffGrantSchema::visitorGrantData(kOwner, phone, true));
    putVisit(u"v_a"_s, u"अमित"_s, Status::called);
    putSession(u"v_a"_s);
    open(true, false);
    ASSERT_NE(reception->currentCard(), nullptr);
    QPushButton *repeat
        = reception->currentCard()->findChild<QPushButton *>(u"politicianVisitRepeat"_s);
    ASSERT_NE(repeat, nullptr);
    repeat->click();
    ASSERT_TRUE(waitUntil([&] { return spoken->plays == 1 && !reception->busy(); }));

    // The office takes the call away; this screen has not heard yet.
    write(grant, StaffGrantSchema::visitorGrantData(kOwner, phone, false));
    // The reception was given its right by open() and this test never calls update(), so the
    // button is still enabled. The refusal must come from asking for the grant again at the press.
    reception->currentCard()->findChild<QPushButton *>(u"politicianVisitRepeat"_s)->click();
    ASSERT_TRUE(waitUntil([&] { return !snackBarText().isEmpty(); }));
    EXPECT_EQ(snackBarText(), u"घोषणा करने की अनुमति उपलब्ध नहीं है।"_s);
    settle();
    // Still the one play from before: the grant is checked ahead of the voice, not after it.
    EXPECT_EQ(spoken->plays, 1);
}

TEST_F(PoliticianReceptionTest, ANewVisitorOpensTheVisitFormOverTheReception)
{
    open(false, false);
    QPushButton *add = button(u"politicianReceptionAdd"_s);
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add->text(), u"नया विजिटर"_s);
    // Staff without the call still register visitors; Enter on the button opens the form.
    EXPECT_TRUE(add->isEnabled());
    // The form is opened from the keyboard and not with click(), so the button itself has to
    // answer the Return key.
    add->setFocus(Qt::TabFocusReason);
    QTest::keyClick(add, Qt::Key_Return);
    VisitorBookingForm *form = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        form = qobject_cast<VisitorBookingForm *>(navigator->currentPage());
        return form != nullptr;
    }));
    EXPECT_EQ(form->businessId(), kOwner);
    EXPECT_EQ(form->kind(), StaffBookingKind::walkIn);
    EXPECT_TRUE(form->politician());
    // The counter types the name at once.
    EXPECT_TRUE(form->findChild<QLineEdit *>(u"visitorBookingName"_s)->hasFocus());
    navigator->requestPop();
    // Compared with the same pointer, so going back must show the reception that was underneath
    // and not a new one.
    ASSERT_TRUE(waitUntil([&] { return navigator->currentPage() == reception; }));
}

// Calls the static function directly and needs no fixture. Lengths are in UTF-16 units, in which
// the emoji counts as two.
TEST(PoliticianReceptionCaseSubjectTest, CutsAtTwoHundredUnitsNeverInsideASurrogatePair)
{
    const QString emoji = u"😀"_s;
    // The rows sit around the limit. 200 letters stay whole and 201 lose one. After 198 letters
    // the emoji fills units 199 and 200 and is kept, and the b is dropped. After 199 letters it
    // would need units 200 and 201, so it goes entirely and 199 remain.
    const std::vector<std::pair<QString, QString>> table = {
        {QString(), QString()},
        {u"छोटा कारण"_s, u"छोटा कारण"_s},
        {QString(200, u'a'), QString(200, u'a')},
        {QString(201, u'a'), QString(200, u'a')},
        {QString(198, u'a') + emoji + u"b"_s, QString(198, u'a') + emoji},
        {QString(199, u'a') + emoji, QString(199, u'a')},
        {QString(199, u'a') + emoji + u"b"_s, QString(199, u'a')},
    };
    for (const auto &[reason, subject] : table)
        EXPECT_EQ(PoliticianReception::caseSubject(reason), subject) << reason.size();
}

} // namespace
} // namespace parvelo::politician_reception_test
