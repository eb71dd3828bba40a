#pragma once

#include "models/customer/customer_contact_profile.h"
#include "models/shell/app_capabilities.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;

namespace parvelo {

class AccountLoginIdentitySection;
class AuthClient;
struct AuthUser;

/// The "Account & help" section of the customer dashboard: the contact profile with the
/// login methods, "Before your visit", "App support" and "Sign out". It shows what the
/// dashboard gives it; the actions are the dashboard's.
class CustomerAccountSection final : public QWidget
{
    Q_OBJECT

public:
    struct Actions
    {
        std::function<void()> retryProfile;
        std::function<void()> editProfile;
        std::function<void()> security;
        std::function<void()> callSupport;
        std::function<void()> emailSupport;
        std::function<void()> signOut;
    };

    /// The contact profile as far as it has loaded.
    struct Profile
    {
        bool loading = true;
        bool failed = false;
        std::optional<CustomerContactProfile> profile;
    };

    CustomerAccountSection(SupportContacts contacts, Actions actions, QWidget *parent = nullptr);

    /// Shows `profile` for `user` (none when nobody is signed in), with "Sign out" busy while
    /// `signingOut`.
    void refresh(const Profile &profile, const std::optional<AuthUser> &user, bool signingOut);

    /// "+91", a blank, five digits, a blank, five digits.
    static QString phoneDisplay(const QString &tenDigits);

private:
    Actions _actions;
    QLabel *_name = nullptr;
    QProgressBar *_loading = nullptr;
    QWidget *_failed = nullptr;
    AccountLoginIdentitySection *_login = nullptr;
    QPushButton *_signOut = nullptr;
};

} // namespace parvelo
