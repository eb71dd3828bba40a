#pragma once

#include "models/accounts/user_profile.h"
#include "models/staff/counter_staff_grant.h"
#include "models/staff/staff_assignment_document.h"

#include <QString>
#include <QStringView>

#include <optional>

namespace parvelo {

/// Who is signed in, as the test counter's access decision sees it.
struct CounterSession
{
    QString uid;
    /// As the sign-in gives it; only a well-formed E.164 number names staff documents.
    std::optional<QString> phoneNumber;
    /// The sign-in is the one the documents were read for. A live watch loses this when the
    /// token stream fails, ends or reports another account than the one signed in; a read in
    /// a transaction checks the session itself.
    bool confirmed = true;
};

/// One decision on whether the signed-in user may use one clinic's test counter. Immutable.
class DiagnosticCounterAccess final
{
public:
    /// Why the counter is refused, in the order the rule checks.
    enum class Refusal {
        none,
        /// The sign-in changed or is not confirmed.
        signInUnconfirmed,
        /// The clinic's owner profile is missing, not an active owner, or suspended.
        clinicInactive,
        /// Staff without a well-formed E.164 number.
        phoneRequired,
        /// Staff whose account, assignment or counter grant does not give the right.
        notGranted,
    };

    /// What the live counter shows for every refusal but an unconfirmed sign-in.
    static const QString notPermittedText;
    /// What the live counter shows while the sign-in is unconfirmed.
    static const QString signInUnconfirmedText;
    /// What a refused counter write says, by refusal.
    static const QString sessionChangedText;
    static const QString clinicInactiveText;
    static const QString staffPhoneText;
    static const QString noCounterAccessText;

    static DiagnosticCounterAccess allow() { return DiagnosticCounterAccess(Refusal::none); }
    static DiagnosticCounterAccess refuse(Refusal why) { return DiagnosticCounterAccess(why); }

    bool allowed() const { return _refusal == Refusal::none; }
    Refusal refusal() const { return _refusal; }
    /// What the live counter shows: "" while allowed.
    QString counterMessage() const;
    /// What a write refused by this decision fails with: "" while allowed.
    QString writeMessage() const;

    bool operator==(const DiagnosticCounterAccess &) const = default;

private:
    explicit DiagnosticCounterAccess(Refusal refusal)
        : _refusal(refusal)
    { }

    Refusal _refusal;
};

/// The one rule shared by the live counter guard and every counter write: the clinic's doctor
/// (the signed-in uid is `businessId`) on an active owner profile, or a staff member of that
/// clinic, active, whose assignment names the clinic and whose number holds an enabled
/// version-1 counter grant. Neither the owner nor the staff account may be deactivated or
/// blocked by the administrators. Checks run in a fixed order and the first that applies
/// decides. A document is none while it is missing (or, for a live watch, not confirmed by
/// the server); `profile`, `assignment` and `grant` are ignored for the doctor.
DiagnosticCounterAccess
evaluateDiagnosticCounterAccess(const QString &businessId, const CounterSession &session,
                                const std::optional<UserProfile> &owner,
                                const std::optional<UserProfile> &profile,
                                const std::optional<StaffAssignmentDocument> &assignment,
                                const std::optional<CounterStaffGrant> &grant);

/// Whether `phone` may name staff documents: "+", a first digit 1 to 9, then 7 to 14 digits.
bool isCounterStaffPhone(const std::optional<QString> &phone);

} // namespace parvelo
