/*
 * Lets a clinic's owner link pathology labs, edit the links and revoke them, on top of the shared
 * operator link page. The base class gets the words, the owner check and the save and revoke
 * actions at construction. The list takes another path: a session watches the clinic's links, and
 * each change it signals is turned into a list phase and plain entries for the base to show.
 * Writes therefore never touch the list here. Anyone but the owner gets no list session, only the
 * page and its help.
 */
#include "ui/diagnostics/pathology/pathology_management_screen.h"

#include "models/pharmacy/pharmacy_account.h"
#include "platform/async/detach.h"
#include "platform/auth/auth_client.h"
#include "services/diagnostics/pathology/pathology_link_list_session.h"
#include "services/diagnostics/pathology/pathology_membership_service.h"
#include "ui/diagnostics/pathology/pathology_edit_dialog.h"
#include "ui/widgets/dialogs/prompts.h"
#include "ui/widgets/page_parts.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QStringList>

#include <utility>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace {

// Neighbouring literals with no comma between them join into one entry, so this holds five
// paragraphs. A lost comma would silently merge two of them.
const QStringList kHelpParagraphs = {
    u"1. Add the lab operator’s mobile number, name and lab details."_s,
    u"2. The operator installs Parvelo and signs in with that same number and OTP."_s,
    u"3. In Pathology, choose the linked clinic and date, then open a patient to enter test "
    u"prices, apply an optional discount and save the bill."_s,
    u"All linked labs see the clinic’s newly shared test orders. They cannot edit the doctor’s "
    u"tests. Saved bills can be found by date and patient name for PDF download or reprint."_s,
    u"Removing access stops access to clinic orders; the lab’s own saved bills remain in its "
    u"history."_s,
};

OperatorLinkScreenKind labLinks()
{
    OperatorLinkScreenKind kind;
    // The same words and limit as the stand-alone edit dialog, so the two cannot drift apart.
    kind.dialog = pathologyLinkKind();
    kind.title = u"Pathology access"_s;
    kind.intro = u"Link the operator’s mobile number; they sign in with OTP. All linked labs can "
                 u"view new test orders and prepare their own bills. They cannot edit the "
                 u"doctor’s tests."_s;
    kind.notOwner = PathologyMembershipService::notOwnerText;
    kind.addText = u"Add Pathology"_s;
    kind.addSign = Sign::PersonAdd;
    kind.placeSign = Sign::Microscope;
    kind.listFailed = u"Could not load pathology labs."_s;
    kind.noLinks = u"No pathology labs linked yet."_s;
    kind.rightsLine = u"Orders: view only; lab billing allowed"_s;
    kind.editTip = u"Edit pathology details"_s;
    kind.removeTip = u"Remove pathology access"_s;
    kind.saved
        = u"Pathology linked. Ask the operator to sign in with this mobile number and OTP."_s;
    kind.removed = u"Pathology access removed."_s;
    kind.removeFailed = u"Could not remove pathology access. Check your connection and retry."_s;
    kind.removeTitle = u"Remove pathology access?"_s;
    // Starts with a space because it continues a sentence that opens with the lab's name.
    kind.removeQuestionEnd
        = u" will no longer be able to view your referred test orders. Their previously saved "
          u"bills remain available to them."_s;
    kind.unnamedPlace = u"This pathology lab"_s;
    return kind;
}

// A write runs on after the page that started it may have closed; each holds the service for
// as long as it runs.
QCoro::Task<> saveLabLink(std::shared_ptr<const PathologyMembershipService> service,
                          QString businessId, OperatorLinkEntry typed)
{
    auto saving
        = service->save(std::move(businessId),
                        PathologyLinkEntry {std::move(typed.phone), std::move(typed.operatorName),
                                            std::move(typed.placeName), std::move(typed.address),
                                            std::move(typed.details)});
    co_await saving;
}

QCoro::Task<> revokeLabLink(std::shared_ptr<const PathologyMembershipService> service,
                            QString businessId, QString phone)
{
    auto revoking = service->revoke(std::move(businessId), std::move(phone));
    co_await revoking;
}

// Both actions share one service, and each running write takes its own copy of the pointer. The id
// is captured by value, since the reference is good only during this call.
OperatorLinkActions labActions(const SessionContext &session, const QString &businessId)
{
    auto service
        = std::make_shared<const PathologyMembershipService>(session.firestore, session.auth);
    OperatorLinkActions actions;
    actions.save = [service, businessId](OperatorLinkEntry typed) {
        return saveLabLink(service, businessId, std::move(typed));
    };
    actions.revoke = [service, businessId](QString phone) {
        return revokeLabLink(service, businessId, std::move(phone));
    };
    return actions;
}

// A clinic's business id is its owner's uid, so ownership is plain equality: uid "abc" owns "abc"
// and not "abd". Signed out there is no uid, and the first test ends the check before it is
// dereferenced. The id must also pass the format check.
bool isOwnerOf(const AuthClient &auth, const QString &businessId)
{
    const std::optional<QString> uid = auth.currentUid();
    return uid && *uid == businessId && validPharmacyBusinessId(Value(businessId));
}

} // namespace

// The base is initialised before the members, so the owner check and the actions read session and
// businessId before they are moved from. The body must use _session and _businessId instead.
PathologyManagementScreen::PathologyManagementScreen(SessionContext session, QString businessId,
                                                     QWidget *parent)
    : OperatorLinkScreen(labLinks(), isOwnerOf(session.auth, businessId),
                         labActions(session, businessId), parent)
    , _session(std::move(session))
    , _businessId(std::move(businessId))
{
    // Added before the owner check below, so the help is there for everyone.
    QPushButton *help = barIconButton(u"pathologyHelp"_s, Sign::Help, u"How to connect a lab"_s);
    barRow()->addWidget(help);
    // A click handler cannot await, so the help coroutine is detached to run by itself.
    connect(help, &QPushButton::clicked, this, [this] { detach(_showHelp()); });

    if (!isOwnerOf(_session.auth, _businessId))
        return;
    _list = new PathologyLinkListSession(
        PathologyLinkListSession::watchForClinic(_session.firestore, _businessId), _session.timers,
        this);
    // Connected before the first draw, which shows the phase the session starts in without waiting
    // for a signal.
    connect(_list, &PathologyLinkListSession::changed, this, [this] { _showList(); });
    _showList();
}

PathologyManagementScreen::~PathologyManagementScreen() = default;

// Loading and failed pass an empty list, so links from an earlier ready phase are not handed on
// with them.
void PathologyManagementScreen::_showList()
{
    switch (_list->phase()) {
    case PathologyLinkListSession::Phase::loading:
        showLinks(ListPhase::loading, {});
        return;
    case PathologyLinkListSession::Phase::failed:
        showLinks(ListPhase::failed, {});
        return;
    case PathologyLinkListSession::Phase::ready:
        break;
    }
    std::vector<OperatorLinkEntry> links;
    // The fields are matched by position, with the lab's name third, where the shared entry keeps
    // the place name.
    for (const PathologyMembership &link : _list->links())
        links.push_back(
            {link.phoneE164, link.operatorName, link.labName, link.address, link.details});
    showLinks(ListPhase::ready, links);
}

// Draws nothing itself: the page follows when the session next signals a change.
void PathologyManagementScreen::retryList()
{
    _list->retry();
}

QCoro::Task<> PathologyManagementScreen::_showHelp()
{
    Prompt prompt;
    prompt.objectName = u"pathologyHelpDialog"_s;
    prompt.title = u"Connect a pathology lab"_s;
    prompt.text = kHelpParagraphs.join(u"\n\n"_s);
    prompt.accept = {u"Got it"_s, u"pathologyHelpClose"_s};
    prompt.textName = u"pathologyHelpText"_s;
    prompt.textWidth = 420;
    auto showing = showTextPrompt(this, std::move(prompt));
    co_await showing;
}

} // namespace parvelo
