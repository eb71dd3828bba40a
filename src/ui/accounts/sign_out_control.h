#pragma once

#include <QObject>
#include <QString>

#include <QCoroTask>

#include <functional>

namespace parvelo {

/// The sign-out a page offers: one attempt at a time, and the page's own failure text until
/// the next attempt. Owned by the page, so it goes with the page a successful sign-out replaces.
class SignOutControl final : public QObject
{
    Q_OBJECT

public:
    /// `signOut` is the application's one sign-out routine; none fails every attempt.
    SignOutControl(std::function<QCoro::Task<>()> signOut, QString failureText, QObject *parent);

    bool isSigningOut() const { return _signingOut; }
    /// The failure text after a failed attempt, else empty.
    const QString &error() const { return _error; }

    /// Starts an attempt unless one is running.
    void start();

signals:
    /// isSigningOut() or error() changed.
    void changed();

private:
    QCoro::Task<> _run();

    std::function<QCoro::Task<>()> _signOut;
    QString _failureText;
    bool _signingOut = false;
    QString _error;
};

} // namespace parvelo
