#pragma once

#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <functional>

class QLabel;
class QPushButton;

namespace parvelo {

class BusinessAccessController;
class SignOutControl;

/// What the business side offers around the access decision, given by the business dashboard.
struct BusinessAccessActions
{
    /// Shows how to reach the administrator.
    std::function<void(QWidget *context)> contactSupport;
    /// The application's one sign-out routine.
    std::function<QCoro::Task<>()> signOut;
    /// The owner's account screen; without it the page offers no way there.
    std::function<QWidget *()> accountSecurityPage;
};

/// The page shown below the access gate when access is refused: the refusal message, retry,
/// the administrator's contact, the owner's account screen and sign-out.
class BusinessUnavailablePage final : public QWidget
{
    Q_OBJECT

public:
    /// `controller` must outlive the page.
    BusinessUnavailablePage(BusinessAccessController &controller, BusinessAccessActions actions,
                            QWidget *parent = nullptr);

private:
    void _refresh();

    BusinessAccessController &_controller;
    BusinessAccessActions _actions;
    SignOutControl *_signOut = nullptr;

    QLabel *_message = nullptr;
    QPushButton *_account = nullptr;
    QLabel *_signOutErrorLabel = nullptr;
    QPushButton *_signOutButton = nullptr;
};

} // namespace parvelo
