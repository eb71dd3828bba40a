/*
 * Builds a customer's account page once and afterwards updates only the parts that depend on
 * state. The constructor lays out the profile, visit and support cards with the sign-out button
 * below them, and ties the buttons to callbacks supplied by the owner. refresh() then pushes the
 * contact profile, the login identity and the sign-out state into the widgets kept as members.
 * Nothing here watches for changes, so the owner has to call refresh() before the page is first
 * seen and again whenever that state changes.
 */
#include "ui/customer/customer_account_section.h"

#include "models/accounts/account_login_identity.h"
#include "platform/auth/auth_user.h"
#include "ui/accounts/account_login_identity_section.h"
#include "ui/customer/customer_button.h"
#include "ui/theme/look.h"
#include "ui/theme/signs.h"
#include "ui/widgets/layouts/layout_tree.h"
#include "ui/widgets/page_parts.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace {

// The action is copied into the connection, so later changes to the caller's function have no
// effect on the button. The connection ends with `context`, which keeps a click from reaching an
// owner that is gone.
QPushButton *sectionButton(const QString &objectName, const QString &text, ButtonLook look,
                           const std::function<void()> &action, QWidget *context)
{
    QPushButton *button = customerButton(objectName, text, look);
    QObject::connect(button, &QPushButton::clicked, context, [action] {
        // Calling an empty std::function throws, so an action the owner left unset makes the click
        // do nothing.
        if (action)
            action();
    });
    return button;
}

QWidget *sectionCard(const QString &objectName, QLayout *content)
{
    QWidget *panel = layout::panel(objectName, content);
    // Lets a style sheet background be drawn on the panel, which Qt does not do for every custom
    // widget by default.
    panel->setAttribute(Qt::WA_StyledBackground);
    setSurface(panel, SurfaceLook::Card);
    return panel;
}

QLabel *cardTitle(const QString &text, const QString &objectName)
{
    auto *title = new QLabel(text);
    // QLabel guesses the format by default and could take text with tags for markup.
    title->setTextFormat(Qt::PlainText);
    title->setObjectName(objectName);
    setTitleFont(*title, 1.1);
    return title;
}

// Left, top, right, bottom: the three cards share these so that their contents line up.
constexpr QMargins kCardMargins(16, 14, 16, 14);

} // namespace

// The length is not checked. "1234567890" gives "+91 12345 67890"; with more than ten digits the
// surplus stays in the second group, and with five or fewer that group is empty and the text ends
// in a blank.
QString CustomerAccountSection::phoneDisplay(const QString &tenDigits)
{
    return u"+91 "_s + tenDigits.left(5) + u' ' + tenDigits.mid(5);
}

// `actions` is moved from in the initializer list, so the body must read the callbacks from
// `_actions`.
CustomerAccountSection::CustomerAccountSection(SupportContacts contacts, Actions actions,
                                               QWidget *parent)
    : QWidget(parent)
    , _actions(std::move(actions))
{
    setObjectName(u"customerAccountSection"_s);

    auto *heading = new QLabel(u"Your account"_s);
    heading->setObjectName(u"accountHeading"_s);
    setTitleFont(*heading, 1.2);

    _name = new QLabel;
    _name->setObjectName(u"accountName"_s);
    // The name comes from the customer's profile, so it is shown literally.
    _name->setTextFormat(Qt::PlainText);
    setTitleFont(*_name, 1.1);
    _loading = busyIndicator();
    _loading->setObjectName(u"accountProfileLoading"_s);
    // Message and retry button share one panel so that refresh() shows or hides them together. No
    // visibility is set here for this panel or the loading bar; both wait for refresh().
    _failed = layout::panel(
        u"accountProfileFailed"_s,
        layout::column(
            {wrappedLine(u"Profile contact details could not be loaded."_s,
                         u"accountProfileFailedText"_s, ColourRole::Danger),
             layout::Item(sectionButton(u"accountRetryProfile"_s, u"Retry profile"_s,
                                        ButtonLook::Outlined, _actions.retryProfile, this))
                 .aligned(Qt::AlignLeft)},
            {.spacing = 6, .margins = QMargins()}));
    // Starts with empty inputs; refresh() supplies the identity and the saved contact details.
    _login = new AccountLoginIdentitySection({});
    _login->setObjectName(u"accountLoginSection"_s);
    auto *edit = sectionButton(u"accountEditProfile"_s, u"Edit profile"_s, ButtonLook::Primary,
                               _actions.editProfile, this);
    // A single "&" in button text marks a keyboard shortcut and disappears; the doubled one shows
    // as "&".
    auto *security = sectionButton(u"accountSecurity"_s, u"Login && security"_s,
                                   ButtonLook::Outlined, _actions.security, this);
    QWidget *profileCard = sectionCard(
        u"accountProfileCard"_s,
        layout::column({_name, _loading, _failed, _login,
                        layout::row({edit, security, layout::stretch(1)}, {.spacing = 8})},
                       {.spacing = 10, .margins = kCardMargins}));

    QWidget *visitCard = sectionCard(
        u"accountVisitCard"_s,
        layout::column(
            {cardTitle(u"Before your visit"_s, u"accountVisitTitle"_s),
             wrappedLine(u"1. Find your clinic and select today or tomorrow.\n"
                         u"2. For payment at the clinic, send a booking request. The clinic must "
                         u"accept it before you join the queue.\n"
                         u"3. Copy your reference and check My tokens for confirmation. Show it "
                         u"at the clinic and confirm your patient details with staff."_s,
                         u"accountVisitSteps"_s),
             wrappedLine(u"काउंटर या वेबसाइट का 6 अंकों का बुकिंग कोड और बुकिंग वाले मोबाइल नंबर का "
                         u"OTP देकर अपनी बुकिंग जोड़ें। साझा मोबाइल नंबर से परिवार के बाकी मरीजों की "
                         u"बुकिंग अपने-आप नहीं जुड़ेगी।"_s,
                         u"accountClaimNote"_s, ColourRole::SecondaryText)},
            {.spacing = 8, .margins = kCardMargins}));

    const QColor ink = paletteColour(ColourRole::Accent);
    // The number itself is the caption, so it can be read and dialled by hand, while the email
    // button carries only a fixed caption.
    auto *phone = sectionButton(u"accountSupportPhone"_s, phoneDisplay(contacts.phoneDigits),
                                ButtonLook::Outlined, _actions.callSupport, this);
    phone->setIcon(signIcon(Sign::Phone, ink));
    auto *email = sectionButton(u"accountSupportEmail"_s, u"Email support"_s, ButtonLook::Outlined,
                                _actions.emailSupport, this);
    email->setIcon(signIcon(Sign::Email, ink));
    QWidget *supportCard = sectionCard(
        u"accountSupportCard"_s,
        layout::column({cardTitle(u"App support"_s, u"accountSupportTitle"_s),
                        wrappedLine(u"For booking changes or medical questions, contact your "
                                    u"clinic."_s,
                                    u"accountSupportText"_s),
                        layout::row({phone, email, layout::stretch(1)}, {.spacing = 8})},
                       {.spacing = 8, .margins = kCardMargins}));

    _signOut = sectionButton(u"accountSignOut"_s, u"Sign out"_s, ButtonLook::Outlined,
                             _actions.signOut, this);
    _signOut->setIcon(signIcon(Sign::Logout, paletteColour(ColourRole::Danger)));

    // The final stretch takes the spare height, which keeps the cards at the top of a tall page.
    layout::set(this,
                layout::column({heading, profileCard, visitCard, supportCard,
                                layout::Item(_signOut).aligned(Qt::AlignLeft), layout::stretch(1)},
                               {.spacing = 12, .margins = QMargins(16, 16, 16, 16)}));
}

void CustomerAccountSection::refresh(const Profile &profile, const std::optional<AuthUser> &user,
                                     bool signingOut)
{
    // A name of blanks only counts as missing: "  " trims to an empty string and the label falls
    // back to "Customer".
    const QString saved = profile.profile ? profile.profile->name.trimmed() : QString();
    _name->setText(saved.isEmpty() ? u"Customer"_s : saved);
    // The two flags are applied independently, so a profile that is marked both loading and failed
    // shows both parts.
    _loading->setVisible(profile.loading);
    _failed->setVisible(profile.failed);
    std::optional<AccountLoginIdentity> identity;
    if (user)
        identity = AccountLoginIdentity::fromUser(*user);
    // Passes a full set of inputs each time, so nothing from an earlier user is carried over in
    // them. No value for the saved email or phone means the profile has not loaded, which differs
    // from a loaded profile whose field is empty.
    _login->setInputs(
        {.identity = identity,
         .savedEmail = profile.profile ? std::optional(profile.profile->email) : std::nullopt,
         .savedPhone = profile.profile ? std::optional(profile.profile->phone) : std::nullopt,
         .onOpenLoginSettings = {},
         .busy = false});
    // The button stays disabled while signing out, so a second click cannot start it again; a
    // later refresh() with `signingOut` false restores both caption and button.
    _signOut->setText(signingOut ? u"Signing out…"_s : u"Sign out"_s);
    _signOut->setEnabled(!signingOut);
}

} // namespace parvelo
