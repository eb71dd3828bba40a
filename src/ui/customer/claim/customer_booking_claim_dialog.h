#pragma once

#include "models/customer/customer_booking_receipt.h"
#include "platform/auth/auth_credential.h"
#include "platform/auth/auth_user.h"
#include "platform/subscription.h"
#include "platform/value.h"
#include "ui/customer/customer_screen_deps.h"

#include <QDialog>
#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <exception>
#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QWidget;

namespace parvelo {

class AuthClient;
class Clock;
class TimerFactory;

/// Opens the booking claim dialog over `parent` for the account `uid`: "बुकिंग कोड से जोड़ें"
/// without a receipt (a counter's code, or an older long code), "अपनी बुकिंग की पुष्टि करें"
/// for a booking the account already holds. Gives the receipt the back end confirmed; none
/// when the customer closed the dialog or the session changed.
QCoro::Task<std::optional<CustomerBookingReceipt>>
showCustomerBookingClaimDialog(QWidget *parent, CustomerScreenDeps deps, QString uid,
                               std::optional<CustomerBookingReceipt> receipt);

/// Attaches a booking to the signed-in customer's account, by a typed code or, for a booking
/// the account holds, by asking again. When the back end wants the booking's mobile proven,
/// the customer verifies the account's own phone by an SMS code in the browser; the dialog
/// then signs the same user in again with it, takes a fresh ID token and sends the claim once
/// more. Closes (accepted) with the receipt the back end confirmed.
class CustomerBookingClaimDialog final : public QDialog
{
    Q_OBJECT

public:
    /// The dialog's effects besides the auth client.
    struct Operations
    {
        /// "claimBooking" for a typed code (CustomerBookingRemote::claim).
        std::function<QCoro::Task<CustomerBookingReceipt>(QString uid, QString code)> claim;
        /// "claimBooking" for a booking the account holds (CustomerBookingRemote::verifyOwned).
        std::function<QCoro::Task<CustomerBookingReceipt>(QString uid,
                                                          CustomerBookingReceipt receipt)>
            verifyOwned;
        /// The phone credential of `phoneE164`, verified by SMS in the browser; none uses
        /// DesktopAuthBridge::phoneCredential.
        std::function<QCoro::Task<AuthCredential>(QString phoneE164)> phoneCredential;
        /// Opens the account's login settings as a page and ends when they close; the dialog
        /// is handed over so that it can step aside meanwhile.
        std::function<QCoro::Task<>(QPointer<QDialog> dialog)> openAccountSecurity;
    };

    static constexpr std::chrono::seconds reauthenticationLimit {45};
    static constexpr std::chrono::seconds tokenRefreshLimit {30};
    /// The least time between two sends of an SMS code, counted from the earlier attempt.
    static constexpr std::chrono::seconds sendGap {30};
    static constexpr int codeLimit = 2000;

    static inline const QString codeTitle = QStringLiteral("बुकिंग कोड से जोड़ें");
    static inline const QString ownedTitle = QStringLiteral("अपनी बुकिंग की पुष्टि करें");
    static inline const QString sessionChangedText
        = QStringLiteral("लॉगिन बदल गया है। यह विंडो बंद करके दोबारा खोलें।");
    static inline const QString phoneNeededText
        = QStringLiteral("बुकिंग वाले मोबाइल के OTP से एक बार पुष्टि करें।");
    static inline const QString noPhoneText = QStringLiteral("आपके खाते में सत्यापित मोबाइल नहीं जुड़ा है।");
    static inline const QString addPhoneFirstText
        = QStringLiteral("पहले अपने खाते में बुकिंग वाला मोबाइल जोड़ें।");
    static inline const QString waitText = QStringLiteral("नया OTP भेजने से पहले 30 सेकंड रुकें।");
    static inline const QString phoneChangedText
        = QStringLiteral("मोबाइल बदल गया है। नए नंबर पर OTP भेजकर फिर पुष्टि करें।");
    static inline const QString wrongOtpText = QStringLiteral("SMS का OTP सही नहीं है। दोबारा जाँचें।");
    static inline const QString mismatchText
        = QStringLiteral("बुकिंग वाला मोबाइल अपने खाते में जोड़ें या उसी मोबाइल वाले खाते से लॉगिन करें।");
    static inline const QString limitText
        = QStringLiteral("अभी OTP की सीमा पूरी है। कुछ देर बाद कोशिश करें।");
    static inline const QString expiredText
        = QStringLiteral("OTP की अवधि समाप्त हो गई। नया OTP भेजें।");
    static inline const QString cancelledText
        = QStringLiteral("मोबाइल की पुष्टि रद्द हो गई। दोबारा कोशिश कर सकते हैं।");
    static inline const QString generalText
        = QStringLiteral("बुकिंग नहीं जुड़ सकी। इंटरनेट, मोबाइल और कोड जाँचकर फिर कोशिश करें।");
    static inline const QString sendLabel = QStringLiteral("मोबाइल पर OTP भेजें");
    static inline const QString addLabel = QStringLiteral("मेरे खाते में जोड़ें");
    static inline const QString waitLabel = QStringLiteral("कृपया रुकें…");

    /// `auth`, `timers` and `clock` must outlive the dialog. A receipt opens it to verify that
    /// booking; none to claim one by code.
    CustomerBookingClaimDialog(AuthClient &auth, TimerFactory &timers, const Clock &clock,
                               QString uid, std::optional<CustomerBookingReceipt> receipt,
                               Operations operations, QWidget *parent = nullptr);
    ~CustomerBookingClaimDialog() override;

    bool isBusy() const { return _busy; }
    bool needsPhoneVerification() const { return _needsPhone; }
    /// False once another account signed in or the customer signed out: for good.
    bool isCurrent() const;
    const std::optional<QString> &message() const { return _message; }
    /// The receipt the back end confirmed, once it did.
    const std::optional<CustomerBookingReceipt> &confirmed() const { return _confirmed; }

    /// The text a failure of a claim or of the phone's verification shows.
    static QString failureText(const std::exception_ptr &error);

    /// Escape, the window's close button and "बंद करें" end here; refused while busy.
    void reject() override;

private:
    std::optional<QString> _phone() const;
    /// Throws StateError "Sign-in session changed." unless the dialog is current.
    void _requireSession() const;
    void _onUser(const std::optional<AuthUser> &user);

    QCoro::Task<> _submit();
    bool _validCode();
    QCoro::Task<> _sendCode();
    QCoro::Task<> _withCredential(AuthCredential credential);
    /// Re-authentication, the fresh token and the claim, each checked against the session.
    QCoro::Task<> _verifyAndLink(AuthCredential credential, QString requested);
    QCoro::Task<> _link();
    void _failure(const std::exception_ptr &error);
    QCoro::Task<> _security();
    void _refresh();

    AuthClient &_auth;
    TimerFactory &_timers;
    const Clock &_clock;
    const QString _uid;
    const std::optional<CustomerBookingReceipt> _receipt;
    Operations _operations;
    Subscription _userChanges;

    bool _busy = false;
    /// Busy as the controls last showed it.
    bool _wasBusy = false;
    bool _verifying = false;
    bool _sessionEnded = false;
    bool _needsPhone = false;
    /// Raised by every send, credential use, account-screen visit, user or phone change and
    /// by the dialog's end: a credential for an older number is never used.
    quint64 _generation = 0;
    std::optional<QString> _requestedPhone;
    std::optional<QString> _message;
    std::optional<Timestamp> _nextSendAt;
    std::optional<CustomerBookingReceipt> _confirmed;

    QLabel *_sessionLine = nullptr;
    QWidget *_body = nullptr;
    QLineEdit *_code = nullptr;
    QWidget *_codePart = nullptr;
    QLabel *_phoneLine = nullptr;
    QPushButton *_securityButton = nullptr;
    QProgressBar *_progress = nullptr;
    QLabel *_messageLine = nullptr;
    QPushButton *_close = nullptr;
    QPushButton *_main = nullptr;
};

} // namespace parvelo
