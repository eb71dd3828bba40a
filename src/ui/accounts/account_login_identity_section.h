#pragma once

#include "models/accounts/account_login_identity.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;

namespace parvelo {

/// The read-only view of a user's login email and mobile that profile screens embed: it sets
/// them beside the contact details saved in the profile and points out saved details that
/// are not login methods.
class AccountLoginIdentitySection final : public QWidget
{
    Q_OBJECT

public:
    struct Inputs
    {
        std::optional<AccountLoginIdentity> identity;
        /// The contact email saved in the profile document.
        std::optional<QString> savedEmail;
        /// The contact phone saved in the profile document, in whatever form it was saved.
        std::optional<QString> savedPhone;
        /// Opens the Login & security screen; without it the section offers no button.
        std::function<void()> onOpenLoginSettings;
        /// The embedding screen is busy: the button is disabled.
        bool busy = false;
    };

    explicit AccountLoginIdentitySection(Inputs inputs, QWidget *parent = nullptr);

    const Inputs &inputs() const { return _inputs; }
    /// Shows new inputs in place; safe to call from the button's own callback.
    void setInputs(Inputs inputs);

private:
    void refresh();
    void openLoginSettings();

    Inputs _inputs;
    QLabel *_email;
    QLabel *_emailStatus;
    QLabel *_mobile;
    QLabel *_mobileStatus;
    QLabel *_providers;
    QLabel *_savedHeading;
    QLabel *_savedEmail;
    QLabel *_savedPhone;
    QPushButton *_openLoginSettings;
};

} // namespace parvelo
