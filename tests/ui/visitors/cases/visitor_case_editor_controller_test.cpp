/*
 * Drives the controller behind the visitor case form without any form: which id a case gets, what
 * a stored draft may bring back, when a save is refused and when the editor may be left. Each test
 * gets its controller from the fixture's open(), which runs load() to its end, because the case id
 * and the draft both depend on what the load found. The test then edits, restores, saves or
 * leaves, and compares the controller's own state with the record in the store. Access check and
 * leave question are passed in as hooks, so a test picks their answers and can count how often the
 * question is put.
 */
#include "ui/visitors/cases/visitor_case_editor_controller.h"

#include "models/drafts/private_draft_scope.h"
#include "platform/errors.h"
#include "services/drafts/private_draft_controller.h"
#include "support/fixtures/visitors/visitor_case_world.h"

#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

using namespace Qt::StringLiterals;

namespace parvelo::visitor_case_editor_controller_test {
namespace {

using namespace test;
using Field = VisitorCaseField;
using Hooks = VisitorCaseEditorController::Hooks;

// Goes with a token id into visitorCaseIdForToken, so the same queue and token give the same case
// id in every place that computes it.
const QString kQueue = u"owner-1_2026-01-05"_s;

QCoro::Task<> allow()
{
    co_return;
}

QCoro::Task<> refuse()
{
    throw StateError(u"इस व्यवसाय में बदलाव की अनुमति नहीं है।"_s);
    // Control does not get here, but the keyword makes the function a coroutine. The exception
    // therefore reaches whoever awaits the task; without this line it would be thrown at the call
    // itself.
    co_return;
}

QCoro::Task<bool> answerWith(bool leave)
{
    co_return leave;
}

// The leave question stays empty, so these hooks suit tests that do not call leave(). A test about
// leaving passes its own pair.
Hooks allowing()
{
    return {.authorize = [] { return allow(); }, .askLeave = {}};
}

VisitorCaseDraft storedDraft()
{
    VisitorCaseDraft draft;
    draft.visitorName = u"Ram Kumar"_s;
    draft.subject = u"सड़क की मरम्मत"_s;
    return draft;
}

class VisitorCaseEditorControllerTest : public VisitorCaseWorld
{
protected:
    /// A controller of `values` once its load has ended.
    std::unique_ptr<VisitorCaseEditorController> open(VisitorCaseEditorValues values,
                                                      Hooks hooks = allowing())
    {
        auto editor = std::make_unique<VisitorCaseEditorController>(
            session(), ownerUid, u"Office"_s, std::move(values), std::move(hooks));
        // Waits for the load, so the callers can read the id, the loaded case and the error
        // straight away.
        runTask(editor->load());
        return editor;
    }

    /// A page on the navigator, below the business scope, for a draft's access guard.
    QWidget *page()
    {
        auto *shown = new QWidget;
        navigator->push(shown);
        return shown;
    }

    static void type(VisitorCaseEditorController &editor, const QString &name,
                     const QString &subject)
    {
        // Name and subject are the texts a save asks for while the case is not resolved. Filling
        // both gets past the check for blanks, unless the test passes a blank on purpose.
        editor.edit(Field::name, name);
        editor.edit(Field::subject, subject);
    }
};

TEST_F(VisitorCaseEditorControllerTest, TheCaseAndItsDraftAreKeptUnderTheIdTheCallerNamed)
{
    // Of the cases opened below, just this one exists in the store, so it is the one row that
    // expects a loaded case and a base revision of 1.
    seedCase(u"case-1"_s, storedDraft());
    struct Opening
    {
        const char *name;
        VisitorCaseEditorValues values;
        /// Empty for a new case's own id.
        QString id = {};
        bool stored = false;
        /// Empty for the case's id.
        QString draftId = {};
    };
    // A visit's or token's id is computed from its source, so opening it twice meets the same
    // case. A new case has an id of its own, yet its draft is kept under the fixed "new": the next
    // new editor gets a different id and could not find the draft under the old one.
    const Opening cases[] = {
        {"a stored case", {.caseId = u"case-1"_s}, u"case-1"_s, true, {}},
        {"a visit's case", {.visitId = u"visit-3"_s}, visitorCaseIdForVisit(u"visit-3"_s)},
        {"a token's case",
         {.queueId = kQueue, .tokenId = u"2"_s, .tokenNumber = 2},
         visitorCaseIdForToken(kQueue, u"2"_s)},
        {"a new case", {}, {}, false, u"new"_s},
    };
    for (const Opening &c : cases) {
        SCOPED_TRACE(c.name);
        const auto editor = open(c.values);
        ASSERT_TRUE(editor->caseId());
        // The id of a new case cannot be known beforehand, so the test can ask no more than that
        // there is one.
        if (c.id.isEmpty())
            EXPECT_FALSE(editor->caseId()->isEmpty());
        else
            EXPECT_EQ(*editor->caseId(), c.id);
        EXPECT_EQ(editor->loadedCase().has_value(), c.stored);
        EXPECT_FALSE(editor->error());
        EXPECT_FALSE(editor->dirty());

        PrivateDraftController *draft = editor->startDraft(page());
        ASSERT_TRUE(draft);
        EXPECT_EQ(draft->scope().documentId(), c.draftId.isEmpty() ? *editor->caseId() : c.draftId);
        // The draft remembers the revision it was typed over: 1 for the case seeded once, 0 where
        // nothing is stored yet.
        EXPECT_EQ(draft->scope().baseRevision(), c.stored ? 1 : 0);
        // A controller starts one draft; a second call returns null, even with another page.
        EXPECT_FALSE(editor->startDraft(page()));
        // The draft loads in the background. Waiting here lets it finish before the controller
        // goes out of scope at the end of the round.
        ASSERT_TRUE(waitUntil([&] { return !draft->loading(); }));
    }
}

TEST_F(VisitorCaseEditorControllerTest, ACaseThatDidNotLoadKeepsNoDraftAndIsNeverWritten)
{
    const auto editor = open({.caseId = u"case-gone"_s});
    EXPECT_EQ(editor->error(), u"यह कार्य रिकॉर्ड उपलब्ध नहीं है।"_s);
    EXPECT_FALSE(editor->startDraft(page()));
    // Typing is still accepted after a failed load, but the save must write nothing: otherwise it
    // would create a record under an id the caller believed to exist.
    type(*editor, u"Ram"_s, u"Road"_s);
    runTask(editor->save());
    EXPECT_FALSE(storedCase(u"case-gone"_s));

    // Once it exists, a retry opens it and its draft.
    seedCase(u"case-gone"_s, storedDraft());
    // The same controller loads again. A successful load clears the error and replaces the "Ram"
    // typed above with the stored "Ram Kumar".
    runTask(editor->load());
    EXPECT_FALSE(editor->error());
    EXPECT_EQ(editor->text(Field::name), u"Ram Kumar"_s);
    ASSERT_TRUE(editor->startDraft(page()));
    ASSERT_TRUE(waitUntil([&] { return !editor->draft()->loading(); }));
}

TEST_F(VisitorCaseEditorControllerTest, ADraftComesBackWhole)
{
    const auto first = open({});
    // Each field gets a text with its own enum number, so two fields swapped on the way out or
    // back would show up in the comparison.
    for (const Field field :
         {Field::name, Field::phone, Field::address, Field::subject, Field::description,
          Field::department, Field::assigned, Field::resolution, Field::progress})
        first->edit(field, u"text "_s + QString::number(int(field)));
    first->setStatus(VisitorCaseStatus::inProgress);
    first->setPriority(VisitorCaseSchema::importantPriority.toString());
    ASSERT_TRUE(first->chooseDue(QDateTime(QDate(2026, 2, 1), QTime(9, 30))));
    const ValueMap kept = first->draftData();

    const auto second = open({});
    // The two new cases must start with different ids; otherwise the equal ids after the restore
    // would prove nothing.
    ASSERT_NE(second->caseId(), first->caseId());
    second->restoreDraft(kept);
    EXPECT_EQ(second->draftData(), kept);
    EXPECT_EQ(second->caseId(), first->caseId());
    // What came from a draft is not in the case store yet, so it counts as unsaved.
    EXPECT_TRUE(second->dirty());
}

TEST_F(VisitorCaseEditorControllerTest, ARestoredDraftCannotMoveACaseOrBringUnknownValues)
{
    const QString token = visitorCaseIdForToken(kQueue, u"5"_s);
    struct Restore
    {
        const char *name;
        VisitorCaseEditorValues values;
        ValueMap stored;
        /// Empty: the case keeps the id its load fixed.
        QString id = {};
        VisitorCaseStatus status = VisitorCaseStatus::open;
        bool due = false;
        QString priority = VisitorCaseSchema::normalPriority.toString();
    };
    // A row without an id expects the opened id to stay, and a row without the other values
    // expects open, no due time and normal priority. So "closed", "tomorrow" and "urgent" fall
    // back to exactly these, while the last row has its "case-9" taken over because a new case is
    // not bound to a stored record or a token.
    const Restore cases[] = {
        {"a path is no id", {}, {{u"documentId"_s, u"users/x"_s}}},
        {"a token's case stays the token's",
         {.queueId = kQueue, .tokenId = u"5"_s, .tokenNumber = 5},
         {{u"documentId"_s, u"case-9"_s}}},
        {"a stored case stays itself", {.caseId = u"case-1"_s}, {{u"documentId"_s, u"case-9"_s}}},
        {"unknown status, time and priority",
         {},
         {{u"status"_s, u"closed"_s}, {u"dueAt"_s, u"tomorrow"_s}, {u"priority"_s, u"urgent"_s}}},
        {"a time of another kind", {}, {{u"dueAt"_s, Value(qint64(1))}}},
        {"known values",
         {},
         {{u"documentId"_s, u"case-9"_s},
          {u"status"_s, u"resolved"_s},
          {u"dueAt"_s, u"2026-02-01T09:30:00.000+05:30"_s},
          {u"priority"_s, u"important"_s}},
         u"case-9"_s,
         VisitorCaseStatus::resolved,
         true,
         VisitorCaseSchema::importantPriority.toString()},
    };
    seedCase(u"case-1"_s, storedDraft());
    for (const Restore &c : cases) {
        SCOPED_TRACE(c.name);
        const auto editor = open(c.values);
        // Read before the restore, since a new case's id may be replaced by the one in the draft.
        const std::optional<QString> opened = editor->caseId();
        editor->restoreDraft(c.stored);
        EXPECT_EQ(editor->caseId(), c.id.isEmpty() ? opened : c.id);
        EXPECT_EQ(editor->status(), c.status);
        EXPECT_EQ(editor->dueAt().has_value(), c.due);
        EXPECT_EQ(editor->priority(), c.priority);
        // This holds for case-1 too, although its load filled in "Ram Kumar": a text the draft
        // does not carry comes back blank and does not keep the loaded value.
        EXPECT_EQ(editor->text(Field::name), QString());
    }
}

TEST_F(VisitorCaseEditorControllerTest, ASaveThatMayNotGoOutWritesNothingAndKeepsTheTyping)
{
    struct Refusal
    {
        const char *name;
        QString visitorName;
        Hooks hooks;
        bool signedIn = true;
        std::optional<QString> error = std::nullopt;
        QList<Field> blank = {};
    };
    // Only the refused check leaves an error text. A blank name is reported through the list of
    // blank fields, and a missing access check or a missing user ends the save without a message.
    const Refusal cases[] = {
        {"a blank name", u"  "_s, allowing(), true, std::nullopt, {Field::name}},
        {"a refused access check",
         u"Ram"_s,
         {.authorize = [] { return refuse(); }, .askLeave = {}},
         true,
         VisitorCaseText::failed},
        {"no access check", u"Ram"_s, {}, true, std::nullopt},
        {"nobody signed in", u"Ram"_s, allowing(), false, std::nullopt},
    };
    int token = 0;
    for (const Refusal &c : cases) {
        SCOPED_TRACE(c.name);
        ++token;
        // A token of its own gives each row its own case id, so no row can meet what another one
        // left behind.
        const auto editor = open(
            {.queueId = kQueue, .tokenId = QString::number(token), .tokenNumber = token}, c.hooks);
        int checks = 0;
        QObject::connect(editor.get(), &VisitorCaseEditorController::checked, editor.get(),
                         [&checks] { ++checks; });
        type(*editor, c.visitorName, u"Road"_s);
        // The user goes after the load and before the save, so it is the save that meets the
        // missing sign-in. The user is put back right after it, for the checks and the next row.
        auth.setCurrentUser(c.signedIn ? std::optional(ownerUid) : std::nullopt);
        runTask(editor->save());
        auth.setCurrentUser(ownerUid);

        // The signal comes once per attempt, also when the attempt is refused.
        EXPECT_EQ(checks, 1);
        EXPECT_EQ(editor->blankRequired(), c.blank);
        EXPECT_FALSE(storedCase(*editor->caseId()));
        EXPECT_FALSE(editor->saving());
        EXPECT_EQ(editor->error(), c.error);
        EXPECT_FALSE(editor->conflict());
        EXPECT_TRUE(editor->dirty());
        EXPECT_FALSE(editor->mayClose());
        EXPECT_EQ(editor->text(Field::name), c.visitorName);
    }
}

TEST_F(VisitorCaseEditorControllerTest, OnlyUnsavedTypingIsAskedAboutAndOnlyAYesLeavesIt)
{
    struct Leave
    {
        const char *name;
        bool typed;
        bool answer;
        int asked;
        bool left;
    };
    const Leave cases[] = {
        {"nothing typed", false, false, 0, true},
        {"typed, and the answer is yes", true, true, 1, true},
        {"typed, and the answer is no", true, false, 1, false},
    };
    for (const Leave &c : cases) {
        SCOPED_TRACE(c.name);
        int asked = 0;
        const bool answer = c.answer;
        const auto editor = open({},
                                 {.authorize = [] { return allow(); },
                                  .askLeave =
                                      [&asked, answer] {
                                          ++asked;
                                          return answerWith(answer);
                                      }});
        int left = 0;
        QObject::connect(editor.get(), &VisitorCaseEditorController::left, editor.get(),
                         [&left] { ++left; });
        if (c.typed)
            editor->edit(Field::name, u"Ram"_s);
        // mayClose() just reports; the question is put by leave(), which is why the counter is
        // read after that call.
        EXPECT_EQ(editor->mayClose(), !c.typed);
        runTask(editor->leave());
        EXPECT_EQ(asked, c.asked);
        EXPECT_EQ(left, c.left ? 1 : 0);
        // After a yes the editor may close although the text was not saved. After a no it still
        // may not, so a later attempt to leave has to ask again.
        EXPECT_EQ(editor->mayClose(), c.left);
    }
}

TEST_F(VisitorCaseEditorControllerTest, NothingLeavesWhileASaveRuns)
{
    int asked = 0;
    const auto editor = open({},
                             {.authorize = [] { return allow(); },
                              .askLeave =
                                  [&asked] {
                                      ++asked;
                                      return answerWith(true);
                                  }});
    int left = 0;
    QObject::connect(editor.get(), &VisitorCaseEditorController::left, editor.get(),
                     [&left] { ++left; });
    type(*editor, u"Ram"_s, u"Road"_s);
    // Holds the commit back until release(), which keeps the save in its running state for as long
    // as the test needs it.
    gate->commitGate = Completion<>();
    // Started without waiting for its end: the commit is held, so waiting here would not return
    // before the release further down.
    const auto saving = startTask(editor->save());
    ASSERT_TRUE(waitUntil([&] { return editor->saving(); }));
    EXPECT_FALSE(editor->mayClose());
    // The call ends by itself during the save, without the question and without the left signal,
    // so a yes cannot close the page under a running write.
    runTask(editor->leave());
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(left, 0);

    gate->release();
    ASSERT_TRUE(waitUntil([&] { return saving->done(); }));
    EXPECT_TRUE(storedCase(*editor->caseId()));
    // Saved, the editor may go, and does not ask.
    EXPECT_TRUE(editor->mayClose());
    runTask(editor->leave());
    EXPECT_EQ(asked, 0);
}

} // namespace
} // namespace parvelo::visitor_case_editor_controller_test
