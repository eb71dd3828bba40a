#pragma once

#include "models/drafts/private_draft_record.h"
#include "models/drafts/private_draft_scope.h"
#include "platform/value.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringView>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <optional>

namespace parvelo {

class PrivateDraftStore;
class Timer;
class TimerFactory;

/// The private draft of one open form: looks up a stored draft once, writes the form's data
/// 600 ms after its last change, and offers a found draft back.
///
/// changed() tells of every visible change, never after dispose(). Results of store
/// operations are applied only while the controller is still active(), so a form that closed
/// or lost access meanwhile is left alone. Destroying the controller disposes it; a form
/// disposes it in its own destructor, while a predicate that asks "is the form still open"
/// still holds, or its last edits are not written.
class PrivateDraftController final : public QObject
{
    Q_OBJECT

public:
    /// Whether the owning form may still keep a draft (still open, same user, same access).
    using MayContinue = std::function<bool()>;

    /// What complete() starts the next draft cycle from; without a revision drafting ends.
    struct CompleteOptions
    {
        std::optional<qint64> nextRevision;
        ValueMap baseline;
    };

    static constexpr std::chrono::milliseconds debounce {600};

    static constexpr QStringView loadFailedMessage
        = u"इस डिवाइस का सुरक्षित ड्राफ्ट नहीं खुल सका। अभी बदलावों की बैकअप कॉपी उपलब्ध नहीं है।";
    static constexpr QStringView flushFailedMessage
        = u"ड्राफ्ट सुरक्षित नहीं हो सका। स्क्रीन बंद करने से पहले मुख्य सेव बटन से सेव करें।";
    static constexpr QStringView discardFailedMessage = u"ड्राफ्ट हटाया नहीं जा सका। फिर कोशिश करें।";
    static constexpr QStringView cleanupFailedMessage
        = u"मुख्य रिकॉर्ड सेव है, लेकिन पुराने स्थानीय ड्राफ्ट की सफाई नहीं हो सकी।";

    /// `baseline` is the form's data as it opened; it must be JSON data (FormatError
    /// otherwise). A null `mayContinue` never holds. `store` and `timers` must outlive the
    /// controller.
    PrivateDraftController(const ValueMap &baseline, MayContinue mayContinue,
                           PrivateDraftScope scope, PrivateDraftStore &store, TimerFactory &timers,
                           QObject *parent = nullptr);
    ~PrivateDraftController() override;

    /// Neither disposed nor completed, and the form's predicate holds.
    bool active() const;

    const PrivateDraftScope &scope() const { return _scope; }
    bool loading() const { return _loading; }
    bool stored() const { return _stored; }
    bool storeUnavailable() const { return _storeUnavailable; }
    bool completed() const { return _completed; }
    bool disposed() const { return _disposed; }
    const std::optional<QString> &message() const { return _message; }
    /// A stored draft found at load that waits for the user's decision.
    const std::optional<PrivateDraftRecord> &pending() const { return _pending; }
    /// The form waits: the stored draft is still looked up, or waits for the user's decision.
    bool settling() const { return _loading || _pending.has_value(); }
    /// The pending draft was made from the current revision and may be restored.
    bool hasRestoreOffer() const;
    /// The pending draft was made from another revision of the record.
    bool hasConflict() const;

    /// Looks the stored draft up; called once, when the form opens.
    QCoro::Task<> load();
    /// The form's current data, on every edit. Written after the debounce unless it equals
    /// the baseline, in which case the stored draft is removed instead.
    void record(const ValueMap &data);
    /// Writes waiting data now.
    QCoro::Task<> flush();
    /// The data of a restore offer, for the form to put back; none otherwise.
    std::optional<ValueMap> restore();
    /// Deletes the pending draft (under its own revision), or the form's stored draft.
    QCoro::Task<> discard();
    /// Leaves a conflicting draft stored and lets the form draft under the current revision.
    void keepConflictAndContinue();
    /// After the form's main save: removes the draft, and with a next revision starts drafting
    /// against it from `baseline`.
    QCoro::Task<> complete(CompleteOptions options = {});
    /// Ends the controller; data still waiting for the debounce is written unless the main
    /// save completed.
    void dispose();

Q_SIGNALS:
    void changed();

private:
    void _notify();
    bool _mayContinueNow() const;

    PrivateDraftScope _scope;
    MayContinue _mayContinue;
    PrivateDraftStore &_store;
    Timer *_timer;
    QByteArray _baseline;
    QByteArray _last;
    std::optional<ValueMap> _waiting;
    bool _loading = true;
    bool _disposed = false;
    bool _completed = false;
    bool _stored = false;
    bool _storeUnavailable = false;
    std::optional<QString> _message;
    std::optional<PrivateDraftRecord> _pending;
};

} // namespace parvelo
