#pragma once

#include "models/accounts/account_login_identity.h"
#include "models/customer/customer_contact_profile.h"
#include "models/shell/page_request.h"
#include "services/shell/session_context.h"

#include <QDialog>
#include <QString>

#include <QCoroTask>

#include <exception>
#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace parvelo {

class AccountLoginIdentitySection;
class ScreenOpener;

/// The customer's "Edit profile": the login methods of the account and the name the customer
/// chose. A save asks for a recent sign-in first and closes the dialog; the account's login
/// settings open from the login section and the dialog shows what they return.
class CustomerProfileDialog final : public QDialog
{
    Q_OBJECT

public:
    struct Operations
    {
        std::function<QCoro::Task<CustomerContactProfile>()> loadProfile;
        std::function<QCoro::Task<>(CustomerContactProfile profile)> saveProfile;
        /// True once the signed-in user proved a recent sign-in; asked over the dialog.
        std::function<QCoro::Task<bool>(QWidget *dialog)> ensureRecentLogin;
        /// The account that opened the dialog is still the one signed in.
        std::function<bool()> sameSession;
        /// Opens the login settings with these suggestions and gives the login methods once
        /// they are closed.
        std::function<QCoro::Task<std::optional<AccountLoginIdentity>>(
            std::optional<QString> suggestedEmail, std::optional<QString> suggestedPhone)>
            openAccountSecurity;
    };

    static inline const QString dialogSessionMessage
        = QStringLiteral("Your sign-in session changed. Close this dialog and sign in again.");
    static inline const QString reopenMessage
        = QStringLiteral("Your sign-in session changed. Reopen the profile.");
    static inline const QString permissionMessage
        = QStringLiteral("Please verify your login again, then retry saving your profile.");
    static inline const QString generalMessage
        = QStringLiteral("Unable to access your profile. Check your connection and try again.");

    CustomerProfileDialog(QString uid, Operations operations, AccountLoginIdentity identity,
                          QWidget *parent = nullptr);
    ~CustomerProfileDialog() override;

    bool isLoading() const { return _loading; }
    bool isLoaded() const { return _loaded; }
    bool isSaving() const { return _saving; }
    bool isOpeningAccountSecurity() const { return _opening; }
    const std::optional<QString> &message() const { return _message; }
    const AccountLoginIdentity &identity() const { return _identity; }

    /// The text a failure shows in the dialog.
    static QString messageOf(const std::exception_ptr &error);

    /// Escape, the window's close button and "Cancel" end here; refused while busy.
    void reject() override;

private:
    bool _busy() const { return _saving || _opening; }
    /// Throws StateError dialogSessionMessage once another account is signed in.
    void _checkSession() const;
    QCoro::Task<> _load();
    QCoro::Task<> _save();
    QCoro::Task<> _openAccountSecurity();
    void _refresh();

    const QString _uid;
    const Operations _operations;
    AccountLoginIdentity _identity;
    std::optional<CustomerContactProfile> _profile;
    bool _loading = true;
    bool _saving = false;
    bool _loaded = false;
    bool _opening = false;
    std::optional<QString> _message;

    QProgressBar *_progress = nullptr;
    AccountLoginIdentitySection *_loginSection = nullptr;
    QLabel *_nameCaption = nullptr;
    QLineEdit *_name = nullptr;
    QLabel *_counter = nullptr;
    QLabel *_messageLine = nullptr;
    QPushButton *_retry = nullptr;
    QPushButton *_cancel = nullptr;
    QPushButton *_saveButton = nullptr;
};

/// Pushes the login settings ("Login & security") on the navigator that holds `from`, with
/// `suggestions`, and waits until they close. False when nothing could be pushed.
QCoro::Task<bool> pushCustomerAccountSecurity(QWidget *from,
                                              std::reference_wrapper<const ScreenOpener> screens,
                                              QString uid, LoginSuggestions suggestions);

/// Opens the customer's "Edit profile" over `context` for the account signed in now; nothing
/// when nobody is. Ends when the dialog closes; a save shows "Profile updated.".
QCoro::Task<> showCustomerProfileDialog(QWidget *context, SessionContext session,
                                        std::reference_wrapper<const ScreenOpener> screens);

} // namespace parvelo
