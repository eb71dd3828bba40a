/*
 * Settles which role a signed-in caller has and stores it in the caller's account document. The
 * action reads the account, looks up a confirmed staff business only when the outcome can depend
 * on it, then either creates the document or updates a few fields. Both branches end in replyFor,
 * which works on the profile as it stands after the write, so no second read is needed. All of it
 * runs in the request's transaction.
 */
#include "backend/actions/accounts/bootstrap_profile.h"

#include "backend/actions/business/business_action_access.h"
#include "backend/host/action_error.h"
#include "models/accounts/user_schema.h"
#include "models/business/business_access.h"
#include "platform/store/firestore.h"

namespace parvelo {

namespace {

// The business that the owner confirmed for this phone, read the way the client's access
// check reads it, so that both sides agree on who is staff.
QCoro::Task<std::optional<QString>> confirmedStaffBusiness(ActionRequest request,
                                                           std::optional<QString> phone)
{
    // The staff documents are named by phone number, so without a verified one there is nothing to
    // look up.
    if (!phone)
        co_return std::nullopt;
    auto reading = readConfirmedMembership(request, *phone);
    const std::optional<Value> membership = co_await reading;
    // The id comes from stored data and is checked before it can be written into the caller's
    // account.
    if (!membership || !isValidBusinessId((*membership)[u"businessId"]))
        co_return std::nullopt;
    co_return (*membership)[u"businessId"].text();
}

ValueMap replyFor(const Value &profile)
{
    ValueMap reply {{QStringLiteral("role"), profile[u"role"]},
                    {QStringLiteral("status"), profile[u"status"]}};
    // Customers and owners get two keys in the reply, staff get three.
    if (profile[u"role"] == Value(QStringLiteral("staff")))
        reply.insert(QStringLiteral("businessId"), profile[u"businessId"]);
    return reply;
}

} // namespace

QCoro::Task<ValueMap> bootstrapProfile(ActionRequest request)
{
    // A value that is not a boolean is refused; reading it as false would send a customer down the
    // staff or owner branch.
    if (!request.payload[u"customerLogin"].isBool())
        throw ActionError(ActionErrorCode::InvalidArgument, ActionMessage::invalidRequest);
    const bool customerLogin = request.payload[u"customerLogin"].isTrue();
    // Both are dereferenced below and again in readConfirmedMembership, which does not test them
    // itself.
    if (!request.transaction || !request.store)
        throw ActionError(ActionErrorCode::Internal, ActionMessage::internal);
    Transaction transaction = *request.transaction;
    const QString uid = request.caller.uid;
    const std::optional<QString> phone = verifiedCallerPhone(request.caller);
    const DocumentReference account = request.store->doc(UserSchema::path(uid));

    // Every read comes before the first write of the transaction.
    auto readingAccount = transaction.get(account);
    const DocumentSnapshot current = co_await readingAccount;
    const Value role = current[u"role"];
    // An existing owner or customer skips this lookup, and so does a new customer. A new caller
    // without customerLogin needs it, because the result chooses between staff and owner.
    const bool staffReadNeeded
        = role == Value(QStringLiteral("staff")) || (!current.exists() && !customerLogin);
    std::optional<QString> staffBusiness;
    if (staffReadNeeded) {
        auto reading = confirmedStaffBusiness(request, phone);
        staffBusiness = co_await reading;
    }

    if (!current.exists()) {
        ValueMap created;
        created.insert(QStringLiteral("uid"), uid);
        // The customer choice wins: a phone that also has a staff grant still gets a customer
        // account here, as the grant was not read.
        if (customerLogin) {
            created.insert(QStringLiteral("role"), QStringLiteral("customer"));
            created.insert(QStringLiteral("status"), QStringLiteral("active"));
            if (phone)
                created.insert(QStringLiteral("phone"), *phone);
            created.insert(QStringLiteral("createdAt"), request.now);
        } else if (staffBusiness) {
            created.insert(QStringLiteral("role"), QStringLiteral("staff"));
            created.insert(QStringLiteral("status"), QStringLiteral("active"));
            created.insert(QStringLiteral("businessId"), *staffBusiness);
            // The phone has a value here, since confirmedStaffBusiness yields a business only when
            // it was given one.
            created.insert(QStringLiteral("phone"), *phone);
        } else {
            created.insert(QStringLiteral("role"), QStringLiteral("owner"));
            created.insert(QStringLiteral("status"), QStringLiteral("pending_registration"));
        }
        const Value profile(created);
        transaction.set(account, profile);
        co_return replyFor(profile);
    }

    // Only the named fields are written: a block or deactivation set by an administrator
    // must survive every sign-in.
    ValueMap changes;
    // Follows staff to another business: a stored "A" with a confirmed "B" becomes "B". With no
    // confirmed business the stored id stays.
    if (role == Value(QStringLiteral("staff")) && staffBusiness
        && current[u"businessId"] != Value(*staffBusiness))
        changes.insert(QStringLiteral("businessId"), *staffBusiness);
    const bool legacyProvider
        = role == Value(QStringLiteral("pharmacy")) || role == Value(QStringLiteral("pathology"));
    // Converts an old provider role once: the role is "owner" afterwards, so the next sign-in no
    // longer matches. A customer login leaves the old role alone.
    if (legacyProvider && !customerLogin) {
        changes.insert(QStringLiteral("role"), QStringLiteral("owner"));
        changes.insert(QStringLiteral("status"), QStringLiteral("pending_registration"));
        changes.insert(QStringLiteral("providerLegacyAccess"), true);
    }
    // Starts from the stored fields and lays the changes over them, so a converted "pharmacy"
    // account is answered as "owner" in this same reply.
    ValueMap profile = current.data().map();
    if (!changes.isEmpty()) {
        transaction.update(account, Value(changes));
        for (const auto &[key, value] : changes)
            profile.insert(key, value);
    }
    co_return replyFor(Value(profile));
}

void addBootstrapProfile(ActionRegistry &registry)
{
    // The lambda only hands the request on; bootstrapProfile takes it by value, so it stays alive
    // across the suspensions.
    registry.add(ActionEndpoint::SecurityApi, QStringLiteral("bootstrapProfile"),
                 [](ActionRequest request) { return bootstrapProfile(std::move(request)); });
}

} // namespace parvelo
