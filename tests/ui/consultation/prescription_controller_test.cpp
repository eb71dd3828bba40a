/*
 * Exercises the prescription controller without a dialog, in two respects. First, saving,
 * printing, remembering a medicine and reprinting must each pass an access check before anything
 * is loaded, stored or printed, and a refusal must leave the controller idle and its revision
 * unchanged. Second, a local draft belongs to the saved revision it started from: it survives a
 * failed save, disappears after a successful one, and later edits are drafted under the new
 * revision.
 */
#include "ui/consultation/prescription_controller.h"

#include "support/fixtures/prescription_dialog_world.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace parvelo::prescription_controller_test {
namespace {

using namespace test;

const QString kQueueChangedText = u"The queue changed. Close and reopen this visit."_s;
const QString kRefusedText = u"You do not have permission to change this queue."_s;
const QString kDoloLine = u"Dolo 650 Tablet  ➔  1 Tablet"_s;

/// The controller alone, over the dialog world's fakes and draft store; no dialog is opened.
class PrescriptionControllerTest : public PrescriptionDialogWorld
{
protected:
    /// A controller of a visit saved once; `bound` false stands for a dialog that is gone, so
    /// the access check has no place to run from.
    std::unique_ptr<PrescriptionController> make(bool bound = true)
    {
        PrescriptionController::Authorize authorize;
        // Without a binding the check stays empty, and the controller must treat that as a refusal
        // and not as permission.
        if (bound)
            authorize = [this] { return fake.actions().authorize(nullptr); };
        // The token starts at revision 1 with a single medicine line, so savedRevision() begins at
        // 1 and the draft test has a line to remove.
        return std::make_unique<PrescriptionController>(
            PrescriptionController::Setup {
                .address = TokenAddress::of(ownerUid, kQueueId, kTokenNumber).value(),
                .patientId = kPatientId,
                .token = Value(ValueMap {{u"patientId"_s, kPatientId},
                                         {u"encounterRevision"_s, 1},
                                         {u"prescribedMedicines"_s, ValueList {kDoloLine}}}),
                .actions = fake.actions(),
                .medicineTemplates = {},
            },
            std::move(authorize),
            testSession({.auth = auth,
                         .firestore = *client,
                         .clock = clock,
                         .urls = urls,
                         .drafts = drafts}));
    }

    // Only what identifies an earlier visit. That is enough here, because the reprint must be
    // refused before the visit is loaded.
    static Value historyRow()
    {
        return Value(ValueMap {{u"queueId"_s, QString(ownerUid + u"_2026-03-01"_s)},
                               {u"tokenNumber"_s, 4},
                               {u"date"_s, u"2026-03-01"_s}});
    }

    // Must equal the scope the controller uses for its own draft, or the lookup finds nothing. The
    // revision is part of it, so drafts of revisions 1 and 2 are kept apart.
    const PrivateDraftScope draftScope(qint64 revision) const
    {
        return PrivateDraftScope(ownerUid, ownerUid, u"prescription"_s,
                                 kQueueId + u"/7/"_s + kPatientId, revision);
    }
};

// Combines three refusals with four flows, 12 runs in all, and then tries a reprint under each
// refusal.
TEST_F(PrescriptionControllerTest, NoChangeReachesOutWithoutAnAccessCheckThatHolds)
{
    const struct
    {
        const char *name;
        std::function<void(FakePrescriptionActions &)> arrange;
        bool bound;
        QString shown;
    } refusals[] = {
        {"access refused",
         [](FakePrescriptionActions &f) {
             f.authorizeFailure = {1, std::make_exception_ptr(StateError(kRefusedText))};
         },
         true, kRefusedText},
        {"queue left during the check",
         [](FakePrescriptionActions &f) { f.leaveQueueAtAuthorize = 1; }, true, kQueueChangedText},
        {"dialog gone", [](FakePrescriptionActions &) {}, false, kQueueChangedText},
    };
    const struct
    {
        const char *name;
        std::function<QCoro::Task<>(PrescriptionController &)> run;
    } flows[] = {
        {"save", [](PrescriptionController &c) { return c.saveVisit(); }},
        {"save and print", [](PrescriptionController &c) { return c.saveVisit(true); }},
        {"print saved", [](PrescriptionController &c) { return c.printSaved(); }},
        {"remember", [](PrescriptionController &c) { return c.rememberMedicine(u"Azi"_s); }},
    };
    for (const auto &refusal : refusals) {
        for (const auto &flow : flows) {
            SCOPED_TRACE(std::string(refusal.name) + " / " + flow.name);
            // A new fake for each pair, so that calls recorded in one run cannot hide or imitate
            // those of another.
            fake = FakePrescriptionActions();
            refusal.arrange(fake);
            const auto visit = make(refusal.bound);
            // Attached before the flow runs, because these flows report a refusal by signal and
            // not by an exception.
            QSignalSpy failed(visit.get(), &PrescriptionController::failed);
            runTask(flow.run(*visit));
            EXPECT_TRUE(fake.saves.empty());
            EXPECT_TRUE(fake.loads.empty());
            EXPECT_TRUE(fake.printed.empty());
            EXPECT_TRUE(fake.remembered.empty());
            ASSERT_EQ(failed.size(), 1);
            EXPECT_EQ(failed.at(0).at(0).toString(), refusal.shown);
            // The visit must stay at revision 1 and not be left busy, so that the user can try
            // again.
            EXPECT_EQ(visit->savedRevision(), 1);
            EXPECT_FALSE(visit->busy());
        }
        // A history row's reprint hands the refusal to the panel that asked for it.
        SCOPED_TRACE(std::string(refusal.name) + " / reprint");
        fake = FakePrescriptionActions();
        refusal.arrange(fake);
        const auto visit = make(refusal.bound);
        // Here the refusal must come out of the task as a StateError. Reaching the line after the
        // run means nothing was thrown, so it is recorded as a failure.
        try {
            runTask(visit->reprint(historyRow()));
            ADD_FAILURE() << "the reprint went ahead";
        } catch (const StateError &error) {
            EXPECT_EQ(error.message(), refusal.shown);
        }
        EXPECT_TRUE(fake.loads.empty());
        EXPECT_TRUE(fake.printed.empty());
        EXPECT_FALSE(visit->busy());
    }
}

TEST_F(PrescriptionControllerTest, AFailedSaveKeepsTheDraftAndASavedOneDraftsOnFromIt)
{
    // The revision the fake gives out on a successful save, which savedRevision() must show in the
    // end.
    fake.nextRevision = 2;
    const auto visit = make();
    ASSERT_NE(visit->startDraft(ownerUid, [] { return true; }), nullptr);
    // The edits wait until the lookup of a stored draft has ended, so its result cannot interfere
    // with them.
    ASSERT_TRUE(waitUntil([&] { return !visit->draft()->loading(); }));
    visit->removeLine(0);
    visit->selectCategory(u"Drops"_s);
    visit->setSearch(u"Cipro"_s);
    // The flush writes out the pending change, and waiting for the store to be idle makes sure
    // that it can be read back.
    runTask(visit->draft()->flush());
    runTask(drafts.whenIdle());
    const ValueMap edited = visit->draftData();

    fake.saveError = std::make_exception_ptr(StoreException(u"unavailable"_s, u"offline"_s));
    runTask(visit->saveVisit());
    runTask(drafts.whenIdle());
    // One recorded save shows that the access check passed and that the failure came from the save
    // itself.
    ASSERT_EQ(fake.saves.size(), 1u);
    // The draft must still be stored under revision 1 with exactly the edited data, since a failed
    // save creates no new revision.
    const std::optional<PrivateDraftRecord> kept = runTask(drafts.load(draftScope(1)));
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(kept->data(), edited);
    EXPECT_EQ(visit->draft()->scope().baseRevision(), 1);

    fake.saveError = nullptr;
    runTask(visit->saveVisit());
    runTask(drafts.whenIdle());
    // The successful save makes the old draft obsolete, so nothing may remain under revision 1.
    EXPECT_EQ(runTask(drafts.load(draftScope(1))), std::nullopt);
    EXPECT_EQ(visit->savedRevision(), 2);
    // What was saved is the new baseline: only a change after the save is drafted again.
    visit->setSearch(u"Ciprox"_s);
    runTask(visit->draft()->flush());
    runTask(drafts.whenIdle());
    // The later edit is looked up under revision 2, which shows that drafting has moved on to the
    // newly saved visit.
    const std::optional<PrivateDraftRecord> next = runTask(drafts.load(draftScope(2)));
    ASSERT_TRUE(next.has_value());
    EXPECT_EQ(next->data(), visit->draftData());
}

} // namespace
} // namespace parvelo::prescription_controller_test
