// How the "Login & security" page is laid out: its blocks top to bottom, each control named
// for the tests and the screen readers, and every press handed to the controller.

#include "platform/async/detach.h"
#include "ui/accounts/account_deletion_request_section.h"
#include "ui/accounts/account_security_screen.h"
#include "ui/theme/style_sheet.h"
#include "ui/widgets/busy_bar.h"
#include "ui/widgets/page_parts.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace {

// The label is made without a parent and gets one from the layout that takes it. Wrapping makes
// its height follow its width, so a longer text grows the page downwards; the scroll area shows no
// horizontal bar to reach text on the right.
QLabel *pageLine(const QString &objectName, const QString &text = {})
{
    auto *label = new QLabel(text);
    label->setObjectName(objectName);
    // Emails and numbers come from the account: never render them as markup.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

QLabel *pageNote(const QString &objectName, const QString &text)
{
    QLabel *label = pageLine(objectName, text);
    label->setStyleSheet(textStyle(ColourRole::MutedText));
    return label;
}

// Goes through pageLine, as pageNote does, so the plain-text rule there holds for notes and
// headings as well.
QLabel *pageHeading(const QString &objectName, const QString &text)
{
    QLabel *label = pageLine(objectName, text);
    setTitleFont(*label, 1.1);
    return label;
}

// The minimum width is measured once, from the text given here: a hint of 150 gives at least 174,
// which leaves 12 on each side of the centred label. A longer text set later would not raise it.
QPushButton *pageButton(const QString &objectName, const QString &text, bool primary = false)
{
    auto *pushButton = new QPushButton(text);
    pushButton->setObjectName(objectName);
    // The text and the style sheet both go in before sizeHint() is read below, since both change
    // the hint.
    pushButton->setStyleSheet(primary ? primaryButtonStyle(ColourRole::Accent)
                                      : outlinedButtonStyle());
    pushButton->setMinimumHeight(34);
    // The style sheets draw the label edge to edge: room on both sides.
    pushButton->setMinimumWidth(pushButton->sizeHint().width() + 24);
    // Enter on the focused button presses it, as a click does.
    pushButton->setAutoDefault(true);
    return pushButton;
}

// Puts a caption and the field under it at the end of `column`. The caption's object name is the
// field's with "Label" added, so "loginEmail" also yields "loginEmailLabel", and renaming a field
// renames both.
QLineEdit *pageField(const QString &objectName, const QString &caption, QVBoxLayout *column)
{
    QLabel *label = pageLine(objectName + u"Label"_s, caption);
    column->addWidget(label);
    auto *edit = new QLineEdit;
    edit->setObjectName(objectName);
    edit->setAccessibleName(caption);
    edit->setStyleSheet(inputFieldStyle(false));
    // The buddy ties the caption to its field for accessibility tools. The captions passed in hold
    // no ampersand, so no keyboard shortcut comes with it.
    label->setBuddy(edit);
    column->addWidget(edit);
    return edit;
}

QFrame *pageDivider()
{
    auto *frame = new QFrame;
    frame->setFrameShape(QFrame::HLine);
    frame->setFrameShadow(QFrame::Sunken);
    return frame;
}

// Returns the block and hands its layout back through `column`, which must not be null. The widget
// owns the layout, and hiding the widget hides the whole block at once. Zero margins keep a block
// placed inside another, as addPasswordBlock is in passwordBlock, on the same left edge.
QWidget *pageBlock(const QString &objectName, QVBoxLayout **column)
{
    auto *widget = new QWidget;
    widget->setObjectName(objectName);
    *column = new QVBoxLayout(widget);
    (*column)->setContentsMargins(0, 0, 0, 0);
    (*column)->setSpacing(6);
    return widget;
}

} // namespace

// _controller has to be set before this runs, because its uid decides whether the closing card is
// made. The page has three layers: the title bar, the scrolling content and the bottom bar.
void AccountSecurityScreen::_build(const SessionContext &session)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    PageBar bar = pageBar(this, u"accountSecurity"_s, u"Login & security"_s);
    _back = bar.back;
    layout->addWidget(bar.bar);

    auto *content = new QWidget;
    content->setObjectName(u"accountSecurityContent"_s);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(16, 12, 16, 16);
    column->setSpacing(10);
    // The Hindi text tells the user to link email, Google and mobile to this same account; once
    // verified, a linked method opens the same clinic and its old data. It adds that merely
    // writing down contact details does not link a login.
    column->addWidget(pageNote(u"accountSecurityIntro"_s,
                               u"ईमेल, Google और मोबाइल को इसी खाते से जोड़ें। सत्यापन पूरा होने पर जुड़े "
                               u"हुए किसी भी तरीके से यही क्लिनिक और पुराना डेटा खुलेगा। केवल संपर्क "
                               u"जानकारी लिखना लॉगिन जोड़ना नहीं है।"_s));
    column->addWidget(_buildStatus());
    column->addWidget(pageDivider());
    column->addWidget(_buildEmailChange());
    column->addWidget(_buildPassword());
    column->addWidget(_buildGoogle());
    column->addWidget(_buildPhone());

    // A page opened with nobody signed in has no account to close.
    if (!_controller->uid().isEmpty()) {
        // Without a uid _closingCard stays null, so code that uses it has to test it first. The
        // card is a child of the content widget, which deletes it.
        _closingCard = new AccountDeletionRequestSection(session.firestore, session.auth,
                                                         _controller->uid(), content);
        column->addWidget(_closingCard);
    }
    // Takes the spare height when the blocks are shorter than the window, so they keep to the top
    // instead of spreading out.
    column->addStretch();

    auto *scroll = new QScrollArea;
    scroll->setObjectName(u"accountSecurityScroll"_s);
    scroll->setFrameShape(QFrame::NoFrame);
    // The content follows the viewport's width, which is what lets the wrapped lines break to fit
    // it.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(content);
    layout->addWidget(scroll, 1);
    // Placed outside the scroll area, so the progress and the message stay in sight wherever the
    // user has scrolled.
    layout->addWidget(_buildBottomBar());

    // These calls come last because the four fields exist only after _buildEmailChange,
    // _buildPassword and _buildPhone have run.
    _follow(_loginEmail, Field::loginEmail);
    _follow(_newLoginEmail, Field::newLoginEmail);
    _follow(_newPassword, Field::newPassword);
    _follow(_phoneField, Field::phone);
}

// Apart from the Google note, the lines are made empty and only get their names and places here.
// Their text depends on the signed-in user and is set outside this method.
QWidget *AccountSecurityScreen::_buildStatus()
{
    QVBoxLayout *column = nullptr;
    QWidget *status = pageBlock(u"accountSecurityStatus"_s, &column);
    _email = pageLine(u"accountSecurityEmail"_s);
    column->addWidget(_email);
    _emailStatus = pageNote(u"accountSecurityEmailStatus"_s, {});
    column->addWidget(_emailStatus);
    _phone = pageLine(u"accountSecurityPhone"_s);
    column->addWidget(_phone);
    _google = pageLine(u"accountSecurityGoogle"_s);
    column->addWidget(_google);
    _googleNote = pageNote(u"accountSecurityGoogleNote"_s,
                           u"Your linked Google account stays the same when you change your login "
                           u"email."_s);
    column->addWidget(_googleNote);
    _password = pageLine(u"accountSecurityPassword"_s);
    column->addWidget(_password);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    _refreshButton = pageButton(u"refreshLoginMethods"_s, u"Refresh login methods"_s);
    // detach lets the coroutine run on while the slot returns at once. Nothing here receives a
    // result: the outcome reaches the page through the controller's state.
    connect(_refreshButton, &QPushButton::clicked, this,
            [this] { detach(_controller->refreshLoginMethods()); });
    buttons->addWidget(_refreshButton);
    _sendVerification = pageButton(u"sendVerificationEmail"_s, u"Send verification email"_s);
    connect(_sendVerification, &QPushButton::clicked, this,
            [this] { detach(_controller->sendVerificationEmail()); });
    buttons->addWidget(_sendVerification);
    buttons->addStretch();
    column->addLayout(buttons);
    return status;
}

// Three presses lead to changeEmail: Enter in the field, the send button and the resend button.
// Only resend passes true; the other two leave the argument at its default.
QWidget *AccountSecurityScreen::_buildEmailChange()
{
    QVBoxLayout *column = nullptr;
    _emailChangeBlock = pageBlock(u"changeLoginEmailBlock"_s, &column);
    column->addWidget(pageHeading(u"changeLoginEmailHeading"_s, u"Change login email"_s));
    _emailChangeNote = pageNote(u"changeLoginEmailNote"_s, {});
    column->addWidget(_emailChangeNote);
    _newLoginEmail = pageField(u"new-login-email"_s, u"New login email"_s, column);
    // The hints steer an on-screen keyboard and check nothing, so other characters can still be
    // typed or pasted and reach the controller.
    _newLoginEmail->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoPredictiveText
                                        | Qt::ImhNoAutoUppercase);
    // Enter calls the controller directly instead of clicking the button, so whether a change may
    // start rests with changeEmail, not with the button's enabled state.
    connect(_newLoginEmail, &QLineEdit::returnPressed, this,
            [this] { detach(_controller->changeEmail()); });
    _sendEmailChange
        = pageButton(u"sendEmailChangeVerification"_s, u"Send email change verification"_s, true);
    connect(_sendEmailChange, &QPushButton::clicked, this,
            [this] { detach(_controller->changeEmail()); });
    column->addWidget(_sendEmailChange, 0, Qt::AlignLeft);
    _pendingNote = pageLine(u"pendingLoginEmail"_s);
    column->addWidget(_pendingNote);
    _resendEmailChange
        = pageButton(u"resendEmailChangeVerification"_s, u"Resend email change verification"_s);
    connect(_resendEmailChange, &QPushButton::clicked, this,
            [this] { detach(_controller->changeEmail(true)); });
    column->addWidget(_resendEmailChange, 0, Qt::AlignLeft);
    return _emailChangeBlock;
}

// The outer block holds the reset button and, in a block of its own, the form that adds an email
// and password. That way the form can be shown or hidden as one piece without touching the reset
// button.
QWidget *AccountSecurityScreen::_buildPassword()
{
    QVBoxLayout *column = nullptr;
    QWidget *passwordBlock = pageBlock(u"passwordBlock"_s, &column);
    _passwordReset = pageButton(u"sendPasswordResetEmail"_s, u"Send password reset email"_s);
    connect(_passwordReset, &QPushButton::clicked, this,
            [this] { detach(_controller->sendPasswordReset()); });
    column->addWidget(_passwordReset, 0, Qt::AlignLeft);

    QVBoxLayout *add = nullptr;
    _addPasswordBlock = pageBlock(u"addPasswordBlock"_s, &add);
    add->addWidget(pageHeading(u"addPasswordHeading"_s, u"Add email and password"_s));
    // The Hindi text asks for an email and a new password, then for opening the link mailed to
    // that address. It also points to Link Google "below", which holds only while _build places
    // the Google block after this one.
    _noEmailNote = pageNote(u"addPasswordNoEmailNote"_s,
                            u"अपना ईमेल और नया पासवर्ड जोड़ें, फिर ईमेल पर आया सत्यापन लिंक खोलें। "
                            u"Google खाता है तो नीचे Link Google से सीधे जोड़ सकते हैं।"_s);
    add->addWidget(_noEmailNote);
    _loginEmail = pageField(u"loginEmail"_s, u"Login email"_s, add);
    _loginEmail->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoPredictiveText
                                     | Qt::ImhNoAutoUppercase);
    _addPasswordFor = pageLine(u"addPasswordFor"_s);
    add->addWidget(_addPasswordFor);
    _newPassword = pageField(u"newLoginPassword"_s, u"New login password"_s, add);
    _newPassword->setEchoMode(QLineEdit::Password);
    // Enter in the email field moves on instead of submitting, as the password is still to be
    // typed. TabFocusReason makes QLineEdit select what the password field already holds, so
    // typing replaces it.
    connect(_loginEmail, &QLineEdit::returnPressed, this,
            [this] { _newPassword->setFocus(Qt::TabFocusReason); });
    connect(_newPassword, &QLineEdit::returnPressed, this,
            [this] { detach(_controller->addPassword()); });
    _linkPassword = pageButton(u"linkEmailPassword"_s, u"Link email and password"_s, true);
    connect(_linkPassword, &QPushButton::clicked, this,
            [this] { detach(_controller->addPassword()); });
    add->addWidget(_linkPassword, 0, Qt::AlignLeft);
    column->addWidget(_addPasswordBlock);
    return passwordBlock;
}

QWidget *AccountSecurityScreen::_buildGoogle()
{
    QVBoxLayout *column = nullptr;
    _googleBlock = pageBlock(u"linkGoogleBlock"_s, &column);
    column->addWidget(pageHeading(u"linkGoogleHeading"_s, u"Use Google on this same account"_s));
    // The Hindi text says to link Google here so that it opens this same account next time, and
    // that a password can also be added after verification for logging in by email.
    column->addWidget(pageNote(u"linkGoogleNote"_s,
                               u"Google से अगली बार यही खाता खोलने के लिए उसे यहीं जोड़ें। ईमेल से "
                               u"लॉगिन के लिए सत्यापन के बाद पासवर्ड भी जोड़ सकते हैं।"_s));
    _linkGoogle = pageButton(u"linkGoogle"_s, u"Link Google"_s, true);
    connect(_linkGoogle, &QPushButton::clicked, this, [this] { detach(_controller->addGoogle()); });
    column->addWidget(_linkGoogle, 0, Qt::AlignLeft);
    return _googleBlock;
}

// The field is put together by hand rather than with pageField, because the prefix has to share
// its row and the caption above it has no fixed text. Heading and caption are both made empty and
// filled outside this method.
QWidget *AccountSecurityScreen::_buildPhone()
{
    QVBoxLayout *column = nullptr;
    QWidget *phoneBlock = pageBlock(u"loginPhoneBlock"_s, &column);
    _phoneHeading = pageHeading(u"loginPhoneHeading"_s, {});
    column->addWidget(_phoneHeading);
    _phoneStaffNote = pageNote(u"loginPhoneStaffNote"_s,
                               u"If you use staff or medical-store access, ask the clinic owner to "
                               u"invite your new number after this change."_s);
    column->addWidget(_phoneStaffNote);
    column->addWidget(pageNote(u"loginPhoneNote"_s,
                               u"Verify the new number in your browser. Your current login phone "
                               u"stays active until the change succeeds."_s));
    _phoneFieldLabel = pageLine(u"loginPhoneFieldLabel"_s);
    column->addWidget(_phoneFieldLabel);
    auto *row = new QHBoxLayout;
    row->setSpacing(4);
    QLabel *prefix = pageLine(u"loginPhonePrefix"_s, u"+91 "_s);
    row->addWidget(prefix);
    _phoneField = new QLineEdit;
    _phoneField->setObjectName(u"loginPhoneField"_s);
    // Room for the ten digits that follow +91. The prefix is a separate label, so it neither
    // counts towards the limit nor is part of the text passed on by _follow. Longer pasted text is
    // cut to its first ten characters.
    _phoneField->setMaxLength(10);
    _phoneField->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    _phoneField->setStyleSheet(inputFieldStyle(false));
    _phoneFieldLabel->setBuddy(_phoneField);
    connect(_phoneField, &QLineEdit::returnPressed, this,
            [this] { detach(_controller->sendCode()); });
    row->addWidget(_phoneField, 1);
    column->addLayout(row);
    _verifyPhone = pageButton(u"verifyPhoneInBrowser"_s, u"Verify phone in browser"_s, true);
    connect(_verifyPhone, &QPushButton::clicked, this, [this] { detach(_controller->sendCode()); });
    column->addWidget(_verifyPhone, 0, Qt::AlignLeft);
    return phoneBlock;
}

QWidget *AccountSecurityScreen::_buildBottomBar()
{
    _bottomBar = new QWidget;
    _bottomBar->setObjectName(u"accountSecurityBottomBar"_s);
    // Has the widget paint the box its style sheet describes, which here is the line along the top
    // edge.
    _bottomBar->setAttribute(Qt::WA_StyledBackground);
    // The selector repeats the object name set above, so the two have to change together. Without
    // a selector the border would also apply to the children, giving the progress bar and the
    // message a line of their own.
    _bottomBar->setStyleSheet(u"#accountSecurityBottomBar { border-top: 1px solid %1; }"_s.arg(
        cssColour(ColourRole::Outline)));
    auto *column = new QVBoxLayout(_bottomBar);
    column->setContentsMargins(16, 8, 16, 12);
    column->setSpacing(6);
    _progress = new BusyBar;
    _progress->setObjectName(u"accountSecurityProgress"_s);
    _progress->setMaximumHeight(6);
    column->addWidget(_progress);
    _messageLabel = pageLine(u"account-security-message"_s);
    _messageLabel->setAccessibleDescription(u"Login & security status"_s);
    column->addWidget(_messageLabel);
    return _bottomBar;
}

void AccountSecurityScreen::_follow(QLineEdit *edit, Field field)
{
    // textChanged also fires when code sets or clears the field, unlike textEdited, so the
    // controller's copy follows those changes too. With the page as context object, the connection
    // ends when the page is destroyed.
    connect(edit, &QLineEdit::textChanged, this,
            [this, field](const QString &text) { _controller->setText(field, text); });
}

} // namespace parvelo
