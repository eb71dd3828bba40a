/*
 * Decides whether a politician's reception may show and swaps between a message page and the
 * reception. Control runs through _evaluate, which starts on a show, on the controller's
 * accessChanged and on an answer of the grant stream. It gathers access, business category,
 * sign-in and the last grant reading into one decision and hands that to _show. _followGrant
 * supplies the reading for those whose grant must be read, and its answers lead back into
 * _evaluate, so a decision made before the grant arrives is made again afterwards.
 */
#include "ui/visitors/politician_reception_screen.h"

#include "models/accounts/user_schema.h"
#include "models/staff/staff_grant_schema.h"
#include "platform/auth/auth_client.h"
#include "platform/store/firestore.h"
#include "services/business/business_access_controller.h"
#include "services/shell/live_source.h"
#include "services/shell/live_stream.h"
#include "ui/business/access/business_access_scope.h"
#include "ui/visitors/politician_reception.h"
#include "ui/widgets/page_parts.h"

#include <QLabel>
#include <QShowEvent>
#include <QStackedLayout>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace politician_reception_screen {
namespace {

using GrantStream = LiveStream<DocumentSnapshot, std::optional<Value>>;

} // namespace
} // namespace politician_reception_screen

namespace receptiongate = politician_reception_screen;

PoliticianReceptionScreen::PoliticianReceptionScreen(SessionContext session, QString businessId,
                                                     QueueSessionFactory announcements,
                                                     bool embedded, QWidget *parent)
    : QWidget(parent)
    , _session(std::move(session))
    , _businessId(std::move(businessId))
    , _announcements(std::move(announcements))
    , _embedded(embedded)
{
    setObjectName(u"politicianReceptionScreen"_s);
    _pages = new QStackedLayout(this);

    // While access is checked or refused, a page pushed on its own still offers the way back.
    _messagePage = new QWidget;
    _messagePage->setObjectName(u"politicianReceptionAccessPage"_s);
    auto *column = new QVBoxLayout(_messagePage);
    column->setContentsMargins(0, 0, 0, 0);
    if (_embedded) {
        auto *title = new QLabel(u"विजिटर सूची"_s);
        title->setObjectName(u"politicianReceptionAccessTitle"_s);
        title->setTextFormat(Qt::PlainText);
        setTitleFont(*title, 1.2);
        title->setContentsMargins(16, 12, 16, 0);
        column->addWidget(title);
    } else {
        column->addWidget(
            pageBar(_messagePage, u"politicianReceptionAccess"_s, u"विजिटर सूची"_s).bar);
    }
    // The order of adding matters: the busy page takes index 0 and the message body index 1, and
    // _show picks the refusal by that index.
    _messageStack = new QStackedLayout;
    _loadingPage = busyPage(u"politicianReceptionChecking"_s);
    _messageStack->addWidget(_loadingPage);
    auto *messageBody = new QWidget;
    auto *messageColumn = new QVBoxLayout(messageBody);
    messageColumn->setContentsMargins(16, 12, 16, 16);
    messageColumn->addStretch(1);
    _message = wrappedLine({}, u"politicianReceptionAccessMessage"_s);
    _message->setAlignment(Qt::AlignCenter);
    messageColumn->addWidget(_message);
    messageColumn->addStretch(1);
    _messageStack->addWidget(messageBody);
    column->addLayout(_messageStack, 1);
    _pages->addWidget(_messagePage);
    // Until the first decision the busy page stays in view, as nothing else has been made current
    // in either stack.
    _pages->setCurrentWidget(_messagePage);
}

// The grant stream's callback captures this and writes to _grant, so the watch ends before the
// members go.
PoliticianReceptionScreen::~PoliticianReceptionScreen()
{
    _grantWatch.cancel();
}

// Each show evaluates again, even after the controller is connected. The flag keeps a second show
// from connecting twice, which would run _evaluate twice for one change.
void PoliticianReceptionScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!_accessFollowed) {
        // The scope is found only once the navigator holds the page.
        if (const BusinessAccessController *controller = BusinessAccessScope::find(this)) {
            connect(controller, &BusinessAccessController::accessChanged, this,
                    &PoliticianReceptionScreen::_evaluate);
            // Set only once a controller was found, so a show without a scope leaves the next show
            // to look again.
            _accessFollowed = true;
        }
    }
    _evaluate();
}

// Asks the controller afresh instead of reading _decision. The reception gets this as its
// hasAccess callback; without a scope the answer is no.
bool PoliticianReceptionScreen::_hasAccess() const
{
    const BusinessAccessController *controller = BusinessAccessScope::find(this);
    return controller
        && politicianReceptionHolds(controller->access(),
                                    controller->businessProfile()[UserSchema::Field::category],
                                    _businessId, _session.auth.currentUser().has_value());
}

// Does nothing when the number is already followed. _evaluate calls this on each run, also from
// the stream's own answer, so without that check an answer would restart the read that produced
// it.
void PoliticianReceptionScreen::_followGrant(const QString &phone)
{
    if (_grantPhone == phone)
        return;
    _grantPhone = phone;
    // Drops the former number's reading, so it cannot decide for the new one while that one's
    // answer is pending.
    _grant = {};
    const DocumentReference grant
        = _session.firestore.doc(StaffGrantSchema::visitorGrantPath(_businessId, phone));
    _grantWatch = receptiongate::GrantStream::follow(
        liveSource(grant, MetadataChanges::Exclude),
        [](const DocumentSnapshot &snapshot) {
            // A grant document that does not exist is a valid answer: it ends as ready with empty
            // data, apart from a failed read.
            return snapshot.exists() ? std::optional<Value>(snapshot.data()) : std::nullopt;
        },
        {},
        [this](const receptiongate::GrantStream &stream) {
            switch (stream.phase()) {
            case LivePhase::ready:
                _grant = {.waiting = false, .failed = false, .data = *stream.value()};
                break;
            case LivePhase::failed:
            case LivePhase::unreadable:
                _grant = {.waiting = false, .failed = true, .data = std::nullopt};
                break;
            default:
                // Other phases bring no answer, so the last reading and the decision stand.
                return;
            }
            _evaluate();
        });
}

// Without a controller it returns early and leaves the previous decision and page as they are. A
// missing sign-in is no early return: it goes into the decision as an empty signIn.
void PoliticianReceptionScreen::_evaluate()
{
    const BusinessAccessController *controller = BusinessAccessScope::find(this);
    if (!controller)
        return;
    const std::optional<AuthUser> user = _session.auth.currentUser();
    std::optional<PoliticianReceptionSignIn> signIn;
    if (user)
        signIn = PoliticianReceptionSignIn {.uid = user->uid, .phoneNumber = user->phoneNumber};
    const BusinessAccess &access = controller->access();
    const Value category = controller->businessProfile()[UserSchema::Field::category];
    // Staff read their grant; the owner and anyone refused earlier need none.
    if (const std::optional<QString> number
        = politicianReceptionGrantNumber(access, category, _businessId, signIn)) {
        _followGrant(*number);
    } else {
        _grantWatch.cancel();
        // Forgetting the number lets _followGrant start again if the same number is needed later;
        // otherwise its check would return early with no watch running.
        _grantPhone.reset();
        _grant = {};
    }
    PoliticianReceptionAccess decision
        = evaluatePoliticianReceptionAccess(access, category, _businessId, signIn, _grant);
    _decision = decision;
    _show(decision);
}

// Works in two steps: first it drops a reception that no longer fits, then it shows what the state
// asks for. An open state with the same viewer keeps the existing widget.
void PoliticianReceptionScreen::_show(const PoliticianReceptionAccess &decision)
{
    using State = PoliticianReceptionAccess::State;
    const BusinessAccessController *controller = BusinessAccessScope::find(this);
    const std::optional<AuthUser> user = _session.auth.currentUser();
    // The role is part of the key because update() passes only the control right and the name. A
    // user "u1" who turns from owner to staff goes from "u1/owner" to "u1/staff", which differs
    // from _shownFor and so builds the reception again.
    const QString viewer
        = user ? user->uid + u"/"_s + (decision.owner ? u"owner"_s : u"staff"_s) : QString();
    if (decision.state != State::open || viewer != _shownFor) {
        if (_reception) {
            _pages->removeWidget(_reception);
            // removeWidget only takes the widget out of the layout, so it still has to be deleted.
            // deleteLater waits for the event loop, which lets any of its code still on the call
            // stack finish.
            _reception->deleteLater();
            _reception = nullptr;
        }
        _shownFor.clear();
    }
    switch (decision.state) {
    case State::checking:
        _messageStack->setCurrentWidget(_loadingPage);
        _pages->setCurrentWidget(_messagePage);
        return;
    case State::refused:
        _message->setText(decision.message);
        _messageStack->setCurrentIndex(1);
        _pages->setCurrentWidget(_messagePage);
        return;
    case State::open:
        break;
    }
    const QString businessName = controller
        ? controller->businessProfileView().businessName.value_or(QString())
        : QString();
    // Reached only for the viewer it was built for, so the right and the name are changed in place
    // and the reception keeps its state.
    if (_reception) {
        _reception->update(decision.mayControl, businessName);
        return;
    }
    _reception = new PoliticianReception({.session = _session,
                                          .businessId = _businessId,
                                          .mayControl = decision.mayControl,
                                          .owner = decision.owner,
                                          .hasAccess = [this] { return _hasAccess(); },
                                          .announcements = _announcements,
                                          .inSight = {}},
                                         businessName, !_embedded);
    _pages->addWidget(_reception);
    _pages->setCurrentWidget(_reception);
    // Recorded only once the reception stands; the next decision compares its viewer with this.
    _shownFor = viewer;
}

} // namespace parvelo
