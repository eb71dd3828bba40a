/*
 * Builds AccountLoginIdentitySection widgets from Inputs and compares what they show with the
 * expected texts. A test passes a linked identity, separately saved contact details, a callback
 * and a busy flag; shownLines() then turns the section's layout into a list of strings, so one
 * comparison covers wording, order and hidden rows together. The sections are never put on screen,
 * and clicks are made in code. The last test goes through setInputs() on a live section, also from
 * within its own button callback.
 */
#include "ui/accounts/account_login_identity_section.h"

#include "platform/auth/auth_user.h"

#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace parvelo::account_login_identity_section_test {
namespace {

using Inputs = AccountLoginIdentitySection::Inputs;

// Closes the text part of the section whether or not anything is linked, so it also marks the end
// of the saved block when single cases are checked.
const QString kNote = u"इसी खाते में ईमेल या मोबाइल जोड़ने/बदलने के लिए नीचे सत्यापन पूरा करें। केवल "
                      u"संपर्क विवरण सेव करने से लॉगिन नहीं जुड़ता।"_s;
// Appears only when at least one saved detail differs from the login ones, so the tests read its
// absence as "nothing to list".
const QString kSavedHeading = u"Previously saved contact — not linked for login:"_s;

// What the section shows, top to bottom: the texts of the shown labels, "[button label]"
// for the shown button and "---" for the divider.
QStringList shownLines(const AccountLoginIdentitySection &section)
{
    QStringList lines;
    QLayout *layout = section.layout();
    for (int i = 0; i < layout->count(); ++i) {
        QWidget *widget = layout->itemAt(i)->widget();
        // isHidden() is true only for a widget hidden explicitly. isVisible() would not do here:
        // it is false for every child while the section itself has not been shown. Layout items
        // without a widget, such as spacers, are passed over.
        if (!widget || widget->isHidden())
            continue;
        // The label check must come before the QFrame one, because QLabel derives from QFrame and
        // would otherwise be listed as a divider.
        if (auto *label = qobject_cast<QLabel *>(widget))
            lines << label->text();
        else if (auto *button = qobject_cast<QPushButton *>(widget))
            lines << u'[' + button->text() + u']';
        else if (qobject_cast<QFrame *>(widget))
            lines << u"---"_s;
    }
    return lines;
}

QPushButton *loginSecurityButton(const AccountLoginIdentitySection &section)
{
    // Finds the button by object name, hidden or not, and gives null when there is none.
    return section.findChild<QPushButton *>(u"profile-login-security"_s);
}

// Leaves hasPassword and hasGoogle at their defaults, which show as "Not linked"; a test that
// needs a provider sets it on the result.
AccountLoginIdentity identity(std::optional<QString> email, bool emailVerified,
                              std::optional<QString> phone)
{
    AccountLoginIdentity result;
    result.uid = u"uid-1"_s;
    result.email = std::move(email);
    result.emailVerified = emailVerified;
    result.phone = std::move(phone);
    return result;
}

TEST(AccountLoginIdentitySection, ShowsAFullIdentityInOrder)
{
    AccountLoginIdentity linked = identity(u" owner@example.com "_s, true, u"+919812345678"_s);
    linked.hasPassword = true;
    // The saved email equals the login one once case is ignored, and the saved phone equals it
    // once the blanks are dropped, so no saved heading is expected. The callback does nothing but
    // is not empty, which is what brings the button into the list.
    AccountLoginIdentitySection section(
        Inputs {linked, u"OWNER@Example.com"_s, u"+91 98123 45678"_s, [] {}, false});

    EXPECT_EQ(
        shownLines(section),
        (QStringList {u"Login email & mobile"_s, u"Email: owner@example.com"_s, u"Email verified"_s,
                      u"Mobile: +919812345678"_s, u"Mobile verified for OTP login"_s,
                      u"Email/password: Linked · Google: Not linked"_s, kNote,
                      u"[ईमेल / मोबाइल जोड़ें या बदलें]"_s, u"---"_s}));
    EXPECT_TRUE(section.findChild<QLabel *>(u"loginIdentityTitle"_s)->font().bold());
    EXPECT_FALSE(loginSecurityButton(section)->icon().isNull());
}

TEST(AccountLoginIdentitySection, WithoutAnIdentityListsEverySavedDetail)
{
    // With no identity there is neither a verification line nor a provider line. Saved texts lose
    // their outer blanks but keep the inner ones: " 98123 45678 " is listed as "98123 45678". The
    // empty callback leaves the button out.
    AccountLoginIdentitySection section(
        Inputs {std::nullopt, u"  clinic@example.com "_s, u" 98123 45678 "_s, {}, false});

    EXPECT_EQ(
        shownLines(section),
        (QStringList {u"Login email & mobile"_s, u"Email: Not linked"_s, u"Mobile: Not linked"_s,
                      kSavedHeading, u"clinic@example.com"_s, u"98123 45678"_s, kNote, u"---"_s}));
    auto *heading = section.findChild<QLabel *>(u"loginIdentitySavedHeading"_s);
    EXPECT_EQ(heading->font().weight(), QFont::DemiBold);
}

TEST(AccountLoginIdentitySection, APhoneWithoutItsProviderIsNotLinked)
{
    AuthUser user;
    user.uid = u"uid-1"_s;
    user.email = u"owner@example.com"_s;
    user.phoneNumber = u"+919812345678"_s;
    // Only the password provider is present, so the phone number set above must not count as a
    // login, although the user record carries it.
    user.providerData = {AuthProviderInfo {u"password"_s, std::nullopt, std::nullopt}};
    AccountLoginIdentitySection section(
        Inputs {AccountLoginIdentity::fromUser(user), std::nullopt, std::nullopt, {}, false});

    EXPECT_EQ(shownLines(section),
              (QStringList {u"Login email & mobile"_s, u"Email: owner@example.com"_s,
                            u"Email verification pending — open login settings to finish."_s,
                            u"Mobile: Not linked"_s,
                            u"Email/password: Linked · Google: Not linked"_s, kNote, u"---"_s}));
}

TEST(AccountLoginIdentitySection, BlankLoginDetailsCountAsNotLinked)
{
    // The email is flagged as verified yet blank, so neither a verified nor a pending line may
    // follow "Email: Not linked".
    AccountLoginIdentity blank = identity(u"   "_s, true, u" "_s);
    blank.hasGoogle = true;
    AccountLoginIdentitySection section(Inputs {blank, u"  "_s, u"\t"_s, {}, false});

    EXPECT_EQ(
        shownLines(section),
        (QStringList {u"Login email & mobile"_s, u"Email: Not linked"_s, u"Mobile: Not linked"_s,
                      u"Email/password: Not linked · Google: Linked"_s, kNote, u"---"_s}));
}

TEST(AccountLoginIdentitySection, ListsOnlySavedDetailsThatAreNotTheLoginOnes)
{
    struct Case
    {
        const char *name;
        std::optional<QString> loginEmail;
        std::optional<QString> loginPhone;
        std::optional<QString> savedEmail;
        std::optional<QString> savedPhone;
        QStringList listed; // under the heading; empty means no heading
    };
    // Most phone cases compare with this number. Without its plus sign it has 12 digits starting
    // with 91, so it is compared as 9812345678; " 98123 45678 " without blanks gives the same ten
    // digits and is therefore not listed.
    const QString login = u"+919812345678"_s;
    const Case cases[] = {
        {"email differing in case only",
         u"Owner@Example.com"_s,
         login,
         u" owner@EXAMPLE.com "_s,
         std::nullopt,
         {}},
        {"another email",
         u"owner@example.com"_s,
         login,
         u"front.desk@example.com"_s,
         std::nullopt,
         {u"front.desk@example.com"_s}},
        {"saved email without a login email",
         std::nullopt,
         login,
         u"owner@example.com"_s,
         std::nullopt,
         {u"owner@example.com"_s}},
        {"+91 and ten digits", std::nullopt, login, std::nullopt, u"+919812345678"_s, {}},
        {"+91 with blanks", std::nullopt, login, std::nullopt, u"+91 98123 45678"_s, {}},
        {"ten digits with blanks", std::nullopt, login, std::nullopt, u" 98123 45678 "_s, {}},
        {"91 and ten digits", std::nullopt, login, std::nullopt, u"919812345678"_s, {}},
        {"another number",
         std::nullopt,
         login,
         std::nullopt,
         u"+91 98123 45679"_s,
         {u"+91 98123 45679"_s}},
        // Only a 12-digit number loses its "91": a ten-digit number starting 91 is kept whole.
        {"ten digits starting 91",
         std::nullopt,
         u"+919112345678"_s,
         std::nullopt,
         u"9112345678"_s,
         {}},
        {"ten digits starting 91 against another",
         std::nullopt,
         u"+919812345678"_s,
         std::nullopt,
         u"9198123456"_s,
         {u"9198123456"_s}},
        {"saved phone without a login phone",
         std::nullopt,
         std::nullopt,
         std::nullopt,
         u"+91 98123 45678"_s,
         {u"+91 98123 45678"_s}},
        {"both differ, email first",
         u"a@example.com"_s,
         login,
         u"b@example.com"_s,
         u"9876543210"_s,
         {u"b@example.com"_s, u"9876543210"_s}},
        {"blank saved details", u"a@example.com"_s, login, u"   "_s, u"  "_s, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AccountLoginIdentitySection section(Inputs {
            identity(c.loginEmail, true, c.loginPhone), c.savedEmail, c.savedPhone, {}, false});
        const QStringList lines = shownLines(section);
        const qsizetype heading = lines.indexOf(kSavedHeading);
        // Nothing to list means the heading has to go as well, not just the lines below it.
        if (c.listed.isEmpty()) {
            EXPECT_EQ(heading, -1) << lines.join(u'|').toStdString();
            continue;
        }
        // Must stop here on a missing heading: with -1, the slice below would start at the top of
        // the section and compare unrelated lines.
        ASSERT_NE(heading, -1) << lines.join(u'|').toStdString();
        // Takes one line more than is listed, so the note has to follow at once. With two details
        // the slice is email, phone, note; a surplus saved line would push the note out and fail.
        EXPECT_EQ(lines.mid(heading + 1, c.listed.size() + 1), c.listed + QStringList {kNote});
    }
}

TEST(AccountLoginIdentitySection, ShowsSavedDetailsAsPlainText)
{
    AccountLoginIdentitySection section(
        Inputs {std::nullopt, u"<b>x</b>@example.com"_s, std::nullopt, {}, false});
    // The format needs its own check, since text() returns the raw string even when a label
    // renders it as rich text.
    EXPECT_EQ(section.findChild<QLabel *>(u"loginIdentitySavedEmail"_s)->textFormat(),
              Qt::PlainText);
    EXPECT_TRUE(shownLines(section).contains(u"<b>x</b>@example.com"_s));
}

TEST(AccountLoginIdentitySection, TheButtonNeedsACallbackAndIsDisabledWhileBusy)
{
    int opened = 0;
    const auto open = [&opened] { ++opened; };
    const AccountLoginIdentity linked = identity(u"owner@example.com"_s, true, std::nullopt);

    AccountLoginIdentitySection withoutCallback(
        Inputs {linked, std::nullopt, std::nullopt, {}, false});
    // Without a callback the button still exists and is merely hidden, so a later setInputs() can
    // bring it back.
    ASSERT_TRUE(loginSecurityButton(withoutCallback));
    EXPECT_TRUE(loginSecurityButton(withoutCallback)->isHidden());

    AccountLoginIdentitySection busy(Inputs {linked, std::nullopt, std::nullopt, open, true});
    QPushButton *button = loginSecurityButton(busy);
    EXPECT_FALSE(button->isHidden());
    EXPECT_FALSE(button->isEnabled());
    // click() does nothing on a disabled button, so the count stays at 0 although a callback is
    // set.
    button->click();
    EXPECT_EQ(opened, 0);

    AccountLoginIdentitySection idle(Inputs {linked, std::nullopt, std::nullopt, open, false});
    button = loginSecurityButton(idle);
    EXPECT_FALSE(button->isHidden());
    EXPECT_TRUE(button->isEnabled());
    button->click();
    EXPECT_EQ(opened, 1);
}

TEST(AccountLoginIdentitySection, NewInputsReplaceTheShownOnesEvenFromTheCallback)
{
    auto section = std::make_unique<AccountLoginIdentitySection>(Inputs {});
    AccountLoginIdentitySection *shown = section.get();
    // This pointer is used until the end of the test, so setInputs() has to update the same button
    // rather than make a new one.
    QPushButton *button = loginSecurityButton(*shown);
    EXPECT_TRUE(button->isHidden());

    // The embedding screen marks itself busy and shows the new identity from inside the
    // callback, as the profile forms do around the Login & security screen.
    int opened = 0;
    AccountLoginIdentity updated = identity(u"new@example.com"_s, false, u"+919812345678"_s);
    shown->setInputs(Inputs {
        std::nullopt, u"new@example.com"_s, std::nullopt,
        [&] {
            ++opened;
            // Replaces the callback that is running at this moment. It is the last statement, so
            // no captured variable is read after the swap.
            shown->setInputs(Inputs {updated, u"new@example.com"_s, std::nullopt, [] {}, true});
        },
        false});
    // The email is only a saved one so far, hence the heading. After the click it is also the
    // login email, and the list below has no heading any more.
    EXPECT_TRUE(shownLines(*shown).contains(kSavedHeading));
    button->click();
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(shown->inputs().identity, updated);
    EXPECT_FALSE(button->isEnabled());
    EXPECT_EQ(shownLines(*shown),
              (QStringList {u"Login email & mobile"_s, u"Email: new@example.com"_s,
                            u"Email verification pending — open login settings to finish."_s,
                            u"Mobile: +919812345678"_s, u"Mobile verified for OTP login"_s,
                            u"Email/password: Not linked · Google: Not linked"_s, kNote,
                            u"[ईमेल / मोबाइल जोड़ें या बदलें]"_s, u"---"_s}));
}

} // namespace
} // namespace parvelo::account_login_identity_section_test
