/*
 * Fills the shared operator link page with the words, write actions and live list for medical
 * stores. The constructor passes the base its texts, the owner check and the save and revoke
 * actions, then follows the clinic's links if the owner is signed in. Changes in the link session
 * reach the page through _showList, which turns memberships into the page's entries. The write
 * actions do not touch the shown list; it is refreshed from the session.
 */
#include "ui/pharmacy/pharmacy_management_screen.h"

#include "models/pharmacy/pharmacy_account.h"
#include "models/pharmacy/pharmacy_membership.h"
#include "platform/auth/auth_client.h"
#include "services/pharmacy/pharmacy_link_list_session.h"
#include "services/pharmacy/pharmacy_membership_service.h"
#include "ui/pharmacy/pharmacy_edit_dialog.h"

#include <utility>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace {

OperatorLinkScreenKind storeLinks()
{
    OperatorLinkScreenKind kind;
    kind.dialog = pharmacyLinkKind();
    kind.title = u"Medical access"_s;
    kind.intro = u"Every linked medical store can view your clinic’s saved prescriptions and "
                 u"patient details. They cannot edit them. Add only the stores you want to share "
                 u"with."_s;
    kind.notOwner = PharmacyMembershipService::notOwnerText;
    kind.addText = u"Add Medical"_s;
    kind.addSign = Sign::PersonAdd;
    kind.placeSign = Sign::Pharmacy;
    kind.listFailed = u"Could not load medical stores."_s;
    kind.noLinks = u"No medical stores linked yet."_s;
    kind.rightsLine = u"View only"_s;
    kind.editTip = u"Edit medical details"_s;
    kind.removeTip = u"Remove medical access"_s;
    kind.saved = u"Medical access saved. They can sign in with this mobile number."_s;
    kind.removed = u"Medical access removed."_s;
    kind.removeFailed = u"Could not remove medical access. Check your connection and retry."_s;
    kind.removeTitle = u"Remove medical access?"_s;
    kind.removeQuestionEnd = u" will no longer be able to view your clinic prescriptions."_s;
    kind.unnamedPlace = u"This medical store"_s;
    return kind;
}

// A write runs on after the page that started it may have closed; each holds the service for
// as long as it runs.
QCoro::Task<> saveStoreLink(std::shared_ptr<const PharmacyMembershipService> service,
                            QString businessId, OperatorLinkEntry typed)
{
    // The entry is filled by position: phone, operator's name, store name, address, details. All
    // five come from the typed entry, so two swapped fields could go unnoticed by the compiler.
    auto saving = service->save(
        std::move(businessId),
        PharmacyMembershipEntry {std::move(typed.phone), std::move(typed.operatorName),
                                 std::move(typed.placeName), std::move(typed.address),
                                 std::move(typed.details)});
    co_await saving;
}

QCoro::Task<> revokeStoreLink(std::shared_ptr<const PharmacyMembershipService> service,
                              QString businessId, QString phone)
{
    auto revoking = service->revoke(std::move(businessId), std::move(phone));
    co_await revoking;
}

// The lambdas are plain functions that pass the service and id by value into the coroutines above.
// Were the lambdas coroutines themselves, their captures would live in the closure and could be
// gone after the first wait.
OperatorLinkActions storeActions(const SessionContext &session, const QString &businessId)
{
    auto service
        = std::make_shared<const PharmacyMembershipService>(session.firestore, session.auth);
    OperatorLinkActions actions;
    actions.save = [service, businessId](OperatorLinkEntry typed) {
        return saveStoreLink(service, businessId, std::move(typed));
    };
    actions.revoke = [service, businessId](QString phone) {
        return revokeStoreLink(service, businessId, std::move(phone));
    };
    return actions;
}

// False when nobody is signed in, when the uid differs from the clinic's id, or when the id itself
// is not valid.
bool isStoreOwner(const AuthClient &auth, const QString &businessId)
{
    const std::optional<QString> uid = auth.currentUid();
    return uid && *uid == businessId && validPharmacyBusinessId(Value(businessId));
}

} // namespace

PharmacyManagementScreen::PharmacyManagementScreen(SessionContext session, QString businessId,
                                                   QWidget *parent)
    : OperatorLinkScreen(storeLinks(), isStoreOwner(session.auth, businessId),
                         storeActions(session, businessId), parent)
    , _session(std::move(session))
    , _businessId(std::move(businessId))
{
    // Asks the members, as the parameters are empty by now. Without an owner _list stays null and
    // nothing is watched.
    if (!isStoreOwner(_session.auth, _businessId))
        return;
    _list = new PharmacyLinkListSession(
        PharmacyLinkListSession::watchForClinic(_session.firestore, _businessId), _session.timers,
        this);
    connect(_list, &PharmacyLinkListSession::changed, this, [this] { _showList(); });
    // Shows the session's present phase at once, without waiting for the first change.
    _showList();
}

PharmacyManagementScreen::~PharmacyManagementScreen() = default;

void PharmacyManagementScreen::_showList()
{
    switch (_list->phase()) {
    case PharmacyLinkListSession::Phase::loading:
        showLinks(ListPhase::loading, {});
        return;
    case PharmacyLinkListSession::Phase::failed:
        showLinks(ListPhase::failed, {});
        return;
    case PharmacyLinkListSession::Phase::ready:
        break;
    }
    // Again filled by position, with the medical name as the entry's place name. A clinic with no
    // links goes out as ready with an empty list, distinct from loading and failed.
    std::vector<OperatorLinkEntry> links;
    for (const PharmacyMembership &link : _list->links())
        links.push_back(
            {link.phoneE164, link.operatorName, link.medicalName, link.address, link.details});
    showLinks(ListPhase::ready, links);
}

void PharmacyManagementScreen::retryList()
{
    // Needs the owner's page, since _list exists only there.
    _list->retry();
}

} // namespace parvelo
