/*
 * Drives the quick appointment button inside a real host widget, with a fake URL opener in place
 * of the browser and a manual clock for the snack bar. A press goes from the button to the opener,
 * whose answer comes later on the event loop and ends either in the host's callback, counted in
 * `opened`, or in an error snack bar on the host. The tests follow both ends, and also check
 * painted pixels and a host destroyed before the answer. The fixture's constructor makes no
 * button, so a test that needs one calls open() first.
 */
#include "ui/accounts/quick_appointment_button.h"

#include "models/shell/app_capabilities.h"
#include "support/async/wait_until.h"
#include "support/fakes/fake_url_opener.h"
#include "support/fakes/manual_clock.h"
#include "ui/theme/palette.h"
#include "ui/widgets/snack_bar.h"

#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace parvelo::quick_appointment_button_test {
namespace {

const QString kCouldNotOpen
    = u"Appointment page could not open. Check your browser and try again."_s;

class QuickAppointmentButtonTest : public ::testing::Test
{
public:
    QuickAppointmentButtonTest()
    {
        // From here on snack bar time passes only through clock.advance().
        setSnackBarTimers(&clock);
        host->resize(400, 300);
        new QVBoxLayout(host.get());
    }

    ~QuickAppointmentButtonTest() override
    {
        // The host goes first and takes its button along. Deferred deletes and queued work then
        // run while the clock and the opener still exist, and only after that do the timers let go
        // of the clock, which is destroyed after this body.
        host.reset();
        flushDeferredDeletes();
        settle();
        setSnackBarTimers(nullptr);
    }

    void open(ButtonLook look = ButtonLook::Primary)
    {
        // The host owns the button as its parent. `button` is only a QPointer, which turns null
        // once the button is deleted.
        button = new QuickAppointmentButton(
            opener, look, [this] { ++opened; }, host.get());
        host->layout()->addWidget(button);
        host->show();
    }

    /// The colour drawn at `at` in the button as it shows now.
    QRgb pixel(QPoint at) const { return button->grab().toImage().pixelColor(at).rgb(); }

    QString snackBarText() const
    {
        const SnackBar *shown = host ? SnackBar::current(host.get()) : nullptr;
        return shown ? shown->text() : QString();
    }

    ManualClock clock;
    test::FakeUrlOpener opener;
    std::unique_ptr<QWidget> host = std::make_unique<QWidget>();
    QPointer<QuickAppointmentButton> button;
    int opened = 0;
};

TEST_F(QuickAppointmentButtonTest, ThePageIsOnTheProductWebSite)
{
    const QUrl site = AppCapabilities::webSite();
    EXPECT_EQ(QuickAppointmentButton::directoryUri(),
              QUrl(u"https://"_s + site.host() + u"/appointments.html"_s));
    EXPECT_EQ(QuickAppointmentButton::directoryUri().toString(),
              u"https://parvelo.app/appointments.html"_s);
}

TEST_F(QuickAppointmentButtonTest, OpensThePageOnceAndTellsTheHost)
{
    open();
    EXPECT_EQ(button->text(), u"Quick appointment"_s);
    EXPECT_FALSE(button->icon().isNull());
    // A visible focus: the ring shows on the top edge only while the button has the keyboard.
    host->activateWindow();
    // Qt gives a widget the keyboard focus only in an active window, so hasFocus() below depends
    // on this wait.
    ASSERT_TRUE(waitUntil([&] { return host->isActiveWindow(); }));
    const QPoint edge(button->width() / 2, 0);
    const QRgb ring = paletteColour(ColourRole::FocusRing).rgb();
    // Activation may already have given the focus to the button, so it is taken away before the
    // unfocused edge is sampled.
    button->clearFocus();
    EXPECT_NE(pixel(edge), ring);
    // Enter presses it where it has the keyboard.
    button->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(button->hasFocus());
    EXPECT_EQ(pixel(edge), ring) << "a visible focus";
    QTest::keyClick(button, Qt::Key_Return);
    // Nothing has waited since the key press: the busy state is set by the press itself, not by
    // the opener's later answer.
    EXPECT_TRUE(button->isOpening());
    EXPECT_EQ(button->text(), u"Opening browser…"_s);
    EXPECT_FALSE(button->isEnabled());
    // A second press while the browser is being opened does nothing.
    button->click();
    ASSERT_EQ(opener.requested().size(), 1U);
    EXPECT_EQ(opener.requested()[0], QuickAppointmentButton::directoryUri());

    ASSERT_TRUE(waitUntil([&] { return !button->isOpening(); }));
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(button->text(), u"Quick appointment"_s);
    EXPECT_TRUE(button->isEnabled());
    EXPECT_EQ(snackBarText(), QString());
    EXPECT_EQ(opener.requested().size(), 1U);
}

TEST_F(QuickAppointmentButtonTest, WithoutABrowserItSaysSoForFourSeconds)
{
    opener.setOpens(false);
    open();
    button->click();
    ASSERT_TRUE(waitUntil([&] { return !button->isOpening(); }));
    EXPECT_EQ(snackBarText(), kCouldNotOpen);
    EXPECT_EQ(SnackBar::current(host.get())->kind(), SnackBarKind::Error);
    EXPECT_EQ(opened, 0);
    EXPECT_TRUE(button->isEnabled());

    // The two steps bracket the limit: the text still shows at 3999 ms and goes at 4000 ms.
    // settle() gives a timer that fired too early the chance to be noticed.
    clock.advance(3999ms);
    settle();
    EXPECT_EQ(snackBarText(), kCouldNotOpen);
    clock.advance(1ms);
    EXPECT_TRUE(waitUntil([&] { return snackBarText().isEmpty(); }));

    // Another press tries again.
    opener.setOpens(true);
    button->click();
    ASSERT_TRUE(waitUntil([&] { return opened == 1; }));
    EXPECT_EQ(opener.requested().size(), 2U);
}

TEST_F(QuickAppointmentButtonTest, AHostThatLeftHearsNothingMore)
{
    // Both answers matter, as success would reach for the callback and failure for a snack bar.
    // The second round opens its button on the host that the first one left behind.
    for (const bool opens : {true, false}) {
        SCOPED_TRACE(opens ? "opened" : "not opened");
        opener.setOpens(opens);
        open();
        button->click();
        // The opener answers later on the event loop: the host and its button are gone by
        // then, and neither a callback nor a snack bar may reach them.
        host = std::make_unique<QWidget>();
        new QVBoxLayout(host.get());
        ASSERT_TRUE(button.isNull());
        settle();
        EXPECT_EQ(opened, 0);
        EXPECT_EQ(SnackBar::current(host.get()), nullptr);
    }
}

TEST_F(QuickAppointmentButtonTest, TheHostsLookReplacesTheFilledOne)
{
    struct Case
    {
        const char *name;
        // Without a value the test calls open() with no argument, which passes ButtonLook::Primary
        // to the button.
        std::optional<ButtonLook> look;
        ColourRole fill;
    };
    for (const Case &c : {Case {"by default", std::nullopt, ColourRole::Accent},
                          Case {"the host's", ButtonLook::Outlined, ColourRole::Surface}}) {
        SCOPED_TRACE(c.name);
        if (c.look)
            open(*c.look);
        else
            open();
        settle();
        // Above the label, inside the frame.
        EXPECT_EQ(pixel(QPoint(button->width() / 2, 4)), paletteColour(c.fill).rgb());
        EXPECT_EQ(button->text(), u"Quick appointment"_s);
        // Both cases share one host, so the first button has to leave the layout before the next
        // is added.
        delete button;
    }
}

} // namespace
} // namespace parvelo::quick_appointment_button_test
