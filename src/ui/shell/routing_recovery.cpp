#include "ui/shell/routing_recovery.h"

#include "ui/accounts/sign_out_control.h"
#include "ui/theme/icons.h"
#include "ui/theme/style_sheet.h"
#include "ui/widgets/centred_page.h"
#include "ui/widgets/page_parts.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace parvelo {

QWidget *routingLoadingPage()
{
    return busyPage(QStringLiteral("routingLoadingPage"));
}

RoutingRecovery::RoutingRecovery(const QString &title, const QString &message,
                                 std::function<void()> retry,
                                 std::function<QCoro::Task<>()> signOut, QWidget *parent)
    : QWidget(parent)
    , _retry(std::move(retry))
    , _signOut(new SignOutControl(std::move(signOut),
                                  QStringLiteral("Sign-out failed. Please try again."), this))
{
    setObjectName(QStringLiteral("routingRecovery"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *content = new QWidget;
    auto *layout = new QVBoxLayout(content);
    layout->setSpacing(12);

    auto *icon = new QLabel;
    icon->setObjectName(QStringLiteral("routingRecoveryIcon"));
    icon->setPixmap(accountPicture(palette().color(QPalette::WindowText)));
    layout->addWidget(icon, 0, Qt::AlignHCenter);

    _title = new QLabel(title);
    _title->setObjectName(QStringLiteral("routingRecoveryTitle"));
    setTitleFont(*_title);
    _title->setWordWrap(true);
    _title->setAlignment(Qt::AlignCenter);
    layout->addWidget(_title);

    _message = new QLabel(message);
    _message->setObjectName(QStringLiteral("routingRecoveryMessage"));
    _message->setWordWrap(true);
    _message->setAlignment(Qt::AlignCenter);
    layout->addWidget(_message);

    _error = new QLabel;
    _error->setObjectName(QStringLiteral("routingRecoveryError"));
    _error->setWordWrap(true);
    _error->setAlignment(Qt::AlignCenter);
    _error->setStyleSheet(textStyle(ColourRole::Danger));
    layout->addWidget(_error);

    _tryAgain = new QPushButton(QStringLiteral("Try again"));
    _tryAgain->setObjectName(QStringLiteral("routingRecoveryTryAgain"));
    connect(_tryAgain, &QPushButton::clicked, this, [this] {
        if (!_signOut->isSigningOut() && _retry)
            _retry();
    });
    layout->addWidget(_tryAgain);

    _signOutButton = new QPushButton;
    _signOutButton->setObjectName(QStringLiteral("routingRecoverySignOut"));
    connect(_signOutButton, &QPushButton::clicked, _signOut, &SignOutControl::start);
    layout->addWidget(_signOutButton);

    outer->addWidget(centredScrollPage(content));
    connect(_signOut, &SignOutControl::changed, this, &RoutingRecovery::_refresh);
    _refresh();
}

QString RoutingRecovery::title() const
{
    return _title->text();
}

QString RoutingRecovery::message() const
{
    return _message->text();
}

void RoutingRecovery::_refresh()
{
    const bool signingOut = _signOut->isSigningOut();
    _error->setText(_signOut->error());
    _error->setVisible(!_signOut->error().isEmpty());
    _tryAgain->setEnabled(!signingOut);
    _signOutButton->setEnabled(!signingOut);
    _signOutButton->setText(signingOut ? QStringLiteral("Signing out…")
                                       : QStringLiteral("Sign out"));
}

} // namespace parvelo
