/*
 * Builds the two pages that stand in while routing has no result: a busy page, and a recovery page
 * with a problem text, a retry and a sign-out. The retry is a callback from the page's owner,
 * while the sign-out runs in a SignOutControl. The control's changed signal leads to _refresh(),
 * which sets the error line and both buttons from its state.
 */
#include "ui/shell/routing_recovery.h"

#include "ui/accounts/sign_out_control.h"
#include "ui/theme/icons.h"
#include "ui/theme/look.h"
#include "ui/widgets/centred_page.h"
#include "ui/widgets/layouts/layout_tree.h"
#include "ui/widgets/page_parts.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>

namespace parvelo {

// Takes no arguments and returns a new widget, so the gate and the router pass it directly as the
// build function of their loading state.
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
    auto *icon = new QLabel;
    icon->setObjectName(QStringLiteral("routingRecoveryIcon"));
    icon->setPixmap(accountPicture(palette().color(QPalette::WindowText)));

    _title = new QLabel(title);
    _title->setTextFormat(Qt::PlainText);
    _title->setObjectName(QStringLiteral("routingRecoveryTitle"));
    setTitleFont(*_title);
    _title->setWordWrap(true);
    _title->setAlignment(Qt::AlignCenter);

    _message = new QLabel(message);
    _message->setTextFormat(Qt::PlainText);
    _message->setObjectName(QStringLiteral("routingRecoveryMessage"));
    _message->setWordWrap(true);
    _message->setAlignment(Qt::AlignCenter);

    _error = new QLabel;
    _error->setTextFormat(Qt::PlainText);
    _error->setObjectName(QStringLiteral("routingRecoveryError"));
    _error->setWordWrap(true);
    _error->setAlignment(Qt::AlignCenter);
    setTone(_error, ColourRole::Danger);

    _tryAgain = new QPushButton(QStringLiteral("Try again"));
    _tryAgain->setObjectName(QStringLiteral("routingRecoveryTryAgain"));
    connect(_tryAgain, &QPushButton::clicked, this, [this] {
        // No retry starts during a sign-out, and an empty callback makes the button do nothing.
        // The callback comes last because it may lead the owner to replace this page.
        if (!_signOut->isSigningOut() && _retry)
            _retry();
    });

    // Created without a text; _refresh() sets it according to the state of the sign-out.
    _signOutButton = new QPushButton;
    _signOutButton->setObjectName(QStringLiteral("routingRecoverySignOut"));
    connect(_signOutButton, &QPushButton::clicked, _signOut, &SignOutControl::start);

    QWidget *content
        = layout::panel(QString(),
                        layout::column({layout::Item(icon).aligned(Qt::AlignHCenter), _title,
                                        _message, _error, _tryAgain, _signOutButton},
                                       {.spacing = 12, .margins = std::nullopt}));
    layout::set(this,
                layout::column({centredScrollPage(content)},
                               {.spacing = std::nullopt, .margins = QMargins()}));
    connect(_signOut, &SignOutControl::changed, this, &RoutingRecovery::_refresh);
    // This first call gives the sign-out button its text and hides the still empty error line.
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

// Derives the widgets from two facts, busy and error text. While busy, both buttons are off and
// the second reads "Signing out…". When the control is idle again with an error, the line appears
// and both buttons work.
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
