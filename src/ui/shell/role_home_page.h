#pragma once

#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <functional>

class QLabel;
class QPushButton;

namespace parvelo {

class SignOutControl;

/// A plain home that names the account's role and offers sign-out; it stands where a role's
/// own home is still to come.
class RoleHomePage final : public QWidget
{
    Q_OBJECT

public:
    RoleHomePage(const QString &roleName, std::function<QCoro::Task<>()> signOut,
                 QWidget *parent = nullptr);

private:
    void _refresh();

    SignOutControl *_signOut = nullptr;
    QLabel *_error = nullptr;
    QPushButton *_signOutButton = nullptr;
};

} // namespace parvelo
