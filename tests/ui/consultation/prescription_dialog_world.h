/*
 * Drives a real prescription dialog through fakes. The fixture signs the owner in, waits for
 * access and builds a console; open() then starts the dialog as a task with callbacks that point
 * back into the fake. A test steers the dialog by setting the fake's fields and reads afterwards
 * what was recorded there. Drafts take the real path through the store into memory, so writes may
 * still be pending when a dialog is gone. Teardown therefore deletes the dialog first, lets the
 * store finish, and only then drops what they used.
 */
#pragma once

// The prescription dialog over the console of a signed-in owner, with every outside action
// faked and recorded, and its private drafts in a real draft store over memory.

#include "models/booking/patient_selection.h"
#include "platform/async/completion.h"
#include "platform/errors.h"
#include "services/drafts/private_draft_controller.h"
#include "services/drafts/private_draft_store.h"
#include "services/shell/app_notifications.h"
#include "support/business_access_world.h"
#include "support/fake_auth_client.h"
#include "support/fake_url_opener.h"
#include "support/memory_secure_storage.h"
#include "support/run_task.h"
#include "support/scripted_query_stream.h"
#include "support/typing.h"
#include "support/wait_until.h"
#include "ui/business/access/business_access_scope.h"
#include "ui/consultation/medicine_dosage_dialog.h"
#include "ui/consultation/prescription_dialog.h"
#include "ui/widgets/snack_bar.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

namespace parvelo::test {

// The day in the id is the day SetUp puts on the clock; change both together.
inline const QString kQueueId = ownerUid + u"_2026-03-12"_s;
inline constexpr qint64 kTokenNumber = 7;
inline const QString kPatientId = u"patient-1"_s;

// Only the phone varies. The owner and patient id are fixed, because saveTask answers with the
// same patient id and storeDraft builds its key from it.
inline PatientSelection consultedPatient(const QString &phone = u"9812345678"_s)
{
    return PatientSelection(ownerUid, kPatientId, u"Asha Devi"_s, phone, u"34"_s, u"Female"_s,
                            u"Canal Road"_s, u"Canal Road"_s);
}

/// The eight callbacks, recording what the dialog asks and answering as the test says.
struct FakePrescriptionActions
{
    // What isCurrent answers. leaveQueueAtAuthorize turns it false, and nothing here turns it
    // back.
    bool current = true;
    int authorizeCalls = 0;
    /// Thrown by the authorize call of this number (1 = the first), if set.
    std::optional<std::pair<int, std::exception_ptr>> authorizeFailure;
    /// Makes the queue change during the authorize call of this number.
    std::optional<int> leaveQueueAtAuthorize;

    // Recorded on entry, before the gate and the error, so a save that is held or fails is counted
    // too.
    std::vector<std::pair<QStringList, qint64>> saves;
    std::exception_ptr saveError;
    /// Holds the save open until the test completes it.
    std::optional<Completion<>> saveGate;
    // The revision the next save answers with. The first save answers 1 and leaves 2 here, so a
    // load after it reports 2 - 1 = 1, the last one saved; before any save a load reports 0.
    qint64 nextRevision = 1;

    std::vector<std::pair<QString, qint64>> loads;
    // The patient a loaded visit names. Saves keep answering kPatientId, so setting another id
    // here makes just the loaded visit belong to somebody else.
    QString savedPatientId = kPatientId;
    std::exception_ptr loadError;

    std::vector<Value> printed;
    std::exception_ptr printError;

    QStringList doctorMedicines {u"Paracetamol 650mg Tablet"_s, u"Cough Syrup"_s,
                                 u"Pantoprazole 40mg Tablet"_s};
    std::exception_ptr medicinesError;
    // Counts the loads that fail as well.
    int medicineLoads = 0;

    QStringList remembered;
    std::exception_ptr rememberError;

    ScriptedQueryStream history;

    // The tasks are static and take `self` as a parameter because a coroutine copies its
    // parameters into its own frame. A lambda that was itself a coroutine would lose its captures
    // once the lambda object is gone.
    static QCoro::Task<> authorizeTask(FakePrescriptionActions *self)
    {
        // Counted before the checks, so call numbers start at 1. With a failure set for call 2,
        // the first call passes and the second throws; an unset number matches no call.
        const int call = ++self->authorizeCalls;
        if (self->leaveQueueAtAuthorize == call)
            self->current = false;
        // Checked after the queue change, so one call can both leave the queue and fail.
        if (self->authorizeFailure && self->authorizeFailure->first == call)
            std::rethrow_exception(self->authorizeFailure->second);
        co_return;
    }

    // The revision the dialog sends is recorded but not compared with anything; a conflict has to
    // be played through saveError.
    static QCoro::Task<Value> saveTask(FakePrescriptionActions *self, QStringList lines,
                                       qint64 revision)
    {
        self->saves.emplace_back(lines, revision);
        if (self->saveGate) {
            // The copy shares the gate's state and lives in this frame, so the test may clear or
            // replace saveGate while this save still waits.
            Completion<> gate = *self->saveGate;
            co_await gate;
        }
        // Read after the gate opens, so a test can decide on failure while the save is held.
        if (self->saveError)
            std::rethrow_exception(self->saveError);
        ValueList stored;
        for (const QString &line : lines)
            stored.push_back(line);
        // The answer carries the lines just sent, and the revision moves on only when a save
        // succeeds.
        co_return Value(ValueMap {{u"tokenNumber"_s, kTokenNumber},
                                  {u"patientId"_s, kPatientId},
                                  {u"encounterRevision"_s, self->nextRevision++},
                                  {u"prescribedMedicines"_s, stored}});
    }

    static QCoro::Task<Value> loadTask(FakePrescriptionActions *self, QString queueId,
                                       qint64 tokenNumber)
    {
        self->loads.emplace_back(queueId, tokenNumber);
        if (self->loadError)
            std::rethrow_exception(self->loadError);
        co_return Value(ValueMap {{u"tokenNumber"_s, tokenNumber},
                                  {u"queueId"_s, queueId},
                                  {u"patientId"_s, self->savedPatientId},
                                  {u"encounterRevision"_s, self->nextRevision - 1}});
    }

    static QCoro::Task<> printTask(FakePrescriptionActions *self, Value token)
    {
        // Recorded before the error is thrown, so a failed print still shows which token it was
        // given.
        self->printed.push_back(token);
        if (self->printError)
            std::rethrow_exception(self->printError);
        co_return;
    }

    static QCoro::Task<QStringList> medicinesTask(FakePrescriptionActions *self)
    {
        ++self->medicineLoads;
        if (self->medicinesError)
            std::rethrow_exception(self->medicinesError);
        // Copied: QCoro moves what co_return names.
        QStringList names = self->doctorMedicines;
        co_return names;
    }

    static QCoro::Task<> rememberTask(FakePrescriptionActions *self, QString name)
    {
        self->remembered.append(name);
        if (self->rememberError)
            std::rethrow_exception(self->rememberError);
        co_return;
    }

    // The callbacks hold this object's address. It must stay in place and outlive the dialog,
    // which the fixture ensures by keeping it as a member and deleting the dialog in TearDown.
    PrescriptionActions actions()
    {
        return {
            .authorize = [this](QWidget *) { return authorizeTask(this); },
            .save = [this](QStringList lines,
                           qint64 revision) { return saveTask(this, std::move(lines), revision); },
            .loadSavedVisit
            = [this](QString queueId, qint64 number) { return loadTask(this, queueId, number); },
            .recentVisits = history.factory(),
            .afterSaved = [this](Value token) { return printTask(this, std::move(token)); },
            .loadDoctorMedicines = [this] { return medicinesTask(this); },
            .rememberMedicine = [this](QString name) { return rememberTask(this, name); },
            .isCurrent = [this] { return current; },
        };
    }
};

class PrescriptionDialogWorld : public BusinessAccessWorld
{
protected:
    void SetUp() override
    {
        BusinessAccessWorld::SetUp();
        clock.setNow(*Timestamp::fromIso8601(u"2026-03-12T04:30:00Z"_s));
        // Snack bars now time themselves by the test's clock. This setting is global, so TearDown
        // takes it back before the clock goes.
        setSnackBarTimers(&clock);
        seedBusiness();
        sessions.current = ownerSession();
        AuthUser user;
        user.uid = ownerUid;
        auth.setUser(user);
        controller = makeController();
        // Access is granted asynchronously. A failed wait ends SetUp here, and the test body does
        // not run.
        ASSERT_TRUE(waitUntil([&] { return controller->access().allowed(); }));
        window = std::make_unique<QWidget>();
        window->resize(1280, 900);
        // The layouts hand the scope to the window and the console to the scope, so the window
        // owns both and `console` dangles once the window is reset.
        auto *scope = new BusinessAccessScope(*controller);
        (new QVBoxLayout(window.get()))->addWidget(scope);
        console = new QWidget;
        (new QVBoxLayout(scope))->addWidget(console);
        window->show();
    }

    void TearDown() override
    {
        // The pointer is null if the dialog has already gone. Otherwise it is deleted while the
        // console, the fake's callbacks and the draft store still exist.
        if (dialog)
            delete dialog.data();
        window.reset();
        flushDeferredDeletes();
        // Closing the dialog can leave a draft write under way; it has to finish while the storage
        // is alive.
        runTask(drafts.whenIdle());
        // Follows the window because the scope inside it was built on a reference to this
        // controller.
        controller.reset();
        setSnackBarTimers(nullptr);
        BusinessAccessWorld::TearDown();
    }

    /// Opens the dialog for the token and waits until its draft and medicines have loaded.
    PrescriptionDialog *open(Value token = Value(ValueMap {}), bool owner = false,
                             PatientSelection patient = consultedPatient())
    {
        // The task is started, not awaited, so `opened` lets a test see when the dialog's call
        // ends. A further open() replaces the probe.
        opened = startTask(showPrescriptionDialog(
            console,
            PrescriptionDialogSetup {.businessId = ownerUid,
                                     .queueId = kQueueId,
                                     .tokenNumber = kTokenNumber,
                                     .patient = std::move(patient),
                                     .token = std::move(token),
                                     .actions = fake.actions(),
                                     .medicineTemplates = {u"Dolo 650 Tablet"_s},
                                     .canShareWithMedicals = owner,
                                     .session = {.auth = auth,
                                                 .firestore = *client,
                                                 .timers = clock,
                                                 .clock = clock,
                                                 .secureAction = {},
                                                 .urlOpener = urls,
                                                 .notifications = AppNotifications::instance(),
                                                 .drafts = drafts,
                                                 .signOut = {},
                                                 .capabilities = AppCapabilities()}}));
        // The dialog is looked up afresh on each try, since it appears only once the task has run.
        // ASSERT cannot be used in a function that returns a value, so after a timeout the test
        // goes on with whatever was found, possibly null.
        EXPECT_TRUE(waitUntil([&] {
            dialog = console->findChild<PrescriptionDialog *>();
            return dialog && dialog->isVisible() && !dialog->loadingMedicines()
                && dialog->draftController() && !dialog->draftController()->loading();
        }));
        // Keyboard focus needs an active window, and submit() relies on it.
        QApplication::setActiveWindow(dialog);
        return dialog;
    }

    /// The buttons of that name that are on screen (rebuilt rows leave hidden ones behind).
    QList<QPushButton *> visibleButtons(const QString &name) const
    {
        QList<QPushButton *> buttons;
        for (QPushButton *candidate : dialog->findChildren<QPushButton *>(name)) {
            // Asks whether the button would show if the dialog did, so a hidden row rules it out
            // but the state of the dialog itself does not.
            if (candidate->isVisibleTo(dialog))
                buttons.append(candidate);
        }
        return buttons;
    }

    // Gives the first match, hidden or not, and null if there is none. For names that rebuilt rows
    // repeat, use visibleButtons().
    template<typename Widget = QWidget>
    Widget *part(const QString &name) const
    {
        return dialog->findChild<Widget *>(name);
    }
    QPushButton *button(const QString &name) const { return part<QPushButton>(name); }
    QLineEdit *search() const { return part<QLineEdit>(u"prescriptionMedicineSearch"_s); }
    bool shown(const QString &name) const
    {
        QWidget *widget = part(name);
        return widget && widget->isVisibleTo(dialog);
    }
    QString snackBarText() const
    {
        SnackBar *bar = SnackBar::current(dialog);
        return bar && bar->isVisible() ? bar->text() : QString();
    }

    QPushButton *chip(const QString &form) const
    {
        for (QPushButton *chip : dialog->findChildren<QPushButton *>(u"prescriptionFormChip"_s)) {
            if (chip->text() == form && chip->isVisibleTo(dialog))
                return chip;
        }
        return nullptr;
    }
    // `form` must be exactly the text of a chip now on screen.
    void chooseForm(const QString &form) { chip(form)->click(); }

    /// Puts `name` into the search field (as a paste) and presses Enter there.
    void submit(const QString &name)
    {
        search()->setFocus();
        search()->setText(name);
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        // Delivered directly, so the field has handled the key before this returns. A dosage
        // dialog that results is awaited in answerDosage().
        QCoreApplication::sendEvent(search(), &press);
    }

    MedicineDosageDialog *dosageDialog() const
    {
        // An answered dosage dialog may remain a child for a while, so visibility tells the open
        // one from the old.
        for (MedicineDosageDialog *open : dialog->findChildren<MedicineDosageDialog *>()) {
            if (open->isVisible())
                return open;
        }
        return nullptr;
    }
    /// Answers the open dosage dialog with its preselected dosage, or cancels it.
    void answerDosage(bool add)
    {
        // A failed ASSERT leaves only this helper; the calling test carries on.
        ASSERT_TRUE(waitUntil([&] { return dosageDialog() != nullptr; }));
        MedicineDosageDialog *dosage = dosageDialog();
        QAbstractButton *pressed = nullptr;
        for (QAbstractButton *candidate : dosage->findChildren<QAbstractButton *>()) {
            if (candidate->text() == (add ? u"Add to Prescription"_s : u"Cancel"_s))
                pressed = candidate;
        }
        ASSERT_NE(pressed, nullptr);
        pressed->click();
        ASSERT_TRUE(waitUntil([&] { return dosageDialog() == nullptr; }));
        settle();
    }

    /// Adds one line: the form, the typed name and the preselected dosage.
    void addLine(const QString &form, const QString &name)
    {
        // Success is measured by growth: the list must become longer than it was, so a name that
        // adds no line fails after the wait.
        const qsizetype before = dialog->prescribedMedicines().size();
        chooseForm(form);
        submit(name);
        answerDosage(true);
        ASSERT_TRUE(waitUntil([&] { return dialog->prescribedMedicines().size() > before; }));
        settle();
    }

    void waitIdle()
    {
        // A save held by saveGate must be completed first, or this wait times out.
        ASSERT_TRUE(waitUntil([&] { return !dialog->saving() && !dialog->printing(); }));
        settle();
    }

    /// Closes the dialog and forgets whatever draft it left, for the next case of a table.
    void closeAndForgetDrafts()
    {
        delete dialog.data();
        flushDeferredDeletes();
        // Pending writes must land before the entries are read, or a late one would bring a
        // removed draft back.
        runTask(drafts.whenIdle());
        // Iterates over a copy, because each removal changes the storage's own entries.
        for (const auto &[key, value] : std::map(storage.entries()))
            runTask(storage.remove(key));
    }

    /// A draft of this token and patient, stored as a closed dialog would leave it.
    void storeDraft(const ValueMap &data, qint64 revision = 0)
    {
        // The key ends in "_2026-03-12/7/patient-1" after the owner's uid. The 7 is written out
        // here and has to follow kTokenNumber.
        const PrivateDraftScope scope(ownerUid, ownerUid, u"prescription"_s,
                                      kQueueId + u"/7/"_s + kPatientId, revision);
        runTask(drafts.save(scope, data));
        // The draft must have reached the storage before a dialog is opened to find it.
        runTask(drafts.whenIdle());
    }

    FakeAuthClient auth;
    FakeUrlOpener urls;
    MemorySecureStorage storage;
    // Declared after the storage it writes to, so it is destroyed before it.
    PrivateDraftStore drafts {storage, clock};
    std::unique_ptr<BusinessAccessController> controller;
    std::unique_ptr<QWidget> window;
    QWidget *console = nullptr;
    FakePrescriptionActions fake;
    std::shared_ptr<TaskProbe<void>> opened;
    QPointer<PrescriptionDialog> dialog;
};

} // namespace parvelo::test
