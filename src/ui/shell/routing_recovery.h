#pragma once

#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <functional>

class QLabel;
class QPushButton;

namespace parvelo {

class SignOutControl;

/// A progress indicator on an otherwise empty page.
QWidget *routingLoadingPage();

/// The page shown instead of a spinner when the sign-in state or the profile cannot be had:
/// the problem, "Try again" and "Sign out".
class RoutingRecovery final : public QWidget
{
    Q_OBJECT

public:
    RoutingRecovery(const QString &title, const QString &message, std::function<void()> retry,
                    std::function<QCoro::Task<>()> signOut, QWidget *parent = nullptr);

    QString title() const;
    QString message() const;

private:
    void _refresh();

    std::function<void()> _retry;
    SignOutControl *_signOut = nullptr;

    QLabel *_title = nullptr;
    QLabel *_message = nullptr;
    QLabel *_error = nullptr;
    QPushButton *_tryAgain = nullptr;
    QPushButton *_signOutButton = nullptr;
};

} // namespace parvelo
