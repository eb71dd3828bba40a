// Every window and dialog the screen tests can open, at the size it opens with, on a 1024×768
// screen less its taskbar: nothing wider or taller than the screen, no sideways scrolling, and
// no button squashed below its own height or pushed out of view.

#include "models/booking/staff_booking_kind.h"
#include "models/diagnostics/diagnostic_paths.h"
#include "models/queue/console/token_action.h"
#include "platform/async/detach.h"
#include "platform/auth/auth_user.h"
#include "services/drafts/private_draft_store.h"
#include "services/queue/queue_service.h"
#include "support/case_name.h"
#include "support/drivers/screenshots.h"
#include "support/drivers/shown_widgets.h"
#include "support/fakes/fake_auth_client.h"
#include "support/fakes/fake_url_opener.h"
#include "support/fakes/memory_secure_storage.h"
#include "support/fixtures/business_home_world.h"
#include "support/fixtures/document_builders.h"
#include "support/fixtures/live_queue_world.h"
#include "support/fixtures/payment_ledger_documents.h"
#include "support/fixtures/prescription_dialog_world.h"
#include "support/fixtures/shell/test_session.h"
#include "ui/booking/staff_booking_receipt_dialog.h"
#include "ui/business/profile/profile_settings_dialog.h"
#include "ui/consultation/diagnostic_order_dialog.h"
#include "ui/consultation/prescription_dialog.h"
#include "ui/payments/ledger_receipt_dialog.h"
#include "ui/payments/payment_entry_dialog.h"
#include "ui/payments/payment_ledger_screen.h"
#include "ui/queue/current_token_card.h"
#include "ui/queue/live_queue_screen.h"
#include "ui/queue/walk_in_token_dialog.h"
#include "ui/staff/staff_management_screen.h"

#include "payments/payment_ledger_screen_world.h"
#include "reports/report_screen_world.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace Qt::StringLiterals;

namespace parvelo::window_fit_test {
namespace {

using namespace test;

/// A 1024×768 screen less a taskbar.
constexpr QSize kScreen {1024, 728};
/// What a window manager's title bar takes of that height.
constexpr int kTitleBar = 30;
/// The room a window's own area has on that screen.
constexpr QSize kRoom {kScreen.width(), kScreen.height() - kTitleBar};
/// The main window as the program opens it.
constexpr QSize kMainWindow {1024, 720};

QString sizeText(QSize size)
{
    return u"%1×%2"_s.arg(size.width()).arg(size.height());
}

QString nameOf(const QWidget *widget)
{
    if (!widget->objectName().isEmpty())
        return widget->objectName();
    if (const auto *button = qobject_cast<const QAbstractButton *>(widget))
        return u"“"_s + button->text() + u"”"_s;
    return QString::fromUtf8(widget->metaObject()->className());
}

/// The nearest scroll area that holds `widget`, or none.
const QAbstractScrollArea *scrolledBy(const QWidget *widget, const QWidget *window)
{
    for (const QWidget *up = widget->parentWidget(); up && up != window; up = up->parentWidget()) {
        if (const auto *area = qobject_cast<const QAbstractScrollArea *>(up))
            return area;
    }
    return nullptr;
}

/// What of `window`, as it is now, does not fit the screen: one line each.
QStringList misfits(QWidget *window)
{
    QStringList found;
    const QSize least = window->minimumSizeHint().expandedTo(window->minimumSize());
    if (least.width() > kRoom.width() || least.height() > kRoom.height())
        found << u"needs at least "_s + sizeText(least);
    if (window->width() > kRoom.width() || window->height() > kRoom.height())
        found << u"is "_s + sizeText(window->size());
    for (QAbstractScrollArea *area : window->findChildren<QAbstractScrollArea *>()) {
        if (!area->isVisible())
            continue;
        if (area->horizontalScrollBar()->isVisible())
            found << nameOf(area) + u" scrolls sideways"_s;
        const auto *scroll = qobject_cast<QScrollArea *>(area);
        if (scroll && scroll->widget() && scroll->widget()->width() > area->viewport()->width())
            found << nameOf(area) + u" cuts its content at the side"_s;
    }
    for (QAbstractButton *button : window->findChildren<QAbstractButton *>()) {
        if (!button->isVisible())
            continue;
        // A button whose text wraps needs the height its width gives it.
        const int needed = button->hasHeightForWidth() ? button->heightForWidth(button->width())
                                                       : button->sizeHint().height();
        if (button->height() < needed)
            found << nameOf(button) + u" is squashed to "_s + QString::number(button->height())
                    + u" of "_s + QString::number(needed);
        // What a scroll area holds may lie out of view; everything else must show whole.
        const QRect place(button->mapTo(window, QPoint(0, 0)), button->size());
        if (!scrolledBy(button, window) && !window->rect().contains(place))
            found << nameOf(button) + u" lies outside the window"_s;
    }
    return found;
}

/// A test world held open outside a test of its own class, set up and torn down around one
/// window.
template<typename World>
class Held final : public World
{
public:
    Held() { World::SetUp(); }
    ~Held() override { World::TearDown(); }
    Held(const Held &) = delete;
    Held &operator=(const Held &) = delete;

    void TestBody() override { }
};

/// A window a case opened, and the world it stands in, which goes after it.
struct Opened
{
    std::shared_ptr<void> world;
    QPointer<QWidget> window;
};

struct WindowCase
{
    const char *name;
    std::function<Opened()> open;
};

// --- The payment ledger and its dialogs -----------------------------------------------------

using LedgerWorld = Held<PaymentLedgerScreenWorld>;

const QDate kLedgerDay(2025, 3, 1);

Timestamp ledgerTime(int hour, int minute)
{
    return businessDayStart(kLedgerDay) + std::chrono::hours(hour) + std::chrono::minutes(minute);
}

/// A busy day at the counter: payments and refunds, cash, UPI and online, long names and two
/// counters whose uids are longer than a name.
void seedBusyDay(LedgerWorld &world)
{
    world.seedToken();
    // A counter that types the address into the name, as many do.
    const QString names[]
        = {u"Meena Devi Sharma w/o Rajesh Kumar Sharma, House 14, Gali 3, Ward 12, "
           u"Near Old Bus Stand, behind Hanuman Mandir, Station Road, Civil "
           u"Lines, Bareilly, Uttar Pradesh 243001, mobile of son 9876543210"_s,
           u"Ravi Kumar"_s, u"Shrimati Kamla Devi Chaturvedi"_s, u"Gopal Das"_s};
    const QString counters[] = {ownerUid, u"reception-counter-2-evening-shift-uid-0042"_s};
    const char *methods[] = {"cash", "upi", "cash", "razorpay"};
    for (int i = 0; i < 8; ++i) {
        const bool refund = i == 2 || i == 6;
        world.seedEntry(u"PayEntry%1"_s.arg(i, 4, 10, QChar(u'0')),
                        ledgerEntry(PaymentLedgerScreenWorld::tokenTarget(),
                                    refund ? "refund" : "payment", methods[i % 4], 15000 + 100 * i,
                                    {{u"createdAt"_s, ledgerTime(17, 0 - i)},
                                     {u"actorUid"_s, counters[i % 2]},
                                     {u"patientName"_s, names[i % 4]},
                                     {u"reference"_s, u"UPI-4155-2025-0301-7731"_s}}));
    }
}

/// The ledger in the program's main window.
Opened ledgerWindow(std::shared_ptr<LedgerWorld> world)
{
    world->window->resize(kMainWindow);
    world->window->setWindowTitle(u"Parvelo"_s);
    settle();
    return {world, world->window.get()};
}

/// The shown dialog of type `Dialog` in the world's window, once it shows.
template<typename Dialog>
Dialog *shownDialog(LedgerWorld &world)
{
    Dialog *dialog = nullptr;
    waitUntil([&] {
        dialog = world.window->findChild<Dialog *>();
        return dialog && dialog->isVisible();
    });
    settle();
    return dialog;
}

Opened dayLedger()
{
    auto world = std::make_shared<LedgerWorld>();
    seedBusyDay(*world);
    world->openLoaded(std::nullopt);
    EXPECT_EQ(world->screen->receipts().size(), 8u)
        << world->screen->errorText().value_or(QString()).toStdString();
    return ledgerWindow(world);
}

Opened accountLedger()
{
    auto world = std::make_shared<LedgerWorld>();
    seedBusyDay(*world);
    world->openLoaded(PaymentLedgerScreenWorld::tokenTarget());
    return ledgerWindow(world);
}

Opened ledgerReceipt()
{
    Opened ledger = dayLedger();
    auto &world = *std::static_pointer_cast<LedgerWorld>(ledger.world);
    detach(world.screen->_receipt(world.screen->receipts().front()));
    return {ledger.world, shownDialog<LedgerReceiptDialog>(world)};
}

Opened combinedReceipt()
{
    Opened ledger = accountLedger();
    auto &world = *std::static_pointer_cast<LedgerWorld>(ledger.world);
    world.button(u"ledgerCombinedButton"_s)->click();
    return {ledger.world, shownDialog<LedgerReceiptDialog>(world)};
}

/// The account of a token not yet paid for, and the form that takes its fee.
Opened paymentEntry()
{
    auto world = std::make_shared<LedgerWorld>();
    world->seedToken();
    world->openLoaded(PaymentLedgerScreenWorld::tokenTarget());
    ledgerWindow(world);
    world->button(u"ledgerRecordButton"_s)->click();
    return {world, shownDialog<PaymentEntryDialog>(*world)};
}

/// The token's receipt as the counter sees it once the token is issued, with the fee's form
/// opened for a part payment: the tallest the dialog gets.
Opened tokenReceipt(const std::function<void(LedgerWorld &)> &before = {})
{
    auto world = std::make_shared<LedgerWorld>();
    const std::initializer_list<ValueMap::Entry> tokenFields {
        {u"queueDate"_s, u"2025-03-01"_s},
        {u"customerName"_s, u"Meena Devi Sharma w/o Rajesh Kumar Sharma"_s}};
    world->seedToken(15000, tokenFields);
    if (before)
        before(*world);
    world->openLoaded(std::nullopt);
    ledgerWindow(world);
    const Value stored = paymentToken(ownerUid, 7, 15000, tokenFields);
    auto *dialog = new StaffBookingReceiptDialog(IssuedToken(7, stored.map()),
                                                 StaffBookingKind::walkIn, world->screen->service(),
                                                 world->clock, nullptr, world->screen);
    dialog->show();
    waitUntil([&] { return dialog->paymentForm() && dialog->paymentForm()->isVisible(); });
    if (PaymentEntryDialog *form = dialog->paymentForm()) {
        if (auto *more = form->findChild<QPushButton *>(u"paymentMoreOptions"_s))
            more->click();
        waitUntil([&] {
            auto *amount = form->findChild<QLineEdit *>(u"paymentAmount"_s);
            return amount && amount->isVisible();
        });
    }
    settle();
    return {world, dialog};
}

/// The token's receipt once part of the fee was taken: the lines of what is paid and still due,
/// and the form for the rest opened for another part.
Opened tokenReceiptAfterPartPayment()
{
    return tokenReceipt([](LedgerWorld &world) {
        const PaymentTarget target = PaymentLedgerScreenWorld::tokenTarget();
        world.seedEntry(u"PartPaid"_s, entryAt(target, "payment", "cash", 5000, ledgerTime(11, 0)));
        PaymentTotals totals;
        totals.revision = 1;
        totals.receivedPaise = 5000;
        totals.cashReceivedPaise = 5000;
        world.write(PaymentPaths::account(target), ledgerAccount(target, totals));
    });
}

// --- The queue console and what it opens --------------------------------------------------

using QueueWorld = Held<LiveQueueWorld>;

/// 12 March 2026, 10:03 India time: the queue's own day.
const Timestamp kQueueMorning = Timestamp::fromMicros(1'773'290'000'000'000);

/// The owner's console over a queue whose token 1 is served and token 2 waits, with a priced
/// test in the clinic's catalogue.
std::shared_ptr<QueueWorld> servedConsole()
{
    auto world = std::make_shared<QueueWorld>();
    world->clock.setNow(kQueueMorning);
    AuthUser doctor;
    doctor.uid = ownerUid;
    world->consoleAuth.setUser(doctor);
    world->putQueue({{u"currentToken"_s, 1}, {u"transitionRevision"_s, 1}, {u"totalIssued"_s, 2}});
    world->putToken(1, u"रमेश"_s);
    world->putToken(2, u"Meena Devi Sharma w/o Rajesh Kumar Sharma"_s);
    ValueMap cbc {{u"testName"_s, u"CBC"_s}, {u"pricePaise"_s, 15000}};
    world->write(DiagnosticPaths::catalog(ownerUid),
                 fields({{u"schemaVersion"_s, 1}, {u"items"_s, Value(ValueList {Value(cbc)})}}));
    world->openAsOwner(u"Clinic"_s, {{u"consultationFee"_s, 250}, {u"followUpDays"_s, 5}});
    waitUntil([&] { return world->card()->isVisibleTo(world->console); });
    world->gate->resize(kMainWindow);
    settle();
    return world;
}

/// The shown dialog of type `Dialog` over the console, once it shows.
template<typename Dialog>
Dialog *shownOverConsole(QueueWorld &world)
{
    Dialog *dialog = nullptr;
    waitUntil([&] {
        dialog = onlyShown<Dialog>(world.console);
        return dialog != nullptr;
    });
    settle();
    return dialog;
}

Opened queueConsole()
{
    auto world = servedConsole();
    return {world, world->gate.get()};
}

Opened walkInToken()
{
    auto world = servedConsole();
    world->button(u"liveQueueWalkIn"_s)->click();
    return {world, shownOverConsole<WalkInTokenDialog>(*world)};
}

Opened testOrder()
{
    auto world = servedConsole();
    world->card()->button(TokenAction::testOrder)->click();
    auto *dialog = shownOverConsole<DiagnosticOrderDialog>(*world);
    waitUntil([&] { return dialog && !dialog->loading(); });
    return {world, dialog};
}

// --- The doctor's prescription -------------------------------------------------------------

/// The prescription world with its opening in reach of a case.
class PrescriptionReach : public PrescriptionDialogWorld
{
public:
    /// The dialog of the world's token over a console in the program's main window.
    QWidget *openInMainWindow()
    {
        window->resize(kMainWindow);
        settle();
        return open();
    }
};

Opened prescription()
{
    auto world = std::make_shared<Held<PrescriptionReach>>();
    QWidget *dialog = world->openInMainWindow();
    return {world, dialog};
}

// --- The daily report, the staff page and the profile ---------------------------------------

Opened dailyReport()
{
    auto world = std::make_shared<Held<ReportScreenWorld>>();
    world->open();
    const QDate day(2025, 3, 31);
    std::vector<ReportRow> rows;
    const QString names[]
        = {u"रमेश कुमार"_s, u"Meena Devi Sharma w/o Rajesh Kumar Sharma"_s, u"Mohan Lal"_s};
    for (int i = 1; i <= 12; ++i)
        rows.push_back(ReportRow::fromToken(
            QString::number(i), day,
            reportToken(i, names[i % 3], i % 4 ? u"completed"_s : u"waiting"_s,
                        {{u"consultationFee"_s, 300}, {u"paymentStatus"_s, u"paid"_s}}),
            Value()));
    world->answer(1, std::move(rows));
    world->window->resize(kMainWindow);
    settle();
    return {world, world->window.get()};
}

/// The owner's staff page as the program pushes it.
class StaffReach : public BusinessAccessWorld
{
public:
    void SetUp() override
    {
        BusinessAccessWorld::SetUp();
        setSnackBarTimers(&clock);
        write(u"users/"_s + ownerUid, with(Value(activeOwner()), {{u"category"_s, u"Clinic"_s}}));
        auth.addAccount(ownerUid, u"owner@example.com"_s, u"owner pass"_s);
        auth.setCurrentUser(ownerUid);
        ownerStore = std::make_unique<Firestore>(server, CallerIdentity {ownerUid, {}});
    }

    void TearDown() override
    {
        BusinessHomeWorld::closeDialogs();
        navigator.reset();
        flushDeferredDeletes();
        ownerStore.reset();
        settle();
        setSnackBarTimers(nullptr);
        BusinessAccessWorld::TearDown();
    }

    QWidget *openInMainWindow()
    {
        navigator = std::make_unique<Navigator>();
        navigator->resize(kMainWindow);
        navigator->push(new QWidget);
        screen = new StaffManagementScreen(testSession({.auth = auth,
                                                        .firestore = *ownerStore,
                                                        .clock = clock,
                                                        .urls = urls,
                                                        .drafts = drafts}),
                                           std::nullopt);
        navigator->push(screen);
        navigator->show();
        waitUntil([&] { return screen && !screen->busy() && !screen->checkingPermissions(); });
        settle();
        return navigator.get();
    }

    FakeAuthClient auth;
    std::unique_ptr<Firestore> ownerStore;
    FakeUrlOpener urls;
    MemorySecureStorage draftStorage;
    PrivateDraftStore drafts {draftStorage, clock};
    std::unique_ptr<Navigator> navigator;
    QPointer<StaffManagementScreen> screen;
};

Opened staffScreen()
{
    auto world = std::make_shared<Held<StaffReach>>();
    QWidget *window = world->openInMainWindow();
    return {world, window};
}

QCoro::Task<> keepProfile(ValueMap)
{
    co_return;
}

QCoro::Task<std::optional<AccountLoginIdentity>> noLoginChange(std::optional<QString>,
                                                               std::optional<QString>)
{
    co_return std::nullopt;
}

/// The main window, and over it the profile of a clinic with every field filled.
struct ProfileOverWindow
{
    ProfileOverWindow()
    {
        window.resize(kMainWindow);
        window.show();
        AccountLoginIdentity identity;
        identity.uid = ownerUid;
        identity.email = u"asha@example.in"_s;
        identity.hasPassword = true;
        dialog = new ProfileSettingsDialog(
            Value(ValueMap {{u"role"_s, u"owner"_s},
                            {u"category"_s, u"Clinic"_s},
                            {u"name"_s, u"Dr. Asha Verma"_s},
                            {u"businessName"_s, u"Sehat Clinic and Diagnostic Centre"_s},
                            {u"address"_s, u"Ward 4, Near Old Bus Stand, Sagar"_s},
                            {u"email"_s, u"contact@sehat.in"_s},
                            {u"phone"_s, u"+919800000001"_s},
                            {u"consultationFee"_s, 300},
                            {u"followUpDays"_s, 7}}),
            keepProfile, identity, noLoginChange, [] { return true; }, &window);
        dialog->show();
        settle();
    }
    ~ProfileOverWindow()
    {
        delete dialog.data();
        flushDeferredDeletes();
    }
    ProfileOverWindow(const ProfileOverWindow &) = delete;
    ProfileOverWindow &operator=(const ProfileOverWindow &) = delete;

    QWidget window;
    QPointer<ProfileSettingsDialog> dialog;
};

Opened profileSettings()
{
    auto held = std::make_shared<ProfileOverWindow>();
    return {held, held->dialog.data()};
}

const WindowCase kWindows[] = {
    {"DayLedger", dayLedger},
    {"AccountLedger", accountLedger},
    {"LedgerReceipt", ledgerReceipt},
    {"CombinedReceipt", combinedReceipt},
    {"PaymentEntry", paymentEntry},
    {"TokenReceiptWithPartPayment", [] { return tokenReceipt(); }},
    {"TokenReceiptAfterPartPayment", tokenReceiptAfterPartPayment},
    {"QueueConsole", queueConsole},
    {"WalkInToken", walkInToken},
    {"TestOrder", testOrder},
    {"Prescription", prescription},
    {"DailyReport", dailyReport},
    {"StaffScreen", staffScreen},
    {"ProfileSettings", profileSettings},
};

class WindowFitTest : public testing::TestWithParam<WindowCase>
{ };

TEST_P(WindowFitTest, FitsA1024By768Screen)
{
    const Opened opened = GetParam().open();
    ASSERT_TRUE(opened.window) << "the window did not open";
    QWidget *window = opened.window->window();
    // A window manager keeps a window to the screen: it gets no more room than the screen has.
    if (window->width() > kRoom.width() || window->height() > kRoom.height())
        window->resize(window->size().boundedTo(kRoom));
    settle();
    const QString name = u"fit_"_s + QString::fromUtf8(GetParam().name);
    keepScreenshot(window, name);
    const QString shots = qEnvironmentVariable("PARVELO_SCREENSHOT_DIR");
    // The whole display too: where a dialog lands on the screen matters as much as its size.
    if (!shots.isEmpty() && window->screen())
        window->screen()->grabWindow(0).save(shots + u'/' + name + u"_display.png"_s);
    EXPECT_EQ(misfits(window).join(u"\n"_s).toStdString(), "");
}

INSTANTIATE_TEST_SUITE_P(Windows, WindowFitTest, testing::ValuesIn(kWindows), CaseName());

} // namespace
} // namespace parvelo::window_fit_test
