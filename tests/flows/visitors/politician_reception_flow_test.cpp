// A politician's office over the program's own wiring and the real local back end: the owner
// registers visitors and calls them in by name, staff see what their visitor grant lets them
// see, two desks race for the one seat inside, and a right withdrawn under an open screen is
// refused by the transaction itself.

#include "backend/admin/admin_tool.h"
#include "models/business/business_clock.h"
#include "models/queue/queue_schema.h"
#include "models/staff/staff_grant_schema.h"
#include "models/visitors/politician_visit.h"
#include "models/visitors/visitor_case.h"
#include "platform/clock.h"
#include "platform/store/firestore.h"
#include "services/drafts/private_draft_controller.h"
#include "services/staff/staff_grant_service.h"
#include "support/async/run_task.h"
#include "support/async/wait_until.h"
#include "support/drivers/shown_widgets.h"
#include "support/drivers/typing.h"
#include "support/fakes/fake_auth_client.h"
#include "support/fakes/time/shifted_clock.h"
#include "support/fixtures/program_fixture.h"
#include "support/fixtures/shell/test_session.h"
#include "support/fixtures/spoken_calls.h"
#include "ui/business/home/business_home.h"
#include "ui/business/home/dashboard_menu_grid.h"
#include "ui/staff/staff_management_screen.h"
#include "ui/visitors/cases/visitor_case_editor_screen.h"
#include "ui/visitors/politician_reception.h"
#include "ui/visitors/politician_reception_screen.h"
#include "ui/visitors/politician_visit_card.h"
#include "ui/visitors/visitor_booking_form.h"
#include "ui/widgets/forms/switch_tile.h"
#include "ui/widgets/home_action_card.h"
#include "ui/widgets/navigator.h"
#include "ui/widgets/snack_bar.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace parvelo::politician_reception_flow_test {
namespace {

using namespace test;

using Action = PoliticianVisitAction;
using Status = PoliticianVisitStatus;
namespace Schema = PoliticianVisitSchema;

const QString ownerEmail = u"neta@example.in"_s;
const QString staffEmail = u"meena@example.in"_s;
// The number is written in two forms: typed by the owner as ten digits, and used as +919812345678
// for the account and for the grant's path. Change both constants together, or Meena's account no
// longer matches the grant the owner made for her.
const QString kMobile = u"9812345678"_s;
const QString kPhoneId = u"+919812345678"_s;
const QString kOfficeName = u"जन सेवा कार्यालय"_s;
// Compared as a whole with the label by showsNobodyInside(), so any change of wording on the
// reception has to be made here too.
const QString kNobodyInside = u"अभी किसी विजिटर को अंदर नहीं बुलाया गया है।"_s;

// What a person would type into the booking form. fillNewVisitor() types the four fields as they
// stand, and the cards and stored documents are then checked against the same strings.
struct Visitor
{
    QString name;
    QString mobile;
    QString address;
    QString reason;
};

// Names must stay distinct, because listed() and visitIdOf() find a visit by name and return the
// first match.
const Visitor ramesh {u"रमेश कुमार"_s, u"9876543210"_s, u"वार्ड 4, सीकर"_s, u"सड़क की मरम्मत का आवेदन"_s};
const Visitor sita {u"सीता देवी"_s, u"9123456780"_s, u"गाँधी नगर, सीकर"_s, u"पेंशन रुकी है"_s};

// The whole sentence the voice is expected to speak, so रमेश कुमार gives "रमेश कुमार जी, आपको साहब
// ने अंदर बुलाया है।". Flows compare complete lists of these, which also catches an announcement
// too many.
QString calledText(const QString &name)
{
    return name + u" जी, आपको साहब ने अंदर बुलाया है।"_s;
}

/// A politician's office, its owner and (where a flow adds one) a staff member, with the
/// program's calls spoken by a recording voice.
class PoliticianReceptionFlowTest : public ProgramFixture
{
protected:
    // The recording voice is put in place before a flow opens the program, so real speech is not
    // used and calls made on the program's own screen land in `spoken`.
    void SetUp() override
    {
        ProgramFixture::SetUp();
        announcements = recordingSessions(spoken, clock);
    }

    // The order matters: the second desk's widgets hold a session built on *ownerStore, so the
    // window goes first, then the deletions Qt has put off, and then the store is terminated and
    // freed. The base fixture comes last, because the local cloud that the store talks to belongs
    // to it.
    void TearDown() override
    {
        rejectShownDialogs();
        deskWindow.reset();
        flushDeferredDeletes();
        // Flows that neither add staff through addStaff() nor open a second desk have no owner's
        // store to close.
        if (ownerStore)
            runTask(ownerStore->terminate());
        ownerStore.reset();
        ProgramFixture::TearDown();
    }

    /// The owner's account and office. The program's clock agrees with the back end's, which
    /// dates the visits.
    void seedOffice()
    {
        // Every path and every client of the owner is built from this id, so seedOffice() has to
        // run before addStaff(), openOwnersDesk() and any stored() read.
        owner = createOwnerWithBusiness(ownerEmail, visitorOffice(u"Politician"_s));
        // A flow that has set cloudClock has already placed both clocks itself; setting the
        // program's clock to the real time here would pull the two apart.
        if (!cloudClock)
            clock.setNow(SystemClock().now());
    }

    /// The owner's own client of the same local cloud, as another computer of the office.
    void connectOwnersComputer()
    {
        // addStaff() and openOwnersDesk() both call this, and one flow uses both. The second call
        // must keep the existing store, since replacing it would destroy a client already in use.
        if (ownerStore)
            return;
        ownerAuth.addAccount(owner, ownerEmail, password);
        ownerAuth.setCurrentUser(owner);
        // The store carries the owner's identity itself, apart from the account signed in to the
        // program. This lets the owner act while Meena is signed in on the program's window.
        ownerStore = std::make_unique<Firestore>(cloud->cloud().clientServer(),
                                                 CallerIdentity {owner, {}});
    }

    /// Meena, added by the owner through the staff service with visitor access, and her
    /// account with the number the owner gave.
    void addStaff(bool controlsVisits)
    {
        // Adds the grant through the service rather than by writing documents, so flows start from
        // what the program itself would store. Needs seedOffice() first, because the grant belongs
        // to `owner`.
        connectOwnersComputer();
        const StaffGrantService grants(*ownerStore, ownerAuth, owner, true);
        StaffAddition addition;
        addition.name = u"Meena"_s;
        addition.mobile = kMobile;
        addition.role = u"PA"_s;
        // The staff service has one switch for control; in a politician's office it decides
        // whether visitors may be called in, which the screen reports as decision().mayControl.
        addition.queueControl = controlsVisits;
        addition.visitorAccess = true;
        // Waits for the service to finish, so the grant is in place before Meena's account exists
        // and before she can sign in.
        runTask(grants.add(addition));
        admin().createAccount(staffEmail, password, kPhoneId);
    }

    // The reception is settled when the day's session and page have arrived and no action is
    // running. The last clause covers the moment when the session already names a visit inside but
    // that visit has not arrived: currentVisitId() is filled, current() is empty, and a check of
    // currentCard() would come too early.
    static bool loaded(const PoliticianReception *reception)
    {
        const PoliticianReceptionController *c = reception->controller();
        return c->sessionLoaded() && c->page() && !c->busy()
            && (c->currentVisitId().isEmpty() || c->current());
    }

    /// Presses the home's "लाइव विजिटर सूची" and waits for the day's list.
    PoliticianReception *openReception()
    {
        // Looked up afresh on each poll, because the home may not be the shown page yet and its
        // card may appear later than the page.
        HomeActionCard *card = nullptr;
        EXPECT_TRUE(waitUntil([&] {
            auto *home = qobject_cast<BusinessHome *>(shownPage());
            card = home ? home->findChild<HomeActionCard *>(u"politicianReceptionCard"_s) : nullptr;
            return card && card->isVisible();
        }));
        // A function that returns a value cannot use ASSERT, so failure is reported by EXPECT and
        // a null result. Callers must check the result before using it.
        if (!card)
            return nullptr;
        EXPECT_EQ(card->title(), u"लाइव विजिटर सूची"_s);
        card->click();
        EXPECT_TRUE(waitUntil([&] {
            // Sets the `screen` member as well as the result. registerVisitor(), reception() and
            // the flows' decision() checks depend on it.
            screen = qobject_cast<PoliticianReceptionScreen *>(shownPage());
            return screen && screen->reception() && loaded(screen->reception());
        }));
        return screen ? screen->reception() : nullptr;
    }

    // Asks the screen each time instead of keeping a pointer, since the screen may take its
    // reception away when access is withdrawn. Null when there is no screen or no reception.
    PoliticianReception *reception() const { return screen ? screen->reception() : nullptr; }

    /// "नया विजिटर", the visitor's details and the form's main button; the form once it has
    /// answered.
    VisitorBookingForm *fillNewVisitor(const Visitor &visitor)
    {
        // Needs a reception on screen. If the press fails, its ASSERT leaves press() alone and
        // this method goes on, but the form then does not appear and the result is null.
        press(reception()->findChild<QPushButton *>(u"politicianReceptionAdd"_s), u"नया विजिटर"_s);
        VisitorBookingForm *form = nullptr;
        EXPECT_TRUE(waitUntil([&] {
            form = qobject_cast<VisitorBookingForm *>(shownPage());
            // The draft must have finished loading before anything is typed, so that no load is
            // still running while the fields are being filled.
            return form && form->draftController() && !form->draftController()->loading();
        }));
        if (!form)
            return nullptr;
        EXPECT_TRUE(form->politician());
        typeText(form->findChild<QWidget *>(u"visitorBookingName"_s), visitor.name);
        typeText(form->findChild<QWidget *>(u"visitorBookingPhone"_s), visitor.mobile);
        typeText(form->findChild<QWidget *>(u"visitorBookingAddress"_s), visitor.address);
        typeText(form->findChild<QWidget *>(u"visitorBookingReason"_s), visitor.reason);
        form->findChild<QPushButton *>(u"visitorBookingSave"_s)->click();
        // An answer is either a registration or a refusal, and both end here with the form no
        // longer busy. The caller tells them apart by the done title, or by error() and visitId().
        EXPECT_TRUE(waitUntil([&] { return !form->busy(); }, std::chrono::seconds(20)));
        return form;
    }

    /// Registers a visitor through the form and goes back to the list, which holds them.
    void registerVisitor(const Visitor &visitor)
    {
        // Has ASSERTs inside, so callers wrap it in ASSERT_NO_FATAL_FAILURE; otherwise a failed
        // registration would end this helper and let the flow run on.
        VisitorBookingForm *form = fillNewVisitor(visitor);
        ASSERT_TRUE(form);
        auto *done = form->findChild<QLabel *>(u"visitorBookingDoneTitle"_s);
        // On a refusal the title does not come, and the form's own error is printed with the
        // failure.
        ASSERT_TRUE(waitUntil([&] { return done->text() == u"विजिटर रजिस्टर हो गया"_s; }))
            << form->error().value_or(QString()).toStdString();
        form->findChild<QPushButton *>(u"visitorBookingLeave"_s)->click();
        // Leaving the form must uncover the very screen that openReception() recorded, not a new
        // one. The form is not touched after this click.
        ASSERT_TRUE(waitUntil([&] { return shownPage() == screen; }));
        // The new visit reaches the list by its own way after the form has closed, so the list is
        // waited for as well.
        ASSERT_TRUE(waitUntil(
            [&] { return loaded(reception()) && listed(reception(), visitor.name) != nullptr; }));
    }

    /// The owner's own desk on another computer of the office, over the same local cloud: a
    /// reception with its own voice in a window of its own.
    PoliticianReception *openOwnersDesk()
    {
        // Builds a second reception by hand, without the program's shell around it. It shares the
        // clock, drafts and link opener with the program but has its own sign-in, store and voice,
        // so that its actions reach the program's screen through the cloud.
        connectOwnersComputer();
        deskWindow = std::make_unique<QWidget>();
        deskWindow->resize(640, 900);
        // Created without a parent; adding it to the window's layout makes it a child of
        // deskWindow, which deletes it in TearDown().
        auto *navigator = new Navigator;
        (new QVBoxLayout(deskWindow.get()))->addWidget(navigator);
        PoliticianReceptionSetup setup {.session = testSession({.auth = ownerAuth,
                                                                .firestore = *ownerStore,
                                                                .clock = clock,
                                                                .urls = urlOpener,
                                                                .drafts = *drafts}),
                                        .businessId = owner,
                                        .mayControl = true,
                                        .owner = true,
                                        .hasAccess = [] { return true; },
                                        .announcements = recordingSessions(deskSpoken, clock),
                                        .inSight = {}};
        auto *desk = new PoliticianReception(std::move(setup), kOfficeName);
        navigator->push(desk);
        deskWindow->show();
        EXPECT_TRUE(waitUntil([&] { return loaded(desk); }));
        return desk;
    }

    /// From the reception back to the home.
    void backHome()
    {
        // The screen is forgotten once it has been popped. Pointers to its reception or cards must
        // not be used afterwards; openReception() supplies new ones.
        ASSERT_TRUE(businessGate()->navigator()->requestPop());
        ASSERT_TRUE(waitUntil([&] { return qobject_cast<BusinessHome *>(shownPage()); }));
        screen = nullptr;
    }

    // Matches the visible text exactly. A missing tile is recorded as a failure and gives null, so
    // the caller still has to check before clicking.
    QAbstractButton *menuTile(const QString &label) const
    {
        if (auto *grid = shownPage()->findChild<DashboardMenuGrid *>()) {
            for (QAbstractButton *tile : grid->tiles()) {
                if (tile->text() == label)
                    return tile;
            }
        }
        ADD_FAILURE() << "no tile " << label.toStdString();
        return nullptr;
    }

    /// Clicks a button the user sees with `label`, once it is enabled.
    static void press(QAbstractButton *button, const QString &label)
    {
        // There is no waiting here: the button must already be enabled, so callers first wait
        // until the reception has settled. A wrong label is reported but the click still happens,
        // while a missing or disabled button ends the helper.
        ASSERT_TRUE(button) << label.toStdString();
        EXPECT_EQ(button->text(), label);
        ASSERT_TRUE(button->isEnabled()) << label.toStdString();
        button->click();
    }

    // Searches the list's cards alone, not currentCard(). Null therefore means that the name is
    // not in the list as now filtered, and not that the visit is gone: a completed visit, for
    // example, is found after choosing its filter.
    static PoliticianVisitCard *listed(const PoliticianReception *reception, const QString &name)
    {
        for (PoliticianVisitCard *card : reception->listCards()) {
            if (card->visit().name == name)
                return card;
        }
        return nullptr;
    }

    /// The label's text unless the screen hid it (a new part is shown by its layout on the
    /// next pass of the event loop).
    static QString labelText(const QWidget *parent, const QString &name)
    {
        // A missing label, a hidden one and an empty one all give an empty string, so comparing
        // with QString() means "nothing to read here". Qt reports a new child as hidden until its
        // layout shows it; the attribute tells that case from a real hide(), so a fresh label
        // still gives its text.
        const auto *label = parent->findChild<QLabel *>(name);
        const bool hidden
            = label && label->testAttribute(Qt::WA_WState_ExplicitShowHide) && label->isHidden();
        return label && !hidden ? label->text() : QString();
    }

    // Both signs are required: no card for a visitor inside and the sentence that says so. Either
    // alone could hold while the screen is half updated.
    static bool showsNobodyInside(const PoliticianReception *reception)
    {
        return !reception->currentCard()
            && labelText(reception, u"politicianReceptionNobodyInside"_s) == kNobodyInside;
    }

    // Takes the window because two desks may be open, each with messages of its own. A bar that
    // exists but is hidden counts as no message.
    static QString snackBarText(QWidget *onWindow)
    {
        SnackBar *bar = SnackBar::current(onWindow);
        return bar && bar->isVisible() ? bar->text() : QString();
    }

    // Reads with a fresh admin client straight from the server, so neither a desk's cache nor a
    // staff member's rights can colour the result. No document gives nullopt, which flows use to
    // prove that nothing was written; dereference the result directly only where the document has
    // to exist.
    std::optional<Value> stored(const QString &path) const
    {
        Firestore reader(cloud->cloud().clientServer(), CallerIdentity {u"admin"_s, {}, true});
        std::optional<Value> data = runTask(reader.doc(path).get(Source::Server)).dataIfExists();
        runTask(reader.terminate());
        return data;
    }

    /// The documents of a collection as the server holds them, by id.
    std::map<QString, Value> storedCollection(const QString &path) const
    {
        // The documents are copied into the map before the reader is terminated, so the result
        // does not depend on that client.
        Firestore reader(cloud->cloud().clientServer(), CallerIdentity {u"admin"_s, {}, true});
        std::map<QString, Value> documents;
        const QuerySnapshot snapshot = runTask(reader.collection(path).get(Source::Server));
        for (const DocumentSnapshot &document : snapshot.docs())
            documents.emplace(document.id(), document.data());
        runTask(reader.terminate());
        return documents;
    }

    // Visit ids are not known to a flow beforehand, so the stored documents are searched by name.
    // An empty result means no such visit.
    QString visitIdOf(const QString &name) const
    {
        for (const auto &[id, data] : storedCollection(Schema::visitsPath(owner))) {
            if (data[u"name"] == Value(name))
                return id;
        }
        return {};
    }

    // Collects across sign-ins within one flow, so after a change of user it still holds what was
    // spoken for the user before.
    std::shared_ptr<SpokenCalls> spoken = std::make_shared<SpokenCalls>();
    /// What the owner's other desk said.
    std::shared_ptr<SpokenCalls> deskSpoken = std::make_shared<SpokenCalls>();
    // The owner's account id, which serves as the office's id in paths too. Empty until
    // seedOffice() has run.
    QString owner;
    // Not owned: it points at the page in the program's window, is set by openReception() and is
    // cleared by backHome().
    PoliticianReceptionScreen *screen = nullptr;
    FakeAuthClient ownerAuth;
    // Declared before deskWindow, so that members destroyed in reverse order would also free the
    // window before the store it uses.
    std::unique_ptr<Firestore> ownerStore;
    /// Another desk's window, where a flow opens one.
    std::unique_ptr<QWidget> deskWindow;
    /// The back end's clock, where a flow moves it with the program's.
    ShiftedClock cloudTime;
};

// One visit through its whole life: registered, called, announced again, completed, then followed
// up. Each step is checked on the screen and, from the call onwards, in the stored documents too.
TEST_F(PoliticianReceptionFlowTest, TheOwnerRegistersCallsInCompletesAndOpensTheVisitsCase)
{
    seedOffice();
    ASSERT_NO_FATAL_FAILURE(openProgram(thisComputer));
    ASSERT_NO_FATAL_FAILURE(signInToQueueHome(ownerEmail));
    PoliticianReception *list = openReception();
    ASSERT_TRUE(list);
    EXPECT_TRUE(screen->decision().owner);
    EXPECT_TRUE(showsNobodyInside(list));
    EXPECT_EQ(labelText(list, u"politicianReceptionBusiness"_s), kOfficeName);

    ASSERT_NO_FATAL_FAILURE(registerVisitor(ramesh));
    // Counts requests served by the back end, which shows that registration goes through its
    // function and that one press sent one request.
    EXPECT_EQ(served(u"registerPoliticianVisit"_s), 1);
    PoliticianVisitCard *card = listed(list, ramesh.name);
    EXPECT_EQ(labelText(card, u"politicianVisitStatus"_s), u"प्रतीक्षा में"_s);
    // Kept as a copy, because after the call the visit is shown by currentCard() and this card is
    // not used again.
    const QString visitId = card->visit().id;
    EXPECT_EQ(card->visit().reason, ramesh.reason);

    // Called in by name; the repeat says it again and changes nothing stored.
    ASSERT_NO_FATAL_FAILURE(press(card->actionButton(Action::call), u"अभी अंदर बुलाएँ"_s));
    // The voice, the stored change and the new card arrive separately, so all three are awaited
    // before any is checked.
    ASSERT_TRUE(
        waitUntil([&] { return spoken->plays == 1 && loaded(list) && list->currentCard(); }));
    EXPECT_EQ(spoken->texts, QStringList {calledText(ramesh.name)});
    EXPECT_EQ(list->currentCard()->visit().id, visitId);
    EXPECT_EQ(labelText(list->currentCard(), u"politicianVisitStatus"_s), u"अंदर बुलाया गया"_s);
    ASSERT_NO_FATAL_FAILURE(
        press(list->currentCard()->findChild<QPushButton *>(u"politicianVisitRepeat"_s),
              u"फिर से घोषणा"_s));
    ASSERT_TRUE(waitUntil([&] { return spoken->plays == 2 && !list->busy(); }));
    EXPECT_EQ(spoken->texts, (QStringList {calledText(ramesh.name), calledText(ramesh.name)}));
    const std::optional<Value> called = stored(Schema::visitPath(owner, visitId));
    ASSERT_TRUE(called);
    EXPECT_EQ((*called)[u"status"], Value(u"called"_s));
    // Registration leaves a visit at revision 1 and the call raises it to 2. Had the repeat
    // written anything as a change to the visit, this would be 3.
    EXPECT_EQ((*called)[u"revision"], Value(qint64(2)));

    ASSERT_NO_FATAL_FAILURE(
        press(list->currentCard()->actionButton(Action::complete), u"मुलाकात पूरी"_s));
    ASSERT_TRUE(waitUntil([&] { return loaded(list) && showsNobodyInside(list); }));
    EXPECT_EQ((*stored(Schema::visitPath(owner, visitId)))[u"status"], Value(u"completed"_s));
    // The session document is kept per business day. The key can be taken from the program's clock
    // because seedOffice() set it to agree with the back end's.
    const QString today = queueDateKey(businessDate(clock.now()));
    // The seat is freed by storing an empty string; the session document itself stays.
    EXPECT_EQ((*stored(Schema::sessionPath(owner, today)))[u"currentVisitId"], Value(QString()));

    // The completed visit's follow-up: the editor opens filled from the visit.
    list->findChild<QPushButton *>(u"politicianReceptionFilter_completed"_s)->click();
    // A completed visit is looked for under its own filter, so the filter must be applied before
    // the card is searched.
    ASSERT_TRUE(waitUntil([&] { return loaded(list) && listed(list, ramesh.name); }));
    ASSERT_NO_FATAL_FAILURE(
        press(listed(list, ramesh.name)->findChild<QPushButton *>(u"politicianVisitCase"_s),
              u"कार्य / फॉलो-अप"_s));
    VisitorCaseEditorScreen *editor = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        editor = qobject_cast<VisitorCaseEditorScreen *>(shownPage());
        // The editor loads its case and its draft separately. The fields are read only after both
        // are done, as either could still be filling them.
        return editor && !editor->loading() && editor->draftController()
            && !editor->draftController()->loading();
    }));
    // No case is stored for this visit yet, so what the fields show comes from the visit: its
    // reason becomes the subject.
    EXPECT_FALSE(editor->loadedCase());
    EXPECT_EQ(editor->findChild<QLineEdit *>(u"visitorCaseName"_s)->text(), ramesh.name);
    EXPECT_EQ(editor->findChild<QLineEdit *>(u"visitorCaseSubject"_s)->text(), ramesh.reason);
    EXPECT_EQ(editor->findChild<QLineEdit *>(u"visitorCaseAddress"_s)->text(), ramesh.address);
    editor->findChild<QPushButton *>(u"visitorCaseSave"_s)->click();
    // Saving closes the editor by itself and brings back the same reception screen.
    ASSERT_TRUE(waitUntil([&] { return shownPage() == screen; }, std::chrono::seconds(20)));

    const std::map<QString, Value> cases = storedCollection(VisitorCaseSchema::casesPath(owner));
    ASSERT_EQ(cases.size(), 1u);
    // The case's id is computed from the visit's id, which ties the two together and lets the flow
    // name the expected document exactly.
    EXPECT_EQ(cases.begin()->first, visitorCaseIdForVisit(visitId));
    EXPECT_TRUE(cases.begin()->first.startsWith(u"visit_"_s));
}

// The owner prepares the day and the staff member in the program, then Meena signs in to the same
// window. It covers both sides of a limited grant: what is shown, and what stays disabled or is
// refused.
TEST_F(PoliticianReceptionFlowTest, StaffWithoutTheCallSeeTheDayButChangeNothingAndMayNotRegister)
{
    seedOffice();
    ASSERT_NO_FATAL_FAILURE(openProgram(thisComputer));
    ASSERT_NO_FATAL_FAILURE(signInToQueueHome(ownerEmail));
    PoliticianReception *list = openReception();
    ASSERT_TRUE(list);
    ASSERT_NO_FATAL_FAILURE(registerVisitor(ramesh));
    ASSERT_NO_FATAL_FAILURE(registerVisitor(sita));
    listed(list, ramesh.name)->actionButton(Action::call)->click();
    // The call has to be settled before the owner leaves, because Meena's part expects Ramesh
    // inside and Sita waiting.
    ASSERT_TRUE(waitUntil([&] { return loaded(list) && list->currentCard(); }));
    // `list` points into the screen that is closed here, and is not used again until Meena's own
    // reception is opened.
    ASSERT_NO_FATAL_FAILURE(backHome());

    // The owner adds Meena on the staff page: visitor access on, the call off.
    QAbstractButton *staffTile = menuTile(u"Staff"_s);
    ASSERT_TRUE(staffTile);
    staffTile->click();
    auto *staffPage = qobject_cast<StaffManagementScreen *>(shownPage());
    ASSERT_TRUE(staffPage);
    auto *visitorAccess = staffPage->findChild<SwitchTile *>(u"newStaffVisitorAccess"_s);
    auto *call = staffPage->findChild<SwitchTile *>(u"newStaffQueueControl"_s);
    ASSERT_TRUE(visitorAccess && call);
    EXPECT_EQ(call->title(), u"विजिटर को बुलाने की अनुमति"_s);
    visitorAccess->setChecked(true);
    call->setChecked(false);
    typeText(staffPage->findChild<QLineEdit *>(u"staffName"_s), u"Meena"_s);
    typeText(staffPage->findChild<QLineEdit *>(u"staffRole"_s), u"PA"_s);
    typeText(staffPage->findChild<QLineEdit *>(u"staffPhone"_s), kMobile);
    staffPage->findChild<QPushButton *>(u"staffAdd"_s)->click();
    // The success message marks the end of the saving, so the grant is read from the server only
    // after it.
    ASSERT_TRUE(waitUntil(
        [&] { return snackBarText(window.get()) == u"New staff member added successfully."_s; },
        std::chrono::seconds(20)));
    // The owner typed 9812345678, yet the grant is found under +919812345678, the form in which
    // the account's number is held.
    const std::optional<Value> grant = stored(StaffGrantSchema::visitorGrantPath(owner, kPhoneId));
    ASSERT_TRUE(grant);
    EXPECT_EQ((*grant)[u"enabled"], Value(true));
    EXPECT_EQ((*grant)[u"canControlVisits"], Value(false));
    // The logout button is on the home, so the staff page has to be closed first.
    ASSERT_TRUE(businessGate()->navigator()->requestPop());
    ASSERT_NO_FATAL_FAILURE(signOut("businessHomeLogout"));

    // The account is made after the grant and is tied to it by the phone number alone.
    admin().createAccount(staffEmail, password, kPhoneId);
    ASSERT_NO_FATAL_FAILURE(signInToQueueHome(staffEmail));
    list = openReception();
    ASSERT_TRUE(list);
    EXPECT_FALSE(screen->decision().owner);
    EXPECT_FALSE(screen->decision().mayControl);
    EXPECT_EQ(labelText(list, u"politicianReceptionNoControlNote"_s),
              u"आप विजिटर रजिस्टर कर सकते हैं। बुलाने या प्रवेश रोकने की अनुमति संचालक तय करेंगे।"_s);

    // The day shows, the visitor inside apart, and nothing on it may be changed.
    PoliticianVisitCard *inside = list->currentCard();
    // Meena opens a list with somebody already inside. The check of `spoken` at the end shows that
    // this alone announces nothing.
    ASSERT_TRUE(inside);
    EXPECT_EQ(inside->visit().name, ramesh.name);
    PoliticianVisitCard *waiting = listed(list, sita.name);
    ASSERT_TRUE(waiting);
    // The two cards differ in one action: the visitor inside can be completed, the waiting one can
    // be called. Hold and decline belong to both.
    const struct
    {
        PoliticianVisitCard *card;
        std::vector<Action> actions;
    } cards[] = {{inside, {Action::complete, Action::hold, Action::decline}},
                 {waiting, {Action::call, Action::hold, Action::decline}}};
    for (const auto &[card, actions] : cards) {
        SCOPED_TRACE(card->visit().name.toStdString());
        for (const Action action : actions) {
            // The button must exist and be disabled. Without the first check, a card that had
            // simply lost its button would crash the flow instead of failing it clearly.
            ASSERT_TRUE(card->actionButton(action)) << static_cast<int>(action);
            EXPECT_FALSE(card->actionButton(action)->isEnabled()) << static_cast<int>(action);
        }
        // Unlike the actions above, the follow-up button is left off the card altogether and not
        // merely disabled.
        EXPECT_FALSE(card->findChild<QPushButton *>(u"politicianVisitCase"_s));
    }
    auto *repeat = inside->findChild<QPushButton *>(u"politicianVisitRepeat"_s);
    ASSERT_TRUE(repeat);
    EXPECT_FALSE(repeat->isEnabled());

    // The form opens, and refuses her before anything is sent.
    VisitorBookingForm *form
        = fillNewVisitor({u"गोपाल"_s, u"9988776655"_s, u"स्टेशन रोड"_s, u"बिजली का बिल"_s});
    ASSERT_TRUE(form);
    EXPECT_EQ(form->error(), std::optional<QString>(PoliticianVisitText::notAuthorised));
    EXPECT_EQ(labelText(form, u"visitorBookingError"_s), PoliticianVisitText::notAuthorised);
    EXPECT_FALSE(form->visitId());
    // Still the owner's two registrations. A count of 3 would mean that the refused form had
    // reached the back end.
    EXPECT_EQ(served(u"registerPoliticianVisit"_s), 2);
    EXPECT_EQ(storedCollection(Schema::visitsPath(owner)).size(), 2u);
    // Only the owner's call was ever spoken.
    EXPECT_EQ(spoken->texts, QStringList {calledText(ramesh.name)});
}

// Meena works in the program's window and the owner at a second desk, both with the right to call.
// The session holds a single currentVisitId, and that is what the two calls compete for.
TEST_F(PoliticianReceptionFlowTest, TwoDesksCallAtOnceAndOnlyTheFirstVisitorGoesIn)
{
    seedOffice();
    ASSERT_NO_FATAL_FAILURE(openProgram(thisComputer));
    addStaff(true);
    ASSERT_NO_FATAL_FAILURE(signInToQueueHome(staffEmail));
    PoliticianReception *list = openReception();
    ASSERT_TRUE(list);
    EXPECT_FALSE(screen->decision().owner);
    EXPECT_TRUE(screen->decision().mayControl);
    EXPECT_EQ(labelText(list, u"politicianReceptionNoControlNote"_s), QString());
    // Staff who may call visitors in also register them.
    ASSERT_NO_FATAL_FAILURE(registerVisitor(ramesh));
    ASSERT_NO_FATAL_FAILURE(registerVisitor(sita));
    EXPECT_EQ(served(u"registerPoliticianVisit"_s), 2);

    PoliticianReception *desk = openOwnersDesk();
    // The owner's desk has its own store and has to receive both visits itself before either card
    // can be used there.
    ASSERT_TRUE(waitUntil(
        [&] { return loaded(desk) && listed(desk, ramesh.name) && listed(desk, sita.name); }));
    const QString rameshId = visitIdOf(ramesh.name);
    const QString sitaId = visitIdOf(sita.name);

    // Both desks press "अभी अंदर बुलाएँ" before either hears of the other: the owner's call of
    // Sita goes in, Meena's call of Ramesh is refused and writes nothing.
    QPushButton *ownersCall = listed(desk, sita.name)->actionButton(Action::call);
    QPushButton *staffsCall = listed(list, ramesh.name)->actionButton(Action::call);
    ASSERT_TRUE(ownersCall->isEnabled());
    ASSERT_TRUE(staffsCall->isEnabled());
    // The order of the clicks decides who wins. The checks below expect Sita inside, so swapping
    // these two lines would swap the expected outcome.
    ownersCall->click();
    staffsCall->click();
    // Watches the program's window, where Meena's refused call is reported, and not the owner's
    // desk.
    ASSERT_TRUE(waitUntil([&] { return !snackBarText(window.get()).isEmpty(); }));
    EXPECT_EQ(snackBarText(window.get()), PoliticianVisitText::someoneInside);
    // The refusal may arrive while the owner's desk is still finishing, so both must be idle
    // before the server is read.
    ASSERT_TRUE(waitUntil([&] { return !list->busy() && !desk->busy(); }));

    const std::optional<Value> inside = stored(Schema::visitPath(owner, sitaId));
    ASSERT_TRUE(inside);
    EXPECT_EQ((*inside)[u"status"], Value(u"called"_s));
    const std::optional<Value> refused = stored(Schema::visitPath(owner, rameshId));
    ASSERT_TRUE(refused);
    EXPECT_EQ((*refused)[u"status"], Value(u"waiting"_s));
    // Still the revision from registration: the refused call left no trace on the visit, not even
    // a changed counter.
    EXPECT_EQ((*refused)[u"revision"], Value(qint64(1)));
    const QString today = queueDateKey(businessDate(clock.now()));
    EXPECT_EQ((*stored(Schema::sessionPath(owner, today)))[u"currentVisitId"], Value(sitaId));
    ASSERT_TRUE(waitUntil([&] { return deskSpoken->plays == 1; }));
    EXPECT_EQ(deskSpoken->texts, QStringList {calledText(sita.name)});
    // A refused call is not announced, and the program's window does not speak for a call made at
    // the other desk either.
    EXPECT_TRUE(spoken->texts.isEmpty());

    // Both desks come to show Sita inside, and nobody else may be called.
    for (PoliticianReception *shown : {list, desk}) {
        ASSERT_TRUE(waitUntil([&] {
            return loaded(shown) && shown->currentCard()
                && shown->currentCard()->visit().id == sitaId && listed(shown, ramesh.name);
        }));
        // Both users hold the right to call, so the button is disabled here because the seat is
        // taken.
        EXPECT_FALSE(listed(shown, ramesh.name)->actionButton(Action::call)->isEnabled());
    }
}

// Runs the same attempt against two kinds of withdrawal. Each round restores the full right,
// withdraws it in the cloud, presses call at once, and then checks that the visit, the session and
// the voice are untouched.
TEST_F(PoliticianReceptionFlowTest, ARightWithdrawnUnderAnOpenScreenIsRefusedAndWritesNothing)
{
    seedOffice();
    ASSERT_NO_FATAL_FAILURE(openProgram(thisComputer));
    addStaff(true);
    ASSERT_NO_FATAL_FAILURE(signInToQueueHome(staffEmail));
    PoliticianReception *list = openReception();
    ASSERT_TRUE(list);
    ASSERT_TRUE(screen->decision().mayControl);
    ASSERT_NO_FATAL_FAILURE(registerVisitor(ramesh));
    const QString visitId = visitIdOf(ramesh.name);
    const QString grantPath = StaffGrantSchema::visitorGrantPath(owner, kPhoneId);
    // The day's session is not stored until somebody is called in, so its absence later proves
    // that no call went through.
    const QString sessionPath = Schema::sessionPath(owner, queueDateKey(businessDate(clock.now())));

    // Merging changes this one field and leaves the grant enabled, so the reception stays open but
    // loses its control buttons.
    DocumentWrite callOff;
    callOff.kind = DocumentWrite::Kind::Merge;
    callOff.path = grantPath;
    callOff.data = Value(ValueMap {{u"canControlVisits"_s, false}});
    // Deleting the whole grant takes away access itself, which closes the reception.
    DocumentWrite accessOff;
    accessOff.kind = DocumentWrite::Kind::Delete;
    accessOff.path = grantPath;
    const struct
    {
        const char *what;
        DocumentWrite withdrawal;
        /// The screen has heard of the withdrawal.
        std::function<bool(const PoliticianReceptionScreen &)> heard;
    } cases[] = {
        {"the call switched off", callOff,
         [](const PoliticianReceptionScreen &shown) {
             // The note is part of the condition, so the round ends when the reception itself has
             // been redrawn and not merely when the decision has changed.
             return shown.decision().state == PoliticianReceptionAccess::State::open
                 && !shown.decision().mayControl && shown.reception()
                 && !labelText(shown.reception(), u"politicianReceptionNoControlNote"_s).isEmpty();
         }},
        // Last: the screen then refuses the reception altogether.
        {"visitor access switched off", accessOff,
         [](const PoliticianReceptionScreen &shown) {
             return shown.decision().state == PoliticianReceptionAccess::State::refused
                 && shown.decision().message == PoliticianReceptionAccess::grantDisabledText;
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Writes a complete grant with control on. In the second round this undoes the field
        // switched off by the first.
        DocumentWrite restore;
        restore.path = grantPath;
        restore.data = StaffGrantSchema::visitorGrantData(owner, kPhoneId, true);
        commitInCloud({restore});
        // The reception and the card are fetched again on each poll, since a change of rights may
        // rebuild them. The call button must be enabled, or the click below would do nothing.
        ASSERT_TRUE(waitUntil([&] {
            PoliticianReception *shown = reception();
            PoliticianVisitCard *card = shown ? listed(shown, ramesh.name) : nullptr;
            return screen->decision().mayControl && loaded(shown) && card
                && card->actionButton(Action::call)->isEnabled();
        }));
        // A message left from the previous round would satisfy the wait below before the new reply
        // has come.
        if (SnackBar *bar = SnackBar::current(window.get()))
            bar->hide();

        // The office withdraws the right; this screen has not heard yet and Meena calls.
        commitInCloud({c.withdrawal});
        listed(reception(), ramesh.name)->actionButton(Action::call)->click();
        // Confirms that the screen still believed in the right when the button was pressed, so the
        // refusal has to come from the back end and not from a disabled button.
        EXPECT_TRUE(screen->decision().mayControl);
        // The back end refuses. When the withdrawal of all access reaches the screen before that
        // reply, the screen takes the reception away and its own refusal is what Meena reads.
        ASSERT_TRUE(waitUntil(
            [&] { return !snackBarText(window.get()).isEmpty() || !screen->reception(); }));
        // Which answer comes first is a race, and both are accepted. For the first case the second
        // branch would fail, because its `heard` requires a reception that is still there.
        if (screen->reception())
            EXPECT_EQ(snackBarText(window.get()), PoliticianVisitText::inactiveOffice);
        else
            EXPECT_TRUE(c.heard(*screen));
        const std::optional<Value> visit = stored(Schema::visitPath(owner, visitId));
        ASSERT_TRUE(visit);
        EXPECT_EQ((*visit)[u"status"], Value(u"waiting"_s));
        EXPECT_EQ((*visit)[u"revision"], Value(qint64(1)));
        // Nobody has been called in during this flow, so there must be no session document for the
        // day at all.
        EXPECT_FALSE(stored(sessionPath));
        EXPECT_TRUE(spoken->texts.isEmpty());
        // The withdrawal must have reached the screen before the next round restores the right.
        // Otherwise that round's wait could be met by the old state, and a late notice could then
        // disturb its click.
        ASSERT_TRUE(waitUntil([&] { return c.heard(*screen); }));
    }
}

// The day's list is opened shortly before midnight and used after it. Completing is the one action
// left open on the past day, so that its seat can be freed; the waiting visitor cannot be called
// on it any more.
TEST_F(PoliticianReceptionFlowTest, AVisitorLeftInsideAtMidnightMayStillLeaveWhileTheDayStaysClosed)
{
    // Three minutes before India's midnight, for the program and for the back end alike.
    cloudClock = &cloudTime;
    const Timestamp now = SystemClock().now();
    const QDate day = businessDate(now);
    // The start of the next business day less three minutes, which is 23:57 of `day`.
    const Timestamp evening = businessDayStart(day.addDays(1)) + std::chrono::microseconds(-3min);
    // The back end's clock takes a distance and the program's takes a time, so the same evening is
    // given in both forms. At 10:00 the shift is 13 hours 57 minutes; at 23:58 it is minus one
    // minute, which works as well.
    const std::chrono::microseconds shift(evening.micros() - now.micros());
    cloudTime.setOffset(shift);
    clock.setNow(evening);
    seedOffice();
    ASSERT_NO_FATAL_FAILURE(openProgram(thisComputer));
    ASSERT_NO_FATAL_FAILURE(signInToQueueHome(ownerEmail));
    PoliticianReception *list = openReception();
    ASSERT_TRUE(list);
    // Everything below relies on the list having been opened for the day that is about to end.
    ASSERT_EQ(list->shownDate(), day);
    ASSERT_NO_FATAL_FAILURE(registerVisitor(ramesh));
    ASSERT_NO_FATAL_FAILURE(registerVisitor(sita));
    listed(list, ramesh.name)->actionButton(Action::call)->click();
    ASSERT_TRUE(waitUntil([&] { return loaded(list) && list->currentCard(); }));
    const QString rameshId = list->currentCard()->visit().id;

    // Midnight passes with the reception open and Ramesh still inside.
    clock.advance(5min);
    cloudTime.setOffset(shift + std::chrono::microseconds(5min));
    ASSERT_EQ(businessDate(clock.now()), day.addDays(1));
    list->findChild<QPushButton *>(u"politicianReceptionRefresh"_s)->click();
    ASSERT_TRUE(waitUntil([&] { return loaded(list) && list->currentCard(); }));
    // Refreshing reloads the day being shown and does not jump to the new one; that takes the
    // "today" button, used at the end.
    EXPECT_EQ(list->shownDate(), day);
    EXPECT_EQ(labelText(list, u"politicianReceptionPastNote"_s),
              u"इस दिन का रिकॉर्ड देख रहे हैं। बुलाने के लिए आज की सूची खोलें।"_s);
    EXPECT_EQ(list->findChild<QPushButton *>(u"politicianReceptionDate"_s)->text(),
              day.toString(u"dd/MM/yyyy"_s));

    // Only the visitor left inside may still leave; everything else of the day stays closed.
    const auto closedOn = [](const PoliticianVisitCard *card) {
        QStringList open;
        for (const Action action : politicianVisitActions) {
            if (QPushButton *button = card->actionButton(action); button && button->isEnabled())
                open << button->objectName();
        }
        if (auto *repeat = card->findChild<QPushButton *>(u"politicianVisitRepeat"_s);
            repeat && repeat->isEnabled())
            open << repeat->objectName();
        return open;
    };
    ASSERT_EQ(list->currentCard()->visit().id, rameshId);
    EXPECT_EQ(closedOn(list->currentCard()), QStringList {u"politicianVisitComplete"_s});
    ASSERT_TRUE(listed(list, sita.name));
    EXPECT_EQ(closedOn(listed(list, sita.name)), QStringList());

    list->currentCard()->actionButton(Action::complete)->click();
    ASSERT_TRUE(waitUntil([&] { return loaded(list) && showsNobodyInside(list); }));
    EXPECT_EQ((*stored(Schema::visitPath(owner, rameshId)))[u"status"], Value(u"completed"_s));
    // The key comes from `day`, because the program's clock already gives the next date and would
    // lead to a different session.
    EXPECT_EQ((*stored(Schema::sessionPath(owner, queueDateKey(day))))[u"currentVisitId"],
              Value(QString()));
    ASSERT_TRUE(waitUntil([&] { return listed(list, sita.name) != nullptr; }));
    // Checked again after the seat is free: an empty seat must not make Sita callable on a past
    // day.
    EXPECT_EQ(closedOn(listed(list, sita.name)), QStringList());
    EXPECT_EQ((*stored(Schema::visitPath(owner, visitIdOf(sita.name))))[u"status"],
              Value(u"waiting"_s));
    EXPECT_EQ(spoken->texts, QStringList {calledText(ramesh.name)});

    // Today's list is the new day's, empty.
    list->findChild<QPushButton *>(u"politicianReceptionToday"_s)->click();
    ASSERT_TRUE(waitUntil([&] { return loaded(list) && list->shownDate() == day.addDays(1); }));
    // Sita is still waiting in yesterday's list and is not carried over to the new day.
    EXPECT_TRUE(list->listCards().isEmpty());
    EXPECT_TRUE(showsNobodyInside(list));
}

} // namespace
} // namespace parvelo::politician_reception_flow_test
