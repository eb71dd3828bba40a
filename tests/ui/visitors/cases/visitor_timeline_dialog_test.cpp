/*
 * Checks the dialog that pages through the updates of one visitor case, against a store the tests
 * seed themselves. Each test stores case-1, lets openDialog() show the dialog and wait for the
 * first page, then reads child widgets by object name. One button serves both for older updates
 * and for a retry, so a test presses it, waits for loading() to end and counts again. Failures are
 * switched on and off through the fixture's gate between presses.
 */
#include "ui/visitors/cases/visitor_timeline_dialog.h"

#include "support/drivers/screenshots.h"
#include "support/fixtures/visitors/visitor_case_world.h"

#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace parvelo::visitor_timeline_dialog_test {
namespace {

using namespace test;
namespace Schema = VisitorCaseSchema;

class VisitorTimelineDialogTest : public VisitorCaseWorld
{
protected:
    /// A stored case with `updates` saves, the first through the service, the rest written
    /// as their events straight into the store.
    void seedUpdates(int updates)
    {
        VisitorCaseDraft draft;
        draft.visitorName = u"Ram"_s;
        draft.subject = u"Road"_s;
        seedCase(u"case-1"_s, draft, 0, u"पहली मुलाकात"_s);
        // Starts at 2 because seedCase() has stored the first save. With 45 updates this writes
        // revisions 2 to 45, each createdAt one second after the last, so newest first has one
        // possible order.
        for (int revision = 2; revision <= updates; ++revision) {
            write(Schema::eventPath(ownerUid, u"case-1"_s, revision),
                  fields({{u"revision"_s, revision},
                          {u"status"_s, u"in_progress"_s},
                          {u"note"_s, u"update %1"_s.arg(revision)},
                          {u"dueAt"_s, Value()},
                          {u"actorUid"_s, ownerUid},
                          {u"createdAt"_s, kNow + std::chrono::seconds(revision)}}));
        }
    }

    VisitorTimelineDialog *openDialog()
    {
        auto *dialog = new VisitorTimelineDialog(*service, ownerUid, u"case-1"_s, window.get());
        dialog->show();
        // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that
        // returns a value. After a timeout the failure is recorded and the caller still gets a
        // dialog.
        EXPECT_TRUE(waitUntil([&] { return !dialog->loading(); }));
        settle();
        return dialog;
    }

    static QPushButton *more(const VisitorTimelineDialog *dialog)
    {
        return dialog->findChild<QPushButton *>(u"visitorTimelineMore"_s);
    }

    // findChildren() follows the object tree, not the layout, so front() and back() are the newest
    // and oldest only while the dialog creates its labels in the order shown.
    static QStringList lines(const VisitorTimelineDialog *dialog)
    {
        QStringList texts;
        for (const QLabel *label : dialog->findChildren<QLabel *>(u"visitorTimelineEventText"_s))
            texts.append(label->text());
        return texts;
    }
};

TEST_F(VisitorTimelineDialogTest, FortyFiveUpdatesComeTwentyAtATimeNewestFirst)
{
    seedUpdates(45);
    VisitorTimelineDialog *dialog = openDialog();
    EXPECT_EQ(dialog->windowTitle(), u"कार्रवाई का इतिहास"_s);
    EXPECT_EQ(dialog->size(), QSize(600, 420));
    struct Step
    {
        int shown;
        bool more;
    };
    // Each pass checks the state first and presses afterwards: 20, then 40, then the last 5 make
    // 45 and the button goes.
    for (const Step step : {Step {20, true}, Step {40, true}, Step {45, false}}) {
        SCOPED_TRACE(step.shown);
        EXPECT_EQ(dialog->eventCount(), step.shown);
        EXPECT_EQ(more(dialog)->isVisibleTo(dialog), step.more);
        if (step.more) {
            EXPECT_EQ(more(dialog)->text(), u"पुराने अपडेट"_s);
            more(dialog)->click();
            ASSERT_TRUE(waitUntil([&] { return !dialog->loading(); }));
            settle();
        }
    }
    const QStringList texts = lines(dialog);
    // Fatal, because front() and back() below need a list that is not empty.
    ASSERT_EQ(texts.size(), 45);
    EXPECT_EQ(texts.front(), visitorCaseTime((kNow + 45s).toDateTime()) + u"\nupdate 45"_s);
    // The first save's event: its note, and a server time.
    EXPECT_TRUE(texts.back().endsWith(u"\nपहली मुलाकात"_s)) << texts.back().toStdString();
    EXPECT_EQ(dialog->findChildren<QLabel *>(u"visitorTimelineEventTitle"_s).front()->text(),
              u"कार्य जारी"_s);
}

TEST_F(VisitorTimelineDialogTest, AnEventShowsItsNextFollowUpAndTextAsPlainText)
{
    VisitorCaseDraft draft;
    draft.visitorName = u"Ram"_s;
    draft.subject = u"Road"_s;
    draft.dueAt = (kNow + 3600s).toDateTime().toLocalTime();
    // The note carries tags to show that they come out as typed. text() returns the same string
    // either way, so the check of textFormat() is what rules out rendering as rich text.
    seedCase(u"case-1"_s, draft, 0, u"<b>bold</b>"_s);
    VisitorTimelineDialog *dialog = openDialog();
    ASSERT_EQ(dialog->eventCount(), 1);
    const QLabel *line = dialog->findChild<QLabel *>(u"visitorTimelineEventText"_s);
    EXPECT_EQ(line->textFormat(), Qt::PlainText);
    EXPECT_TRUE(
        line->text().contains(u"\n<b>bold</b>\nअगला फॉलो-अप: "_s + visitorCaseTime(*draft.dueAt)));
    EXPECT_EQ(dialog->findChild<QLabel *>(u"visitorTimelineEventTitle"_s)->text(), u"नया / लंबित"_s);
    EXPECT_FALSE(more(dialog)->isVisibleTo(dialog));
    keepScreenshot(dialog, u"visitor_case_timeline"_s);
}

TEST_F(VisitorTimelineDialogTest, AFailingPageOffersARetryThatLoadsIt)
{
    seedUpdates(25);
    // Set before the dialog opens, so the very first page is the one that fails.
    gate->failQueries = true;
    VisitorTimelineDialog *dialog = openDialog();
    EXPECT_EQ(dialog->eventCount(), 0);
    EXPECT_EQ(dialog->findChild<QLabel *>(u"visitorTimelineError"_s)->text(),
              u"डेटा सेव / लोड नहीं हो सका। इंटरनेट जाँचकर फिर कोशिश करें।"_s);
    EXPECT_TRUE(more(dialog)->isVisibleTo(dialog));
    EXPECT_EQ(more(dialog)->text(), u"फिर कोशिश करें"_s);

    gate->failQueries = false;
    more(dialog)->click();
    ASSERT_TRUE(waitUntil([&] { return !dialog->loading(); }));
    EXPECT_EQ(dialog->eventCount(), 20);
    EXPECT_FALSE(dialog->findChild<QLabel *>(u"visitorTimelineError"_s)->isVisibleTo(dialog));

    // A later page that fails keeps what is shown.
    gate->failQueries = true;
    more(dialog)->click();
    ASSERT_TRUE(waitUntil([&] { return !dialog->loading(); }));
    EXPECT_EQ(dialog->eventCount(), 20);
    EXPECT_EQ(more(dialog)->text(), u"फिर कोशिश करें"_s);
    gate->failQueries = false;
    more(dialog)->click();
    ASSERT_TRUE(waitUntil([&] { return !dialog->loading(); }));
    // The retry fetches the page that failed and appends it: 20 shown plus the remaining 5, with
    // nothing loaded twice.
    EXPECT_EQ(dialog->eventCount(), 25);
    EXPECT_FALSE(more(dialog)->isVisibleTo(dialog));
}

} // namespace
} // namespace parvelo::visitor_timeline_dialog_test
