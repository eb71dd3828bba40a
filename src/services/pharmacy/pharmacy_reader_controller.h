#pragma once

#include "models/pharmacy/pharmacy_account.h"
#include "models/pharmacy/pharmacy_prescription.h"
#include "platform/auth/auth_user.h"
#include "platform/subscription.h"
#include "services/pharmacy/pharmacy_reader_service.h"

#include <QDate>
#include <QObject>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace parvelo {

class AuthClient;
class Clock;
class Timer;
class TimerFactory;
struct SessionContext;

/// The state of a linked medical store's home: it follows the signed-in operator, confirms on
/// the server that the account is usable and which clinics linked the operator's number,
/// follows each linked clinic's public record, and shows one clinic's shared prescriptions of
/// one business date in pages of 50. Only what the server confirmed counts: a cached value or
/// one with pending writes keeps it waiting, and message() always says what to show when
/// there is no list.
///
/// Nothing is thrown to the screens. Late events of replaced streams never land: each carries
/// the generation of the session it was opened for, the feed's also its feed generation and
/// key, a clinic record's also its owner state. Runs on the UI thread; after dispose() (or
/// destruction) nothing changes or notifies.
class PharmacyReaderController final : public QObject
{
    Q_OBJECT

public:
    using UserCallback = std::function<void(const std::optional<AuthUser> &)>;
    /// Subscribes to ID-token changes: `onChange` with the event's user (none on sign-out),
    /// `onError` when the stream fails, `onEnd` when it ends. Callbacks arrive later on the
    /// event loop.
    using TokenChanges = std::function<Subscription(
        UserCallback onChange, std::function<void()> onError, std::function<void()> onEnd)>;
    /// The user signed in now; none when nobody is.
    using CurrentUser = std::function<std::optional<AuthUser>()>;

    struct Connections
    {
        CurrentUser currentUser;
        TokenChanges idTokenChanges;
    };
    /// Over the authentication client, whose token stream neither fails nor ends.
    static Connections authConnections(AuthClient &auth);

    /// Where the streams come from: the reader store's, or a test's.
    struct Sources
    {
        std::function<PharmacyStream<std::optional<PharmacyAccount>>(const QString &uid)> account;
        std::function<PharmacyStream<std::vector<PharmacyClinic>>(const QString &phoneE164)>
            memberships;
        std::function<PharmacyStream<std::optional<PharmacyAccount>>(const QString &businessId)>
            clinic;
        std::function<PharmacyStream<std::vector<PharmacyPrescription>>(
            const QString &businessId, const QString &dateKey,
            const std::optional<PharmacyPrescription> &anchor)>
            prescriptions;
    };
    static Sources storeSources(FirestorePharmacyReaderStore store);

    struct Deps
    {
        Sources sources;
        Connections connections;
        TimerFactory &timers;
        const Clock &clock;
    };

    /// How one input stands: nothing confirmed yet (or the latest value was not confirmed),
    /// confirmed by the server, or its stream failed or ended.
    enum class Confirmation { waiting, confirmed, failed };

    static constexpr int pageSize = 50;
    static constexpr std::chrono::seconds slowLoadLimit {15};

    /// Over the session's store, auth client, timers and clock; all must outlive the reader.
    explicit PharmacyReaderController(const SessionContext &session, QObject *parent = nullptr);
    /// For tests and other wiring; everything referenced must outlive the reader.
    explicit PharmacyReaderController(Deps deps, QObject *parent = nullptr);
    ~PharmacyReaderController() override;

    /// The session, while it still matches the user signed in now.
    std::optional<PharmacyReaderSession> session() const;
    /// A current session whose account the server confirmed active.
    bool accountConfirmedActive() const;
    /// A current session allowed the selected clinic's prescriptions.
    bool hasClinicAccess() const;
    /// The clinic's public account while the server confirms it.
    std::optional<PharmacyAccount> ownerFor(const QString &businessId) const;
    std::optional<PharmacyAccount> selectedOwner() const;
    /// "yyyy-MM-dd" of selectedDate().
    QString dateKey() const;

    /// The page shown: at most 50, by the time they were first shared, then by id.
    const std::vector<PharmacyPrescription> &prescriptions() const { return _page; }
    /// Sorted by business id.
    const std::vector<PharmacyClinic> &clinics() const { return _clinics; }
    const std::optional<QString> &selectedBusinessId() const { return _selectedBusinessId; }
    QDate selectedDate() const { return _selectedDate; }
    bool hasMore() const { return _hasMore; }
    bool waiting() const { return _waiting; }
    const QString &message() const { return _message; }
    /// 1 on the first page.
    int pageNumber() const { return int(_anchors.size()); }
    bool followsToday() const { return _followToday; }
    Confirmation accountConfirmation() const { return _accountConfirmation; }
    Confirmation membershipsConfirmation() const { return _membershipsConfirmation; }
    std::uint64_t generation() const { return _generation; }
    std::uint64_t feedGeneration() const { return _feedGeneration; }
    /// Which feed is open: "{businessId}/{dateKey}/{page}/{anchor id}"; none when none is.
    const std::optional<QString> &feedKey() const { return _feedKey; }

    /// A date after today's business date is ignored.
    void selectDate(QDate date);
    /// Only a linked clinic; the feed starts again on page 1.
    void selectClinic(const QString &businessId);
    void loadMore();
    void previousPage();
    /// Starts again for the user signed in now; the date stays.
    void retry();
    /// Lets go of everything before a sign-out; a later signed-out event changes nothing.
    void hideForSignOut();
    void dispose();

    static const QString checkingText;
    static const QString phoneRequiredText;
    static const QString unconfirmedText;
    static const QString inactiveText;
    static const QString noClinicText;
    static const QString clinicUnconfirmedText;
    static const QString clinicUnavailableText;
    static const QString feedOpeningText;
    static const QString feedUnconfirmedText;
    static const QString emptyDateText;
    static const QString foreignRecordText;
    static const QString feedErrorText;
    static const QString feedEndedText;
    static const QString slowText;
    static const QString sessionFailedText;
    static const QString signingOutText;

Q_SIGNALS:
    void changed();

private:
    struct OwnerState
    {
        Confirmation confirmation = Confirmation::waiting;
        std::optional<PharmacyAccount> account;
    };

    std::optional<PharmacyReaderSession> _sourceSession() const;
    bool _current(std::uint64_t generation);
    void _setSession(const std::optional<PharmacyReaderSession> &session, bool force = false);
    void _sessionStreamFailed();
    void _reset();
    void _accountEvent(std::uint64_t generation,
                       const PharmacySnapshot<std::optional<PharmacyAccount>> *snapshot,
                       bool ended);
    void _membershipsEvent(std::uint64_t generation,
                           const PharmacySnapshot<std::vector<PharmacyClinic>> *snapshot,
                           bool ended);
    void _syncOwners(std::uint64_t generation);
    void _ownerEvent(std::uint64_t generation, const QString &businessId,
                     const std::shared_ptr<OwnerState> &state,
                     const PharmacySnapshot<std::optional<PharmacyAccount>> *snapshot);
    bool _allowed() const;
    void _evaluate();
    void _startFeed();
    void _feedEvent(std::uint64_t generation, std::uint64_t feedGeneration, const QString &feedKey,
                    const PharmacySnapshot<std::vector<PharmacyPrescription>> *snapshot,
                    const QString &failure);
    void _stopFeed(bool resetPagination = true);
    void _emptyPage();
    void _show(const QString &message, bool waiting = false);
    void _slowLoad();
    void _scheduleDateChange();
    void _dateChanged();
    QDate _today() const;
    void _notify();
    /// Opens a stream; one that fails to open delivers that failure later as its error.
    template<typename T>
    Subscription _safe(const std::function<PharmacyStream<T>()> &open,
                       PharmacyStreamCallbacks<T> callbacks);

    Deps _deps;
    Subscription _sessionWatch;
    Subscription _accountWatch;
    Subscription _membershipsWatch;
    Subscription _feedWatch;
    std::map<QString, Subscription> _ownerWatches;
    std::map<QString, std::shared_ptr<OwnerState>> _ownerStates;
    std::optional<PharmacyReaderSession> _session;
    std::optional<PharmacyAccount> _account;
    Confirmation _accountConfirmation = Confirmation::waiting;
    Confirmation _membershipsConfirmation = Confirmation::waiting;
    std::vector<PharmacyClinic> _clinics;
    std::vector<PharmacyPrescription> _page;
    std::optional<QString> _selectedBusinessId;
    std::optional<QString> _feedKey;
    QDate _selectedDate;
    bool _followToday = true;
    bool _disposed = false;
    /// The first entry is always none: the first page.
    std::vector<std::optional<PharmacyPrescription>> _anchors {std::nullopt};
    bool _hasMore = false;
    std::uint64_t _generation = 0;
    std::uint64_t _feedGeneration = 0;
    Timer *_slowLoadTimer = nullptr;
    Timer *_dateTimer = nullptr;
    bool _waiting = true;
    QString _message;
};

} // namespace parvelo
