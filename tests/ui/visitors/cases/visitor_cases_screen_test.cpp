// The register of an office's visitor cases over a real local store with seeded cases: the
// filter it opens on, the search and the chips, paging, failed loads, what each card shows,
// and a next page that arrives after a newer load began.

#include "ui/visitors/cases/visitor_cases_screen.h"

#include "models/visitors/visitor_case.h"
#include "platform/async/completion.h"
#include "platform/store/firestore.h"
#include "platform/store/store_exception.h"
#include "services/drafts/private_draft_store.h"
#include "support/async/run_task.h"
#include "support/async/wait_until.h"
#include "support/drivers/screenshots.h"
#include "support/drivers/typing.h"
#include "support/fakes/fake_auth_client.h"
#include "support/fakes/fake_url_opener.h"
#include "support/fakes/forwarding_document_server.h"
#include "support/fakes/manual_clock.h"
#include "support/fakes/memory_secure_storage.h"
#include "support/fixtures/document_builders.h"
#include "support/fixtures/shell/test_session.h"
#include "support/fixtures/sqlite_server_test.h"
#include "ui/theme/look.h"
#include "ui/visitors/cases/visitor_case_card.h"
#include "ui/visitors/cases/visitor_case_editor_screen.h"
#include "ui/widgets/navigator.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStringList>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace parvelo::visitor_cases_screen_test {
namespace {

using test::runTask;
using test::waitUntil;

// The signed-in account and the business whose cases are read share this one id: SetUp signs it
// in, and the seeds are stored under it.
const QString kOwner = u"owner-1"_s;
// The manual clock starts here, and seeds count from it, so due times and ages don't depend on the
// day the tests run.
const Timestamp kNow = *Timestamp::fromIso8601(u"2026-01-05T10:00:00Z"_s);
const QString kQueue = u"owner-1_2026-01-05"_s;
const QString kRetry = u"फिर कोशिश"_s;
// The text names the page size the tests count on: 30 cases fill a page, and the 31st has to wait
// for the next one.
const QString kNextPage = u"अगले 30 दिखाएँ"_s;
const QString kSearchNote = u"खोज सभी स्थितियों में लागू है। पूरी सूची के लिए खोज हटाएँ।"_s;

/// Passes every call on. While `holding`, each query's answer waits, after the store gave it,
/// until the test releases it by its place in `held`: answers then come in the order the test
/// chooses. While `refusal` is set, every query fails with that code.
class HeldReadServer final : public test::ForwardingDocumentServer
{
public:
    using ForwardingDocumentServer::ForwardingDocumentServer;

    // Read once as a query arrives. Setting it back to false does not free a query already
    // waiting; its gate must still be completed.
    bool holding = false;
    std::optional<QString> refusal;
    // Counts refused queries too, since it grows before the refusal is looked at. Tests compare it
    // before and after a step to prove that the step read nothing.
    int queries = 0;
    // In the order the queries arrived. A gate that a test completes itself stays in the list
    // until release(), which completes it again and clears the list.
    std::vector<Completion<>> held;

    QCoro::Task<std::vector<StoredDocument>> runQuery(CallerIdentity caller,
                                                      QuerySpec query) override
    {
        return heldQuery(this, std::move(caller), std::move(query));
    }

private:
    // Takes the caller and the query by value, so they live in the coroutine's frame however long
    // the answer is held.
    static QCoro::Task<std::vector<StoredDocument>>
    heldQuery(HeldReadServer *self, CallerIdentity caller, QuerySpec query)
    {
        ++self->queries;
        // Thrown inside the coroutine, so the failure reaches whoever awaits the task, as a
        // refusal by a real store would, not the code that merely calls runQuery().
        if (self->refusal)
            throw StoreException(*self->refusal, u"refused"_s);
        std::optional<Completion<>> gate;
        if (self->holding) {
            // The gate is listed before the store is asked, so `held` grows when the query arrives
            // and a test can wait for its size. The listed copy and the one kept here must stand
            // for the same completion: the test completes one, the coroutine awaits the other.
            gate = Completion<> {};
            self->held.push_back(*gate);
        }
        auto answering = self->inner()->runQuery(std::move(caller), std::move(query));
        // Awaited before the gate, so the answer is fixed while it is held: it shows the store as
        // it was read, not as it is on release.
        std::vector<StoredDocument> answer = co_await answering;
        if (gate) {
            // Waits on a copy of its own, because release() clears `held` right after completing
            // the gates.
            const Completion<> waiting = *gate;
            co_await waiting;
        }
        co_return answer;
    }
};

/// One stored case as the register's save would leave it.
struct Seed
{
    // The reference number is derived from this id as well, so a test can search for a seed by
    // visitorCaseReference(id).
    QString id;
    QString name;
    VisitorCaseStatus status = VisitorCaseStatus::open;
    /// The follow-up time from kNow; none without one.
    std::optional<std::chrono::minutes> due = std::nullopt;
    bool important = false;
    /// How long before kNow it was last saved: the lists show the newest change first.
    std::chrono::minutes age = 1min;
    // Zero means a visitor without a token: the queue and token ids are then stored as empty
    // strings. With 12, the token id is "12", the number 12 and the queue kQueue.
    qint64 token = 0;
    QString subject = u"सड़क की मरम्मत"_s;
};

// Builds the document in two steps: the draft's own toFields() gives the fields a user edits, then
// the bookkeeping fields are added by hand. A change to the stored form of a case has to be
// followed here.
Value caseDocument(const Seed &seed)
{
    VisitorCaseDraft draft;
    draft.visitorName = seed.name;
    draft.subject = seed.subject;
    draft.status = seed.status;
    if (seed.status == VisitorCaseStatus::resolved)
        draft.resolutionNote = u"काम हो गया"_s;
    // For example, a due of -120min from 10:00 UTC is stored as 08:00 and so is overdue, while
    // 180min is stored as 13:00. Without a due the draft keeps no follow-up time.
    if (seed.due)
        draft.dueAt = (kNow + *seed.due).toDateTime();
    draft.reminderPriority = seed.important ? u"important"_s : u"normal"_s;
    ValueMap document = draft.toFields();
    // A larger age means an earlier save: 50min gives 09:10, which lists below a case saved 10min
    // ago at 09:50. The same moment serves as creation, last change and, for a resolved case,
    // resolution.
    const Timestamp saved = kNow - seed.age;
    // The version the screen reads. The failed-load test stores a 2 here and expects the whole
    // load to be refused.
    document.insert(u"schemaVersion"_s, Value(1));
    document.insert(u"businessId"_s, Value(kOwner));
    document.insert(u"category"_s, Value(u"Office"_s));
    document.insert(u"referenceId"_s, Value(visitorCaseReference(seed.id)));
    document.insert(u"queueId"_s, Value(seed.token ? kQueue : QString()));
    document.insert(u"tokenId"_s, Value(seed.token ? QString::number(seed.token) : QString()));
    document.insert(u"tokenNumber"_s, Value(seed.token));
    document.insert(u"revision"_s, Value(1));
    document.insert(u"createdAt"_s, Value(saved));
    document.insert(u"createdBy"_s, Value(kOwner));
    document.insert(u"updatedAt"_s, Value(saved));
    document.insert(u"updatedBy"_s, Value(kOwner));
    // The field is written for unresolved cases too, with an empty Value, so the documents have
    // the same set of these fields whatever their status.
    document.insert(u"resolvedAt"_s,
                    seed.status == VisitorCaseStatus::resolved ? Value(saved) : Value());
    return Value(document);
}

QString label(VisitorCaseFilter filter)
{
    return visitorCaseFilterLabel(filter);
}

// Gives each test its own store, client, window and session. Tests seed the store, call open(),
// act on the widgets found by object name, and call idle() before looking at the result. To fix
// the order of answers they set `holding` and complete the gates themselves.
class VisitorCasesScreenTest : public test::SqliteServerTest
{
protected:
    void SetUp() override
    {
        SqliteServerTest::SetUp();
        // A fatal failure in the base SetUp() only returns from that function, so it is checked
        // here before the store is used. TearDown() still runs after this early return, hence its
        // care about a server or client that was never made.
        if (HasFatalFailure())
            return;
        server = std::make_shared<HeldReadServer>(sqlite);
        client = std::make_unique<Firestore>(server, CallerIdentity {kOwner, {}});
        auth.addAccount(kOwner, u"owner1@example.in"_s, u"secret1"_s);
        auth.setCurrentUser(kOwner);
        navigator = std::make_unique<Navigator>();
        // The width matters to the test of long subjects, which checks that a card is no wider
        // than the window.
        navigator->resize(600, 800);
        // A blank bottom page: screens are pushed over it, so popping the register leaves a depth
        // of 1 and never an empty navigator.
        navigator->push(new QWidget);
        navigator->show();
    }

    void TearDown() override
    {
        // The order counts. Held answers are let go first, so that no query is left waiting; then
        // the screens are destroyed, with their deferred deletes; then the draft store finishes
        // its work; and the client they read through is ended last.
        release();
        navigator.reset();
        flushDeferredDeletes();
        runTask(drafts.whenIdle());
        if (client)
            runTask(client->terminate());
    }

    SessionContext session()
    {
        // Built afresh for each screen, but over the fixture's own clock, client and drafts. That
        // is why advancing `clock` in a test reaches a screen that is already open.
        return test::testSession(
            {.auth = auth, .firestore = *client, .clock = clock, .urls = urls, .drafts = drafts});
    }

    // Seeding an id that exists replaces the stored case, which a test uses to play a save made at
    // another desk.
    void seed(const std::vector<Seed> &seeds)
    {
        for (const Seed &each : seeds)
            put(VisitorCaseSchema::casePath(kOwner, each.id), caseDocument(each));
    }

    /// `count` open cases "case-00" (the oldest) to "case-NN", named "Visitor NN".
    void seedNumbered(int count, int from = 0)
    {
        for (int at = from; at < from + count; ++at) {
            // Padded to two digits so that names sort as numbers do: "Visitor 09" comes before
            // "Visitor 10", and a search for "Visitor 1" does not find "Visitor 01".
            const QString number = u"%1"_s.arg(at, 2, 10, QChar(u'0'));
            // The age falls as the number grows: case-00 is 1000 minutes old and case-29 only 971,
            // so the highest number is listed first.
            seed({{.id = u"case-"_s + number,
                   .name = u"Visitor "_s + number,
                   .age = std::chrono::minutes(1000 - at)}});
        }
    }

    /// Opens the register and, unless told not to, waits for its first page.
    VisitorCasesScreen *open(VisitorCaseFilter filter = VisitorCaseFilter::pending,
                             const QString &category = u"Office"_s,
                             const QString &name = u"जन सेवा कार्यालय"_s, bool wait = true)
    {
        // `screen` follows the newest register only. After navigator->pop() it must not be used
        // until the next open() sets it again.
        screen = new VisitorCasesScreen(session(), kOwner, name, category, filter);
        navigator->push(screen);
        // Tests that hold answers pass false, since idle() would wait for a load that cannot end
        // before the release.
        if (wait)
            idle();
        return screen;
    }

    // A load that has ended is not enough: the cards are made over several passes of the event
    // loop, so the end of filling is awaited too. It returns void because ASSERT_TRUE returns from
    // the function it stands in; a timeout therefore ends idle() and not the test that called it.
    void idle()
    {
        ASSERT_TRUE(waitUntil([&] { return !screen->loading() && !screen->filling(); }));
        settle();
    }

    /// Lets every held answer come, oldest first, and holds no more.
    void release()
    {
        if (!server)
            return;
        // Cleared before the gates are completed: if an answer makes the screen ask again at once,
        // that query passes straight through and does not add to `held` while the loop is walking
        // it.
        server->holding = false;
        for (Completion<> &gate : server->held)
            gate.complete();
        server->held.clear();
    }

    template<typename Widget = QWidget>
    Widget *part(const QString &name) const
    {
        // A missing part is recorded as a failure that does not stop the test, and null is
        // returned. For a widget that may rightly be absent use shown() or textOf().
        auto *found = screen->findChild<Widget *>(name);
        EXPECT_NE(found, nullptr) << name.toStdString();
        return found;
    }
    QPushButton *chip(VisitorCaseFilter filter) const
    {
        // The chips share one object name, so they are told apart by their label.
        for (QPushButton *each : screen->findChildren<QPushButton *>(u"visitorCasesChip"_s))
            if (each->text() == label(filter))
                return each;
        ADD_FAILURE() << "no chip " << label(filter).toStdString();
        return nullptr;
    }
    /// The labels of the chips checked now.
    QStringList checkedChips() const
    {
        // A list and not a single label, so that two chips checked at once, or none, fail the
        // comparison.
        QStringList checked;
        for (QPushButton *each : screen->findChildren<QPushButton *>(u"visitorCasesChip"_s))
            if (each->isChecked())
                checked << each->text();
        return checked;
    }
    bool shown(const QString &name) const
    {
        QWidget *widget = screen->findChild<QWidget *>(name);
        // Asks whether the widget is hidden within the screen, including by a parent it sits in,
        // whether or not the window itself is on display. A widget that does not exist counts as
        // not shown, without a failure.
        return widget && widget->isVisibleTo(screen);
    }
    QList<VisitorCaseCard *> cards() const
    {
        // Takes the cards in the order of the child widgets, which the tests read as the order of
        // the list. Hidden cards are left out, so a test that wants to know how many exist asks
        // findChildren() itself.
        QList<VisitorCaseCard *> listed;
        for (VisitorCaseCard *card : screen->findChildren<VisitorCaseCard *>())
            if (card->isVisibleTo(screen))
                listed.append(card);
        return listed;
    }
    QStringList names() const
    {
        QStringList listed;
        for (VisitorCaseCard *card : cards())
            listed << card->visitorCase().draft.visitorName;
        return listed;
    }
    QString closing() const
    {
        auto *line = part<QLabel>(u"visitorCasesClosing"_s);
        // An empty result means a hidden line as well as a blank one. The tests expect it while a
        // next page is on offer, when the full count is not known yet.
        return line && line->isVisibleTo(screen) ? line->text() : QString();
    }
    static QString textOf(const QWidget *card, const QString &name)
    {
        // A label that is absent and one that is empty both give an empty string, so a card may
        // show "nothing" either way.
        auto *found = card->findChild<QLabel *>(name);
        return found ? found->text() : QString();
    }
    void type(const QString &text)
    {
        auto *field = part<QLineEdit>(u"visitorCasesSearch"_s);
        field->setFocus();
        // Selecting the old text first makes the typed text replace it, so a second search does
        // not run on to the end of the first.
        field->selectAll();
        test::typeText(field, text);
    }
    void press(QWidget *widget, int key) { QTest::keyClick(widget, Qt::Key(key)); }

    ManualClock clock {kNow};
    std::shared_ptr<HeldReadServer> server;
    std::unique_ptr<Firestore> client;
    test::FakeAuthClient auth;
    test::FakeUrlOpener urls;
    MemorySecureStorage draftStorage;
    // Built from `draftStorage` and `clock`, so both must stay declared above it: members are made
    // in the order of their declaration.
    PrivateDraftStore drafts {draftStorage, clock};
    std::unique_ptr<Navigator> navigator;
    // Not owned here: the screen belongs to the navigator it was pushed on.
    VisitorCasesScreen *screen = nullptr;
};

/// Cases of every kind: two overdue (the older due first), one due later, one important,
/// one resolved, each saved at another time.
std::vector<Seed> mixedCases()
{
    // The ages set the order by newest change: Asha Devi 5, Bharat 10, Dinesh 20, Chanda 40, Asha
    // Verma 50 minutes. Several tests count on exactly four of the five being pending.
    return {
        {.id = u"due-late"_s, .name = u"Asha Verma"_s, .due = -30min, .age = 50min},
        {.id = u"due-early"_s,
         .name = u"Bharat"_s,
         .status = VisitorCaseStatus::inProgress,
         .due = -120min,
         .age = 10min},
        {.id = u"coming"_s, .name = u"Chanda"_s, .due = 180min, .age = 40min},
        {.id = u"important"_s, .name = u"Dinesh"_s, .important = true, .age = 20min},
        {.id = u"resolved"_s,
         .name = u"Asha Devi"_s,
         .status = VisitorCaseStatus::resolved,
         .important = true,
         .age = 5min},
    };
}

TEST_F(VisitorCasesScreenTest, OpensOnTheFilterItIsGivenWithItsChipAndItsOrder)
{
    seed(mixedCases());
    struct Case
    {
        VisitorCaseFilter filter;
        QStringList names;
    };
    // Asha Devi is marked important but resolved, and the important list is expected without her;
    // only the resolved and the full list hold her.
    for (const Case &c : {
             // Newest change first.
             Case {VisitorCaseFilter::pending,
                   {u"Bharat"_s, u"Dinesh"_s, u"Chanda"_s, u"Asha Verma"_s}},
             // Open and in progress cases past their time, the one due longest first.
             Case {VisitorCaseFilter::overdue, {u"Bharat"_s, u"Asha Verma"_s}},
             Case {VisitorCaseFilter::important, {u"Dinesh"_s}},
             Case {VisitorCaseFilter::resolved, {u"Asha Devi"_s}},
             Case {VisitorCaseFilter::all,
                   {u"Asha Devi"_s, u"Bharat"_s, u"Dinesh"_s, u"Chanda"_s, u"Asha Verma"_s}},
         }) {
        SCOPED_TRACE(label(c.filter).toStdString());
        open(c.filter);
        EXPECT_EQ(screen->filter(), c.filter);
        // Comparing the whole list proves that the given filter's chip is checked and no other.
        EXPECT_EQ(checkedChips(), QStringList {label(c.filter)});
        EXPECT_EQ(names(), c.names);
        // Fewer cases than a page means the end of the list is known, so the line gives the count,
        // such as "4 रिकॉर्ड" for the pending ones.
        EXPECT_EQ(closing(), u"%1 रिकॉर्ड"_s.arg(c.names.size()));
        EXPECT_FALSE(shown(u"visitorCasesSearchNote"_s));
        EXPECT_FALSE(shown(u"visitorCasesError"_s));
        navigator->pop();
    }

    // Choosing a chip loads that filter's first page.
    open(VisitorCaseFilter::overdue);
    chip(VisitorCaseFilter::resolved)->click();
    idle();
    EXPECT_EQ(screen->filter(), VisitorCaseFilter::resolved);
    EXPECT_EQ(checkedChips(), QStringList {label(VisitorCaseFilter::resolved)});
    EXPECT_EQ(names(), QStringList {u"Asha Devi"_s});
}

TEST_F(VisitorCasesScreenTest, TheTitleFollowsTheCategoryAndTheBusinessNameIsPlainText)
{
    seed(mixedCases());
    struct Case
    {
        const char *name;
        QString category;
        QString businessName;
        QString title;
    };
    for (const Case &c : {
             Case {"Politician", u"Politician"_s, u"<b>जन</b> सेवा"_s, u"जनसमस्या व फॉलो-अप"_s},
             Case {"Office", u"Office"_s, u"Kalyan Office"_s, u"विजिटर व कार्य प्रबंधन"_s},
             // No name: the title line is empty and the rest of the screen as usual.
             Case {"Unnamed", u"Office"_s, u""_s, u"विजिटर व कार्य प्रबंधन"_s},
         }) {
        SCOPED_TRACE(c.name);
        open(VisitorCaseFilter::pending, c.category, c.businessName);
        EXPECT_EQ(part<QLabel>(u"visitorCasesTitle"_s)->text(), c.title);
        auto *name = part<QLabel>(u"visitorCasesBusinessName"_s);
        EXPECT_EQ(name->text(), c.businessName);
        // QLabel's default format would guess that a name with tags is rich text and show it in
        // bold. text() returns the same string in either case, so the format has to be checked as
        // well.
        EXPECT_EQ(name->textFormat(), Qt::PlainText);
        EXPECT_EQ(part<QLabel>(u"visitorCasesIntro"_s)->text(),
                  u"समस्या दर्ज करें, जिम्मेदारी तय करें और समाधान तक फॉलो-अप रखें।"_s);
        EXPECT_TRUE(shown(u"visitorCasesChips"_s));
        EXPECT_TRUE(shown(u"visitorCasesSearch"_s));
        EXPECT_TRUE(shown(u"visitorCasesNew"_s));
        EXPECT_EQ(names().size(), 4);
        navigator->pop();
    }
}

TEST_F(VisitorCasesScreenTest, TypingChangesNothingUntilTheSearchRunsAndClearingBringsTheChipsBack)
{
    seed(mixedCases());
    open(VisitorCaseFilter::pending);
    auto *field = part<QLineEdit>(u"visitorCasesSearch"_s);
    EXPECT_EQ(field->placeholderText(), u"नाम की शुरुआत, पूरा मोबाइल या VK-संदर्भ नंबर"_s);
    EXPECT_EQ(field->maxLength(), 200);
    // Giving the screen the focus puts the cursor in the search field.
    EXPECT_EQ(screen->focusProxy(), field);
    const QStringList pending = names();

    // Taken after the first page has loaded, so a query caused by typing would show as a
    // difference.
    const int before = server->queries;
    type(u"asha"_s);
    settle();
    EXPECT_EQ(server->queries, before);
    EXPECT_EQ(screen->appliedSearch(), QString());
    EXPECT_EQ(names(), pending);
    EXPECT_TRUE(shown(u"visitorCasesChips"_s));

    // Enter runs it: every status, so the resolved case as well; the chips give way to the note.
    press(field, Qt::Key_Return);
    idle();
    EXPECT_EQ(screen->appliedSearch(), u"asha"_s);
    // Lower case "asha" finds both names, and the resolved case comes along although the chosen
    // filter is pending.
    EXPECT_EQ(names(), (QStringList {u"Asha Devi"_s, u"Asha Verma"_s}));
    EXPECT_FALSE(shown(u"visitorCasesChips"_s));
    EXPECT_TRUE(shown(u"visitorCasesSearchNote"_s));
    EXPECT_EQ(part<QLabel>(u"visitorCasesSearchNote"_s)->text(), kSearchNote);

    // The search button runs a reference typed in lower case, blanks around it dropped.
    type(u"  "_s + visitorCaseReference(u"resolved"_s).toLower() + u" "_s);
    part<QPushButton>(u"visitorCasesRunSearch"_s)->click();
    idle();
    // The applied search has lost the blanks but keeps the lower case as typed; the case is found
    // nevertheless, so the match does not depend on it.
    EXPECT_EQ(screen->appliedSearch(), visitorCaseReference(u"resolved"_s).toLower());
    EXPECT_EQ(names(), QStringList {u"Asha Devi"_s});

    auto *clear = part<QPushButton>(u"visitorCasesClearSearch"_s);
    EXPECT_EQ(clear->toolTip(), u"खोज हटाएँ"_s);
    clear->click();
    idle();
    EXPECT_EQ(field->text(), QString());
    EXPECT_EQ(screen->appliedSearch(), QString());
    EXPECT_TRUE(shown(u"visitorCasesChips"_s));
    EXPECT_FALSE(shown(u"visitorCasesSearchNote"_s));
    // The search leaves the chosen filter alone: clearing it returns to pending with the list as
    // it was, not to a default.
    EXPECT_EQ(checkedChips(), QStringList {label(VisitorCaseFilter::pending)});
    EXPECT_EQ(names(), pending);

    // A search that finds nothing says so.
    type(u"zz"_s);
    // Qt::Key_Enter is the key on the number pad and Qt::Key_Return the main one; each must run
    // the search.
    press(field, Qt::Key_Enter);
    idle();
    EXPECT_TRUE(names().isEmpty());
    EXPECT_EQ(closing(), u"इस सूची में अभी कोई कार्य नहीं है।"_s);
}

TEST_F(VisitorCasesScreenTest, ThirtyCasesOfferTheNextThirtyAndAnEmptyPageEndsWithTheCount)
{
    // Nothing yet: the list says so once loaded, and that it loads until then.
    server->holding = true;
    open(VisitorCaseFilter::pending, u"Office"_s, u"Office"_s, false);
    // Waits until the query has reached its gate; only then is the screen surely in the middle of
    // a load.
    ASSERT_TRUE(waitUntil([&] { return server->held.size() == 1; }));
    settle();
    EXPECT_EQ(closing(), u"सूची लोड हो रही है…"_s);
    EXPECT_TRUE(shown(u"visitorCasesProgress"_s));
    EXPECT_FALSE(part<QPushButton>(u"visitorCasesRefresh"_s)->isEnabled());
    release();
    idle();
    EXPECT_EQ(closing(), u"इस सूची में अभी कोई कार्य नहीं है।"_s);
    EXPECT_FALSE(shown(u"visitorCasesProgress"_s));
    EXPECT_TRUE(part<QPushButton>(u"visitorCasesRefresh"_s)->isEnabled());
    navigator->pop();

    // Exactly one full page. The screen cannot tell from 30 cases that there are no more, so it
    // has to offer a next page that will turn out empty.
    seedNumbered(30);
    open();
    EXPECT_EQ(cards().size(), 30);
    // Visitor 29 is the last one seeded and, at 971 minutes, the one changed most recently.
    EXPECT_EQ(names().front(), u"Visitor 29"_s);
    auto *next = part<QPushButton>(u"visitorCasesNextPage"_s);
    EXPECT_TRUE(next->isVisibleTo(screen));
    EXPECT_EQ(next->text(), kNextPage);
    EXPECT_EQ(closing(), QString());

    server->holding = true;
    next->click();
    ASSERT_TRUE(waitUntil([&] { return server->held.size() == 1; }));
    // Disabled while its page is on the way, so a second click cannot ask for the same page again.
    EXPECT_FALSE(next->isEnabled());
    release();
    idle();
    // The empty page takes nothing away: the 30 cards stay, the button goes and the count takes
    // its place.
    EXPECT_EQ(cards().size(), 30);
    EXPECT_FALSE(next->isVisibleTo(screen));
    EXPECT_EQ(closing(), u"30 रिकॉर्ड"_s);
}

// A page's cards come a few on each pass of the event loop, never all in one; a search run
// before they are all made replaces them whole: what it found, each case once, in order.
TEST_F(VisitorCasesScreenTest, ASearchRunWhileAPageIsStillMadeReplacesItWhole)
{
    seedNumbered(30);
    // Opened without idle(), which would also wait for the filling this test wants to interrupt.
    open(VisitorCaseFilter::pending, u"Office"_s, u"Office"_s, false);
    // Waits for the answer only: the cases are there, but their cards are still being made.
    ASSERT_TRUE(waitUntil([&] { return !screen->loading(); }));
    EXPECT_TRUE(screen->filling());
    // Proves that the search below really arrives halfway; with 30 cards already made the test
    // would show nothing.
    EXPECT_LT(screen->findChildren<VisitorCaseCard *>().size(), 30);

    type(u"Visitor 1"_s);
    press(part<QLineEdit>(u"visitorCasesSearch"_s), Qt::Key_Return);
    idle();
    // A search lists by name.
    QStringList found;
    // "Visitor 1" is the start of Visitor 10 to 19 and not of Visitor 01 to 09, so ten cases
    // match.
    for (int at = 10; at <= 19; ++at)
        found << u"Visitor "_s + QString::number(at);
    EXPECT_EQ(names(), found);
    // Counts hidden cards too, which names() would pass over, so a card left behind by the
    // interrupted page is noticed.
    EXPECT_EQ(screen->findChildren<VisitorCaseCard *>().size(), 10);
    EXPECT_EQ(closing(), u"10 रिकॉर्ड"_s);
}

TEST_F(VisitorCasesScreenTest, ACaseThatMovedBetweenPagesIsListedOnce)
{
    // One case more than a page: Visitor 30 down to Visitor 01 fill the first, and Visitor 00, the
    // oldest at 1000 minutes, is left for the second.
    seedNumbered(31);
    open();
    ASSERT_EQ(cards().size(), 30);
    EXPECT_FALSE(names().contains(u"Visitor 00"_s));
    // Saved again at another desk as the oldest of all: the next page holds it again.
    seed({{.id = u"case-05"_s, .name = u"Visitor 05"_s, .age = 2000min}});
    // At 2000 minutes Visitor 05 now sorts after Visitor 00, so the second page brings both,
    // although Visitor 05 is already on the list.
    part<QPushButton>(u"visitorCasesNextPage"_s)->click();
    idle();
    EXPECT_EQ(names().count(u"Visitor 05"_s), 1);
    EXPECT_EQ(names().size(), 31);
    // The first card of Visitor 05 keeps its place and the repeat is dropped. Had the case been
    // moved to its new place, it would be last here and not Visitor 00.
    EXPECT_EQ(names().back(), u"Visitor 00"_s);
    // 30 from the first page and one new case from the second; the repeat is not counted.
    EXPECT_EQ(closing(), u"31 रिकॉर्ड"_s);
}

TEST_F(VisitorCasesScreenTest, ANextPageEndingAfterAFirstPageLoadBeganChangesNothing)
{
    // 31 pending cases, and the newest change of all a resolved case, which only "सभी" lists.
    seedNumbered(31);
    seed({{.id = u"done"_s,
           .name = u"Resolved One"_s,
           .status = VisitorCaseStatus::resolved,
           .age = 0min}});
    struct Case
    {
        const char *name;
        /// The next page's answer comes before the newer first page's.
        bool staleFirst;
    };
    for (const Case &c : {Case {"StaleAnswerFirst", true}, Case {"StaleAnswerLast", false}}) {
        SCOPED_TRACE(c.name);
        open();
        // Visitor 30 to Visitor 01. The stale page to come would add Visitor 00, which makes it
        // the mark to look for.
        const QStringList pending = names();
        ASSERT_EQ(pending.size(), 30);

        server->holding = true;
        // This query becomes held[0], the next page of the pending list; the chip clicked below
        // starts held[1], the first page of the full list. Waiting for each size in turn fixes
        // that order.
        part<QPushButton>(u"visitorCasesNextPage"_s)->click();
        ASSERT_TRUE(waitUntil([&] { return server->held.size() == 1; }));
        chip(VisitorCaseFilter::all)->click();
        ASSERT_TRUE(waitUntil([&] { return server->held.size() == 2; }));
        // Copies, so that each answer can be let go by itself, in the order the case asks for.
        Completion<> stale = server->held[0];
        Completion<> fresh = server->held[1];

        if (c.staleFirst) {
            stale.complete();
            settle();
            // Neither its cases nor the end of its loading.
            EXPECT_EQ(names(), pending);
            // The newer load is still on its way, so the end of the older one must not switch off
            // the progress bar.
            EXPECT_TRUE(screen->loading());
            EXPECT_TRUE(shown(u"visitorCasesProgress"_s));
            fresh.complete();
            idle();
        } else {
            fresh.complete();
            idle();
            // Here the list is already complete when the old answer arrives, so it must neither
            // append to it nor change its paging.
            stale.complete();
            settle();
        }
        EXPECT_FALSE(screen->loading());
        EXPECT_EQ(screen->filter(), VisitorCaseFilter::all);
        // There are 32 cases in the full list; its first page holds Resolved One and Visitor 30
        // down to Visitor 02.
        ASSERT_EQ(names().size(), 30);
        EXPECT_EQ(names().front(), u"Resolved One"_s);
        EXPECT_FALSE(names().contains(u"Visitor 00"_s));
        // The stale page held a single case, which would mean the end of a list. Applied by
        // mistake, it would take away the button for the two cases still to come.
        EXPECT_TRUE(screen->hasMore());
        EXPECT_TRUE(shown(u"visitorCasesNextPage"_s));
        EXPECT_EQ(closing(), QString());
        // Stops the holding before the next round, whose open() waits for its first page.
        // Completing the two gates a second time is expected here.
        release();
        navigator->pop();
    }
}

TEST_F(VisitorCasesScreenTest, AFailedLoadKeepsTheListAndShowsWhyUntilARetryLoads)
{
    seed(mixedCases());
    // With age 0 it is the newest case, so the read of the first page is bound to meet it.
    const Value good = caseDocument({.id = u"late"_s, .name = u"Ekta"_s, .age = 0min});
    struct Case
    {
        const char *name;
        std::optional<QString> refusal;
        /// A stored case the next read meets; none for a store that refuses.
        std::optional<Value> stored;
        QString text;
    };
    for (const Case &c : {
             // The first two cases spoil one stored document, which fails the load as a whole; the
             // error is then the message of the reader. The other three let the store refuse, and
             // the text is chosen by the store's code.
             Case {"UnreadableCase",
                   {},
                   test::with(good, {{u"subject"_s, 7}}),
                   u"Missing visitor case subject."_s},
             Case {"NewerSchema",
                   {},
                   test::with(good, {{u"schemaVersion"_s, 2}}),
                   u"Invalid visitor case."_s},
             Case {"Refused", storecode::permissionDenied, {}, VisitorCaseText::access},
             Case {"NoIndex", storecode::failedPrecondition, {}, VisitorCaseText::setup},
             Case {"Offline", storecode::unavailable, {}, VisitorCaseText::failed},
         }) {
        SCOPED_TRACE(c.name);
        put(VisitorCaseSchema::casePath(kOwner, u"late"_s), good);
        open(VisitorCaseFilter::pending);
        const QStringList before = names();
        // The four pending cases of mixedCases() and Ekta.
        ASSERT_EQ(before.size(), 5);

        // Set only after the first page has loaded, so that there is a list to keep when the
        // refresh fails. Empty for the cases that spoil a document.
        server->refusal = c.refusal;
        if (c.stored)
            put(VisitorCaseSchema::casePath(kOwner, u"late"_s), *c.stored);
        part<QPushButton>(u"visitorCasesRefresh"_s)->click();
        idle();
        EXPECT_EQ(screen->error(), c.text);
        EXPECT_TRUE(shown(u"visitorCasesError"_s));
        EXPECT_EQ(part<QLabel>(u"visitorCasesErrorText"_s)->text(), c.text);
        // The list from before the failure stays in full, with the readable cases as well as the
        // one that spoiled the load.
        EXPECT_EQ(names(), before);
        EXPECT_FALSE(shown(u"visitorCasesProgress"_s));
        EXPECT_TRUE(part<QPushButton>(u"visitorCasesRefresh"_s)->isEnabled());

        // Mended, and one more case meanwhile: the retry loads the first page again.
        server->refusal.reset();
        // Written in every round, also where the document was never spoiled, so both kinds of
        // failure are mended by the same steps.
        put(VisitorCaseSchema::casePath(kOwner, u"late"_s), good);
        seed({{.id = u"later"_s, .name = u"Farhan"_s, .age = 0min}});
        auto *retry = part<QPushButton>(u"visitorCasesRetry"_s);
        EXPECT_EQ(retry->text(), kRetry);
        retry->click();
        idle();
        EXPECT_EQ(screen->error(), std::nullopt);
        EXPECT_FALSE(shown(u"visitorCasesError"_s));
        // The five from before and Farhan, who can only come from a new read of the store.
        EXPECT_EQ(names().size(), 6);
        EXPECT_TRUE(names().contains(u"Farhan"_s));
        navigator->pop();
        // Farhan has to go again, or the next round would start with six cases and not five. Ekta
        // may stay, as each round writes that document anew.
        DocumentWrite remove;
        remove.kind = DocumentWrite::Kind::Delete;
        remove.path = VisitorCaseSchema::casePath(kOwner, u"later"_s);
        sqlite->commitWrites({remove});
    }
}

TEST_F(VisitorCasesScreenTest, EachCardShowsItsCaseAndItsFollowUpAsDueOrComing)
{
    // Ages of 1 to 4 minutes put the cards in the order of the seeds, which lets the table below
    // be matched by position.
    seed({
        {.id = u"q"_s,
         .name = u"Token Visitor"_s,
         .due = 30min,
         .age = 1min,
         .token = 12,
         .subject = u"राशन कार्ड"_s},
        {.id = u"due"_s, .name = u"<b>Ram</b>"_s, .due = -5min, .important = true, .age = 2min},
        {.id = u"plain"_s, .name = u"Sita"_s, .status = VisitorCaseStatus::inProgress, .age = 3min},
        {.id = u"closed"_s, .name = u"Gopal"_s, .status = VisitorCaseStatus::resolved, .age = 4min},
    });
    open(VisitorCaseFilter::all);
    ASSERT_EQ(cards().size(), 4);
    struct Case
    {
        QString id;
        QString badge;
        QString sign;
        QString status;
        ColourRole statusTone;
        bool important;
        /// The follow-up line; empty without one.
        QString due;
        std::optional<ColourRole> dueTone;
    };
    // 10:30 and 09:55 UTC, formatted by the same function for both; only the word before the time
    // and the tone tell coming from due.
    const QString coming = visitorCaseTime((kNow + 30min).toDateTime());
    const QString past = visitorCaseTime((kNow - 5min).toDateTime());
    const std::vector<Case> expected = {
        {u"q"_s, u"12"_s, u"token"_s, u"नया / लंबित"_s, ColourRole::Accent, false,
         u"फॉलो-अप: "_s + coming, ColourRole::MutedText},
        {u"due"_s,
         {},
         u"person"_s,
         u"नया / लंबित"_s,
         ColourRole::Accent,
         true,
         u"देय: "_s + past,
         ColourRole::Danger},
        {u"plain"_s, {}, u"person"_s, u"कार्य जारी"_s, ColourRole::Accent, false, {}, {}},
        {u"closed"_s, {}, u"check"_s, u"समाधान हो गया"_s, ColourRole::Success, false, {}, {}},
    };
    for (std::size_t at = 0; at < expected.size(); ++at) {
        const Case &c = expected[at];
        SCOPED_TRACE(c.id.toStdString());
        VisitorCaseCard *card = cards()[qsizetype(at)];
        EXPECT_EQ(card->visitorCase().id, c.id);
        auto *badge = card->findChild<QLabel *>(u"visitorCaseBadge"_s);
        ASSERT_TRUE(badge);
        EXPECT_EQ(badge->text(), c.badge);
        // The badge shows the token number where there is one. Without it the text is empty and
        // the sign alone differs: a check for a resolved case, a person for the others.
        EXPECT_EQ(badge->property("sign").toString(), c.sign);
        EXPECT_EQ(textOf(card, u"visitorCaseReference"_s), visitorCaseReference(c.id));
        EXPECT_EQ(textOf(card, u"visitorCaseStatus"_s), c.status);
        // The tone is kept on the label as a dynamic property holding the role's look name, so it
        // can be compared without reading pixels.
        EXPECT_EQ(card->findChild<QLabel *>(u"visitorCaseStatus"_s)->property("tone"),
                  lookName(c.statusTone));
        EXPECT_EQ(textOf(card, u"visitorCaseImportant"_s),
                  c.important ? u"★ महत्वपूर्ण"_s : QString());
        EXPECT_EQ(textOf(card, u"visitorCaseDue"_s), c.due);
        // A case without a follow-up may have no such label at all, so the tone is looked up only
        // where a line is expected.
        if (c.dueTone) {
            EXPECT_EQ(card->findChild<QLabel *>(u"visitorCaseDue"_s)->property("tone"),
                      lookName(*c.dueTone));
        }
        EXPECT_TRUE(card->focusPolicy() & Qt::TabFocus);
    }
    // Names and subjects are shown as typed, never as markup.
    auto *name = cards()[1]->findChild<QLabel *>(u"visitorCaseName"_s);
    EXPECT_EQ(name->text(), u"<b>Ram</b>"_s);
    EXPECT_EQ(name->textFormat(), Qt::PlainText);
    EXPECT_EQ(textOf(cards()[0], u"visitorCaseSubject"_s), u"राशन कार्ड"_s);

    // An hour on, the coming follow-up is due once the list is loaded again.
    clock.advance(1h);
    part<QPushButton>(u"visitorCasesRefresh"_s)->click();
    idle();
    EXPECT_EQ(textOf(cards()[0], u"visitorCaseDue"_s), u"देय: "_s + coming);
    EXPECT_EQ(cards()[0]->findChild<QLabel *>(u"visitorCaseDue"_s)->property("tone"),
              lookName(ColourRole::Danger));
}

TEST_F(VisitorCasesScreenTest, ALongSubjectTakesTwoLinesCutWithAnEllipsis)
{
    // The sentence is repeated to well over 200 characters and then cut to 200, far more than two
    // lines of a card can hold.
    const QString words = u"गाँव की सड़क पर पानी भरा है और नाली बंद है "_s.repeated(12).trimmed();
    seed({{.id = u"long"_s, .name = u"Asha"_s, .subject = words.left(200)}});
    open();
    ASSERT_EQ(cards().size(), 1);
    auto *subject = cards()[0]->findChild<QLabel *>(u"visitorCaseSubject"_s);
    // The label's own text holds the line break and the ellipsis, so the cut can be read from
    // text() without looking at a picture.
    const QStringList lines = subject->text().split(u'\n');
    EXPECT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines.back().endsWith(u'…')) << lines.back().toStdString();
    // Two lines of the label's font, with one pixel to spare for rounding.
    EXPECT_LE(subject->height(), 2 * subject->fontMetrics().lineSpacing() + 1);
    // The card stays within the page.
    EXPECT_LE(cards()[0]->width(), navigator->width());
}

TEST_F(VisitorCasesScreenTest, LeavingTheEditorWithoutSavingReloadsNothing)
{
    seed(mixedCases());
    open();
    const int before = server->queries;
    const std::size_t listed = screen->cases().size();
    // The same card is opened in three rounds. That works only because the register does not
    // reload in between, since a reload could replace its cards.
    VisitorCaseCard *card = cards().front();
    const QString chosen = card->visitorCase().id;
    // Four ways into the editor. The first three open the chosen card, by Return, Space and a
    // click; the fourth starts a new case, so its editor has no case id.
    const std::function<void()> opens[] = {
        [&] {
            card->setFocus();
            press(card, Qt::Key_Return);
        },
        [&] {
            card->setFocus();
            press(card, Qt::Key_Space);
        },
        [&] { QTest::mouseClick(card, Qt::LeftButton); },
        [&] { part<QPushButton>(u"visitorCasesNew"_s)->click(); },
    };
    for (std::size_t at = 0; at < std::size(opens); ++at) {
        SCOPED_TRACE(at);
        opens[at]();
        VisitorCaseEditorScreen *editor = nullptr;
        // The editor is a page on top of the register and loads on its own; Back is tried only
        // once that has ended.
        ASSERT_TRUE(waitUntil([&] {
            editor = qobject_cast<VisitorCaseEditorScreen *>(navigator->currentPage());
            return editor && !editor->loading();
        }));
        // The card opens its own case; "नया कार्य" a case not yet stored.
        EXPECT_EQ(editor->values().caseId, at < 3 ? std::optional(chosen) : std::nullopt);
        // Nothing typed: Back closes at once and the register stays as it was.
        ASSERT_TRUE(navigator->requestPop());
        ASSERT_TRUE(waitUntil([&] { return navigator->currentPage() == screen; }));
        settle();
        // Compared after the editor has opened and closed, so neither the return to the register
        // nor the editor's own load may run a query.
        EXPECT_EQ(server->queries, before);
        EXPECT_EQ(screen->cases().size(), listed);
    }
}

TEST_F(VisitorCasesScreenTest, AScreenClosedWhileItLoadsIgnoresTheAnswer)
{
    seed(mixedCases());
    server->holding = true;
    open(VisitorCaseFilter::pending, u"Office"_s, u"Office"_s, false);
    ASSERT_TRUE(waitUntil([&] { return server->held.size() == 1; }));
    navigator->pop();
    // Deletes the popped screen for real before the answer is let go; otherwise the answer would
    // still meet a living object.
    flushDeferredDeletes();
    // The query resumes with its screen gone. The test passes if the answer is dropped without
    // touching it; `screen` itself must not be used from here on.
    release();
    settle();
    // Only the blank page from SetUp() is left.
    EXPECT_EQ(navigator->depth(), 1);
}

// A picture for a person to look at: a due case, an important one and a resolved one.
TEST_F(VisitorCasesScreenTest, Screenshots)
{
    if (qEnvironmentVariable("PARVELO_SCREENSHOT_DIR").isEmpty())
        GTEST_SKIP() << "pictures only when PARVELO_SCREENSHOT_DIR is set";
    seed({
        {.id = u"due"_s,
         .name = u"रमेश कुमार"_s,
         .due = -90min,
         .age = 3min,
         .subject = u"गाँव की सड़क पर बारिश का पानी भरा है; पंचायत और लोक निर्माण विभाग को "
                    u"शिकायत भेजनी है और दो हफ़्ते में जवाब लेना है"_s},
        {.id = u"important"_s,
         .name = u"Sita Devi Sharma"_s,
         .due = 240min,
         .important = true,
         .age = 5min,
         .token = 14,
         .subject = u"वृद्धावस्था पेंशन का आवेदन"_s},
        {.id = u"resolved"_s,
         .name = u"अब्दुल रहमान"_s,
         .status = VisitorCaseStatus::resolved,
         .age = 9min,
         .subject = u"बिजली का बिल सुधार"_s},
    });
    open(VisitorCaseFilter::all);
    // The same list in a wide and a narrow window, since the subjects are cut to fit the width of
    // the card.
    for (const int width : {900, 500}) {
        navigator->resize(width, 760);
        settle();
        test::keepScreenshot(navigator.get(), u"visitor_cases_%1"_s.arg(width));
    }
    // Refused only after a good load, so the picture shows the error together with the list that
    // is kept.
    server->refusal = storecode::unavailable;
    part<QPushButton>(u"visitorCasesRefresh"_s)->click();
    idle();
    test::keepScreenshot(navigator.get(), u"visitor_cases_error"_s);
}

} // namespace
} // namespace parvelo::visitor_cases_screen_test
