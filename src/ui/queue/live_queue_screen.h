#pragma once

#include "models/booking/patient_selection.h"
#include "models/business/dashboard_screens.h"
#include "models/queue/console/console_pages.h"
#include "platform/subscription.h"
#include "platform/value.h"
#include "services/api/secure_api.h"
#include "services/consultation/encounter_service.h"
#include "services/queue/queue_announcement_session.h"
#include "services/queue/queue_session_factory.h"
#include "services/queue/queue_transition_service.h"
#include "services/shell/session_context.h"
#include "ui/queue/current_token_card.h"
#include "ui/queue/queue_token_rows.h"
#include "ui/widgets/screen_guard.h"

#include <QMap>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QPushButton;
class QScrollArea;
class QStackedLayout;

namespace parvelo {

class PendingBookingRequests;
class QueueTokenList;
class ScreenOpener;

/// What the console works with besides the session. Everything referenced must outlive the
/// screen.
struct LiveQueueDeps
{
    SessionContext session;
    /// The pages the console's actions open: the dashboard's test counter and visitor cases,
    /// and the console's own pages (ConsolePage::VisitorBooking is what "Create Walk-in Token"
    /// opens for a business of the visitor workflow; other businesses get the walk-in dialog).
    /// A politician's reception fills the console in place of the queue.
    const ScreenOpener &screens;
    /// The chat service's address; WhatsApp links are built on it.
    QUrl chatHost;
    CurrentUid currentUid;
    QueueSessionFactory announcements;
};

/// The live queue console of one day queue: follows the queue and its tokens, shows the
/// token being served and the waiting and skipped ones, moves the queue and calls each token
/// aloud. One console per business and queue; another queue gets a new page.
class LiveQueueScreen final : public QWidget
{
    Q_OBJECT

public:
    /// `role` "owner" makes the viewer the owner; anything else is staff.
    LiveQueueScreen(LiveQueueDeps deps, QString queueId, QString businessId, QString role,
                    QWidget *parent = nullptr);
    ~LiveQueueScreen() override;

    const QString &queueId() const { return _queueId; }
    const QString &businessId() const { return _businessId; }
    /// "loading", "queueError", "missing", "tokensError", "reception" or "console".
    QString pageState() const { return _pageState; }
    bool queueBusy() const { return _queueBusy; }
    /// Whether the walk-in dialog is being prepared or shown.
    bool walkInDialogOpen() const { return _walkInDialogOpen; }
    /// Whether a prescription print of this console runs.
    bool printingPrescription() const { return _printingPrescription; }
    QueueTokenList *tokenList() const { return _rows; }
    CurrentTokenCard *currentTokenCard() const { return _card; }
    PendingBookingRequests *bookingRequests() const { return _bookingRequests; }
    /// The session that speaks this console's calls; it also tells whether work started
    /// earlier still belongs to the console.
    const std::shared_ptr<QueueAnnouncementSession> &announcement() const { return _announcement; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    /// What the access decision and the business profile say, read on every refresh.
    struct Business
    {
        bool allowed = false;
        bool politician = false;
        bool clinical = false;
        bool visitorWorkflow = false;
        bool canControlQueue = false;
        bool canManagePayments = false;
        Value category;
        Value profile;
    };

    QWidget *_buildBar();
    QWidget *_buildConsole();
    QWidget *_buildIdleCard();
    void _createQueueSession();
    void _followQueue();
    void _followTokens();
    void _refresh();
    void _showPage(const QString &state);
    Business _business() const;
    bool _isOwner() const { return _role == u"owner"; }
    QString _actionTag() const
    {
        return _isOwner() ? QStringLiteral("Owner") : QStringLiteral("Staff");
    }
    void _setQueueBusy(bool busy);
    /// Whether work that began under `session` may still touch the console.
    static bool _current(const std::shared_ptr<QueueAnnouncementSession> &session,
                         const QPointer<LiveQueueScreen> &guard);
    void _openScreen(DashboardScreen screen);
    void _openPage(ConsolePage page, Value token = {});

    void _onCardAction(CurrentTokenCard::Action action);
    void _onRowAction(qint64 tokenNumber, QueueRowAction action);

    QCoro::Task<> _applyQueueAction(QueueAction action, qint64 expectedCurrentToken,
                                    qint64 expectedRevision,
                                    std::optional<qint64> tokenNumber = std::nullopt);
    QCoro::Task<> _playVoiceAnnouncement(Value token);
    QCoro::Task<> _toggleQueueStatus(QString status, qint64 currentToken, qint64 revision);
    QCoro::Task<> _reviewCustomerBooking(qint64 tokenNumber, bool admit);
    QCoro::Task<> _openVisitorCase(Value token);
    QCoro::Task<> _makePhoneCall(QString phone);
    QCoro::Task<> _sendWhatsApp(QString phone, Value customerName, qint64 tokenNumber);
    QCoro::Task<> _showAddCustomerDialog();

    // The clinical actions on the current token (live_queue_clinical_actions.cpp).
    /// The visit as the prescription dialog opens it: the token reloaded (and linked) and its
    /// patient.
    struct OpenedVisit
    {
        PatientSelection patient;
        Value token;
    };
    QCoro::Task<> _openPrescriptionAndEHRDialog(Value token);
    /// None when the action ended silently: the picker was cancelled or the console moved on.
    /// Shows the prescription dialog of a loaded visit and waits until it closes.
    QCoro::Task<> _showPrescriptionDialog(EncounterService service, OpenedVisit visit,
                                          qint64 number, bool canShare);
    /// The prescription dialog's afterSaved: shares the saved visit (owner) and prints it
    /// while the console is still the one that opened the dialog.
    static QCoro::Task<> _shareAndPrint(std::optional<PharmacyPublisher> publisher,
                                        QString businessId, QString patientId,
                                        QPointer<LiveQueueScreen> guard,
                                        std::shared_ptr<QueueAnnouncementSession> session,
                                        Value token);
    static QCoro::Task<std::optional<OpenedVisit>>
    _loadVisit(QPointer<LiveQueueScreen> guard, std::shared_ptr<QueueAnnouncementSession> session,
               EncounterService service, QString businessId, QString queueId, qint64 number);
    QCoro::Task<> _printPatientPrescription(Value token);
    QCoro::Task<> _showEditCustomerDialog(Value token);
    static QCoro::Task<> _saveEditedDetails(QPointer<LiveQueueScreen> guard,
                                            std::shared_ptr<QueueAnnouncementSession> session,
                                            QString businessId, QString queueId, qint64 number,
                                            QMap<QString, QString> values);

    LiveQueueDeps _deps;
    const QString _queueId;
    const QString _businessId;
    const QString _role;
    std::shared_ptr<QueueAnnouncementSession> _announcement;
    bool _queueBusy = false;
    bool _openingVisitorCase = false;
    bool _walkInDialogOpen = false;
    bool _printingPrescription = false;
    bool _openingPrescription = false;
    bool _accessFollowed = false;
    bool _focusPlaced = false;

    Subscription _queueStream;
    Subscription _tokenStream;
    bool _queueDelivered = false;
    bool _queueError = false;
    bool _queueExists = false;
    bool _tokensDelivered = false;
    bool _tokensError = false;
    qint64 _currentToken = 0;
    qint64 _transitionRevision = 0;
    QString _status;
    ValueList _tokens;
    qint64 _firstWaiting = 0;
    bool _hasWaiting = false;

    QString _pageState;
    QStackedLayout *_stack = nullptr;
    QWidget *_loadingPage = nullptr;
    QWidget *_messagePage = nullptr;
    QLabel *_message = nullptr;
    QWidget *_receptionPage = nullptr;
    QScrollArea *_consolePage = nullptr;
    QPushButton *_back = nullptr;
    QPushButton *_wallet = nullptr;
    QPushButton *_testCounter = nullptr;
    QLabel *_pausedBanner = nullptr;
    CurrentTokenCard *_card = nullptr;
    QWidget *_idleCard = nullptr;
    QLabel *_idleStatus = nullptr;
    QLabel *_idleLine = nullptr;
    QPushButton *_callNext = nullptr;
    QPushButton *_pauseResume = nullptr;
    std::optional<bool> _pauseShowsPause;
    QPushButton *_walkIn = nullptr;
    PendingBookingRequests *_bookingRequests = nullptr;
    QLabel *_rowsHeading = nullptr;
    QueueTokenList *_rows = nullptr;
    QLabel *_noRows = nullptr;
};

} // namespace parvelo
