// The medical store's packing page over the real reader, the real billing store and a local
// store: ticks, prices and the discount with their totals and refusals, the saved packing, a
// second device, a changed prescription, the bill issued once whatever reply is lost, the
// corrected bill's reason, leaving, and typed work that outlives every blip of the reader.

#include "ui/pharmacy/billing/pharmacy_billing_screen.h"

#include "models/business/business_clock.h"
#include "models/pharmacy/pharmacy_billing_records.h"
#include "models/pharmacy/pharmacy_business_schema.h"
#include "models/pharmacy/pharmacy_feed_document.h"
#include "models/pharmacy/pharmacy_membership.h"
#include "platform/store/firestore.h"
#include "services/drafts/private_draft_store.h"
#include "services/pharmacy/pharmacy_billing_service.h"
#include "services/pharmacy/pharmacy_reader_controller.h"
#include "support/async/run_task.h"
#include "support/async/wait_until.h"
#include "support/drivers/screenshots.h"
#include "support/drivers/typing.h"
#include "support/fakes/fake_auth_client.h"
#include "support/fakes/fake_url_opener.h"
#include "support/fakes/memory_secure_storage.h"
#include "support/fakes/reply_losing_document_server.h"
#include "support/fixtures/business_access_world.h"
#include "support/fixtures/pharmacy/pharmacy_documents.h"
#include "support/fixtures/shell/test_session.h"
#include "support/held_commit_server.h"
#include "ui/pharmacy/pharmacy_correction_reason_dialog.h"
#include "ui/pharmacy/pharmacy_message_card.h"
#include "ui/pharmacy/pharmacy_saved_bill_screen.h"
#include "ui/widgets/navigator.h"
#include "ui/widgets/snack_bar.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRect>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

using namespace Qt::StringLiterals;

namespace parvelo::pharmacy_billing_screen_test {
namespace {

using namespace std::chrono_literals;
using test::kStorePhone;
using test::kStoreToday;
using test::kStoreUid;
using test::runTask;
using test::waitUntil;

// The texts below must match the page word for word, because the tests compare whole labels and
// messages. A reworded message on the page therefore has to be changed here too.
const QString kClinic = u"b1"_s;
const QString kUnavailable = u"यह पर्चा अभी उपलब्ध नहीं है। अनुमति और इंटरनेट की पुष्टि के बाद वापस खोलें।"_s;
const QString kPriceWrong = u"कीमत सही लिखें: जैसे 125 या 125.50।"_s;
const QString kDiscountAbove = u"डिस्काउंट दर्ज कीमतों के कुल से अधिक नहीं हो सकता।"_s;
const QString kSaved = u"पैकिंग सेव हो गई।"_s;
const QString kConflict = u"पैकिंग दूसरे डिवाइस पर बदल गई है। नई जानकारी लोड करें।"_s;
const QString kRxChanged = u"डॉक्टर ने पर्चा बदला है। नया पर्चा देखकर पैकिंग दोबारा जाँचें।"_s;
const QString kNoAccess = u"इस क्लिनिक की मेडिकल अनुमति उपलब्ध नहीं है।"_s;
const QString kUnconfirmed = u"बिल की पुष्टि नहीं हुई। उसी बिल की पुष्टि फिर करें; नया बिल नहीं बनेगा।"_s;
// The bill button carries one of three labels, and the tests read its state from them: this one
// while a bill is unconfirmed, kSaveBill before a first bill, and kCorrected once the packing has
// a saved bill.
const QString kRepeat = u"उसी बिल की पुष्टि फिर करें"_s;
const QString kSaveBill = u"बिल सेव करें"_s;
const QString kCorrected = u"नया संशोधित बिल बनाएँ"_s;
const QString kChangedCard = u"डॉक्टर का पर्चा बदल चुका है। दवाइयों और मात्रा को फिर जाँचें; पुराने टिक "
                             u"और कीमतें आगे नहीं जोड़ी गई हैं।"_s;

/// Reader, store and page of one operator over a local store whose commit replies can be held
/// or lost.
class PharmacyPackingScreenTest : public test::BusinessAccessWorld
{
public:
    // Builds the world in dependency order: clock and signed-in operator, the wrapped server and
    // its client, the documents, then the reader and the billing store. The reader is made after
    // the account, link, clinic and feed documents exist, so its first load already finds access
    // and the prescription of token 1.
    void SetUp() override
    {
        BusinessAccessWorld::SetUp();
        setSnackBarTimers(&clock);
        clock.setNow(test::kStoreMorning);
        AuthUser user;
        user.uid = kStoreUid;
        user.phoneNumber = kStorePhone;
        auth.setUser(user);
        // The two wrappers are chained: a commit from storeClient meets `held` first, then
        // `losing`, then the base fixture's server. A test can so stop a commit before it is
        // applied through `held`, or let it be applied and drop only the reply through `losing`.
        losing = std::make_shared<test::ReplyLosingDocumentServer>(server);
        held = std::make_shared<test::HeldCommitServer>(losing);
        storeClient = std::make_unique<Firestore>(held, CallerIdentity {kStoreUid, kStorePhone});
        write(u"users/"_s + kStoreUid, test::storeAccount());
        const auto [id, link] = test::storeLink(kClinic);
        write(PharmacyMembershipSchema::collection.toString() + u'/' + id, link);
        write(PharmacyBusinessSchema::path(kClinic), test::clinicPublicRecord());
        write(feedPath(1), test::feedDocument(kClinic, kStoreToday, 1, test::kStoreMorning));
        reader = std::make_unique<PharmacyReaderController>(session());
        // The lambda asks the reader for its session whenever the store needs one, so sign-outs
        // and clinic changes during a test are seen. It also means the store must not be used
        // after the reader is gone, which fixes their order in TearDown.
        billing = std::make_unique<FirestorePharmacyBillingStore>(
            *storeClient, [this] { return reader->session(); });
        // Tests open the page straight away, so setup ends only when the reader has both clinic
        // access and a prescription. On a timeout the reader's own message is printed as the
        // reason.
        ASSERT_TRUE(waitUntil([&] {
            return reader->hasClinicAccess() && !reader->prescriptions().empty();
        })) << reader->message().toStdString();
    }

    // Takes things down from the outside in: dialogs, pages, billing store, reader, client. The
    // pages hold references to the reader and the billing store, and the store calls into the
    // reader, so each goes before what it uses.
    void TearDown() override
    {
        closeDialogs();
        // A test that stops at a failed assertion may leave its gate closed. Completing it lets
        // the held commit finish, so the settle below has no save left hanging on it.
        if (held->commitGate)
            held->commitGate->complete();
        settle();
        navigator.reset();
        // Widgets released with deleteLater still exist until the event loop handles them.
        // Flushing here destroys them while the reader and the billing store are alive.
        flushDeferredDeletes();
        billing.reset();
        reader.reset();
        settle();
        // The client is terminated after the reader and the billing store are destroyed, since
        // both work over it.
        runTask(storeClient->terminate());
        storeClient.reset();
        // The snack bars run on this fixture's clock, set in SetUp. The global setting is cleared
        // so that it does not point at a clock that has gone once the test ends.
        setSnackBarTimers(nullptr);
        BusinessAccessWorld::TearDown();
    }

    // Bundles the fixture's own auth, client, clock and drafts. The reader and each opened page
    // get a context made from the same objects, so one sign-out or clock step reaches both. It
    // dereferences storeClient, which has to exist first.
    SessionContext session()
    {
        return test::testSession({.auth = auth,
                                  .firestore = *storeClient,
                                  .clock = clock,
                                  .urls = urls,
                                  .drafts = drafts});
    }

    // The visit id is derived from clinic, day and token. Feed and draft paths both go through it,
    // so a token names the same visit in both places.
    static QString encounter(qint64 token)
    {
        return test::feedEncounterId(kClinic, kStoreToday, token);
    }
    static QString feedPath(qint64 token)
    {
        return PharmacyFeedSchema::path(kClinic, encounter(token));
    }
    static QString draftPath(qint64 token = 1)
    {
        return PharmacyBillingSchema::draft(kStoreUid, encounter(token));
    }
    // Reads the feed document from the server at the moment of the call, so a page opened after
    // reviseFeed starts with the newer revision. The reader's list is not consulted.
    PharmacyPrescription prescription(qint64 token = 1)
    {
        const Value data = runTask(admin->doc(feedPath(token)).get(Source::Server)).data();
        return PharmacyPrescription::fromData(encounter(token), data, kClinic, kStoreToday);
    }

    // Signs the same operator in again, with the uid and phone number from SetUp. The same uid
    // matters: the page keeps typed work for this operator and drops it for another.
    void signInAgain()
    {
        AuthUser user;
        user.uid = kStoreUid;
        user.phoneNumber = kStorePhone;
        auth.setUser(user);
    }

    /// The page over a home page on a navigator of its own.
    PharmacyPackingScreen *open(qint64 token = 1) { return openOn(navigator, token); }
    PharmacyPackingScreen *openOn(std::unique_ptr<Navigator> &on, qint64 token)
    {
        // Assigning here destroys an earlier navigator with its pages, so a page pointer taken
        // before is dead and must be replaced by the returned one. That is how tests reopen the
        // page: `screen = open();`.
        on = std::make_unique<Navigator>();
        on->resize(560, 900);
        // The plain widget is the home page at depth 1. It gives the packing page something to go
        // back to, so requestPop and depth() can be tested.
        on->push(new QWidget);
        PharmacyScreenDeps deps {.session = session(),
                                 .accountSecurity = {},
                                 .medicineCatalog = {},
                                 .openPaymentAccount = {},
                                 .openLedger = {}};
        auto *page = new PharmacyPackingScreen(*reader, *billing, deps, prescription(token));
        on->push(page);
        on->show();
        return page;
    }
    // Waits for the page to accept edits; with no argument it takes the fixture's current
    // `screen`. Tests call it before typing, because the saved packing is loaded asynchronously
    // after the page opens.
    bool editableSoon(PharmacyPackingScreen *page = nullptr) const
    {
        PharmacyPackingScreen *on = page ? page : screen;
        return waitUntil([on] { return on->editable(); });
    }

    /// The saved bill the page opened over itself; null while none is on top.
    PharmacySavedBillScreen *shownBill() const
    {
        return qobject_cast<PharmacySavedBillScreen *>(navigator->currentPage());
    }
    /// The id of the saved bill on top; empty while none is.
    QString shownBillId() const
    {
        PharmacySavedBillScreen *page = shownBill();
        return page ? page->bill().billId() : QString();
    }

    // Finds a child by object name. A missing one is recorded as a failure with its name, but the
    // test goes on and null is returned, so callers pass names the page is expected to have.
    template<typename Widget>
    static Widget *in(const QWidget *parent, const QString &name)
    {
        auto *widget = parent->findChild<Widget *>(name);
        EXPECT_NE(widget, nullptr) << name.toStdString();
        return widget;
    }
    // Tick boxes of the medicine rows in child order, so index 0 is the first medicine.
    // isVisibleTo asks whether the box would show if the page did, which leaves out hidden rows
    // yet still works while a saved bill covers the page.
    static QList<QCheckBox *> ticks(const QWidget *page)
    {
        QList<QCheckBox *> shown;
        for (QCheckBox *tick : page->findChildren<QCheckBox *>(u"pharmacyPackingTick"_s))
            if (tick->isVisibleTo(page))
                shown << tick;
        return shown;
    }
    // Price fields found in the same way as the tick boxes. Tests rely on both lists lining up:
    // prices(page)[1] belongs to ticks(page)[1].
    static QList<QLineEdit *> prices(const QWidget *page)
    {
        QList<QLineEdit *> shown;
        for (QLineEdit *field : page->findChildren<QLineEdit *>(u"pharmacyPackingPrice"_s))
            if (field->isVisibleTo(page))
                shown << field;
        return shown;
    }
    /// Replaces a field's text as typing does.
    static void enter(QLineEdit *field, const QString &text)
    {
        // With everything selected, the first key replaces the old text. An empty text has no key
        // to send, so Backspace removes the selection instead. Key events are used rather than
        // setText, which would skip validators and the textEdited signal.
        field->selectAll();
        if (text.isEmpty())
            QTest::keyClick(field, Qt::Key_Backspace);
        else
            test::typeText(field, text);
    }
    // Gives the same empty string for a label that is missing and one that is hidden. A comparison
    // with QString() therefore means "nothing is shown", while a misspelt name would also pass it.
    static QString textOf(const QWidget *page, const QString &name)
    {
        auto *label = page->findChild<QLabel *>(name);
        return label && label->isVisibleTo(page) ? label->text() : QString();
    }
    /// The message card's text; empty while none shows.
    static QString message(const QWidget *page)
    {
        auto *card = page->findChild<PharmacyMessageCard *>(u"pharmacyPackingMessage"_s);
        return card && card->isVisibleTo(page) ? card->message() : QString();
    }
    static bool unavailable(const QWidget *page)
    {
        return in<QLabel>(page, u"pharmacyPackingUnavailable"_s)->isVisibleTo(page);
    }

    /// Both medicines ticked, at `first` and `second`, and `discount`.
    void pack(const QString &first, const QString &second, const QString &discount = {},
              PharmacyPackingScreen *page = nullptr)
    {
        // Clicks only boxes that are still unticked, because a click toggles: calling pack twice
        // must not unpack anything. Expects at least two visible price fields, and clears the
        // discount when none is given.
        PharmacyPackingScreen *on = page ? page : screen;
        for (QCheckBox *tick : ticks(on))
            if (!tick->isChecked())
                tick->click();
        enter(prices(on)[0], first);
        enter(prices(on)[1], second);
        enter(in<QLineEdit>(on, u"pharmacyPackingDiscount"_s), discount);
    }
    void press(const QString &name, PharmacyPackingScreen *page = nullptr)
    {
        PharmacyPackingScreen *on = page ? page : screen;
        auto *button = in<QPushButton>(on, name);
        // click() on a disabled button does nothing, so the check turns a silent miss into a
        // failure. An ASSERT in a helper leaves only the helper; the calling test runs on.
        ASSERT_TRUE(button->isEnabled()) << name.toStdString();
        button->click();
    }
    // Reads through the admin client and from the server, so tests compare what was really
    // committed and not what the page or its client holds.
    Value stored(const QString &path)
    {
        return runTask(admin->doc(path).get(Source::Server)).data();
    }
    // Counts the bill documents filed under this operator. It is how the tests prove that a
    // repeated attempt adds no second bill.
    int billCount()
    {
        return int(
            runTask(admin->collection(PharmacyBillingSchema::bills(kStoreUid)).get(Source::Server))
                .docs()
                .size());
    }
    QString snackText() const
    {
        SnackBar *bar = SnackBar::current(screen);
        return bar ? bar->text() : QString();
    }
    /// The prescription as the doctor saves it again: the next revision and update time.
    void reviseFeed(qint64 token, const QStringList &medicines)
    {
        // The whole document is copied and three fields replaced, so the rest of the prescription
        // stays as it was. With revision 1 stored, the result is revision 2, dated 60,000 ms, one
        // minute, later. A missing revision counts as 1.
        const Value data = stored(feedPath(token));
        ValueMap changed = data.map();
        ValueList list;
        for (const QString &medicine : medicines)
            list.emplace_back(medicine);
        changed.insert(u"medicines"_s, Value(list));
        changed.insert(u"revision"_s, Value(data[u"revision"].toInt().value_or(1) + 1));
        changed.insert(
            u"updatedAt"_s,
            Value(Timestamp::fromMSecs(
                data[u"updatedAt"].toTimestamp().value_or(Timestamp()).msecs() + 60'000)));
        write(feedPath(token), Value(changed));
    }

    // Dialogs are windows of their own here, so they are looked up among the application's
    // top-level widgets and not below the page. Hidden ones are skipped, which lets tests wait for
    // a null result as proof that a dialog has closed.
    static QDialog *shownDialog(const QString &name)
    {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            auto *dialog = qobject_cast<QDialog *>(widget);
            if (dialog && dialog->isVisible() && dialog->objectName() == name)
                return dialog;
        }
        return nullptr;
    }
    static void closeDialogs()
    {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            // Ends each visible dialog as a cancel would, so whatever waits for its answer gets a
            // rejection. The flush afterwards removes dialogs that delete themselves later.
            if (auto *dialog = qobject_cast<QDialog *>(widget); dialog && dialog->isVisible())
                dialog->done(QDialog::Rejected);
        }
        flushDeferredDeletes();
    }

    test::FakeAuthClient auth;
    // Set loseReplyTo to a part of a path to have the commit applied while its answer is lost;
    // lostReplies counts how often that happened.
    std::shared_ptr<test::ReplyLosingDocumentServer> losing;
    // While commitGate holds a value, commits wait until it is completed. It is empty by default,
    // so saves pass straight through.
    std::shared_ptr<test::HeldCommitServer> held;
    std::unique_ptr<Firestore> storeClient;
    test::FakeUrlOpener urls;
    MemorySecureStorage draftStorage;
    // Built from the storage above and the base fixture's clock, so draftStorage must stay
    // declared before it.
    PrivateDraftStore drafts {draftStorage, clock};
    std::unique_ptr<PharmacyReaderController> reader;
    std::unique_ptr<FirestorePharmacyBillingStore> billing;
    std::unique_ptr<Navigator> navigator;
    // The page under test, not owned here: it belongs to a navigator. It is dead once that
    // navigator is replaced or the page is popped, so tests set it again after either.
    PharmacyPackingScreen *screen = nullptr;
};

// Goes through the plain case: an untouched page, prices without ticks, full totals, a save, and
// the saved packing read back by a new page. Between them the steps fix both the shown texts and
// the stored form.
TEST_F(PharmacyPackingScreenTest, PacksPricesAndSavesWhatItShows)
{
    screen = open();
    ASSERT_TRUE(editableSoon());
    EXPECT_EQ(textOf(screen, u"pharmacyPackingPatient"_s), u"टोकन 1 • Patient 1"_s);
    EXPECT_EQ(textOf(screen, u"pharmacyPackingPatientLine"_s), u"9800000000 • 34 वर्ष • F"_s);
    EXPECT_EQ(textOf(screen, u"pharmacyPackingClinicLine"_s), u"City Clinic • Dr. Rao • MBBS"_s);
    ASSERT_EQ(ticks(screen).size(), 2);
    EXPECT_EQ(ticks(screen)[0]->text(), u"1. Paracetamol 500mg"_s);
    EXPECT_EQ(textOf(screen, u"pharmacyPackingCount"_s), u"0/2 दवाइयाँ पैक"_s);
    EXPECT_EQ(textOf(screen, u"pharmacyPackingTickState"_s), u"पैक करना बाकी"_s);
    // Save is off because nothing has been changed yet; the bill button is off for its own reason,
    // the missing tick.
    EXPECT_FALSE(in<QPushButton>(screen, u"pharmacyPackingSave"_s)->isEnabled());
    EXPECT_FALSE(in<QPushButton>(screen, u"pharmacyPackingBill"_s)->isEnabled())
        << "nothing ticked: no bill";
    EXPECT_EQ(in<QPushButton>(screen, u"pharmacyPackingBill"_s)->text(), kSaveBill);

    // Prices alone bill nothing: a bill needs a ticked medicine.
    enter(prices(screen)[0], u"125.50"_s);
    EXPECT_FALSE(in<QPushButton>(screen, u"pharmacyPackingBill"_s)->isEnabled());
    EXPECT_EQ(textOf(screen, u"pharmacyPackingSubtotal"_s), u"दर्ज कीमतों का कुल: ₹ 0.00"_s);

    pack(u"125.50"_s, u"40"_s, u"10"_s);
    EXPECT_EQ(textOf(screen, u"pharmacyPackingCount"_s), u"2/2 दवाइयाँ पैक"_s);
    EXPECT_EQ(textOf(screen, u"pharmacyPackingTickState"_s), u"पैक हो गई"_s);
    // The sum is 125.50 + 40 = 165.50, and the discount of 10 leaves 155.50 to pay in the next
    // check.
    EXPECT_EQ(textOf(screen, u"pharmacyPackingSubtotal"_s), u"दर्ज कीमतों का कुल: ₹ 165.50"_s);
    EXPECT_EQ(textOf(screen, u"pharmacyPackingAmount"_s), u"कुल देय राशि: ₹ 155.50"_s);
    EXPECT_EQ(textOf(screen, u"pharmacyPackingUnsaved"_s), u"बदलाव सेव होना बाकी है।"_s);
    EXPECT_TRUE(screen->dirty());
    press(u"pharmacyPackingSave"_s);
    // The save runs asynchronously, so both flags are awaited: not busy means it has ended, and
    // not dirty means the page counts its work as stored.
    ASSERT_TRUE(waitUntil([&] { return !screen->busy() && !screen->dirty(); }));
    EXPECT_EQ(snackText(), kSaved);
    const Value draft = stored(draftPath());
    // Prices are stored in paise, one entry for each medicine in order, joined by commas: 125.50
    // becomes 12550 and 40 becomes 4000. The discount of 10 is 1000 paise, and the first save sets
    // workRevision to 1.
    EXPECT_EQ(draft[u"lineState"], Value(u"12550,4000"_s));
    EXPECT_EQ(draft[u"discountPaise"], Value(qint64(1000)));
    EXPECT_EQ(draft[u"workRevision"], Value(qint64(1)));
    EXPECT_TRUE(screen->editable());
    EXPECT_FALSE(in<QPushButton>(screen, u"pharmacyPackingSave"_s)->isEnabled());

    // Opened again, the page shows the saved packing as the fields hold it.
    screen = open();
    ASSERT_TRUE(editableSoon());
    EXPECT_TRUE(ticks(screen)[0]->isChecked());
    EXPECT_EQ(prices(screen)[0]->text(), u"125.50"_s);
    // Typed as "40", it comes back as "40.00", since the field is filled from the stored 4000
    // paise and not from the text once typed.
    EXPECT_EQ(prices(screen)[1]->text(), u"40.00"_s);
    EXPECT_EQ(in<QLineEdit>(screen, u"pharmacyPackingDiscount"_s)->text(), u"10.00"_s);
    EXPECT_EQ(textOf(screen, u"pharmacyPackingAmount"_s), u"कुल देय राशि: ₹ 155.50"_s);
}

// A packed medicine without a price does not stop the bill. The amount label changes its wording
// to say that it covers entered prices only, and a separate line counts what is left out, here
// one.
TEST_F(PharmacyPackingScreenTest, AnUnpricedPackedLineIsCountedApart)
{
    screen = open();
    ASSERT_TRUE(editableSoon());
    pack(u"125.50"_s, {});
    EXPECT_EQ(textOf(screen, u"pharmacyPackingAmount"_s), u"दर्ज कीमतों पर देय राशि: ₹ 125.50"_s);
    EXPECT_EQ(textOf(screen, u"pharmacyPackingUnpriced"_s),
              u"1 पैक दवाइयों की कीमत नहीं डाली गई है। वे कुल में शामिल नहीं हैं।"_s);
    EXPECT_TRUE(in<QPushButton>(screen, u"pharmacyPackingBill"_s)->isEnabled());
    // A price on a medicine that is not packed counts nowhere.
    ticks(screen)[0]->click();
    EXPECT_EQ(textOf(screen, u"pharmacyPackingSubtotal"_s), u"दर्ज कीमतों का कुल: ₹ 0.00"_s);
}

TEST_F(PharmacyPackingScreenTest, BadPricesBlankTheTotalsAndStopBothButtons)
{
    screen = open();
    ASSERT_TRUE(editableSoon());
    pack(u"125"_s, u"40"_s);
    // Each text breaks the price form in its own way: three decimals, a thousands comma, no digit
    // before the point, none after it, eight digits, and a space inside.
    for (const QString &price :
         {u"12.345"_s, u"1,000"_s, u".5"_s, u"12."_s, u"12345678"_s, u"1 2"_s}) {
        SCOPED_TRACE(price.toStdString());
        enter(prices(screen)[1], price);
        // The wrong text stays in the field as typed. It is not filtered away, so the operator
        // sees what the error message is about.
        EXPECT_EQ(prices(screen)[1]->text(), price);
        EXPECT_EQ(textOf(screen, u"pharmacyPackingPriceError"_s), kPriceWrong);
        // A dash replaces both totals, although the first price is still valid: no partial sum is
        // shown while a packed price cannot be read.
        EXPECT_EQ(textOf(screen, u"pharmacyPackingSubtotal"_s), u"दर्ज कीमतों का कुल: —"_s);
        EXPECT_EQ(textOf(screen, u"pharmacyPackingAmount"_s), u"कुल देय राशि: —"_s);
        EXPECT_FALSE(in<QPushButton>(screen, u"pharmacyPackingSave"_s)->isEnabled());
        EXPECT_FALSE(in<QPushButton>(screen, u"pharmacyPackingBill"_s)->isEnabled());
    }
    // Spaces around the number are ignored and one decimal is enough: 40.5 counts as 40.50, so 125
    // + 40.50 gives 165.50. The error goes and the buttons come back without a reload.
    enter(prices(screen)[1], u" 40.5 "_s);
    EXPECT_EQ(textOf(screen, u"pharmacyPackingPriceError"_s), QString());
    EXPECT_EQ(textOf(screen, u"pharmacyPackingAmount"_s), u"कुल देय राशि: ₹ 165.50"_s);
    EXPECT_TRUE(in<QPushButton>(screen, u"pharmacyPackingSave"_s)->isEnabled());
}

TEST_F(PharmacyPackingScreenTest, BadDiscountsSayWhyAndStopBothButtons)
{
    screen = open();
    ASSERT_TRUE(editableSoon());
    pack(u"125.50"_s, u"40"_s);
    // The subtotal is 165.50, so 165.51 is one paisa too much. The last amount is above the
    // subtotal as well, yet it must give the "too large" text, which means the size limit is
    // reported ahead of the comparison with the subtotal.
    const struct
    {
        QString discount;
        QString error;
    } cases[] = {
        {u"165.51"_s, kDiscountAbove},
        {u"10.555"_s, u"डिस्काउंट राशि रुपये में लिखें, अधिकतम दो दशमलव तक।"_s},
        {u"1,0"_s, u"डिस्काउंट राशि रुपये में लिखें, अधिकतम दो दशमलव तक।"_s},
        {u"999999999.01"_s, u"डिस्काउंट राशि बहुत अधिक है।"_s},
    };
    auto *discount = in<QLineEdit>(screen, u"pharmacyPackingDiscount"_s);
    for (const auto &each : cases) {
        SCOPED_TRACE(each.discount.toStdString());
        enter(discount, each.discount);
        EXPECT_EQ(textOf(screen, u"pharmacyPackingDiscountError"_s), each.error);
        EXPECT_EQ(textOf(screen, u"pharmacyPackingAmount"_s), u"कुल देय राशि: —"_s);
        EXPECT_FALSE(in<QPushButton>(screen, u"pharmacyPackingSave"_s)->isEnabled());
        EXPECT_FALSE(in<QPushButton>(screen, u"pharmacyPackingBill"_s)->isEnabled());
    }
    // The whole subtotal off is allowed: nothing left to pay.
    enter(discount, u"165.50"_s);
    EXPECT_EQ(textOf(screen, u"pharmacyPackingDiscountError"_s), QString());
    EXPECT_EQ(textOf(screen, u"pharmacyPackingAmount"_s), u"कुल देय राशि: ₹ 0.00"_s);
    EXPECT_TRUE(in<QPushButton>(screen, u"pharmacyPackingBill"_s)->isEnabled());
}

/// A saved draft that no longer fits the prescription the page shows.
struct StaleDraft
{
    // Becomes the end of the test's name, so it may hold only letters, digits and underscores.
    const char *name;
    // The prescription revision that the draft says it was packed against.
    qint64 draftRevision;
    // One entry for each medicine the draft knew; a count that differs from the prescription's
    // makes the draft stale.
    QString lineState;
    /// Whether the doctor has saved revision 2 since.
    bool revised;
};

class PharmacyPackingStaleDraftTest : public PharmacyPackingScreenTest,
                                      public testing::WithParamInterface<StaleDraft>
{ };

// Runs once for each stale draft: the page must show the warning with empty fields, stay locked
// until the operator confirms having checked, and then save a fresh packing over the old draft.
TEST_P(PharmacyPackingStaleDraftTest, StartsAgainAfterTheCheck)
{
    write(draftPath(),
          test::fields({{u"schemaVersion"_s, qint64(1)},
                        {u"businessId"_s, kClinic},
                        {u"encounterId"_s, encounter(1)},
                        {u"prescriptionRevision"_s, GetParam().draftRevision},
                        {u"workRevision"_s, qint64(3)},
                        {u"lineState"_s, GetParam().lineState},
                        {u"discountPaise"_s, qint64(0)},
                        {u"latestBillId"_s, QString()}}));
    // Has to come before open(), because the page is given the prescription as it is on the server
    // at that moment.
    if (GetParam().revised)
        reviseFeed(1, {u"Paracetamol 500mg"_s, u"Cetirizine 10mg"_s});
    screen = open();
    ASSERT_TRUE(
        waitUntil([&] { return textOf(screen, u"pharmacyMessageText"_s) == kChangedCard; }));
    ASSERT_EQ(ticks(screen).size(), 2);
    // The rows are already shown, so the medicines can be compared, but they take no input until
    // the check button is pressed.
    EXPECT_FALSE(screen->editable());
    for (QCheckBox *tick : ticks(screen))
        EXPECT_FALSE(tick->isChecked());
    for (QLineEdit *price : prices(screen))
        EXPECT_TRUE(price->text().isEmpty());
    EXPECT_FALSE(in<QPushButton>(screen, u"pharmacyPackingBill"_s)->isEnabled());

    // Confirming unlocks the page and makes it dirty at once, with nothing typed: the stored draft
    // is still the old one, so the empty packing itself is a change to be saved.
    press(u"pharmacyPackingChecked"_s);
    EXPECT_TRUE(screen->dirty());
    EXPECT_TRUE(screen->editable());
    EXPECT_FALSE(in<QWidget>(screen, u"pharmacyPackingChanged"_s)->isVisibleTo(screen));
    pack(u"10"_s, u"20"_s);
    press(u"pharmacyPackingSave"_s);
    ASSERT_TRUE(waitUntil([&] { return !screen->busy() && !screen->dirty(); }));
    // The new packing continues the old draft's count, 3 + 1 = 4, instead of starting again at 1.
    // The draft is replaced in place and now names the prescription revision it was packed
    // against.
    EXPECT_EQ(stored(draftPath())[u"workRevision"], Value(qint64(4)));
    EXPECT_EQ(stored(draftPath())[u"prescriptionRevision"],
              Value(qint64(GetParam().revised ? 2 : 1)));
    EXPECT_EQ(stored(draftPath())[u"lineState"], Value(u"1000,2000"_s));
}

// The first draft has the right number of entries but names revision 1 when the feed is at 2. The
// second names the current revision but has one entry for two medicines. Either difference alone
// is enough.
INSTANTIATE_TEST_SUITE_P(Drafts, PharmacyPackingStaleDraftTest,
                         testing::Values(StaleDraft {"OlderRevision", 1, u"12550,4000"_s, true},
                                         StaleDraft {"OtherMedicineCount", 1, u"12550"_s, false}),
                         [](const testing::TestParamInfo<StaleDraft> &instance) {
                             return std::string(instance.param.name);
                         });

// A draft naming clinic b9 under a b1 visit must count as a failed load. Treating it as no draft
// would open an empty, editable packing; instead the page stays locked and offers its action
// button.
TEST_F(PharmacyPackingScreenTest, AnUnreadableDraftAsksToReload)
{
    // Filed under this visit, but for another clinic's.
    write(draftPath(),
          test::fields({{u"schemaVersion"_s, qint64(1)},
                        {u"businessId"_s, u"b9"_s},
                        {u"encounterId"_s, encounter(1)},
                        {u"prescriptionRevision"_s, qint64(1)},
                        {u"workRevision"_s, qint64(1)},
                        {u"lineState"_s, u"-,-"_s},
                        {u"latestBillId"_s, QString()}}));
    screen = open();
    ASSERT_TRUE(waitUntil(
        [&] { return message(screen) == u"पैकिंग लोड नहीं हुई। इंटरनेट जाँचकर फिर प्रयास करें।"_s; }));
    EXPECT_FALSE(screen->editable());
    EXPECT_TRUE(in<QPushButton>(screen, u"pharmacyMessageAction"_s)->isVisibleTo(screen));
}

// Unlike a short loss of the reader, a new revision throws typed work away at once, since ticks
// and prices belonged to the old list of medicines. The page then shows the new rows, empty, and
// is not dirty.
TEST_F(PharmacyPackingScreenTest, TheDoctorsNewRevisionDropsTheUnsavedPacking)
{
    screen = open();
    ASSERT_TRUE(editableSoon());
    pack(u"125"_s, u"40"_s);
    reviseFeed(1, {u"Paracetamol 650mg"_s});
    ASSERT_TRUE(waitUntil([&] { return ticks(screen).size() == 1; }));
    ASSERT_TRUE(waitUntil([&] { return screen->findChild<QLabel *>(u"pharmacyMessageText"_s); }));
    EXPECT_TRUE(in<QWidget>(screen, u"pharmacyPackingChanged"_s)->isVisibleTo(screen));
    EXPECT_FALSE(screen->dirty());
    EXPECT_FALSE(ticks(screen)[0]->isChecked());
    EXPECT_EQ(ticks(screen)[0]->text(), u"1. Paracetamol 650mg"_s);
    EXPECT_TRUE(prices(screen)[0]->text().isEmpty());
}

/// A change that the local listeners do not hear of: only the save's own reads see it.
struct Refusal
{
    const char *name;
    // Runs after the packing is typed and before the button is pressed. It takes the base fixture,
    // so plain functions can serve here and reach its public helpers.
    std::function<void(PharmacyPackingScreenTest &)> change;
    QString message;
    /// The button pressed after the change: the save or the bill.
    QString button = u"pharmacyPackingSave"_s;
};

class PharmacyPackingRefusalTest : public PharmacyPackingScreenTest,
                                   public testing::WithParamInterface<Refusal>
{ };

// The page still looks valid when the button is pressed, because its listeners know nothing of the
// change. The refusal has to come from the checks made during the write, and each cause must show
// its own message.
TEST_P(PharmacyPackingRefusalTest, AWriteTheServerRefusesSaysWhy)
{
    screen = open();
    ASSERT_TRUE(editableSoon());
    pack(u"125"_s, u"40"_s);
    GetParam().change(*this);
    press(GetParam().button);
    ASSERT_TRUE(waitUntil([&] { return !screen->busy(); }));
    EXPECT_EQ(message(screen), GetParam().message);
    EXPECT_FALSE(screen->editable()) << "reload from the server first";
    // Typed work is kept after a refusal, even though the page is locked until it is reloaded.
    EXPECT_TRUE(screen->dirty());
    EXPECT_FALSE(screen->pendingBillId()) << "a refused bill is not repeated";
    EXPECT_EQ(billCount(), 0);
    EXPECT_TRUE(in<QPushButton>(screen, u"pharmacyMessageAction"_s)->isVisibleTo(screen));
}

// Changes the revision number alone and leaves the medicines as they were, which shows that the
// number decides and not a comparison of the lists.
void reviseUnseen(PharmacyPackingScreenTest &world)
{
    ValueMap changed = world.stored(PharmacyPackingScreenTest::feedPath(1)).map();
    changed.insert(u"revision"_s, Value(qint64(2)));
    world.writeUnseen(PharmacyPackingScreenTest::feedPath(1), Value(changed));
}

// The link document stays and only its `active` flag is turned off, so access has to depend on the
// flag and not on the document being there.
void unlinkUnseen(PharmacyPackingScreenTest &world)
{
    const auto [id, link] = test::storeLink(kClinic);
    ValueMap off = link.map();
    off.insert(u"active"_s, Value(false));
    world.writeUnseen(PharmacyMembershipSchema::collection.toString() + u'/' + id, Value(off));
}

// The page was opened without a draft, so a stored workRevision of 1 tells the write that somebody
// saved in between.
void saveElsewhereUnseen(PharmacyPackingScreenTest &world)
{
    world.writeUnseen(PharmacyPackingScreenTest::draftPath(),
                      test::fields({{u"schemaVersion"_s, qint64(1)},
                                    {u"businessId"_s, kClinic},
                                    {u"encounterId"_s, PharmacyPackingScreenTest::encounter(1)},
                                    {u"prescriptionRevision"_s, qint64(1)},
                                    {u"workRevision"_s, qint64(1)},
                                    {u"lineState"_s, u"-,-"_s},
                                    {u"latestBillId"_s, QString()}}));
}

// Shown when the write itself finds the other device's change. kConflict is the text for the same
// situation when the listener hears of it first.
const QString kOtherDevice = u"पैकिंग या बिल दूसरे डिवाइस से बदला है। दोबारा खोलकर जाँचें।"_s;
const QString kBillButton = u"pharmacyPackingBill"_s;

// The first three use the default save button. The last two press the bill button on the same
// changes, since issuing a bill must pass the same checks as a save.
INSTANTIATE_TEST_SUITE_P(
    Changes, PharmacyPackingRefusalTest,
    testing::Values(Refusal {"RevisedPrescription", reviseUnseen, kRxChanged},
                    Refusal {"RemovedLink", unlinkUnseen, kNoAccess},
                    Refusal {"SecondDevice", saveElsewhereUnseen, kOtherDevice},
                    Refusal {"BillOfARevisedPrescription", reviseUnseen, kRxChanged, kBillButton},
                    Refusal {"BillAfterASecondDevice", saveElsewhereUnseen, kOtherDevice,
                             kBillButton}),
    [](const testing::TestParamInfo<Refusal> &instance) {
        return std::string(instance.param.name);
    });

// Two pages over the same reader and billing store stand in for two devices. The same incoming
// save is taken over silently by a page without edits and becomes a conflict on a page that has
// some.
TEST_F(PharmacyPackingScreenTest, ASecondDevicesSaveIsAConflictOnlyOverUnsavedWork)
{
    std::unique_ptr<Navigator> otherNavigator;
    screen = open();
    PharmacyPackingScreen *other = openOn(otherNavigator, 1);
    ASSERT_TRUE(editableSoon());
    ASSERT_TRUE(editableSoon(other));

    // The other page has nothing typed: it quietly takes what this one saved.
    pack(u"125.50"_s, u"40"_s, u"10"_s);
    press(u"pharmacyPackingSave"_s);
    ASSERT_TRUE(waitUntil([&] { return !screen->dirty(); }));
    // The other page gets the packing through its own listener; no button was pressed on it.
    ASSERT_TRUE(waitUntil([&] { return prices(other)[0]->text() == u"125.50"_s; }));
    EXPECT_EQ(message(other), QString());
    EXPECT_TRUE(other->editable());

    // Now both type; the first to save makes the other's work a conflict.
    enter(prices(other)[1], u"45"_s);
    enter(prices(screen)[1], u"50"_s);
    press(u"pharmacyPackingSave"_s);
    // Both pages started from the same saved revision. The save of 50 moves it on, so the 45 typed
    // on the other page rests on an outdated packing.
    ASSERT_TRUE(waitUntil([&] { return message(other) == kConflict; }));
    EXPECT_FALSE(other->editable());
    EXPECT_FALSE(in<QPushButton>(other, u"pharmacyPackingBill"_s)->isEnabled());
    EXPECT_EQ(prices(other)[1]->text(), u"45"_s) << "the edits show until reloaded";

    // "फिर लोड करें" starts again from the server's packing.
    in<QPushButton>(other, u"pharmacyMessageAction"_s)->click();
    ASSERT_TRUE(waitUntil([&] { return other->editable(); }));
    // The reload drops the typed 45 and shows the stored 50, so the page has nothing unsaved any
    // more.
    EXPECT_EQ(prices(other)[1]->text(), u"50.00"_s);
    EXPECT_FALSE(other->dirty());
}

/// Something the reader goes through while the operator has typed and not saved.
struct Blip
{
    const char *name;
    // Disturbs the reader and puts back what is needed to recover, because the test then waits for
    // the page to become editable again. Each one first waits for its effect to show; otherwise
    // the blip might pass unnoticed and prove nothing.
    std::function<void(PharmacyPackingScreenTest &)> disturb;
};

class PharmacyPackingBlipTest : public PharmacyPackingScreenTest,
                                public testing::WithParamInterface<Blip>
{ };

// Runs the same steps for each blip: type, disturb, wait, compare, save. The final save shows that
// the page is still tied to the right packing and does not merely display the old text.
TEST_P(PharmacyPackingBlipTest, TypedWorkOutlivesItAndSavesAsTyped)
{
    screen = open();
    ASSERT_TRUE(editableSoon());
    pack(u"125.50"_s, u"40"_s, u"10"_s);
    GetParam().disturb(*this);
    ASSERT_TRUE(editableSoon());
    EXPECT_TRUE(screen->dirty());
    EXPECT_EQ(prices(screen)[0]->text(), u"125.50"_s);
    // Expects "40" and not "40.00". Fields refilled from stored paise would show two decimals, so
    // this proves that the typed text itself was kept.
    EXPECT_EQ(prices(screen)[1]->text(), u"40"_s);
    EXPECT_EQ(in<QLineEdit>(screen, u"pharmacyPackingDiscount"_s)->text(), u"10"_s);
    EXPECT_TRUE(ticks(screen)[1]->isChecked());
    press(u"pharmacyPackingSave"_s);
    ASSERT_TRUE(waitUntil([&] { return !screen->busy() && !screen->dirty(); }));
    EXPECT_EQ(stored(draftPath())[u"lineState"], Value(u"12550,4000"_s));
    EXPECT_EQ(stored(draftPath())[u"discountPaise"], Value(qint64(1000)));
}

INSTANTIATE_TEST_SUITE_P(
    Reader, PharmacyPackingBlipTest,
    testing::Values(
        Blip {"NetworkOffAndOn",
              [](PharmacyPackingScreenTest &world) {
                  runTask(world.storeClient->disableNetwork());
                  EXPECT_TRUE(waitUntil(
                      [&] { return PharmacyPackingScreenTest::unavailable(world.screen); }));
                  EXPECT_FALSE(world.screen->editable());
                  runTask(world.storeClient->enableNetwork());
              }},
        Blip {"SlowLoad",
              [](PharmacyPackingScreenTest &world) {
                  // A retry puts the reader back to loading, which locks the page at once. Moving
                  // the clock one second past the limit brings up the slow message; the load then
                  // finishes by itself.
                  world.reader->retry();
                  EXPECT_FALSE(world.screen->editable());
                  world.clock.advance(PharmacyReaderController::slowLoadLimit + 1s);
                  EXPECT_EQ(world.reader->message(), PharmacyReaderController::slowText);
              }},
        Blip {"LinkRemovedAndBack",
              [](PharmacyPackingScreenTest &world) {
                  // The link is switched off and written back unchanged through ordinary writes,
                  // which the reader's listeners hear, unlike the unseen changes of the refusal
                  // tests.
                  const auto [id, link] = test::storeLink(kClinic);
                  const QString path = PharmacyMembershipSchema::collection.toString() + u'/' + id;
                  ValueMap off = link.map();
                  off.insert(u"active"_s, Value(false));
                  world.write(path, Value(off));
                  EXPECT_TRUE(waitUntil(
                      [&] { return PharmacyPackingScreenTest::unavailable(world.screen); }));
                  world.write(path, link);
              }},
        Blip {"AnotherClinicChosenAndBack",
              [](PharmacyPackingScreenTest &world) {
                  const auto [id, link] = test::storeLink(u"b2"_s);
                  world.write(PharmacyBusinessSchema::path(u"b2"_s), test::clinicPublicRecord());
                  world.write(PharmacyMembershipSchema::collection.toString() + u'/' + id, link);
                  // The reader must have heard of the second clinic before it can be chosen, so
                  // the test waits for both to be listed.
                  EXPECT_TRUE(waitUntil([&] { return world.reader->clinics().size() == 2; }));
                  world.reader->selectClinic(u"b2"_s);
                  EXPECT_TRUE(waitUntil(
                      [&] { return PharmacyPackingScreenTest::unavailable(world.screen); }));
                  world.reader->selectClinic(kClinic);
              }},
        Blip {"SignedOutAndBackIn",
              [](PharmacyPackingScreenTest &world) {
                  world.auth.setUser(std::nullopt);
                  EXPECT_TRUE(waitUntil(
                      [&] { return PharmacyPackingScreenTest::unavailable(world.screen); }));
                  // The same operator comes back, so the typed work may return. A different uid in
                  // its place would clear it.
                  world.signInAgain();
              }},
        Blip {"Midnight",
              [](PharmacyPackingScreenTest &world) {
                  // Moves the clock 14 hours and a minute on from kStoreMorning, which takes the
                  // reader to another date. The open packing belongs to the day before and must
                  // still be editable and savable.
                  const QDate before = world.reader->selectedDate();
                  world.clock.advance(14h + 1min);
                  EXPECT_TRUE(waitUntil([&] { return world.reader->selectedDate() != before; }));
                  // Waits for the new day's load to end, so that the checks afterwards meet the
                  // reader at rest and not halfway through the change.
                  EXPECT_TRUE(waitUntil([&] { return !world.reader->waiting(); }));
              }}),
    [](const testing::TestParamInfo<Blip> &instance) { return std::string(instance.param.name); });

TEST_F(PharmacyPackingScreenTest, APrescriptionOnTheSecondPageOutlivesABlip)
{
    // 50 shared earlier fill the reader's first page; token 51 is on the second.
    for (qint64 token = 2; token <= 51; ++token)
        write(feedPath(token),
              test::feedDocument(kClinic, kStoreToday, token,
                                 Timestamp::fromMSecs(test::kStoreMorning.msecs() + token)));
    // SetUp wrote token 1 and the loop adds 2 to 51, which makes 51 prescriptions. Times one
    // millisecond apart give them a definite order, and hasMore shows that the reader knows of a
    // further page.
    ASSERT_TRUE(waitUntil([&] { return reader->hasMore(); }));
    screen = open(51);
    ASSERT_TRUE(editableSoon());
    pack(u"12"_s, u"8.50"_s);
    runTask(storeClient->disableNetwork());
    ASSERT_TRUE(waitUntil([&] { return unavailable(screen); }));
    runTask(storeClient->enableNetwork());
    ASSERT_TRUE(editableSoon());
    // The reader is still on its first page, where token 51 is not listed. The open packing page
    // therefore has to recover without the reader being turned to the page that holds its
    // prescription.
    EXPECT_EQ(reader->pageNumber(), 1);
    press(u"pharmacyPackingSave"_s);
    ASSERT_TRUE(waitUntil([&] { return !screen->busy() && !screen->dirty(); }));
    EXPECT_EQ(stored(draftPath(51))[u"lineState"], Value(u"1200,850"_s));
}

TEST_F(PharmacyPackingScreenTest, ASaveElsewhereWhileSignedOutIsStillAConflict)
{
    screen = open();
    ASSERT_TRUE(editableSoon());
    pack(u"125"_s, u"40"_s);
    auth.setUser(std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return unavailable(screen); }));
    // The packing's stream refuses this snapshot for the lost session and ends.
    write(draftPath(),
          test::fields({{u"schemaVersion"_s, qint64(1)},
                        {u"businessId"_s, kClinic},
                        {u"encounterId"_s, encounter(1)},
                        {u"prescriptionRevision"_s, qint64(1)},
                        {u"workRevision"_s, qint64(1)},
                        {u"lineState"_s, u"-,-"_s},
                        {u"latestBillId"_s, QString()}}));
    // Gives the snapshot time to reach the page while nobody is signed in. Without this pause it
    // might arrive after the sign-in and be handled as an ordinary conflict.
    settle();
    signInAgain();
    ASSERT_TRUE(waitUntil([&] { return message(screen) == kConflict; }));
    // The typed price survives both the sign-out and the conflict, so the operator can still see
    // it before reloading.
    EXPECT_EQ(prices(screen)[0]->text(), u"125"_s);
    EXPECT_TRUE(screen->dirty());
}

// Signing in under another uid removes the rows and the dirty state, so one operator's unsaved
// prices are not shown or saved under another's account.
TEST_F(PharmacyPackingScreenTest, AnotherOperatorTakesTheTypedWorkAway)
{
    screen = open();
    ASSERT_TRUE(editableSoon());
    pack(u"125"_s, u"40"_s);
    AuthUser other;
    other.uid = u"store-2"_s;
    other.phoneNumber = u"+919800000099"_s;
    auth.setUser(other);
    ASSERT_TRUE(waitUntil([&] { return unavailable(screen); }));
    EXPECT_FALSE(screen->dirty());
    EXPECT_TRUE(ticks(screen).isEmpty());
}

// Covers the doubtful case, where the bill was written but the page cannot know it. The page must
// keep the bill's id and repeat the attempt under it; a new id would bill the same packing twice.
TEST_F(PharmacyPackingScreenTest, ALostBillReplyIsConfirmedUnderTheSameBill)
{
    screen = open();
    ASSERT_TRUE(editableSoon());
    pack(u"125.50"_s, u"40"_s, u"10"_s);
    losing->loseReplyTo = u"/bills/"_s;
    press(u"pharmacyPackingBill"_s);
    ASSERT_TRUE(waitUntil([&] { return !screen->busy(); }));
    EXPECT_EQ(losing->lostReplies, 1);
    EXPECT_EQ(message(screen), kUnconfirmed);
    auto *bill = in<QPushButton>(screen, u"pharmacyPackingBill"_s);
    EXPECT_EQ(bill->text(), kRepeat);
    EXPECT_TRUE(bill->isEnabled());
    EXPECT_FALSE(screen->editable()) << "the attempt's lines are fixed";
    // No reload is offered here, in contrast to a refused write: the way forward is to repeat the
    // same bill.
    EXPECT_FALSE(in<QPushButton>(screen, u"pharmacyMessageAction"_s)->isVisibleTo(screen));
    const std::optional<QString> billId = screen->pendingBillId();
    ASSERT_TRUE(billId);
    EXPECT_EQ(billCount(), 1) << "the write happened; only its reply was lost";
    // The packing is saved together with the bill, so the lost attempt has already brought the
    // draft to revision 1.
    EXPECT_EQ(stored(draftPath())[u"workRevision"], Value(qint64(1)));
    // Leaving asks, with the bill's own question.
    EXPECT_FALSE(navigator->requestPop());
    QDialog *dialog = nullptr;
    // requestPop answers false at once and the question appears later, so the dialog is awaited.
    // The lambda also stores the pointer for the steps that follow.
    ASSERT_TRUE(waitUntil([&] { return (dialog = shownDialog(u"pharmacyPackingLeave"_s)); }));
    EXPECT_EQ(in<QLabel>(dialog, u"pharmacyPackingLeaveText"_s)->text(),
              u"बिल की पुष्टि बाकी है। वापस जाने पर पुराने बिलों में उसकी स्थिति जाँचें।"_s);
    in<QPushButton>(dialog, u"pharmacyPackingLeaveStay"_s)->click();
    ASSERT_TRUE(waitUntil([&] { return !shownDialog(u"pharmacyPackingLeave"_s); }));

    press(u"pharmacyPackingBill"_s);
    ASSERT_TRUE(waitUntil([&] { return shownBill(); }));
    EXPECT_EQ(shownBillId(), *billId) << "the same bill opens";
    // 125.50 + 40 - 10 = 155.50, which is 15,550 paise.
    EXPECT_EQ(shownBill()->bill().totalPaise(), 15550);
    EXPECT_FALSE(screen->pendingBillId());
    EXPECT_EQ(billCount(), 1);
    EXPECT_EQ(stored(draftPath())[u"latestBillId"], Value(*billId));
    // Still 1 after the second attempt: confirming an existing bill must not count as another save
    // of the packing.
    EXPECT_EQ(stored(draftPath())[u"workRevision"], Value(qint64(1)));
    EXPECT_EQ(stored(PharmacyBillingSchema::bill(kStoreUid, *billId))[u"totalPaise"],
              Value(qint64(15550)));
}

TEST_F(PharmacyPackingScreenTest, AnUnconfirmedBillOutlivesASessionChange)
{
    screen = open();
    ASSERT_TRUE(editableSoon());
    pack(u"125.50"_s, u"40"_s);
    losing->loseReplyTo = u"/bills/"_s;
    press(u"pharmacyPackingBill"_s);
    ASSERT_TRUE(waitUntil([&] { return !screen->busy(); }));
    const std::optional<QString> billId = screen->pendingBillId();
    ASSERT_TRUE(billId);

    AuthUser other;
    other.uid = u"store-2"_s;
    other.phoneNumber = u"+919800000099"_s;
    auth.setUser(other);
    ASSERT_TRUE(waitUntil([&] { return unavailable(screen); }));
    // The pending id stays on the page while another operator is signed in, although typed work
    // would be cleared. Losing it would leave the first operator unable to confirm the same bill
    // later.
    EXPECT_EQ(screen->pendingBillId(), billId);

    AuthUser back;
    back.uid = kStoreUid;
    back.phoneNumber = kStorePhone;
    auth.setUser(back);
    ASSERT_TRUE(waitUntil([&] { return !unavailable(screen) && !screen->busy(); }));
    // The page may be visible again before the button is ready, so the enabled state is awaited
    // separately from the two flags above.
    ASSERT_TRUE(
        waitUntil([&] { return in<QPushButton>(screen, u"pharmacyPackingBill"_s)->isEnabled(); }));
    EXPECT_EQ(in<QPushButton>(screen, u"pharmacyPackingBill"_s)->text(), kRepeat);
    EXPECT_EQ(message(screen), kUnconfirmed);
    press(u"pharmacyPackingBill"_s);
    ASSERT_TRUE(waitUntil([&] { return shownBill(); }));
    EXPECT_EQ(shownBillId(), *billId);
    EXPECT_EQ(billCount(), 1);
    EXPECT_EQ(stored(draftPath())[u"latestBillId"], Value(*billId));
}

// Follows one packing through a first bill, a cancelled correction and a completed one. The
// correction is a new bill that names the first; the first is not rewritten, so the count goes
// from 1 to 2.
TEST_F(PharmacyPackingScreenTest, ACorrectedBillAsksWhyAndCancellingChangesNothing)
{
    screen = open();
    ASSERT_TRUE(editableSoon());
    pack(u"125.50"_s, u"40"_s);
    press(u"pharmacyPackingBill"_s);
    ASSERT_TRUE(waitUntil([&] { return shownBill(); }));
    const QString first = shownBillId();
    navigator->pop();
    // The new label depends on the page knowing the saved bill, which may arrive after the page is
    // on top again; the next steps also need it editable.
    ASSERT_TRUE(waitUntil([&] {
        return in<QPushButton>(screen, u"pharmacyPackingBill"_s)->text() == kCorrected
            && screen->editable();
    }));
    EXPECT_EQ(stored(draftPath())[u"latestBillId"], Value(first));
    EXPECT_EQ(stored(draftPath())[u"lineState"], Value(u"12550,4000"_s))
        << "the unsaved packing was billed and saved with the bill";
    // The bill last saved opens from the packing too.
    press(u"pharmacyPackingLatestBill"_s);
    ASSERT_TRUE(waitUntil([&] { return shownBill(); }));
    EXPECT_EQ(shownBillId(), first);
    navigator->pop();

    // Unticking the second medicine is the change to be billed. Its price stays in the field,
    // which matters for the stored line at the end.
    ticks(screen)[1]->click();
    press(u"pharmacyPackingBill"_s);
    QDialog *dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (dialog = shownDialog(u"pharmacyReasonDialog"_s)); }));
    // Cancelling must leave things as they were before the press: one bill, the change still
    // unsaved, and no bill id set aside for a repeat.
    in<QPushButton>(dialog, u"pharmacyReasonCancel"_s)->click();
    ASSERT_TRUE(waitUntil([&] { return !shownDialog(u"pharmacyReasonDialog"_s); }));
    EXPECT_EQ(billCount(), 1);
    EXPECT_TRUE(screen->dirty());
    EXPECT_FALSE(screen->pendingBillId());

    press(u"pharmacyPackingBill"_s);
    ASSERT_TRUE(waitUntil([&] { return (dialog = shownDialog(u"pharmacyReasonDialog"_s)); }));
    auto *reason = in<QPlainTextEdit>(dialog, u"pharmacyReason"_s);
    reason->setPlainText(u"   "_s);
    in<QPushButton>(dialog, u"pharmacyReasonSave"_s)->click();
    // Nothing is expected to happen, so there is no condition to wait for. The test lets pending
    // work run and then checks that the dialog is still open.
    settle();
    EXPECT_TRUE(shownDialog(u"pharmacyReasonDialog"_s)) << "a blank reason does nothing";
    // One character over the limit: the 301st is cut off even when the text is set in one go, and
    // the counter shows the shortened length.
    reason->setPlainText(QString(301, u'x'));
    EXPECT_EQ(reason->toPlainText().size(), 300);
    EXPECT_EQ(in<QLabel>(dialog, u"pharmacyReasonCounter"_s)->text(), u"300/300"_s);
    // The spaces at both ends are there to be trimmed; the stored reason checked below has none.
    reason->setPlainText(u"  एक दवा वापस  "_s);
    in<QPushButton>(dialog, u"pharmacyReasonSave"_s)->click();
    ASSERT_TRUE(waitUntil([&] { return shownBill(); }));
    EXPECT_EQ(shownBill()->bill().correctsBillId(), first);
    EXPECT_EQ(billCount(), 2);
    const QString second = shownBillId();
    EXPECT_EQ(stored(draftPath())[u"latestBillId"], Value(second));
    const Value corrected = stored(PharmacyBillingSchema::bill(kStoreUid, second));
    EXPECT_EQ(corrected[u"correctsBillId"], Value(first));
    EXPECT_EQ(corrected[u"correctionReason"], Value(u"एक दवा वापस"_s));
    // The unticked medicine keeps its price behind a "~": 12550 is packed and billed, while ~4000
    // records a price of 40.00 that is not counted.
    EXPECT_EQ(corrected[u"lineState"], Value(u"12550,~4000"_s));
}

// Tries going back in four states: nothing typed, unsaved work, a save in progress, and new edits
// after that save. Only unsaved work brings up the question.
TEST_F(PharmacyPackingScreenTest, LeavingAsksOverUnsavedWorkAndNeverWhileBusy)
{
    screen = open();
    ASSERT_TRUE(editableSoon());
    // Nothing typed: back goes at once.
    EXPECT_TRUE(navigator->requestPop());
    screen = open();
    ASSERT_TRUE(editableSoon());
    pack(u"125"_s, u"40"_s);

    EXPECT_FALSE(navigator->requestPop());
    QDialog *dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (dialog = shownDialog(u"pharmacyPackingLeave"_s)); }));
    EXPECT_EQ(in<QLabel>(dialog, u"pharmacyPackingLeaveText"_s)->text(),
              u"पैकिंग के बदलाव अभी सेव नहीं हुए हैं। वापस जाने पर ये बदलाव हट जाएँगे।"_s);
    EXPECT_FALSE(navigator->requestPop()) << "one question at a time";
    in<QPushButton>(dialog, u"pharmacyPackingLeaveStay"_s)->click();
    ASSERT_TRUE(waitUntil([&] { return !shownDialog(u"pharmacyPackingLeave"_s); }));
    EXPECT_EQ(navigator->currentPage(), screen);

    // While the save runs, back is refused without a question.
    held->commitGate.emplace();
    press(u"pharmacyPackingSave"_s);
    ASSERT_TRUE(screen->busy());
    EXPECT_FALSE(navigator->requestPop());
    // Gives a wrongly opened dialog the chance to appear before its absence is checked.
    settle();
    EXPECT_FALSE(shownDialog(u"pharmacyPackingLeave"_s));
    EXPECT_FALSE(in<QPushButton>(screen, u"pharmacyPackingBack"_s)->isEnabled());
    // Completing lets the waiting commit go; resetting then empties the gate, so later commits are
    // not stopped by it.
    held->commitGate->complete();
    held->commitGate.reset();
    ASSERT_TRUE(waitUntil([&] { return !screen->busy(); }));

    // The packing has just been saved at 125, so a new price is needed to make the page dirty
    // again and bring the question back.
    enter(prices(screen)[0], u"130"_s);
    EXPECT_FALSE(navigator->requestPop());
    ASSERT_TRUE(waitUntil([&] { return (dialog = shownDialog(u"pharmacyPackingLeave"_s)); }));
    in<QPushButton>(dialog, u"pharmacyPackingLeaveGo"_s)->click();
    ASSERT_TRUE(waitUntil([&] { return navigator->depth() == 1; }));
    // The page went with the pop, so the pointer is cleared rather than left to a destroyed
    // widget.
    screen = nullptr;
}

/// Keeps `dialog` as a person sees it over `page` (see the lab page's pictures).
void keepOver(QWidget *page, QWidget *dialog, const QString &shots, const QString &name)
{
    settle();
    QPixmap picture;
    // Without that display, the dialog draws itself and the picture holds the dialog alone. With
    // it, the screen is photographed over the smallest rectangle that covers both the page's
    // window and the dialog, frames included.
    if (qEnvironmentVariable("PARVELO_WM_DISPLAY").isEmpty()) {
        picture = dialog->grab();
    } else {
        const QRect shown = page->window()->frameGeometry().united(dialog->frameGeometry());
        picture
            = dialog->screen()->grabWindow(0, shown.x(), shown.y(), shown.width(), shown.height());
    }
    // save() does not create folders, so the directory in `shots` has to exist already.
    picture.save(shots + u'/' + name + u".png"_s);
}

TEST_F(PharmacyPackingScreenTest, Screenshots)
{
    const QString shots = qEnvironmentVariable("PARVELO_SCREENSHOT_DIR");
    // Skipped in ordinary runs; the behaviour pictured here is checked by the other tests.
    if (shots.isEmpty())
        GTEST_SKIP() << "pictures only when PARVELO_SCREENSHOT_DIR is set";
    screen = open();
    ASSERT_TRUE(editableSoon());
    pack(u"125.50"_s, {}, u"10"_s);
    test::keepScreenshot(navigator.get(), u"packing_discount_unpriced"_s);

    std::unique_ptr<Navigator> otherNavigator;
    PharmacyPackingScreen *other = openOn(otherNavigator, 1);
    ASSERT_TRUE(editableSoon(other));
    enter(prices(other)[1], u"45"_s);
    press(u"pharmacyPackingSave"_s);
    // The other page has typed 45 by now, so the first page's save turns into a conflict there and
    // the picture shows the card over unsaved edits.
    ASSERT_TRUE(waitUntil([&] { return message(other) == kConflict; }));
    test::keepScreenshot(otherNavigator.get(), u"packing_conflict"_s);
    otherNavigator.reset();

    ASSERT_TRUE(waitUntil([&] { return !screen->busy(); }));
    press(u"pharmacyPackingBill"_s);
    ASSERT_TRUE(waitUntil([&] { return shownBill(); }));
    navigator->pop();
    ASSERT_TRUE(editableSoon());
    // The reason dialog appears only for a packing that already has a bill, so one bill is issued
    // and closed first, and this second press opens the dialog.
    press(u"pharmacyPackingBill"_s);
    QDialog *dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (dialog = shownDialog(u"pharmacyReasonDialog"_s)); }));
    in<QPlainTextEdit>(dialog, u"pharmacyReason"_s)->setPlainText(u"एक दवा वापस"_s);
    // A window that has not been exposed yet may not be painted, and the screen capture would then
    // miss it.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    keepOver(navigator.get(), dialog, shots, u"packing_reason_dialog"_s);
    closeDialogs();

    reviseFeed(1,
               {u"Paracetamol 650mg"_s, u"Cetirizine 10mg"_s, u"ORS ➔ after each loose stool"_s});
    // Three rows show that the new revision has arrived. The next wait makes sure that the reader
    // has the prescription again, so the picture shows the changed list and not the unavailable
    // text.
    ASSERT_TRUE(waitUntil([&] { return ticks(screen).size() == 3; }));
    ASSERT_TRUE(waitUntil([&] { return !unavailable(screen); }));
    test::keepScreenshot(navigator.get(), u"packing_changed_prescription"_s);
}

} // namespace
} // namespace parvelo::pharmacy_billing_screen_test
