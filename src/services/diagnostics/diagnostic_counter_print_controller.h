#pragma once

#include "models/diagnostics/diagnostic_referral.h"
#include "models/printing/print_result.h"
#include "platform/async/completion.h"
#include "platform/value.h"

#include <QObject>
#include <QSet>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace parvelo {

class Clock;
class DiagnosticCounterPrintStore;
class Timer;
class TimerFactory;

/// Automatic printing of new referral slips for one open counter screen.
///
/// At most one counter of a clinic prints automatically: the one holding the clinic's print
/// lease, renewed every 30 s. Every slip is claimed before it is printed and is never printed
/// automatically again, by any counter; whenever a print's outcome is in doubt, auto print
/// stops and says so. Nothing is thrown to the screen: every outcome is in message().
///
/// Runs on the UI thread. The screen supplies the print function (the referral's slip on the
/// counter's chosen printer) and the may-print test (the screen is open, still allowed, shows
/// today and has its day's list loaded).
class DiagnosticCounterPrintController final : public QObject
{
    Q_OBJECT

public:
    using IsCurrent = std::function<bool()>;
    using PrintFunction = std::function<QCoro::Task<PrintJobResult>(DiagnosticReferral referral,
                                                                    IsCurrent current)>;
    using MayPrint = std::function<bool()>;

    static constexpr std::chrono::seconds kRenewEvery {30};
    static constexpr std::chrono::seconds kPrintLimit {45};

    /// `clock` and `timers` must outlive the controller; the store lives as long as its last
    /// release.
    DiagnosticCounterPrintController(std::shared_ptr<DiagnosticCounterPrintStore> store,
                                     QString sessionId, PrintFunction print, MayPrint mayPrint,
                                     const Clock &clock, TimerFactory &timers,
                                     QObject *parent = nullptr);
    ~DiagnosticCounterPrintController() override;

    /// Switches auto print on; true when this counter now prints new slips.
    QCoro::Task<bool> start();
    /// The day's whole referral list; slips created after the start are queued and printed.
    void offer(const std::vector<DiagnosticReferral> &referrals);
    /// Switches auto print off and gives the lease up; `message` replaces the status text.
    void stop(std::optional<QString> message = std::nullopt);
    /// Renews the lease; one renewal at a time.
    QCoro::Task<void> renew();
    /// stop(), then nothing more is done or told; the lease is still released.
    void dispose();

    bool running() const { return _running; }
    bool draining() const { return _draining; }
    /// A renewal of the lease is under way.
    bool renewing() const { return _renewal && !_renewal->isDone(); }
    const std::optional<QString> &message() const { return _message; }

Q_SIGNALS:
    /// After every change of running() or message(), and at the start and end of every drain.
    void changed();

private:
    QCoro::Task<void> _drain();
    QCoro::Task<void> _renew(int generation);
    QCoro::Task<void> _startSteps(int generation, bool *acquired);
    /// Appends a release of the lease after the earlier ones; every error is ignored.
    void _release();
    void _notify();
    void _setMessage(QString message);
    bool _mayPrint() const;

    std::shared_ptr<DiagnosticCounterPrintStore> _store;
    const QString _sessionId;
    PrintFunction _print;
    MayPrint _mayPrintTest;
    const Clock &_clock;
    TimerFactory &_timers;

    bool _running = false;
    std::optional<QString> _message;
    std::optional<Timestamp> _cutOff;
    /// Waiting to be printed, in the order they were offered.
    std::vector<DiagnosticReferral> _queue;
    /// Taken from the queue once; never printed automatically by this controller again.
    QSet<QString> _handled;
    int _generation = 0;
    bool _draining = false;
    bool _starting = false;
    bool _disposed = false;
    Timer *_renewTimer = nullptr;
    std::optional<Completion<>> _renewal;
    Completion<> _releases;
};

} // namespace parvelo
