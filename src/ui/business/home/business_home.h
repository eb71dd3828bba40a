#pragma once

#include "models/business/dashboard_menu.h"
#include "models/business/dashboard_screens.h"
#include "models/queue/queue_day.h"
#include "services/business/business_home_controller.h"
#include "services/business/profile_photo_upload.h"
#include "services/shell/session_context.h"
#include "ui/widgets/stacked_pages.h"

#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace parvelo {

class BusinessAccessController;
class BusinessHomeHeader;
class VisitorReminderAlert;
class DashboardMenuGrid;
class QueueHomeCard;
class ScreenOpener;
class Timer;

/// Builds the owner's banner of visitor reminders for a business: `open` opens the register of
/// cases and `due` raises the home's reminder alert. Null for no banner.
using VisitorReminderBannerBuilder = std::function<QWidget *(
    const QString &businessId, std::function<void()> open, std::function<void()> due)>;

/// What the business home and the pages it opens work with besides the session. Everything
/// referenced must outlive every home built from it.
struct BusinessHomeDeps
{
    SessionContext session;
    /// The pages of the dashboard's screens, which their features' modules register.
    const ScreenOpener &screens;
    /// The owner's photo: picked, stored and shown.
    ProfilePhotoDeps photos;
    /// The visitor office's reminder banner, which its own feature builds; none without it.
    VisitorReminderBannerBuilder reminderBanner = {};
};

/// The business home under the access gate: follows the signed-in user's own profile and the
/// access decision, and shows a progress page, the missing-profile page, the registration
/// page, the care provider's dashboard, or the queue home with its card and menu. It keeps
/// the page on the current business day across midnight and after the application resumes.
class BusinessHome final : public QWidget
{
    Q_OBJECT

public:
    /// `controller` must outlive the home. `showQueueHome` shows the queue home even to the
    /// owner of a care provider (the provider's own centre counter).
    BusinessHome(BusinessHomeDeps deps, BusinessAccessController &controller, bool showQueueHome,
                 QWidget *parent = nullptr);
    ~BusinessHome() override;

    bool showQueueHome() const { return _showQueueHome; }
    /// "waiting", "error", "registration", "provider" or "queueHome".
    QString pageState() const;
    /// The day queue that the queue card follows; none while no queue home is shown.
    const std::optional<QueueDay> &today() const;

protected:
    void resizeEvent(QResizeEvent *event) override;
    // Focus goes to the page's first control whenever the home comes back into view.
    void showEvent(QShowEvent *event) override;

private:
    void _rebuild();
    /// Shows the page of `state`, building it when the state changes.
    bool _show(const QString &state, const std::function<QWidget *()> &build);
    QWidget *_errorPage();
    QWidget *_queueHome(const BusinessHomeValues &values);
    QWidget *_footer();
    void _addMenuTiles(const BusinessHomeValues &values);
    void _onTile(DashboardTile tile, const BusinessHomeValues &values);
    void _open(DashboardScreen screen, const BusinessHomeValues &values, QString filter = {});
    void _updateWide();
    bool _mounted() const;

    void _scheduleBusinessDateRefresh();
    QCoro::Task<> _logout();
    QCoro::Task<> _startQueue(QueueDay day, QString role);
    static QCoro::Task<> _requireQueueAccess(QPointer<BusinessHome> home, QString businessId);
    void _openLiveQueueScreen(const QueueDay &day, const QString &role);
    bool _canBook();
    void _openPoliticianReception(const QString &businessId);
    QCoro::Task<> _showClinicQRCode(QString businessId, QString businessName);
    QCoro::Task<> _openLink(QUrl address);
    void _checkGlobalPopup();
    void _showVisitorReminderAlert();
    void _onProfileAction(bool photo);
    void _onEditProfile();
    void _onPhoto();
    void _setUploadingPhoto(bool uploading);

    BusinessHomeDeps _deps;
    BusinessAccessController &_controller;
    const bool _showQueueHome;

    /// The uid signed in when the home was made; every value below belongs to it.
    std::optional<QString> _user;
    bool _uploadingPhoto = false;
    bool _signingOut = false;
    bool _openingQueue = false;
    Timer *_dateRefreshTimer = nullptr;
    bool _noticeShown = false;
    bool _noticeChecked = false;
    VisitorReminderAlert *_reminderAlert = nullptr;
    std::unique_ptr<BusinessHomeController> _state;

    StackedPages _pages;
    // The parts of the queue home while it is shown.
    QPointer<BusinessHomeHeader> _header;
    QPointer<QueueHomeCard> _queueCard;
    QPointer<DashboardMenuGrid> _menu;
    std::optional<QueueDay> _today;
};

} // namespace parvelo
