#pragma once

#include "platform/subscription.h"
#include "services/accounts/account_deletion_service.h"
#include "ui/widgets/screen_guard.h"

#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <optional>

class QFrame;
class QLabel;
class QProgressBar;
class QPushButton;

namespace parvelo {

class AuthClient;
class Firestore;

/// The card at the bottom of Login & security where a business owner asks the administrators
/// to close the business account, and then sees where that request stands. It follows the
/// request live, sends it only on data the server has confirmed, and hides itself for an
/// account that is not an owner's.
class AccountDeletionRequestSection final : public QWidget
{
    Q_OBJECT

public:
    /// `store` and `auth` must outlive the section. `uid` is the user the page was opened for.
    AccountDeletionRequestSection(Firestore &store, AuthClient &auth, QString uid,
                                  QWidget *parent = nullptr);
    ~AccountDeletionRequestSection() override;

    /// The page's "enabled" input: false while the page is busy with a login change.
    void setSectionEnabled(bool enabled);

private:
    void _connect();
    void _recheck();
    void _onAnswer(const Outcome<AccountDeletionView> &answer);
    void _refresh();
    /// The request status the card shows: an accepted one from the store wins, then what this
    /// card's own send returned, then the store's.
    std::optional<AccountDeletionRequestStatus> _shownStatus() const;
    QCoro::Task<> _confirmAndSend();

    AccountDeletionService _store;
    QString _uid;
    Subscription _stream;
    /// The last answer of the stream being shown: a view, or the text of its failure.
    std::optional<AccountDeletionView> _view;
    std::optional<QString> _streamError;
    std::optional<AccountDeletionRequestStatus> _requestedStatus;
    bool _working = false;
    bool _sending = false;
    bool _enabled = true;
    std::optional<QString> _error;
    Generation _generation;

    QLabel *_sessionText;
    QFrame *_card;
    QLabel *_statusSign;
    QLabel *_statusText;
    QProgressBar *_loading;
    QPushButton *_recheckButton;
    QPushButton *_sendButton;
    QProgressBar *_sendingBar;
    QLabel *_errorText;
};

} // namespace parvelo
