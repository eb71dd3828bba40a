/*
 * Displays a user's login email, mobile and linked sign-in methods, with saved contact details
 * listed separately when they differ from the login ones. The constructor builds the labels and
 * sets the fixed texts, and `refresh()` fills in or hides the rest from `_inputs`. `setInputs()`
 * replaces the inputs as a whole and refreshes, so nothing carries over from the previous set. The
 * button only runs the callback held in the inputs; nothing here changes a login.
 */
#include "ui/accounts/account_login_identity_section.h"

#include "ui/theme/icons.h"

#include <QFont>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <utility>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace {

const QString kNotLinked = u"Not linked"_s;

// Digits only, with India's country code dropped, so that "+91 98123 45678", "919812345678"
// and "9812345678" compare equal.
QString phoneKey(QStringView text)
{
    QString digits;
    for (const QChar c : text) {
        if (c >= u'0' && c <= u'9')
            digits.append(c);
    }
    // Only a 12-digit text loses the prefix. The ten-digit 9198123456 also starts with 91 and
    // stays whole, and an 11-digit form with a leading 0 keeps its zero.
    if (digits.size() == 12 && digits.startsWith(u"91"))
        digits.remove(0, 2);
    return digits;
}

// Makes a missing text and a blank one the same, so callers need only test `isEmpty()`.
QString trimmedOrEmpty(const std::optional<QString> &text)
{
    return text ? text->trimmed() : QString();
}

// Appends to the layout, so the order of the calls in the constructor is the order on screen.
QLabel *addLabel(QVBoxLayout *layout, QWidget *parent, const QString &objectName)
{
    auto *label = new QLabel(parent);
    label->setObjectName(objectName);
    // Saved contact details are whatever the profile holds: never render them as markup.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    layout->addWidget(label);
    return label;
}

} // namespace

AccountLoginIdentitySection::AccountLoginIdentitySection(Inputs inputs, QWidget *parent)
    : QWidget(parent)
    , _inputs(std::move(inputs))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    QLabel *title = addLabel(layout, this, u"loginIdentityTitle"_s);
    title->setText(u"Login email & mobile"_s);
    QFont titleFont = title->font();
    titleFont.setBold(true);
    title->setFont(titleFont);

    _email = addLabel(layout, this, u"loginIdentityEmail"_s);
    _emailStatus = addLabel(layout, this, u"loginIdentityEmailStatus"_s);
    _mobile = addLabel(layout, this, u"loginIdentityMobile"_s);
    _mobileStatus = addLabel(layout, this, u"loginIdentityMobileStatus"_s);
    _mobileStatus->setText(u"Mobile verified for OTP login"_s);
    _providers = addLabel(layout, this, u"loginIdentityProviders"_s);

    _savedHeading = addLabel(layout, this, u"loginIdentitySavedHeading"_s);
    _savedHeading->setText(u"Previously saved contact — not linked for login:"_s);
    QFont headingFont = _savedHeading->font();
    headingFont.setWeight(QFont::DemiBold);
    _savedHeading->setFont(headingFont);
    _savedEmail = addLabel(layout, this, u"loginIdentitySavedEmail"_s);
    _savedPhone = addLabel(layout, this, u"loginIdentitySavedPhone"_s);

    QLabel *note = addLabel(layout, this, u"loginIdentityNote"_s);
    note->setText(u"इसी खाते में ईमेल या मोबाइल जोड़ने/बदलने के लिए नीचे सत्यापन पूरा करें। "
                  u"केवल संपर्क विवरण सेव करने से लॉगिन नहीं जुड़ता।"_s);

    _openLoginSettings = new QPushButton(this);
    _openLoginSettings->setObjectName(u"profile-login-security"_s);
    _openLoginSettings->setText(u"ईमेल / मोबाइल जोड़ें या बदलें"_s);
    _openLoginSettings->setIcon(manageAccountsIcon(palette().color(QPalette::ButtonText)));
    connect(_openLoginSettings, &QPushButton::clicked, this,
            &AccountLoginIdentitySection::openLoginSettings);
    layout->addWidget(_openLoginSettings, 0, Qt::AlignLeft);

    auto *divider = new QFrame(this);
    divider->setObjectName(u"loginIdentityDivider"_s);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    layout->addWidget(divider);

    refresh();
}

// Replaces all inputs: a field the caller leaves unset falls back to its default, such as no
// callback or not busy.
void AccountLoginIdentitySection::setInputs(Inputs inputs)
{
    _inputs = std::move(inputs);
    refresh();
}

// Rewrites each variable part on every call, so it does not matter what was shown before. Rows
// without data are hidden rather than emptied.
void AccountLoginIdentitySection::refresh()
{
    const std::optional<AccountLoginIdentity> &identity = _inputs.identity;
    const QString email = identity ? trimmedOrEmpty(identity->email) : QString();
    const QString phone = identity ? trimmedOrEmpty(identity->phone) : QString();

    _email->setText(u"Email: "_s + (email.isEmpty() ? kNotLinked : email));
    // Without an identity or email this yields the "pending" text, which the next statement hides.
    _emailStatus->setText(identity && identity->emailVerified
                              ? u"Email verified"_s
                              : u"Email verification pending — open login settings to finish."_s);
    _emailStatus->setHidden(email.isEmpty());

    _mobile->setText(u"Mobile: "_s + (phone.isEmpty() ? kNotLinked : phone));
    _mobileStatus->setHidden(phone.isEmpty());

    // With no identity the label keeps its earlier text, but it is hidden below.
    if (identity) {
        const auto linked = [](bool yes) { return yes ? u"Linked"_s : kNotLinked; };
        _providers->setText(u"Email/password: "_s + linked(identity->hasPassword) + u" · Google: "_s
                            + linked(identity->hasGoogle));
    }
    _providers->setHidden(!identity);

    const QString savedEmail = trimmedOrEmpty(_inputs.savedEmail);
    const QString savedPhone = trimmedOrEmpty(_inputs.savedPhone);
    // Letter case does not count as a difference. A saved email also counts as different when
    // there is no login email, since it is then not linked at all.
    const bool emailDiffers = !savedEmail.isEmpty() && savedEmail.toLower() != email.toLower();
    // Example: saved "98123 45678" and login "+919812345678" both give the key 9812345678, so
    // nothing is listed. A saved text without digits has an empty key and is not listed either
    // when there is no login phone.
    const bool phoneDiffers = !savedPhone.isEmpty() && phoneKey(savedPhone) != phoneKey(phone);
    _savedEmail->setText(savedEmail);
    _savedEmail->setHidden(!emailDiffers);
    _savedPhone->setText(savedPhone);
    _savedPhone->setHidden(!phoneDiffers);
    // The heading shows as soon as one of the two saved details is listed.
    _savedHeading->setHidden(!emailDiffers && !phoneDiffers);

    _openLoginSettings->setHidden(!_inputs.onOpenLoginSettings);
    _openLoginSettings->setEnabled(!_inputs.busy);
}

void AccountLoginIdentitySection::openLoginSettings()
{
    // Repeats the conditions that hide or disable the button, so the callback is never called
    // empty or while busy.
    if (_inputs.busy || !_inputs.onOpenLoginSettings)
        return;
    // A copy: the callback may replace the inputs, or close the screen that holds us.
    const std::function<void()> callback = _inputs.onOpenLoginSettings;
    // Nothing of this object may be used after the call, as the callback may have destroyed it.
    callback();
}

} // namespace parvelo
