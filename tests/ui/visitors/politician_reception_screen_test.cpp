/*
 * Checks who is shown the politician's reception, who gets a refusal instead, and how an open
 * screen follows changes to what that decision rests on. The decision is steered by the category
 * in the owner's profile, the staff member's visitor grant and the signed-in account. A test
 * arranges these first, then open() pushes the screen and waits until the decision has left the
 * checking state. After that either reception() is set or message() gives the reason for the
 * refusal. Later writes to the same documents must change the open screen without pushing it
 * again.
 */
#include "ui/visitors/politician_reception_screen.h"

#include "models/staff/staff_grant_schema.h"
#include "support/async/wait_until.h"
#include "support/fixtures/document_builders.h"
#include "support/fixtures/visitors/visitor_case_world.h"
#include "ui/visitors/politician_reception.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

using namespace Qt::StringLiterals;

namespace parvelo::politician_reception_screen_test {
namespace {

using State = PoliticianReceptionAccess::State;

const QString kOwner = test::ownerUid;

class PoliticianReceptionScreenTest : public test::VisitorCaseWorld
{
public:
    void SetUp() override
    {
        VisitorCaseWorld::SetUp();
        // A fatal assertion returns only from the function it stands in, so a failed base setup
        // has to be asked about here before the store is written to.
        if (HasFatalFailure())
            return;
        setCategory(u"Politician"_s);
    }

    void TearDown() override
    {
        screen = nullptr;
        VisitorCaseWorld::TearDown();
    }

    // Rebuilds the whole profile from activeOwner(), so two calls differ in the category alone.
    // The business name is the one the reception's heading is expected to show.
    void setCategory(const QString &category)
    {
        ValueMap profile = test::activeOwner();
        profile.insert(u"category"_s, category);
        profile.insert(u"businessName"_s, u"जन सेवा कार्यालय"_s);
        write(u"users/"_s + kOwner, Value(profile));
    }

    /// A member of the office whose business access is confirmed, signed in with `phone` as
    /// the account gives it.
    void signInStaff(std::optional<QString> phone)
    {
        // The documents are in place before the user changes, so the new session finds its
        // assignment and grant already stored.
        write(u"users/"_s + test::staffUid, test::activeStaff(kOwner));
        write(test::assignmentPath(), test::assignment());
        write(test::grantPath(), test::grant(true));
        auth.addAccount({test::staffUid, u"staff@example.in"_s, u"secret2"_s, false, phone, {}});
        auth.setCurrentUser(test::staffUid);
        // The session names staffPhone even when the account was added without a phone. That keeps
        // business access confirmed while the account itself has no number to match a visitor
        // grant.
        sessions.change(test::staffSession(test::staffPhone));
        // Both halves are needed: the owner signed in before may be allowed too, so allowed()
        // alone could hold before the switch to staff has happened.
        ASSERT_TRUE(waitUntil([&] {
            return controller->access().allowed() && controller->access().role() == u"staff";
        }));
    }

    QString visitorGrant() const
    {
        return StaffGrantSchema::visitorGrantPath(kOwner, test::staffPhone);
    }

    void writeVisitorGrant(bool control)
    {
        write(visitorGrant(),
              StaffGrantSchema::visitorGrantData(kOwner, test::staffPhone, control));
    }

    void open()
    {
        screen = new PoliticianReceptionScreen(session(), kOwner, {});
        navigator->push(screen);
        ASSERT_TRUE(waitUntil([&] { return screen->decision().state != State::checking; }));
    }

    // Empty both when there is no label and when it is hidden, so callers need not tell the two
    // apart.
    QString message() const
    {
        auto *label = screen->findChild<QLabel *>(u"politicianReceptionAccessMessage"_s);
        return label && label->isVisible() ? label->text() : QString();
    }

    QPointer<PoliticianReceptionScreen> screen;
};

TEST_F(PoliticianReceptionScreenTest, ShowsTheReceptionOnlyToWhomTheOfficeLetsIn)
{
    // An empty message marks a row that is let in. mayControl is read for those rows alone; in a
    // refused row its value has no effect.
    const struct
    {
        const char *who;
        std::function<void(PoliticianReceptionScreenTest &)> arrange;
        QString message;
        bool mayControl;
    } cases[] = {
        {"the owner", [](PoliticianReceptionScreenTest &) {}, {}, true},
        {"the owner of an office that is not a politician's",
         [](PoliticianReceptionScreenTest &t) { t.setCategory(u"Office"_s); },
         PoliticianReceptionAccess::officeUnavailableText, false},
        {"staff signed in without a phone number",
         [](PoliticianReceptionScreenTest &t) { t.signInStaff(std::nullopt); },
         PoliticianReceptionAccess::verifiedStaffText, false},
        {"staff without a visitor grant",
         [](PoliticianReceptionScreenTest &t) { t.signInStaff(test::staffPhone); },
         PoliticianReceptionAccess::grantDisabledText, false},
        {"staff who only register visitors",
         [](PoliticianReceptionScreenTest &t) {
             t.writeVisitorGrant(false);
             t.signInStaff(test::staffPhone);
         },
         {},
         false},
        {"staff who call visitors in",
         [](PoliticianReceptionScreenTest &t) {
             t.writeVisitorGrant(true);
             t.signInStaff(test::staffPhone);
         },
         {},
         true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.who);
        c.arrange(*this);
        open();
        if (c.message.isEmpty()) {
            // Fatal, because the lines below go through the reception pointer.
            ASSERT_NE(screen->reception(), nullptr);
            EXPECT_TRUE(screen->reception()->isVisible());
            EXPECT_EQ(screen->reception()->controller()->mayControl(), c.mayControl);
            EXPECT_EQ(screen->findChild<QLabel *>(u"politicianReceptionBusiness"_s)->text(),
                      u"जन सेवा कार्यालय"_s);
            EXPECT_TRUE(
                screen->findChild<QPushButton *>(u"politicianReceptionBack"_s)->isVisible());
        } else {
            EXPECT_EQ(screen->reception(), nullptr);
            EXPECT_EQ(message(), c.message);
            EXPECT_EQ(screen->findChild<QLabel *>(u"politicianReceptionAccessTitle"_s)->text(),
                      u"विजिटर सूची"_s);
        }
        // Pushed over the home, every state leaves by its bar's way back.
        const QString back = c.message.isEmpty() ? u"politicianReceptionBack"_s
                                                 : u"politicianReceptionAccessBack"_s;
        screen->findChild<QPushButton *>(back)->click();
        ASSERT_TRUE(waitUntil([&] { return navigator->currentPage() == home; }));
        // The popped screen is let go before the documents change, so it no longer follows the
        // writes that reset the world for the next row.
        flushDeferredDeletes();
        // Back to the owner of a politician's office, nobody's grant written.
        remove(visitorGrant());
        setCategory(u"Politician"_s);
        auth.setCurrentUser(kOwner);
        sessions.change(test::ownerSession());
        // The next row must not start while the staff member's access still stands; a plain owner
        // row arranges nothing and relies on this.
        ASSERT_TRUE(waitUntil([&] { return controller->access().role() == u"owner"; }));
    }
}

TEST_F(PoliticianReceptionScreenTest, FollowsTheGrantWhileOpen)
{
    writeVisitorGrant(false);
    signInStaff(test::staffPhone);
    open();
    // A QPointer turns null when its object is deleted, so the later comparison shows that the
    // same reception lived through the change of right and was not replaced.
    const QPointer<PoliticianReception> reception = screen->reception();
    ASSERT_NE(reception, nullptr);
    auto *note = reception->findChild<QLabel *>(u"politicianReceptionNoControlNote"_s);
    EXPECT_TRUE(note->isVisible());

    // The office lets this member call visitors in: the same reception, now with the right.
    writeVisitorGrant(true);
    ASSERT_TRUE(waitUntil([&] { return reception->controller()->mayControl(); }));
    EXPECT_EQ(screen->reception(), reception);
    EXPECT_FALSE(note->isVisible());

    // The office switches the grant off: the reception goes and says why.
    remove(visitorGrant());
    ASSERT_TRUE(waitUntil([&] { return screen->reception() == nullptr; }));
    EXPECT_EQ(message(), PoliticianReceptionAccess::grantDisabledText);

    // Another office's category under the open screen refuses it as well.
    writeVisitorGrant(true);
    // Granting again brings a reception back into the screen that is already open, with no new
    // push.
    ASSERT_TRUE(waitUntil([&] { return screen->reception() != nullptr; }));
    // The grant is still on at this point, so the refusal that follows can come from the category
    // alone.
    setCategory(u"Office"_s);
    ASSERT_TRUE(waitUntil([&] { return screen->reception() == nullptr; }));
    EXPECT_EQ(message(), PoliticianReceptionAccess::officeUnavailableText);
}

} // namespace
} // namespace parvelo::politician_reception_screen_test
