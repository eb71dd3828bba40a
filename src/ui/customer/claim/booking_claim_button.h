#pragma once

#include "platform/value.h"
#include "services/api/secure_api.h"

#include <QPushButton>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <optional>

namespace parvelo {

class AuthClient;

/// The counter's "मरीज की ऐप में टोकन जोड़ें" for one token: after a confirmation it asks the
/// back end for the token's six-digit booking code and shows it large for the patient, who
/// adds the token to their own customer account with it. The button keeps no code: every
/// press asks again, and the back end gives the same code while the token lives.
class BookingClaimButton final : public QPushButton
{
    Q_OBJECT

public:
    static inline const QString label = QStringLiteral("मरीज की ऐप में टोकन जोड़ें");
    static inline const QString busyLabel = QStringLiteral("कोड बन रहा है…");
    static inline const QString failedText
        = QStringLiteral("कोड नहीं बन सका। इंटरनेट और अपनी अनुमति जाँचकर फिर कोशिश करें।");
    static inline const QString copiedText
        = QStringLiteral("बुकिंग कोड कॉपी हो गया। केवल संबंधित मरीज को दें।");

    /// The button of token `tokenId` (its number in decimal) of the queue `queueId`
    /// ("{businessId}_{yyyy-MM-dd}"), sending over `call` as the user signed in on `auth`,
    /// which must outlive it.
    BookingClaimButton(AuthClient &auth, SecureActionCall call, QString queueId, QString tokenId,
                       QWidget *parent = nullptr);
    ~BookingClaimButton() override;

    const QString &queueId() const { return _queueId; }
    const QString &tokenId() const { return _tokenId; }
    bool isBusy() const { return _busy; }

    /// The six-digit code of an "issueBookingClaim" answer for this button's token; none when
    /// the answer names another token or carries no such code.
    static std::optional<QString> codeOf(const ValueMap &answer, const QString &queueId,
                                         const QString &tokenId);

private:
    QCoro::Task<> _issue();
    /// Shows `code` until the dialog closes; `current` says whether the press still counts.
    QCoro::Task<> _showCode(QString code, std::function<bool()> current);
    void _refresh();

    AuthClient &_auth;
    SecureActionCall _call;
    const QString _queueId;
    const QString _tokenId;
    bool _busy = false;
};

} // namespace parvelo
