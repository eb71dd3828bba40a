#pragma once

#include "models/business/business_access.h"
#include "platform/value.h"

#include <QString>

#include <optional>

namespace parvelo {

/// Who is signed in, as the reception's access decision sees it.
struct PoliticianReceptionSignIn
{
    QString uid;
    /// As the sign-in gives it; staff need one to name their visitor grant.
    std::optional<QString> phoneNumber;
};

/// The staff member's visitor grant `visitor_workspaces/{b}/staff/{phone}` as the reception
/// follows it.
struct VisitorGrantReading
{
    /// No snapshot has arrived yet.
    bool waiting = true;
    /// The watch failed.
    bool failed = false;
    /// The grant's data; none while it is missing.
    std::optional<Value> data;
};

/// What a politician's reception shows for the signed-in user. Immutable.
struct PoliticianReceptionAccess
{
    enum class State {
        /// A refusal: only `message` shows.
        refused,
        /// The staff member's grant is still being read.
        checking,
        /// The reception, with the rights below.
        open,
    };

    State state = State::refused;
    QString message = {};
    /// The owner, or staff whose grant lets them call visitors in and turn them away.
    bool mayControl = false;
    bool owner = false;

    static const QString officeUnavailableText;
    static const QString verifiedStaffText;
    static const QString grantUnreadableText;
    static const QString grantDisabledText;

    bool operator==(const PoliticianReceptionAccess &) const = default;
};

/// Whether the business access decision still lets the reception of `businessId` act: the
/// access allowed for that business, the office's profile category a politician's and
/// somebody signed in. Asked before every change and again after every wait.
bool politicianReceptionHolds(const BusinessAccess &access, const Value &profileCategory,
                              const QString &businessId, bool signedIn);

/// The number whose visitor grant decides the reception: staff's, once the office's access
/// holds; none for the owner and for anyone the gate refuses before any grant counts.
std::optional<QString>
politicianReceptionGrantNumber(const BusinessAccess &access, const Value &profileCategory,
                               const QString &businessId,
                               const std::optional<PoliticianReceptionSignIn> &signIn);

/// The reception's gate: an office's access as above, else a refusal; the owner (the signed-in
/// uid is the business id) controls visits; staff need a phone number and an enabled visitor
/// grant for that number, and control visits exactly when the grant's `canControlVisits` is
/// true. `grant` is read only for staff.
PoliticianReceptionAccess evaluatePoliticianReceptionAccess(
    const BusinessAccess &access, const Value &profileCategory, const QString &businessId,
    const std::optional<PoliticianReceptionSignIn> &signIn, const VisitorGrantReading &grant);

} // namespace parvelo
