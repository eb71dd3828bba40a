/*
 * Decides what a politician's reception shows the signed-in user, from the business access, the
 * profile category, the sign-in and the latest reading of the visitor grant. The checks run from
 * the general gate, through the owner, to staff, and the first one that settles the matter
 * returns. The number whose grant counts is worked out by its own function, which the final
 * evaluation calls too, so both agree on it. The functions keep no state.
 */
#include "models/visitors/politician_reception_access.h"

#include "models/business/business_category.h"
#include "models/visitors/politician_visit.h"

using namespace Qt::StringLiterals;

namespace parvelo {

const QString PoliticianReceptionAccess::officeUnavailableText
    = u"कार्यालय की पहुँच उपलब्ध नहीं है। डैशबोर्ड दोबारा खोलें।"_s;
const QString PoliticianReceptionAccess::verifiedStaffText = u"सत्यापित स्टाफ अकाउंट से लॉगिन करें।"_s;
const QString PoliticianReceptionAccess::grantUnreadableText
    = u"विजिटर पहुँच जाँची नहीं जा सकी। कार्यालय संचालक से संपर्क करें।"_s;
const QString PoliticianReceptionAccess::grantDisabledText
    = u"कार्यालय संचालक से Staff में “विजिटर सूची” की अनुमति चालू करवाएँ।"_s;

bool politicianReceptionHolds(const BusinessAccess &access, const Value &profileCategory,
                              const QString &businessId, bool signedIn)
{
    return access.allowed() && BusinessCategory::isPolitician(profileCategory)
        && access.businessId() == businessId && signedIn;
}

namespace politician_reception_access {
namespace {

bool isOwner(const BusinessAccess &access, const QString &businessId,
             const PoliticianReceptionSignIn &signIn)
{
    return access.role() == u"owner" && signIn.uid == businessId;
}

} // namespace
} // namespace politician_reception_access

std::optional<QString>
politicianReceptionGrantNumber(const BusinessAccess &access, const Value &profileCategory,
                               const QString &businessId,
                               const std::optional<PoliticianReceptionSignIn> &signIn)
{
    // The gate is false without a sign-in, so this order keeps `*signIn` from being reached while
    // it is empty.
    if (!politicianReceptionHolds(access, profileCategory, businessId, signIn.has_value())
        || politician_reception_access::isOwner(access, businessId, *signIn)
        || access.role() != u"staff")
        return std::nullopt;
    // A missing number and an empty one are treated alike, so an empty text never names a grant.
    const QString phone = signIn->phoneNumber.value_or(QString());
    return phone.isEmpty() ? std::nullopt : std::optional<QString>(phone);
}

PoliticianReceptionAccess evaluatePoliticianReceptionAccess(
    const BusinessAccess &access, const Value &profileCategory, const QString &businessId,
    const std::optional<PoliticianReceptionSignIn> &signIn, const VisitorGrantReading &grant)
{
    using State = PoliticianReceptionAccess::State;
    const auto refused = [](const QString &message) {
        return PoliticianReceptionAccess {
            .state = State::refused, .message = message, .mayControl = false, .owner = false};
    };
    if (!politicianReceptionHolds(access, profileCategory, businessId, signIn.has_value()))
        return refused(PoliticianReceptionAccess::officeUnavailableText);
    // Settled before the grant is looked at, so a waiting or failed reading does not hold the
    // owner up.
    if (politician_reception_access::isOwner(access, businessId, *signIn))
        return {.state = State::open, .message = {}, .mayControl = true, .owner = true};
    const std::optional<QString> number
        = politicianReceptionGrantNumber(access, profileCategory, businessId, signIn);
    if (!number)
        return refused(PoliticianReceptionAccess::verifiedStaffText);
    const QString &phone = *number;
    // Failure goes before waiting: `waiting` starts out true, and a reading with both flags set
    // has to end in a refusal instead of staying in checking.
    if (grant.failed)
        return refused(PoliticianReceptionAccess::grantUnreadableText);
    if (grant.waiting)
        return {.state = State::checking, .message = {}, .mayControl = false, .owner = false};
    // A grant names the number it was given for: one whose number is another's is not this
    // member's, as the back end and the visit changes read it too.
    if (!isEnabledVisitorGrant(grant.data, phone))
        return refused(PoliticianReceptionAccess::grantDisabledText);
    // The grant is known to be enabled here, so only `canControlVisits` still decides; without it
    // the reception opens but its visits cannot be changed.
    return {.state = State::open,
            .message = {},
            .mayControl = visitorGrantControlsVisits(grant.data, phone),
            .owner = false};
}

} // namespace parvelo
