#pragma once

#include "platform/store/references.h"
#include "platform/store/snapshots.h"
#include "platform/subscription.h"
#include "platform/value.h"
#include "services/shell/live_stream.h"

#include <QString>
#include <QStringView>
#include <QWidget>

#include <QCoroTask>

#include <chrono>
#include <exception>
#include <functional>
#include <optional>

class QVBoxLayout;

namespace parvelo {

class PageStates;
class TimerFactory;

/// Starts following a patient's saved visits: the newest five, with metadata changes. May
/// throw; delivery comes later on the event loop.
using PatientHistoryStream = LiveSource<QuerySnapshot>;
/// Prints one saved visit record again; completes once printed, throws otherwise.
using PatientHistoryReprint = std::function<QCoro::Task<>(Value record)>;

/// The saved visits of one patient of one business, each with a reprint button. Every record
/// must prove that it belongs to this business, patient and a real queue day before any is
/// shown; records the server has not confirmed yet are shown but cannot be reprinted.
class PatientHistoryPanel final : public QWidget
{
    Q_OBJECT

public:
    static constexpr std::chrono::seconds firstSnapshotLimit {20};
    static constexpr QStringView loadFailedMessage
        = u"History could not load. Check your connection and retry.";
    static constexpr QStringView reprintFailedMessage
        = u"Could not print the saved visit. Please retry.";

    /// `timers` must outlive the panel. Starts loading at once.
    PatientHistoryPanel(QString businessId, QString patientId, PatientHistoryStream historyStream,
                        PatientHistoryReprint onReprint, bool enabled, TimerFactory &timers,
                        QWidget *parent = nullptr);
    ~PatientHistoryPanel() override;

    /// Another business or patient loads anew; the same ones change nothing.
    void setPatient(const QString &businessId, const QString &patientId);
    /// Whether the host lets the panel reprint now (not while it saves or prints itself).
    void setReprintEnabled(bool enabled);

    const QString &businessId() const { return _businessId; }
    const QString &patientId() const { return _patientId; }
    bool reprintEnabled() const { return _enabled; }
    /// The verified records of the last snapshot; none while loading or after a failure.
    const std::optional<ValueList> &records() const { return _records; }
    const std::optional<QString> &errorText() const { return _errorText; }
    /// The last snapshot came from the server with no local writes pending.
    bool confirmed() const { return _confirmed; }
    bool printing() const { return _printing; }

private:
    /// One snapshot as the panel shows it.
    struct Answer
    {
        ValueList records;
        bool confirmed = false;
    };

    void _listen();
    Answer _read(const QuerySnapshot &snapshot) const;
    void _answered();
    void _fail(std::exception_ptr error);
    void _rebuild();
    QWidget *_card(const Value &record);
    QCoro::Task<> _print(Value record);

    QString _businessId;
    QString _patientId;
    PatientHistoryStream _historyStream;
    PatientHistoryReprint _onReprint;
    bool _enabled;
    std::optional<ValueList> _records;
    std::optional<QString> _errorText;
    bool _confirmed = false;
    bool _printing = false;
    PageStates *_states;
    QWidget *_recordsPage;
    QVBoxLayout *_recordsLayout;
    QWidget *_content = nullptr;
    // Last: it goes first, so no answer reaches a panel half torn down.
    LiveQuery<Answer> _live;
};

} // namespace parvelo
