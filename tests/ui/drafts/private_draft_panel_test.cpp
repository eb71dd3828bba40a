/*
 * Drives the draft panel through its named child widgets, with a real controller and store over a
 * storage that can be held shut or made to fail. A test usually seeds storage with put, opens the
 * panel on makeController's result and then runs load, whose outcome decides whether the form is
 * held, released, or shown beside a message or a stored note. Starting load with startTask while
 * the storage is closed keeps the lookup pending so that the state in between can be checked. The
 * form is judged by real clicks and typing, not by its enabled flag.
 */
#include "ui/drafts/private_draft_panel.h"

#include "services/drafts/private_draft_controller.h"
#include "services/drafts/private_draft_store.h"
#include "support/async/run_task.h"
#include "support/fakes/gated_secure_storage.h"
#include "support/fakes/manual_clock.h"

#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace parvelo::private_draft_panel_test {
namespace {

using namespace test;

// Both the fixture's clock and the records written by put use this instant, so a seeded draft has
// no age when it is looked up.
const Timestamp kNow = *Timestamp::fromIso8601(u"2026-01-05T04:30:00Z"_s);
const PrivateDraftScope kScope(u"u1"_s, u"b1"_s, u"staff_booking"_s, u"Clinic_walkIn"_s, 0);

class PrivateDraftPanelTest : public testing::Test
{
protected:
    // Runs while the members are still alive. Leftover dialogs go first, then the panel, which was
    // given a raw pointer to the controller, and then the controller; the flush finishes whatever
    // they queued for deletion.
    ~PrivateDraftPanelTest() override
    {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (auto *dialog = qobject_cast<QDialog *>(widget))
                delete dialog;
        }
        panel.reset();
        controller.reset();
        flushDeferredDeletes();
    }

    /// The panel over a small form: a field and a button that counts its clicks.
    void open(PrivateDraftController *draft, PrivateDraftPanel::Labels labels = {})
    {
        // The form is placed inside the panel, so field and button are borrowed pointers that are
        // good only as long as the panel lives.
        auto *form = new QWidget;
        auto *layout = new QVBoxLayout(form);
        field = new QLineEdit;
        layout->addWidget(field);
        button = new QPushButton(u"Save"_s);
        QObject::connect(button, &QPushButton::clicked, [this] { ++formClicks; });
        layout->addWidget(button);
        panel = std::make_unique<PrivateDraftPanel>(
            draft, [this](const ValueMap &data) { restored = data; }, form, std::move(labels));
        panel->resize(480, 360);
        panel->show();
        // Without an active window hasFocus answers false, and the focus checks would fail for the
        // wrong reason.
        QApplication::setActiveWindow(panel.get());
    }

    // The fixture keeps ownership and the returned pointer is borrowed. A second call destroys the
    // controller made before it. The starting data has just an empty name, so other keys seen in a
    // test come from a seeded draft or from record.
    PrivateDraftController *makeController(const PrivateDraftScope &scope = kScope)
    {
        controller = std::make_unique<PrivateDraftController>(
            ValueMap {{u"name"_s, u""_s}}, [] { return true; }, scope, store, clock);
        return controller.get();
    }

    // Writes a complete record under the scope's own key straight into the memory behind the gate,
    // as if an earlier run had left it. Neither the store nor the controller takes part, so it
    // must be called before load.
    void put(const PrivateDraftScope &scope, const ValueMap &data)
    {
        const PrivateDraftRecord record(data, scope, kNow);
        runTask(storage.memory().write(scope.key(), QString::fromUtf8(record.toJson())));
    }

    // Gives null when there is no child of that name or when it is of another type, so callers
    // that dereference it rely on the part existing.
    template<typename Widget = QWidget>
    Widget *part(const QString &name) const
    {
        return panel->findChild<Widget *>(name);
    }
    // A part that does not exist and one that is hidden both count as not shown.
    bool shows(const QString &name) const { return part(name) && part(name)->isVisible(); }

    /// Whether the form takes a click, typing and the focus.
    bool formReachable()
    {
        // A closed dialog leaves no window active offscreen.
        QApplication::setActiveWindow(panel.get());
        // Clicks add up over the whole test, so the change since this point is what counts, not
        // the total.
        const int clicks = formClicks;
        QTest::mouseClick(button, Qt::LeftButton);
        // clear works on a disabled field too, so old text cannot pass for typed text: the "ab"
        // compared below has to come from the key events.
        field->clear();
        field->setFocus();
        QTest::keyClicks(field, u"ab"_s);
        const bool typed = field->text() == u"ab"_s;
        const bool focused = field->hasFocus();
        field->clear();
        // All three must work for true, so a false result says that at least one was refused, not
        // that each was. When the form is reachable, the call leaves the focus in the field.
        return formClicks > clicks && typed && focused;
    }

    // Finds the viewing dialog among the application's top-level windows. Visibility is part of
    // the test because a closed dialog can stay in that list until it is deleted.
    QDialog *viewDialog() const
    {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            auto *dialog = qobject_cast<QDialog *>(widget);
            if (dialog && dialog->isVisible()
                && dialog->objectName() == u"privateDraftViewDialog"_s)
                return dialog;
        }
        return nullptr;
    }

    // The declaration order matters: the store is built on storage and clock, so they must come
    // before it and outlive it, and the same goes for the controller built on the store.
    ManualClock clock {kNow};
    GatedSecureStorage storage;
    PrivateDraftStore store {storage, clock};
    std::unique_ptr<PrivateDraftController> controller;
    std::unique_ptr<PrivateDraftPanel> panel;
    QLineEdit *field = nullptr;
    QPushButton *button = nullptr;
    int formClicks = 0;
    // Stays empty until the panel calls back, which tells "never restored" apart from "restored
    // with an empty map".
    std::optional<ValueMap> restored;
};

TEST_F(PrivateDraftPanelTest, WithoutAControllerTheFormStandsAlone)
{
    open(nullptr);
    for (const QString &name : {u"privateDraftProgress"_s, u"privateDraftMessage"_s,
                                u"privateDraftCard"_s, u"privateDraftStoredRow"_s}) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_FALSE(shows(name));
    }
    EXPECT_TRUE(formReachable());
}

TEST_F(PrivateDraftPanelTest, WhileTheDraftIsLookedUpTheFormTakesNoInput)
{
    // The closed gate holds the read, so load stays pending. It is started with startTask because
    // runTask would wait for an end that cannot come before the gate opens.
    storage.close();
    open(makeController());
    const auto loading = startTask(controller->load());
    settle();
    EXPECT_TRUE(shows(u"privateDraftProgress"_s));
    EXPECT_FALSE(formReachable());

    storage.open();
    ASSERT_TRUE(waitUntil([&] { return loading->done(); }));
    // Nothing was seeded, so the lookup ends without an offer and the form opens up directly.
    EXPECT_FALSE(shows(u"privateDraftProgress"_s));
    EXPECT_FALSE(shows(u"privateDraftCard"_s));
    EXPECT_TRUE(formReachable());
}

TEST_F(PrivateDraftPanelTest, TheFormsFirstFieldGetsTheFocusOnceTheDraftIsSettled)
{
    // The form asks for its first field while the draft is still looked up; a disabled field
    // cannot take it then, so it must arrive when the form opens up.
    storage.close();
    open(makeController());
    // Item 0 of the container's layout is the form handed to open. With the field as its focus
    // proxy, focus given to the form ends up in the field, so the test can name the exact widget
    // to expect.
    panel->findChild<QWidget *>(u"privateDraftForm"_s)
        ->layout()
        ->itemAt(0)
        ->widget()
        ->setFocusProxy(field);
    const auto loading = startTask(controller->load());
    settle();
    field->setFocus();
    EXPECT_FALSE(field->hasFocus());

    storage.open();
    ASSERT_TRUE(waitUntil([&] { return loading->done(); }));
    // focusWidget is the child the window remembers, while hasFocus also needs the window to be
    // active; both are checked so that the field really receives the keys.
    EXPECT_EQ(panel->focusWidget(), field);
    EXPECT_TRUE(field->hasFocus());
}

TEST_F(PrivateDraftPanelTest, ARestoreOfferHoldsTheFormUntilDecided)
{
    // The phone is not part of the controller's starting data, so the comparison after the restore
    // also shows that additional stored keys are handed back.
    put(kScope, {{u"name"_s, u"Asha"_s}, {u"phone"_s, u"9876501234"_s}});
    open(makeController());
    runTask(controller->load());

    ASSERT_TRUE(shows(u"privateDraftCard"_s));
    EXPECT_EQ(part<QLabel>(u"privateDraftCardText"_s)->text(),
              u"इस डिवाइस पर अधूरा ड्राफ्ट मिला है। वापस लाएँ या हटाएँ।"_s);
    auto *restore = part<QPushButton>(u"privateDraftRestoreButton"_s);
    EXPECT_TRUE(restore->isVisible());
    EXPECT_EQ(restore->text(), u"ड्राफ्ट वापस लाएँ"_s);
    EXPECT_TRUE(restore->hasFocus()) << "the decision is where the keyboard is";
    // A page that hands its focus to the panel (a page just opened) lands on the question too,
    // never in the held form.
    restore->clearFocus();
    panel->setFocus(Qt::OtherFocusReason);
    EXPECT_TRUE(restore->hasFocus());
    EXPECT_EQ(part<QPushButton>(u"privateDraftDiscardButton"_s)->text(), u"ड्राफ्ट हटाएँ"_s);
    EXPECT_FALSE(shows(u"privateDraftViewButton"_s));
    EXPECT_FALSE(shows(u"privateDraftKeepButton"_s));
    EXPECT_FALSE(formReachable());

    restore->click();
    ASSERT_TRUE(restored);
    EXPECT_EQ(Value(*restored),
              Value(ValueMap {{u"name"_s, u"Asha"_s}, {u"phone"_s, u"9876501234"_s}}));
    EXPECT_FALSE(shows(u"privateDraftCard"_s));
    EXPECT_TRUE(formReachable());
    panel->setFocus(Qt::OtherFocusReason);
    // No focus proxy is set in this test, so the focus may rest on the form widget itself or on
    // its field; either one is outside the card.
    EXPECT_TRUE(field->parentWidget()->hasFocus() || field->hasFocus());

    // Restoring does not use up the stored copy: the note stays, and the draft remains until it is
    // discarded or otherwise removed.
    ASSERT_TRUE(shows(u"privateDraftStoredRow"_s));
    EXPECT_EQ(part<QLabel>(u"privateDraftStoredNote"_s)->text(),
              u"अधूरा ड्राफ्ट इस डिवाइस पर सुरक्षित है (7 दिन)। अंतिम सेव करना बाकी है।"_s);
    EXPECT_EQ(part<QLabel>(u"privateDraftStoredNote"_s)->font().pixelSize(), 12);
    auto *discardStored = part<QPushButton>(u"privateDraftDiscardStoredButton"_s);
    EXPECT_EQ(discardStored->text(), u"स्थानीय ड्राफ्ट हटाएँ"_s);
    discardStored->click();
    // The row goes once the deletion has been carried out, so the test waits for it before it
    // looks into the storage.
    ASSERT_TRUE(waitUntil([&] { return !shows(u"privateDraftStoredRow"_s); }));
    EXPECT_FALSE(storage.memoryEntries().contains(kScope.key()));
}

TEST_F(PrivateDraftPanelTest, AConflictCanOnlyBeViewedDeletedOrSetAside)
{
    // The draft is stored under revision 0 while the controller opens at revision 1. That mismatch
    // alone makes a conflict, so the draft may be viewed but is not offered for restoring.
    put(kScope.withRevision(0), {{u"patientId"_s, u"p1"_s}, {u"name"_s, u"Asha"_s}});
    open(makeController(kScope.withRevision(1)), {{u"name"_s, u"मरीज़"_s}});
    runTask(controller->load());

    ASSERT_TRUE(shows(u"privateDraftCard"_s));
    EXPECT_EQ(part<QLabel>(u"privateDraftCardText"_s)->text(),
              u"सर्वर रिकॉर्ड बदल चुका है। पुराना ड्राफ्ट सुरक्षित रखा है; अपने-आप लागू नहीं होगा।"_s);
    EXPECT_FALSE(shows(u"privateDraftRestoreButton"_s));
    EXPECT_TRUE(shows(u"privateDraftDiscardButton"_s));
    EXPECT_EQ(part<QPushButton>(u"privateDraftViewButton"_s)->text(), u"ड्राफ्ट देखें"_s);
    EXPECT_EQ(part<QPushButton>(u"privateDraftKeepButton"_s)->text(), u"सुरक्षित रखें और आगे बढ़ें"_s);
    EXPECT_FALSE(formReachable());

    part<QPushButton>(u"privateDraftViewButton"_s)->click();
    ASSERT_TRUE(waitUntil([&] { return viewDialog() != nullptr; }));
    QDialog *dialog = viewDialog();
    EXPECT_EQ(dialog->windowTitle(), u"पुराना सुरक्षित ड्राफ्ट"_s);
    // Two stored entries give one line: patientId is left out, and name takes the label passed to
    // open instead of the built-in one.
    EXPECT_EQ(dialog->findChild<QPlainTextEdit *>(u"privateDraftViewText"_s)->toPlainText(),
              u"मरीज़: Asha"_s);
    auto *close = dialog->findChild<QPushButton *>(u"privateDraftViewClose"_s);
    EXPECT_EQ(close->text(), u"बंद करें"_s);
    close->click();
    ASSERT_TRUE(waitUntil([&] { return viewDialog() == nullptr; }));
    EXPECT_TRUE(controller->hasConflict()) << "viewing changes nothing";

    part<QPushButton>(u"privateDraftKeepButton"_s)->click();
    EXPECT_FALSE(shows(u"privateDraftCard"_s));
    EXPECT_TRUE(formReachable());
    // Setting the draft aside frees the form but must leave the old record under its revision 0
    // key; a delete here would lose the user's data.
    EXPECT_TRUE(storage.memoryEntries().contains(kScope.withRevision(0).key()));
}

// Calls the static draftText directly, so no panel is opened and the rules for labels and values
// are checked apart from the dialog.
TEST_F(PrivateDraftPanelTest, TheViewingTextLabelsEachEntry)
{
    struct Case
    {
        const char *name;
        ValueMap data;
        PrivateDraftPanel::Labels labels;
        QString text;
    };
    // Entries keep the order of the data and are parted by a blank line. A label is looked up in
    // the form's labels first, then in the built-in ones, and failing both the key itself is
    // shown: name becomes रोगी when the form says so, नाम otherwise, and unknownKey stays as it
    // is. Identifiers are dropped, so data holding nothing else gives an empty text.
    const Case cases[] = {
        {"onlyIdentifiers", {{u"patientId"_s, u"p1"_s}, {u"documentId"_s, u"d1"_s}}, {}, {}},
        {"builtInLabelsInDataOrder",
         {{u"phone"_s, u"98765"_s}, {u"name"_s, u"Asha"_s}, {u"bp"_s, u"120/80"_s}},
         {},
         u"मोबाइल: 98765\n\nनाम: Asha\n\nबीपी: 120/80"_s},
        {"formLabelFirstThenKey",
         {{u"medicines"_s, ValueList {u"Amox"_s, u"Para"_s}},
          {u"search"_s, u"Cet"_s},
          {u"name"_s, u"Asha"_s},
          {u"unknownKey"_s, 5}},
         {{u"medicines"_s, u"दवाइयाँ"_s}, {u"search"_s, u"अधूरी दवाई खोज"_s}, {u"name"_s, u"रोगी"_s}},
         u"दवाइयाँ: [Amox, Para]\n\nअधूरी दवाई खोज: Cet\n\nरोगी: Asha\n\nunknownKey: 5"_s},
        {"plainValues",
         {{u"weight"_s, 70.0},
          {u"status"_s, true},
          {u"dueAt"_s, nullptr},
          {u"tests"_s, ValueList {ValueMap {{u"name"_s, u"CBC"_s}, {u"price"_s, 200}}}}},
         {},
         u"वजन: 70.0\n\nस्थिति: true\n\nरिमाइंडर का समय: null\n\nटेस्ट: [{name: CBC, price: 200}]"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PrivateDraftPanel::draftText(c.data, c.labels), c.text);
    }
}

TEST_F(PrivateDraftPanelTest, LeavingTheForegroundWritesWaitingDataAtOnce)
{
    open(makeController());
    runTask(controller->load());

    controller->record({{u"name"_s, u"Asha"_s}});
    // The signal is emitted by hand because the test cannot really move the application to the
    // back. whenIdle then lets any write that was started finish, so a count of 0 means none was
    // started.
    Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    runTask(store.whenIdle());
    EXPECT_EQ(storage.writeCount(), 0) << "back in front: the debounce still decides";

    Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
    runTask(store.whenIdle());
    // Exactly one write: leaving the foreground saves the waiting data without the debounce adding
    // a second one by now.
    EXPECT_EQ(storage.writeCount(), 1);
    EXPECT_TRUE(storage.memoryEntries().contains(kScope.key()));
    ASSERT_TRUE(waitUntil([&] { return shows(u"privateDraftStoredRow"_s); }));
}

TEST_F(PrivateDraftPanelTest, TheStoredNoteAppearsAndGoesWithoutMovingTheForm)
{
    open(makeController());
    runTask(controller->load());
    settle();
    // Measures the field's top edge in panel coordinates. Each reading follows a settle, because a
    // layout change takes effect only when its events have run.
    const auto formTop = [&] { return field->mapTo(panel.get(), QPoint()).y(); };
    const int before = formTop();

    controller->record({{u"name"_s, u"Asha"_s}});
    runTask(controller->flush());
    ASSERT_TRUE(waitUntil([&] { return shows(u"privateDraftStoredRow"_s); }));
    settle();
    // The note is visible now, so an equal position means that its appearance did not push the
    // form down.
    EXPECT_EQ(formTop(), before);

    part<QPushButton>(u"privateDraftDiscardStoredButton"_s)->click();
    ASSERT_TRUE(waitUntil([&] { return !shows(u"privateDraftStoredRow"_s); }));
    settle();
    EXPECT_EQ(formTop(), before);
}

TEST_F(PrivateDraftPanelTest, AFailingSecureStoreIsToldAndTheFormWorksWithoutADraft)
{
    // The failure is set before load, so the very first lookup meets it. Losing the draft must not
    // cost the user the form.
    storage.memory().setFailure(SecureStorageError::Kind::Unavailable);
    open(makeController());
    runTask(controller->load());

    ASSERT_TRUE(shows(u"privateDraftMessage"_s));
    EXPECT_EQ(part<QLabel>(u"privateDraftMessage"_s)->text(),
              u"इस डिवाइस का सुरक्षित ड्राफ्ट नहीं खुल सका। अभी बदलावों की बैकअप कॉपी उपलब्ध नहीं है।"_s);
    EXPECT_TRUE(formReachable());
}

TEST_F(PrivateDraftPanelTest, AnotherControllerReplacesTheOneFollowed)
{
    storage.close();
    open(makeController());
    const auto loading = startTask(controller->load());
    settle();
    EXPECT_FALSE(formReachable());

    // The load of the first controller is still pending here. Letting go of it must free the form
    // at once, without waiting for that load.
    panel->setController(nullptr);
    EXPECT_TRUE(formReachable());
    storage.open();
    ASSERT_TRUE(waitUntil([&] { return loading->done(); }));
    // The fixture still owns the old controller, so its load runs to the end; the panel must no
    // longer react to it.
    EXPECT_FALSE(shows(u"privateDraftProgress"_s));
}

} // namespace
} // namespace parvelo::private_draft_panel_test
