#include "backend/actions/business/register_business.h"

#include "backend/actions/business/business_action_access.h"
#include "backend/host/action_error.h"
#include "models/accounts/user_schema.h"
#include "models/business/business_access.h"
#include "models/business/business_category.h"
#include "models/business/business_profile.h"
#include "models/business/business_texts.h"
#include "models/business/location_directory.h"
#include "models/consultation/doctor_profile_rules.h"
#include "models/pharmacy/pharmacy_business_schema.h"
#include "platform/errors.h"
#include "platform/store/firestore.h"

#include <algorithm>
#include <array>
#include <optional>

namespace parvelo {

namespace {

using namespace Qt::StringLiterals;

const QString kUnknownPlace = u"Choose the state, district and tehsil from the list."_s;
const QString kNoMobile
    = u"Add and verify your mobile number in Login & security to connect this business with clinics."_s;
const QString kNotOwner = u"Only a business owner account can register a business."_s;
const QString kCategoryFixed
    = u"This business is already registered under another category. Contact the administrator to change it."_s;

constexpr std::array<QStringView, 7> kRequiredKeys
    = {u"name", u"businessName", u"category", u"state", u"district", u"tehsil", u"address"};

// The profile fields of a registration, in the order they are written.
struct Registration
{
    QString category;
    ValueMap fields;
};

// The optional detail of the category ("doctorDegree" or "professionalDesignation"): the key
// must be there as a text, since the client always sends it for such a category, even empty.
QString categoryDetail(const ValueMap &payload, QStringView key)
{
    const Value &value = payload.value(key);
    if (!value.isText())
        refuse(ActionErrorCode::InvalidArgument, ActionMessage::invalidRequest);
    return value.text();
}

// The client's own checks, run again: nothing it sends is taken on trust.
Registration checkedRegistration(const ValueMap &payload)
{
    Registration registration;
    for (QStringView key : kRequiredKeys) {
        const Value &value = payload.value(key);
        if (!value.isText() || value.text().trimmed().isEmpty())
            refuse(ActionErrorCode::InvalidArgument, BusinessText::detailsRequired);
        registration.fields.insert(key.toString(), value.text().trimmed());
    }
    registration.category = BusinessCategory::normalize(registration.fields.value(u"category"));
    if (std::find(BusinessCategory::values.begin(), BusinessCategory::values.end(),
                  QStringView(registration.category))
        == BusinessCategory::values.end())
        refuse(ActionErrorCode::InvalidArgument, BusinessText::unsupportedCategory);
    registration.fields.insert(u"category"_s, registration.category);

    // Customers find a business by these three texts exactly, so only directory entries pass.
    if (!isDirectoryLocation(registration.fields.value(u"state").text(),
                             registration.fields.value(u"district").text(),
                             registration.fields.value(u"tehsil").text()))
        refuse(ActionErrorCode::InvalidArgument, kUnknownPlace);

    const Value category(registration.category);
    try {
        if (BusinessCategory::isClinical(category))
            registration.fields.insert(
                u"doctorDegree"_s, normalizeDoctorDegree(categoryDetail(payload, u"doctorDegree")));
        else if (BusinessCategory::usesVisitorWorkflow(category))
            registration.fields.insert(u"professionalDesignation"_s,
                                       normalizeProfessionalDesignation(
                                           categoryDetail(payload, u"professionalDesignation")));
    } catch (const ArgumentError &error) {
        refuse(ActionErrorCode::InvalidArgument, error.message());
    }
    const ValueMap directory = clinicDirectoryFields(Value(registration.fields));
    for (const auto &[key, value] : directory)
        registration.fields.insert(key, value);
    return registration;
}

// The login the client requires before it sends, taken from the verified ID token.
void checkLogin(const ActionCaller &caller, const QString &category)
{
    const bool hasPhone = verifiedCallerPhone(caller).has_value();
    const bool hasEmail
        = caller.emailVerified && caller.email && !caller.email->trimmed().isEmpty();
    if (!hasPhone && !hasEmail)
        refuse(ActionErrorCode::FailedPrecondition, BusinessText::linkLoginFirst);
    if (BusinessCategory::isCareProvider(Value(category)) && !hasPhone)
        refuse(ActionErrorCode::FailedPrecondition, kNoMobile);
}

} // namespace

QCoro::Task<ValueMap> registerBusiness(ActionRequest request)
{
    Registration registration = checkedRegistration(request.payload);
    checkLogin(request.caller, registration.category);
    if (!request.transaction || !request.store)
        throw ActionError(ActionErrorCode::Internal, ActionMessage::internal);
    Transaction transaction = *request.transaction;
    const QString uid = request.caller.uid;
    const DocumentReference account = request.store->doc(UserSchema::path(uid));

    auto reading = transaction.get(account);
    const DocumentSnapshot current = co_await reading;
    if (!current.exists())
        refuse(ActionErrorCode::FailedPrecondition, UserSchema::profileMissingMessage);
    const Value user = current.data();
    if (user[u"role"] != Value(u"owner"_s))
        refuse(ActionErrorCode::PermissionDenied, kNotOwner);
    // The client's own access decision, so that a block or deactivation shuts the owner out
    // of registering exactly as it shuts the dashboard.
    const BusinessAccess access = evaluateBusinessAccess(
        std::nullopt, std::nullopt, user, BusinessSession {uid, request.caller.phoneNumber});
    if (!access.allowed())
        refuse(ActionErrorCode::PermissionDenied, access.message());

    const bool pending = access.registrationPending();
    if (!pending) {
        if (BusinessCategory::normalize(user[u"category"]) != registration.category)
            refuse(ActionErrorCode::FailedPrecondition, kCategoryFixed);
        // A retry after a lost reply finds the account active and changes nothing; only a
        // care provider still owing its details may send them now.
        const bool completing = BusinessCategory::isCareProvider(Value(registration.category))
            && user[u"providerProfileComplete"] == Value(false);
        if (!completing)
            co_return ValueMap {{u"role"_s, u"owner"_s},
                                {u"status"_s, u"active"_s},
                                {u"registered"_s, true},
                                {u"newlyRegistered"_s, false}};
    }

    ValueMap changes;
    changes.insert(u"status"_s, u"active"_s);
    for (const auto &[key, value] : registration.fields)
        changes.insert(key, value);
    // The client's checks and these ones have made sure a care provider has every detail and
    // a verified mobile by now.
    if (BusinessCategory::isCareProvider(Value(registration.category)))
        changes.insert(u"providerProfileComplete"_s, true);
    transaction.update(account, Value(changes));

    // The record the back end's trigger keeps in step afterwards, built by the same rule from
    // the profile as this update leaves it, so that the trigger finds nothing to rewrite.
    ValueMap registered = user.map();
    for (const auto &[key, value] : changes)
        registered.insert(key, value);
    if (const std::optional<ValueMap> record
        = PharmacyBusinessSchema::publicRecord(Value(std::move(registered))))
        transaction.set(request.store->doc(PharmacyBusinessSchema::path(uid)), Value(*record));

    co_return ValueMap {{u"role"_s, u"owner"_s},
                        {u"status"_s, u"active"_s},
                        {u"registered"_s, true},
                        {u"newlyRegistered"_s, pending}};
}

void addRegisterBusiness(ActionRegistry &registry)
{
    registry.add(ActionEndpoint::SecurityApi, u"registerBusiness"_s,
                 [](ActionRequest request) { return registerBusiness(std::move(request)); });
}

} // namespace parvelo
