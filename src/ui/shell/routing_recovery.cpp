#include "ui/shell/routing_recovery.h"

#include "platform/async/detach.h"
#include "ui/accounts/sign_out_attempt.h"
#include "ui/theme/icons.h"
#include "ui/theme/style_sheet.h"
#include "ui/widgets/centred_page.h"
#include "ui/widgets/page_parts.h"

#include <QLabel>
#include <QPointer>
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
    , _signOutAction(std::move(signOut))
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
        if (!_signingOut && _retry)
            _retry();
    });
    layout->addWidget(_tryAgain);

    _signOutButton = new QPushButton;
    _signOutButton->setObjectName(QStringLiteral("routingRecoverySignOut"));
    connect(_signOutButton, &QPushButton::clicked, this, [this] {
        if (!_signingOut)
            detach(_signOut());
    });
    layout->addWidget(_signOutButton);

    outer->addWidget(centredScrollPage(content));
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

QCoro::Task<> RoutingRecovery::_signOut()
{
    const QPointer<RoutingRecovery> guard(this);
    _signingOut = true;
    _errorText.clear();
    _refresh();
    auto attempt = attemptSignOut(_signOutAction);
    const bool succeeded = co_await attempt;
    // A successful sign-out replaces this page with the login page.
    if (!guard)
        co_return;
    if (!succeeded)
        _errorText = QStringLiteral("Sign-out failed. Please try again.");
    _signingOut = false;
    _refresh();
}

void RoutingRecovery::_refresh()
{
    _error->setText(_errorText);
    _error->setVisible(!_errorText.isEmpty());
    _tryAgain->setEnabled(!_signingOut);
    _signOutButton->setEnabled(!_signingOut);
    _signOutButton->setText(_signingOut ? QStringLiteral("Signing out…")
                                        : QStringLiteral("Sign out"));
}

} // namespace parvelo
