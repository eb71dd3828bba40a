#pragma once

#include "models/staff/staff_grant_schema.h"
#include "services/shell/live_stream.h"

#include <QObject>
#include <QString>

#include <optional>
#include <vector>

namespace parvelo {

class Firestore;
class TimerFactory;

/// Follows the staff assignments of one business for the staff page: the assignments whose
/// `businessId` is the owner's uid, at most `pageSize`, in the store's order. The page only
/// shows phase() and rows() and redraws on changed().
class StaffListSession final : public QObject
{
    Q_OBJECT

public:
    static constexpr int pageSize = 100;

    enum class Phase {
        /// No owner was captured: nothing is followed.
        noOwner,
        /// No answer yet.
        loading,
        failed,
        ready,
    };

    /// Starts following at once when `ownerUid` is set. `firestore` and `timers` must outlive
    /// the session.
    StaffListSession(Firestore &firestore, TimerFactory &timers, std::optional<QString> ownerUid,
                     QObject *parent = nullptr);
    ~StaffListSession() override;

    Phase phase() const;
    /// The rows of the last answer; empty before the first one.
    const std::vector<StaffAssignment> &rows() const;
    /// Follows anew, as after a failure.
    void retry();

Q_SIGNALS:
    /// After every change of phase or rows.
    void changed();

private:
    Firestore &_firestore;
    const std::optional<QString> _ownerUid;
    LiveQuery<std::vector<StaffAssignment>> _stream;
};

} // namespace parvelo
