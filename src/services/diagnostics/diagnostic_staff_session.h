#pragma once

#include "platform/value.h"
#include "services/shell/live_stream.h"

#include <QObject>
#include <QString>

#include <QCoroTask>

#include <vector>

namespace parvelo {

class AuthClient;
class Firestore;
class TimerFactory;

/// One staff member of the business as the counter staff list shows it.
struct DiagnosticStaffRow
{
    /// The staff assignment's document id, the member's number in E.164 form.
    QString phoneE164;
    /// The assignment's `name`; "स्टाफ" when it has none.
    QString name;
    /// The counter grant of the same number has `enabled` the boolean true.
    bool enabled = false;

    bool operator==(const DiagnosticStaffRow &) const = default;
};

/// Follows the staff of one clinic for the owner's counter staff switches: the staff
/// assignments whose `businessId` is the clinic and the clinic's counter grants, joined into
/// one row per assignment, by document id. A grant whose number has no assignment of the
/// clinic is not listed. Writes a member's grant on a switch.
class DiagnosticStaffSession final : public QObject
{
    Q_OBJECT

public:
    enum class Phase {
        /// One of the two has not answered yet.
        loading,
        /// One of the two failed.
        failed,
        ready,
    };

    static const QString unnamedStaffText;
    static const QString notLinkedText;

    /// Starts following at once. Everything referenced must outlive the session; a write
    /// still running when the session goes holds none of its members.
    DiagnosticStaffSession(Firestore &firestore, AuthClient &auth, TimerFactory &timers,
                           QString businessId, QObject *parent = nullptr);
    ~DiagnosticStaffSession() override;

    const QString &businessId() const { return _businessId; }
    Phase phase() const;
    /// The rows of the last answers of both; empty until both answered.
    const std::vector<DiagnosticStaffRow> &rows() const { return _rows; }

    /// Writes the counter grant of `phoneE164` whole (`enabled` as given, kept as a document
    /// when off), provided the signed-in user is the clinic's owner and the number's staff
    /// assignment still belongs to the clinic: else StateError `notLinkedText`, nothing
    /// written. The owner's access is the caller's to check first. An id that cannot name a
    /// document: ArgumentError.
    QCoro::Task<> setStaff(QString phoneE164, bool enabled) const;

Q_SIGNALS:
    /// After every change of phase or rows.
    void changed();

private:
    using Documents = std::vector<std::pair<QString, Value>>;
    using Stream = LiveQuery<Documents>;

    void _derive();

    Firestore &_firestore;
    AuthClient &_auth;
    const QString _businessId;
    std::vector<DiagnosticStaffRow> _rows;
    Stream _assignments;
    Stream _grants;
};

} // namespace parvelo
