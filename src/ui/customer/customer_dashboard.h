#pragma once

#include "models/customer/customer_booking_receipt.h"
#include "platform/auth/auth_user.h"
#include "platform/subscription.h"
#include "services/customer/customer_booking_session.h"
#include "ui/customer/customer_account_section.h"
#include "ui/customer/customer_screen_deps.h"
#include "ui/widgets/screen_guard.h"

#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <cstdint>
#include <memory>
#include <optional>

class QPushButton;
class QStackedWidget;

namespace parvelo {

class CustomerAccountSection;
class CustomerReceiptStorage;
class CustomerTokenList;
class CustomerTracker;
class FirestoreCustomerTokenSource;
class PageStates;
class Timer;

/// The home of a customer account: "My tokens" (the booking history as live token cards
/// under a welcome banner), "Find a clinic" (the finder) and "Account & help". It belongs to
/// the account signed in when it opened; once another account (or nobody) is signed in it shows
/// only "Your session changed. Please sign in again.". "Today" moves at India midnight and when
/// the program becomes active again.
class CustomerDashboard final : public QWidget
{
    Q_OBJECT

public:
    enum class Section { myTokens = 0, findClinic = 1, account = 2 };

    /// From this window width on, the sections are a rail at the left; below, a bottom bar.
    static constexpr int wideWidth = 850;
    static inline const QString sessionChangedText
        = QStringLiteral("Your session changed. Please sign in again.");

    /// Where the booking history comes from: the cloud's pages and the receipts file.
    struct History
    {
        CustomerBookingSession::PageReader loadPage;
        std::shared_ptr<CustomerReceiptStorage> storage;
    };

    /// The program's dashboard: the history's pages through "myBookings" and the receipts file
    /// under deps.receiptsFolder.
    explicit CustomerDashboard(CustomerScreenDeps deps, QWidget *parent = nullptr);
    CustomerDashboard(CustomerScreenDeps deps, History history, QWidget *parent = nullptr);
    ~CustomerDashboard() override;

    Section section() const { return _section; }
    void setSection(Section section);
    /// Today's business date key, "yyyy-MM-dd".
    const QString &today() const { return _today; }
    std::uint64_t cardGeneration() const { return _cardGeneration; }
    bool isWide() const { return _wide; }
    CustomerTokenList &tokenList() const { return *_tokens; }
    const CustomerBookingSession &bookings() const { return *_bookings; }

    /// A booking's receipt from the finder or a claim: shown under "My tokens" on its chip's
    /// first page and remembered. Nothing for a receipt of another account, or after the
    /// signed-in account changed.
    void record(const CustomerBookingReceipt &receipt);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    bool _sameAccountNow() const;
    bool _shownForAccount() const;
    void _changed();
    void _rebuild();
    void _layoutForWidth();
    QWidget *_homeHeader();
    QWidget *_navigation(bool rail);
    void _openDetails(const CustomerBookingReceipt &receipt);
    QCoro::Task<> _claim();
    QCoro::Task<> _security();
    QCoro::Task<> _logout();
    QCoro::Task<> _refreshTokens();
    QCoro::Task<> _loadProfile();
    QCoro::Task<> _editProfile();
    void _openSupport(bool email);
    void _scheduleDateRefresh();
    void _refreshDate();
    void _showAccount();
    void _activateTracker(bool active);

    CustomerScreenDeps _deps;
    std::optional<AuthUser> _user;
    QString _uid;
    std::unique_ptr<CustomerBookingSession> _bookings;
    std::unique_ptr<FirestoreCustomerTokenSource> _tokenSource;
    QString _today;
    Timer *_dateTimer = nullptr;
    Subscription _userSubscription;
    Section _section = Section::myTokens;
    std::uint64_t _cardGeneration = 0;
    bool _signingOut = false;
    std::optional<CustomerAccountSection::Profile> _profile;
    Generation _profileLoads;
    bool _wide = false;

    PageStates *_states = nullptr;
    QWidget *_main = nullptr;
    QPushButton *_refreshButton = nullptr;
    QWidget *_rail = nullptr;
    QWidget *_bottomBar = nullptr;
    QList<QPushButton *> _destinations;
    QStackedWidget *_sections = nullptr;
    CustomerTokenList *_tokens = nullptr;
    CustomerTracker *_tracker = nullptr;
    CustomerAccountSection *_account = nullptr;
};

} // namespace parvelo
