/*
 * Decides whether a signed-in user may use a clinic's test counter, and words the refusal.
 * evaluateDiagnosticCounterAccess works only on the documents and session it is given and returns
 * a decision holding a single refusal reason. counterMessage and writeMessage then turn that same
 * reason into different texts, a vague one for the live screen and a specific one for a failed
 * write.
 */
#include "models/diagnostics/diagnostic_counter_access.h"

#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace parvelo {

const QString DiagnosticCounterAccess::notPermittedText
    = u"काउंटर की अनुमति और इंटरनेट कनेक्शन की पुष्टि आवश्यक है।"_s;
const QString DiagnosticCounterAccess::signInUnconfirmedText = u"लॉगिन की पुष्टि नहीं हुई।"_s;
const QString DiagnosticCounterAccess::sessionChangedText
    = u"Your session changed. Reopen the clinic."_s;
const QString DiagnosticCounterAccess::clinicInactiveText
    = u"This clinic account is not active. Contact the administrator."_s;
const QString DiagnosticCounterAccess::staffPhoneText
    = u"A verified staff mobile number is required."_s;
const QString DiagnosticCounterAccess::noCounterAccessText
    = u"The doctor has not enabled your test-counter access."_s;

QString DiagnosticCounterAccess::counterMessage() const
{
    // There is no default label, so compilers that check enum switches can point out a newly added
    // refusal.
    switch (_refusal) {
    case Refusal::none:
        return {};
    case Refusal::signInUnconfirmed:
        return signInUnconfirmedText;
    case Refusal::clinicInactive:
    case Refusal::phoneRequired:
    case Refusal::notGranted:
        break;
    }
    // The counter screen does not tell a visitor which of the documents failed.
    return notPermittedText;
}

QString DiagnosticCounterAccess::writeMessage() const
{
    switch (_refusal) {
    case Refusal::none:
        return {};
    // The same refusal reads differently on the live counter, where it says that the sign-in is
    // unconfirmed.
    case Refusal::signInUnconfirmed:
        return sessionChangedText;
    case Refusal::clinicInactive:
        return clinicInactiveText;
    case Refusal::phoneRequired:
        return staffPhoneText;
    case Refusal::notGranted:
        break;
    }
    return noCounterAccessText;
}

bool isCounterStaffPhone(const std::optional<QString> &phone)
{
    // anchoredPattern (\A…\z): "$" would also take a final line break, which names another
    // grant and staff document than the phone's own.
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(u"\\+[1-9][0-9]{7,14}"_s));
    // The empty optional is tested first, so the match has text to work on. Eight to fifteen
    // digits pass after the plus: "+12345678" does, "+1234567" is one short.
    return phone && pattern.match(*phone).hasMatch();
}

DiagnosticCounterAccess
evaluateDiagnosticCounterAccess(const QString &businessId, const CounterSession &session,
                                const std::optional<UserProfile> &owner,
                                const std::optional<UserProfile> &profile,
                                const std::optional<StaffAssignmentDocument> &assignment,
                                const std::optional<CounterStaffGrant> &grant)
{
    using Refusal = DiagnosticCounterAccess::Refusal;
    // Comes before any document is looked at, because the documents may have been read for another
    // sign-in.
    if (!session.confirmed)
        return DiagnosticCounterAccess::refuse(Refusal::signInUnconfirmed);
    // Deactivated or blocked accounts keep no right, whatever else their documents say.
    if (!owner || !owner->isActiveOwner())
        return DiagnosticCounterAccess::refuse(Refusal::clinicInactive);
    // Placed after the owner check, so a suspended doctor is refused too, and before the phone
    // check, so a doctor needs no phone number.
    if (session.uid == businessId)
        return DiagnosticCounterAccess::allow();
    // Also guarantees that the phone number holds a value when the grant check below dereferences
    // it.
    if (!isCounterStaffPhone(session.phoneNumber))
        return DiagnosticCounterAccess::refuse(Refusal::phoneRequired);

    // Each optional is tested before it is dereferenced, so the order of these terms matters.
    // Whichever term fails, the result is the same refusal.
    const bool granted = profile && profile->isStaff() && profile->isInGoodStanding()
        && profile->belongsTo(businessId) && assignment && assignment->belongsTo(businessId)
        && grant && grant->allows(*session.phoneNumber);
    if (!granted)
        return DiagnosticCounterAccess::refuse(Refusal::notGranted);
    return DiagnosticCounterAccess::allow();
}

} // namespace parvelo
