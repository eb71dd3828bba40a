#include "ui/diagnostics/pathology/pathology_management_screen.h"

#include "models/pharmacy/pharmacy_account.h"
#include "platform/async/attempt.h"
#include "platform/async/detach.h"
#include "platform/auth/auth_client.h"
#include "platform/errors.h"
#include "services/diagnostics/pathology/pathology_link_list_session.h"
#include "services/diagnostics/pathology/pathology_membership_service.h"
#include "ui/diagnostics/pathology/pathology_edit_dialog.h"
#include "ui/theme/look.h"
#include "ui/theme/palette.h"
#include "ui/theme/signs.h"
#include "ui/widgets/dialogs/prompts.h"
#include "ui/widgets/layouts/layout_tree.h"
#include "ui/widgets/page_parts.h"
#include "ui/widgets/page_states.h"
#include "ui/widgets/screen_guard.h"
#include "ui/widgets/snack_bar.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStringList>
#include <QVBoxLayout>

#include <utility>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace {

const QString kPathologyTitle = u"Pathology access"_s;
const QString kHelpTip = u"How to connect a lab"_s;
const QString kIntro = u"Link the operator’s mobile number; they sign in with OTP. All linked "
                       u"labs can view new test orders and prepare their own bills. They cannot "
                       u"edit the doctor’s tests."_s;
const QString kLinksFailed = u"Could not load pathology labs."_s;
const QString kNoLabs = u"No pathology labs linked yet."_s;
const QString kOrdersLine = u"Orders: view only; lab billing allowed"_s;
const QString kLinked
    = u"Pathology linked. Ask the operator to sign in with this mobile number and OTP."_s;
const QString kLinkRemoved = u"Pathology access removed."_s;
const QString kLinkRemoveFailed
    = u"Could not remove pathology access. Check your connection and retry."_s;
const QString kRemoveQuestionEnd
    = u" will no longer be able to view your referred test orders. Their previously saved bills "
      u"remain available to them."_s;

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

// A write runs on after the page that started it may have closed; each holds the service for
// as long as it runs.
QCoro::Task<> saveLinkOf(std::shared_ptr<const PathologyMembershipService> service,
                         QString businessId, PathologyLinkEntry entry)
{
    auto saving = service->save(std::move(businessId), std::move(entry));
    co_await saving;
}

QCoro::Task<> revokeLinkOf(std::shared_ptr<const PathologyMembershipService> service,
                           QString businessId, QString phone)
{
    auto revoking = service->revoke(std::move(businessId), std::move(phone));
    co_await revoking;
}

QString removeFailureText(const std::exception_ptr &error)
{
    if (auto text = readFailure<StateError>(
            error, [](const StateError &refusal) { return refusal.message(); }))
        return *text;
    return kLinkRemoveFailed;
}

/// The card's lines under the lab's name: the operator and number, the address and details
/// when there are any, and what a lab may do.
QString cardLines(const PathologyMembership &link)
{
    QStringList lines {link.operatorName + u" • "_s + link.phoneE164};
    if (!link.address.isEmpty())
        lines << link.address;
    if (!link.details.isEmpty())
        lines << link.details;
    lines << kOrdersLine;
    return lines.join(u'\n');
}

QPushButton *linkCardButton(const QString &objectName, Sign sign, ColourRole ink,
                            const QString &tip)
{
    auto *button = new QPushButton(signIcon(sign, paletteColour(ink)), QString());
    button->setObjectName(objectName);
    button->setToolTip(tip);
    button->setAccessibleName(tip);
    setButtonLook(button, ButtonLook::Outlined);
    button->setFixedSize(40, 36);
    button->setAutoDefault(false);
    return button;
}

bool isOwnerOf(const AuthClient &auth, const QString &businessId)
{
    const std::optional<QString> uid = auth.currentUid();
    return uid && *uid == businessId && validPharmacyBusinessId(Value(businessId));
}

} // namespace

PathologyManagementScreen::PathologyManagementScreen(SessionContext session, QString businessId,
                                                     QWidget *parent)
    : QWidget(parent)
    , _session(std::move(session))
    , _businessId(std::move(businessId))
    , _service(
          std::make_shared<const PathologyMembershipService>(_session.firestore, _session.auth))
{
    setObjectName(u"pathologyManagementScreen"_s);
    setAttribute(Qt::WA_StyledBackground);
    setSurface(this, SurfaceLook::Page);

    const PageBar bar = pageBar(this, u"pathologyManagement"_s, kPathologyTitle);
    QPushButton *help = barIconButton(u"pathologyHelp"_s, Sign::Help, kHelpTip);
    bar.row->addWidget(help);
    connect(help, &QPushButton::clicked, this, [this] { detach(_showHelp()); });

    QWidget *body = nullptr;
    if (isOwnerOf(_session.auth, _businessId)) {
        body = _buildOwnerBody();
    } else {
        auto *notOwner = new QLabel(PathologyMembershipService::notOwnerText);
        notOwner->setObjectName(u"pathologyNotOwner"_s);
        notOwner->setTextFormat(Qt::PlainText);
        notOwner->setWordWrap(true);
        notOwner->setAlignment(Qt::AlignCenter);
        body = layout::panel(u"pathologyManagementBody"_s,
                             layout::column({notOwner}, {.margins = QMargins(24, 24, 24, 24)}));
    }
    layout::set(this,
                layout::column({bar.bar, layout::Item(body).stretched(1)},
                               {.spacing = 0, .margins = QMargins()}));
    if (_add)
        setFocusProxy(_add);
}

PathologyManagementScreen::~PathologyManagementScreen() = default;

QWidget *PathologyManagementScreen::_buildOwnerBody()
{
    QLabel *intro = wrappedLine(kIntro, u"pathologyIntro"_s, ColourRole::MutedText);

    _states = new PageStates({.loadingPage = u"pathologyListLoading"_s,
                              .loadingIndicator = u"pathologyListSpinner"_s,
                              .messagePage = u"pathologyListMessagePage"_s,
                              .message = u"pathologyListMessage"_s,
                              .retryButton = u"pathologyListRetry"_s});
    _states->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    connect(_states, &PageStates::retryRequested, this, [this] { _restartList(); });
    _cardsColumn = layout::column({}, {.spacing = 8, .margins = QMargins()});
    QWidget *cardsContent = layout::panel(u"pathologyCards"_s, _cardsColumn);
    auto *cardsScroll = new QScrollArea;
    cardsScroll->setObjectName(u"pathologyList"_s);
    cardsScroll->setFrameShape(QFrame::NoFrame);
    cardsScroll->setWidgetResizable(true);
    cardsScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    cardsScroll->setWidget(cardsContent);
    // The page's own background shows through the list.
    cardsScroll->viewport()->setAutoFillBackground(false);
    cardsContent->setAutoFillBackground(false);
    _cards = cardsScroll;
    _states->addPage(_cards);

    _add = new QPushButton(signIcon(Sign::PersonAdd, paletteColour(ColourRole::OnAccent)),
                           u"Add Pathology"_s);
    _add->setObjectName(u"pathologyAdd"_s);
    setButtonLook(_add, ButtonLook::Primary);
    _add->setMinimumHeight(40);
    // Outside a dialog a push button takes Enter only as an auto-default one.
    _add->setAutoDefault(true);
    connect(_add, &QPushButton::clicked, this, [this] { detach(_edit(std::nullopt)); });

    _list = new PathologyLinkListSession(
        PathologyLinkListSession::watchForClinic(_session.firestore, _businessId), _session.timers,
        this);
    connect(_list, &PathologyLinkListSession::changed, this, [this] { _showList(); });
    _showList();

    return layout::panel(
        u"pathologyManagementBody"_s,
        layout::column({intro, layout::Item(_states).stretched(1),
                        layout::row({layout::stretch(0), _add}, {.margins = QMargins()})},
                       {.spacing = 12, .margins = QMargins(16, 12, 16, 16)}));
}

void PathologyManagementScreen::_restartList()
{
    _list->retry();
}

void PathologyManagementScreen::_showList()
{
    switch (_list->phase()) {
    case PathologyLinkListSession::Phase::loading:
        _states->showLoading();
        return;
    case PathologyLinkListSession::Phase::failed:
        _states->showRetry(kLinksFailed);
        return;
    case PathologyLinkListSession::Phase::ready:
        break;
    }
    for (QWidget *old : _cards->findChildren<QWidget *>(u"pathologyLink"_s)) {
        _cardsColumn->removeWidget(old);
        old->hide();
        // A click on the card may still be running inside it.
        old->deleteLater();
    }
    while (QLayoutItem *item = _cardsColumn->takeAt(0))
        delete item;
    const std::vector<PathologyMembership> &links = _list->links();
    if (links.empty()) {
        _states->showMessage(kNoLabs);
        return;
    }
    for (const PathologyMembership &link : links)
        _cardsColumn->addWidget(_buildCard(link));
    _cardsColumn->addStretch(1);
    _states->showPage(_cards);
}

QWidget *PathologyManagementScreen::_buildCard(const PathologyMembership &link)
{
    auto *icon = new QLabel;
    icon->setObjectName(u"pathologyLinkIcon"_s);
    icon->setPixmap(signPixmap(Sign::Microscope, paletteColour(ColourRole::Accent), 32));
    auto *title = new QLabel(link.labName);
    title->setObjectName(u"pathologyLinkTitle"_s);
    title->setTextFormat(Qt::PlainText);
    title->setWordWrap(true);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    QLabel *lines = wrappedLine(cardLines(link), u"pathologyLinkLines"_s, ColourRole::MutedText);

    QPushButton *edit = linkCardButton(u"pathologyLinkEdit"_s, Sign::Edit, ColourRole::Accent,
                                       u"Edit pathology details"_s);
    QPushButton *remove = linkCardButton(u"pathologyLinkRemove"_s, Sign::Close, ColourRole::Danger,
                                         u"Remove pathology access"_s);
    connect(edit, &QPushButton::clicked, this, [this, link] { detach(_edit(link)); });
    connect(remove, &QPushButton::clicked, this, [this, link] { detach(_remove(link)); });

    auto *card = new QFrame;
    card->setObjectName(u"pathologyLink"_s);
    card->setProperty("phoneE164", link.phoneE164);
    setSurface(card, SurfaceLook::Card);
    layout::set(card,
                layout::row({layout::Item(icon).aligned(Qt::AlignTop),
                             layout::Item(layout::column({title, lines},
                                                         {.spacing = 4, .margins = QMargins()}))
                                 .stretched(1),
                             layout::Item(edit).aligned(Qt::AlignVCenter),
                             layout::Item(remove).aligned(Qt::AlignVCenter)},
                            {.spacing = 12, .margins = QMargins(12, 10, 8, 10)}));
    const bool removing = _removals.contains(link.phoneE164);
    edit->setEnabled(!removing);
    remove->setEnabled(!removing);
    return card;
}

void PathologyManagementScreen::_refreshCards()
{
    if (!_cards)
        return;
    for (QWidget *card : _cards->findChildren<QWidget *>(u"pathologyLink"_s)) {
        const bool removing = _removals.contains(card->property("phoneE164").toString());
        for (QPushButton *button : card->findChildren<QPushButton *>())
            button->setEnabled(!removing);
    }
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

QCoro::Task<> PathologyManagementScreen::_edit(std::optional<PathologyMembership> link)
{
    const ScreenGuard guard(this);
    PathologyEditSetup setup;
    setup.link = std::move(link);
    setup.onSave = [service = _service, businessId = _businessId](PathologyLinkEntry entry) {
        return saveLinkOf(service, businessId, std::move(entry));
    };
    auto editing = showPathologyEditDialog(this, std::move(setup));
    const std::optional<bool> saved = co_await editing;
    if (!guard.alive())
        co_return;
    if (saved && *saved)
        _showMessage(kLinked);
}

QCoro::Task<> PathologyManagementScreen::_remove(PathologyMembership link)
{
    const QString phone = link.phoneE164;
    if (phone.isEmpty() || _removals.contains(phone))
        co_return;
    const ScreenGuard guard(this);
    Prompt prompt;
    prompt.objectName = u"pathologyRemoveDialog"_s;
    prompt.title = u"Remove pathology access?"_s;
    prompt.text
        = (link.labName.isEmpty() ? u"This pathology lab"_s : link.labName) + kRemoveQuestionEnd;
    prompt.textName = u"pathologyRemoveText"_s;
    prompt.accept = {u"Remove"_s, u"pathologyRemoveConfirm"_s};
    prompt.cancel = {u"Cancel"_s, u"pathologyRemoveCancel"_s};
    // Removal cannot be taken back: a stray Enter must not confirm it.
    prompt.enterCancels = true;
    auto asking = confirm(this, std::move(prompt));
    const bool confirmed = co_await asking;
    if (!guard.alive() || !confirmed || !isVisible())
        co_return;
    // The same lab's removal may have started from another question meanwhile.
    if (_removals.contains(phone))
        co_return;

    _removals.insert(phone);
    _refreshCards();
    auto revoking = attempt(revokeLinkOf, _service, _businessId, phone);
    const Outcome<> outcome = co_await revoking;
    if (!guard.alive())
        co_return;
    _removals.erase(phone);
    _refreshCards();
    if (outcome)
        _showMessage(kLinkRemoved);
    else
        _showMessage(removeFailureText(outcome.error()), SnackBarKind::Error);
}

void PathologyManagementScreen::_showMessage(const QString &text, SnackBarKind kind)
{
    if (isVisible())
        showSnackBar(this, text, kind);
}

} // namespace parvelo
