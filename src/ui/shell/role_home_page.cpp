/*
 * Centres a role name, an error line and a sign-out button between two stretches. A press goes
 * straight to the SignOutControl, whose changed signal brings _refresh() to copy its error and its
 * busy state to the widgets.
 */
#include "ui/shell/role_home_page.h"

#include "ui/accounts/sign_out_control.h"
#include "ui/widgets/page_parts.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace parvelo {

RoleHomePage::RoleHomePage(const QString &roleName, std::function<QCoro::Task<>()> signOut,
                           QWidget *parent)
    : QWidget(parent)
    , _signOut(new SignOutControl(std::move(signOut),
                                  QStringLiteral("Sign-out failed. Please try again."), this))
{
    setObjectName(QStringLiteral("roleHomePage"));
    auto *layout = new QVBoxLayout(this);
    layout->addStretch();

    auto *title = new QLabel(roleName);
    // Shows the name literally; by default a QLabel guesses the format and would render text that
    // looks like HTML.
    title->setTextFormat(Qt::PlainText);
    title->setObjectName(QStringLiteral("roleHomeTitle"));
    setTitleFont(*title);
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);

    _error = new QLabel;
    _error->setTextFormat(Qt::PlainText);
    _error->setObjectName(QStringLiteral("roleHomeSignOutError"));
    _error->setAlignment(Qt::AlignCenter);
    // The constructor does not call _refresh(), so the empty line is hidden here and takes no room
    // in the layout.
    _error->hide();
    layout->addWidget(_error);

    _signOutButton = new QPushButton(QStringLiteral("Sign out"));
    _signOutButton->setObjectName(QStringLiteral("roleHomeSignOut"));
    connect(_signOutButton, &QPushButton::clicked, _signOut, &SignOutControl::start);
    layout->addWidget(_signOutButton, 0, Qt::AlignHCenter);
    layout->addStretch();
    connect(_signOut, &SignOutControl::changed, this, &RoleHomePage::_refresh);
}

void RoleHomePage::_refresh()
{
    _error->setText(_signOut->error());
    _error->setVisible(!_signOut->error().isEmpty());
    // Disabled while a sign-out runs, so a second press cannot start another; enabled again once
    // the control reports the end.
    _signOutButton->setEnabled(!_signOut->isSigningOut());
}

} // namespace parvelo
