#include "ui/shell/role_home_page.h"

#include "platform/async/detach.h"
#include "ui/accounts/sign_out_attempt.h"
#include "ui/widgets/page_parts.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace parvelo {

RoleHomePage::RoleHomePage(const QString &roleName, std::function<QCoro::Task<>()> signOut,
                           QWidget *parent)
    : QWidget(parent)
    , _signOutAction(std::move(signOut))
{
    setObjectName(QStringLiteral("roleHomePage"));
    auto *layout = new QVBoxLayout(this);
    layout->addStretch();

    auto *title = new QLabel(roleName);
    title->setObjectName(QStringLiteral("roleHomeTitle"));
    setTitleFont(*title);
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);

    _error = new QLabel;
    _error->setObjectName(QStringLiteral("roleHomeSignOutError"));
    _error->setAlignment(Qt::AlignCenter);
    _error->hide();
    layout->addWidget(_error);

    _signOutButton = new QPushButton(QStringLiteral("Sign out"));
    _signOutButton->setObjectName(QStringLiteral("roleHomeSignOut"));
    connect(_signOutButton, &QPushButton::clicked, this, [this] {
        if (!_signingOut)
            detach(_signOut());
    });
    layout->addWidget(_signOutButton, 0, Qt::AlignHCenter);
    layout->addStretch();
}

QCoro::Task<> RoleHomePage::_signOut()
{
    const QPointer<RoleHomePage> guard(this);
    _signingOut = true;
    _signOutButton->setEnabled(false);
    _error->hide();
    auto attempt = attemptSignOut(_signOutAction);
    const bool succeeded = co_await attempt;
    // A successful sign-out replaces the whole home, this page included.
    if (!guard)
        co_return;
    if (!succeeded) {
        _error->setText(QStringLiteral("Sign-out failed. Please try again."));
        _error->show();
    }
    _signingOut = false;
    _signOutButton->setEnabled(true);
}

} // namespace parvelo
