/*
 * Checks what the owner typed, sends it as one registration request and accepts only a reply that
 * confirms an active owner. complete() runs the steps in order: session check, phone rule, field
 * validation, the call, the same session check again, then the reply check. Failures found here
 * are thrown as RegistrationException, and those before the call leave nothing sent.
 */
#include "services/business/business_registration_service.h"

#include "models/business/business_category.h"
#include "models/business/business_texts.h"
#include "models/consultation/doctor_profile_rules.h"

#include <array>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace {

// The back end reads the request in this order; each key is sent only where it applies.
constexpr std::array<QStringView, 9> kRequestKeys = {
    u"name",    u"businessName", u"category",
    u"state",   u"district",     u"tehsil",
    u"address", u"doctorDegree", u"professionalDesignation",
};

bool isBlank(const std::optional<QString> &text)
{
    return !text || text->trimmed().isEmpty();
}

// The match is exact, including case, so toContactFields() passes the normalised category.
bool isCanonicalCategory(const QString &category)
{
    for (QStringView canonical : BusinessCategory::values) {
        if (category == canonical)
            return true;
    }
    return false;
}

/// The session the save started in is still the one signed in, with a login to contact it by.
void checkSession(const QString &uid, const BusinessRegistrationService::CurrentUid &currentUid,
                  const BusinessRegistrationService::CurrentIdentity &currentIdentity)
{
    // One reading of the identity supplies the uid, email and phone, so the three belong to the
    // same login.
    const std::optional<AccountLoginIdentity> identity = currentIdentity();
    // An absent current uid compares unequal to uid and fails too. A slash would split the id into
    // more than one segment of a document path.
    if (uid.isEmpty() || uid.contains(u'/') || currentUid() != uid || !identity
        || identity->uid != uid)
        throw RegistrationException(BusinessRegistrationService::sessionChangedText);
    if (isBlank(identity->email) && isBlank(identity->phone))
        throw RegistrationException(BusinessText::linkLoginFirst);
}

// newlyRegistered has to be a boolean but may be either one, since complete() returns it as its
// result.
bool isConfirmedOwner(const ValueMap &reply)
{
    return reply.value(u"role") == Value(u"owner"_s) && reply.value(u"status") == Value(u"active"_s)
        && reply.value(u"registered") == Value(true) && reply.value(u"newlyRegistered").isBool();
}

} // namespace

const QString BusinessRegistrationService::sessionChangedText
    = u"Your sign-in session changed. Sign in again before saving."_s;

ValueMap BusinessRegistrationDetails::toContactFields() const
{
    const QString normalizedCategory = BusinessCategory::normalize(category);
    ValueMap fields {
        {u"name"_s, name.trimmed()},         {u"businessName"_s, businessName.trimmed()},
        {u"category"_s, normalizedCategory}, {u"state"_s, state.trimmed()},
        {u"district"_s, district.trimmed()}, {u"tehsil"_s, tehsil.trimmed()},
        {u"address"_s, address.trimmed()},
    };
    // The values are already trimmed, so a field of only spaces is empty here and fails.
    for (const auto &[key, value] : fields) {
        if (value.text().isEmpty())
            throw RegistrationException(BusinessText::detailsRequired);
    }
    if (!isCanonicalCategory(normalizedCategory))
        throw RegistrationException(BusinessText::unsupportedCategory);

    const bool clinical = BusinessCategory::isClinical(normalizedCategory);
    const bool visitor = BusinessCategory::usesVisitorWorkflow(normalizedCategory);
    // For a category of neither kind, whatever was entered as degree or designation is neither
    // checked nor added.
    std::optional<QString> error;
    if (clinical)
        error = doctorDegreeError(doctorDegree);
    else if (visitor)
        error = professionalDesignationError(professionalDesignation);
    if (error)
        throw RegistrationException(*error);
    if (clinical)
        fields.insert(u"doctorDegree"_s, normalizeDoctorDegree(doctorDegree));
    if (visitor)
        fields.insert(u"professionalDesignation"_s,
                      normalizeProfessionalDesignation(professionalDesignation));
    return fields;
}

BusinessRegistrationService::BusinessRegistrationService(CurrentUid currentUid,
                                                         CurrentIdentity currentIdentity,
                                                         SecureActionCall callAction)
    : _currentUid(std::move(currentUid))
    , _currentIdentity(std::move(currentIdentity))
    , _callAction(std::move(callAction))
{ }

QCoro::Task<bool> BusinessRegistrationService::complete(BusinessRegistrationDetails details,
                                                        QString uid) const
{
    // Copies: the task may outlive the service.
    const CurrentUid currentUid = _currentUid;
    const CurrentIdentity currentIdentity = _currentIdentity;
    const SecureActionCall callAction = _callAction;

    checkSession(uid, currentUid, currentIdentity);
    // The identity can be dereferenced because checkSession() has just thrown if there was none,
    // and nothing is awaited in between. An account with only an email passes that check but stops
    // here for a care provider.
    if (BusinessCategory::isCareProvider(details.category) && isBlank(currentIdentity()->phone))
        throw RegistrationException(u"Add and verify your mobile number in Login & security to "
                                    u"connect this business with clinics."_s);

    const ValueMap fields = details.toContactFields();
    ValueMap payload;
    // Copying by this list fixes the order sent and skips absent keys: a category that is neither
    // clinical nor visitor-workflow sends the first seven of the nine.
    for (QStringView key : kRequestKeys) {
        if (const Value *value = fields.find(key))
            payload.insert(key.toString(), *value);
    }
    auto calling = callAction(u"registerBusiness"_s, std::move(payload));
    const ValueMap reply = co_await calling;

    // The login may have changed during the call. Throwing here does not take back the request,
    // which the back end may already have carried out.
    checkSession(uid, currentUid, currentIdentity);
    if (!isConfirmedOwner(reply))
        throw RegistrationException(u"The server could not confirm registration. Refresh your "
                                    u"profile before retrying."_s);
    co_return reply.value(u"newlyRegistered").isTrue();
}

} // namespace parvelo
