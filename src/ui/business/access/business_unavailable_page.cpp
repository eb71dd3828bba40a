/*
 * Builds the refusal page once and keeps it current through _refresh(), which runs when the access
 * decision or the state of the sign-out control changes. The message, the error line and the state
 * of the account and sign-out buttons are all derived there from those two sources. The buttons
 * only start actions; a running sign-out also blocks the way to the account screen.
 */
#include "ui/business/access/business_unavailable_page.h"

#include "services/business/business_access_controller.h"
#include "ui/accounts/sign_out_control.h"
#include "ui/theme/icons.h"
#include "ui/widgets/centred_page.h"
#include "ui/widgets/navigator.h"
#include "ui/widgets/page_parts.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace parvelo {

namespace {

QPushButton *button(const QString &objectName, const QString &text)
{
    auto *pushButton = new QPushButton(text);
    pushButton->setObjectName(objectName);
    return pushButton;
}

} // namespace

// `_signOut` is built from `_actions.signOut`, so `_actions` must stay declared before it: members
// are initialised in the order of their declaration.
BusinessUnavailablePage::BusinessUnavailablePage(BusinessAccessController &controller,
                                                 BusinessAccessActions actions, QWidget *parent)
    : QWidget(parent)
    , _controller(controller)
    , _actions(std::move(actions))
    , _signOut(new SignOutControl(_actions.signOut,
                                  QStringLiteral("Could not sign out. Please retry."), this))
{
    setObjectName(QStringLiteral("businessUnavailablePage"));
    auto *outer = new QVBoxLayout(this);

    auto *title = new QLabel(QStringLiteral("Business access"));
    title->setObjectName(QStringLiteral("businessAccessTitle"));
    setTitleFont(*title);
    outer->addWidget(title);

    auto *content = new QWidget;
    auto *layout = new QVBoxLayout(content);
    layout->setSpacing(12);

    auto *lock = new QLabel;
    lock->setObjectName(QStringLiteral("businessAccessLockIcon"));
    lock->setPixmap(lockPicture(palette().color(QPalette::WindowText)));
    layout->addWidget(lock, 0, Qt::AlignHCenter);

    _message = new QLabel;
    // The message is shown literally, even if it contains markup.
    _message->setTextFormat(Qt::PlainText);
    _message->setObjectName(QStringLiteral("businessAccessMessage"));
    _message->setWordWrap(true);
    _message->setAlignment(Qt::AlignCenter);
    layout->addWidget(_message);

    auto *retry = button(QStringLiteral("businessAccessRetryButton"), QStringLiteral("Retry"));
    // The click changes nothing on the page itself; a new decision arrives through
    // accessChanged().
    connect(retry, &QPushButton::clicked, this, [this] { _controller.retry(); });
    layout->addWidget(retry);

    auto *contact = button(QStringLiteral("businessAccessContactButton"),
                           QStringLiteral("Contact administrator"));
    connect(contact, &QPushButton::clicked, this, [this] {
        // Calling an empty std::function throws, so without this test a missing action would turn
        // the click into an exception.
        if (_actions.contactSupport)
            _actions.contactSupport(this);
    });
    layout->addWidget(contact);

    _account = button(QStringLiteral("businessAccessAccountButton"),
                      QStringLiteral("Login && security / अकाउंट रिक्वेस्ट"));
    connect(_account, &QPushButton::clicked, this, [this] {
        Navigator *navigator = Navigator::of(this);
        // The navigator is looked up before the page is built, because a page that could not be
        // pushed would have no owner. The sign-out test repeats what the disabled button already
        // enforces.
        if (!navigator || !_actions.accountSecurityPage || _signOut->isSigningOut())
            return;
        // The builder may return null, and the user then stays on this page.
        if (QWidget *page = _actions.accountSecurityPage())
            navigator->push(page);
    });
    layout->addWidget(_account);

    _signOutErrorLabel = new QLabel;
    _signOutErrorLabel->setTextFormat(Qt::PlainText);
    _signOutErrorLabel->setObjectName(QStringLiteral("businessAccessSignOutError"));
    _signOutErrorLabel->setWordWrap(true);
    _signOutErrorLabel->setAlignment(Qt::AlignCenter);
    layout->addWidget(_signOutErrorLabel);

    _signOutButton
        = button(QStringLiteral("businessAccessSignOutButton"), QStringLiteral("Sign out"));
    connect(_signOutButton, &QPushButton::clicked, _signOut, &SignOutControl::start);
    layout->addWidget(_signOutButton);

    outer->addWidget(centredScrollPage(content));

    connect(&_controller, &BusinessAccessController::accessChanged, this,
            &BusinessUnavailablePage::_refresh);
    connect(_signOut, &SignOutControl::changed, this, &BusinessUnavailablePage::_refresh);
    // Both signals report changes only, so the first state has to be filled in here.
    _refresh();
}

void BusinessUnavailablePage::_refresh()
{
    const BusinessAccess &access = _controller.access();
    _message->setText(access.message());
    // All three conditions must hold: an owner without a business id does not get the button, nor
    // does another role that has one.
    _account->setVisible(access.role() == QStringLiteral("owner") && access.businessId()
                         && bool(_actions.accountSecurityPage));
    // While a sign-out runs, neither the account screen nor a second sign-out can be started from
    // here; the control's changed() signal unlocks both buttons.
    _account->setEnabled(!_signOut->isSigningOut());
    _signOutErrorLabel->setText(_signOut->error());
    // A hidden label takes no room in the layout, so there is no gap while there is no error.
    _signOutErrorLabel->setVisible(!_signOut->error().isEmpty());
    _signOutButton->setEnabled(!_signOut->isSigningOut());
}

} // namespace parvelo
