/*
 * Shows the clinic owner one card per link, or a plain notice to anyone else, and runs the edits
 * and removals started from the buttons. The caller feeds list states to showLinks, which rebuilds
 * the cards; a save or removal here never changes a card's texts or takes it away, the next ready
 * list does. Clicks start detached coroutines that may outlast the page, so they check a
 * ScreenGuard after each wait before touching members. The numbers in `_removals` tie this
 * together: _remove changes them, while _buildCard and _refreshCards read them to disable buttons.
 */
#include "ui/widgets/links/operator_link_screen.h"

#include "platform/async/attempt.h"
#include "platform/async/detach.h"
#include "platform/errors.h"
#include "ui/theme/look.h"
#include "ui/theme/palette.h"
#include "ui/widgets/dialogs/prompts.h"
#include "ui/widgets/layouts/layout_tree.h"
#include "ui/widgets/page_parts.h"
#include "ui/widgets/page_states.h"
#include "ui/widgets/screen_guard.h"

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

// A write runs on after the page that started it may have closed; each holds its action (and
// what the action holds) for as long as it runs.
QCoro::Task<> revokeLinkWith(std::function<QCoro::Task<>(QString)> revoke, QString phoneE164)
{
    auto revoking = revoke(std::move(phoneE164));
    co_await revoking;
}

// A StateError carries words meant for the user, so its message is shown as it is; a failure of
// another type gives the page's general text instead.
QString removeFailureText(const std::exception_ptr &error, const QString &otherwise)
{
    if (auto text = readFailure<StateError>(
            error, [](const StateError &refusal) { return refusal.message(); }))
        return *text;
    return otherwise;
}

/// The card's lines under the place's name: the operator and number, the address and details
/// when there are any, and what the operator may do.
QString cardLines(const OperatorLinkEntry &link, const QString &rightsLine)
{
    // With an address but no details the card gets three lines: name and number, address, rights.
    // With neither it gets two, since empty texts are left out rather than shown as blank lines.
    QStringList lines {link.operatorName + u" • "_s + link.phone};
    if (!link.address.isEmpty())
        lines << link.address;
    if (!link.details.isEmpty())
        lines << link.details;
    lines << rightsLine;
    return lines.join(u'\n');
}

// The button has an icon and no text, so the tip doubles as its accessible name; without it a
// screen reader would have nothing to read out.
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

} // namespace

OperatorLinkScreen::OperatorLinkScreen(OperatorLinkScreenKind kind, bool owner,
                                       OperatorLinkActions actions, QWidget *parent)
    : QWidget(parent)
    , _kind(std::move(kind))
    , _actions(std::move(actions))
{
    const QString &prefix = _kind.dialog.prefix;
    setObjectName(prefix + u"ManagementScreen"_s);
    setAttribute(Qt::WA_StyledBackground);
    setSurface(this, SurfaceLook::Page);

    const PageBar bar = pageBar(this, prefix + u"Management"_s, _kind.title);
    _barRow = bar.row;

    QWidget *body = nullptr;
    // For anyone but the owner `_states`, `_cards` and `_add` stay null, and showLinks and
    // _refreshCards return at once on that. The caller can therefore hand over list states without
    // asking which page was built.
    if (owner) {
        body = _buildOwnerBody();
    } else {
        auto *notOwner = new QLabel(_kind.notOwner);
        notOwner->setObjectName(prefix + u"NotOwner"_s);
        notOwner->setTextFormat(Qt::PlainText);
        notOwner->setWordWrap(true);
        notOwner->setAlignment(Qt::AlignCenter);
        body = layout::panel(prefix + u"ManagementBody"_s,
                             layout::column({notOwner}, {.margins = QMargins(24, 24, 24, 24)}));
    }
    layout::set(this,
                layout::column({bar.bar, layout::Item(body).stretched(1)},
                               {.spacing = 0, .margins = QMargins()}));
    // Focus given to the page as a whole, as Navigator::pushFrom does, lands on the add button.
    if (_add)
        setFocusProxy(_add);
}

OperatorLinkScreen::~OperatorLinkScreen() = default;

QWidget *OperatorLinkScreen::_buildOwnerBody()
{
    const QString &prefix = _kind.dialog.prefix;
    QLabel *intro = wrappedLine(_kind.intro, prefix + u"Intro"_s, ColourRole::MutedText);

    _states = new PageStates({.loadingPage = prefix + u"ListLoading"_s,
                              .loadingIndicator = prefix + u"ListSpinner"_s,
                              .messagePage = prefix + u"ListMessagePage"_s,
                              .message = prefix + u"ListMessage"_s,
                              .retryButton = prefix + u"ListRetry"_s});
    _states->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    // retryList is pure virtual and this runs inside the base constructor, so it is called from a
    // lambda at click time, when the derived object exists.
    connect(_states, &PageStates::retryRequested, this, [this] { retryList(); });
    _cardsColumn = layout::column({}, {.spacing = 8, .margins = QMargins()});
    QWidget *cardsContent = layout::panel(prefix + u"Cards"_s, _cardsColumn);
    auto *cardsScroll = new QScrollArea;
    cardsScroll->setObjectName(prefix + u"List"_s);
    cardsScroll->setFrameShape(QFrame::NoFrame);
    cardsScroll->setWidgetResizable(true);
    cardsScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    cardsScroll->setWidget(cardsContent);
    // The page's own background shows through the list.
    cardsScroll->viewport()->setAutoFillBackground(false);
    // QScrollArea::setWidget turns this fill on for its widget, so it has to be turned off after
    // that call, not before.
    cardsContent->setAutoFillBackground(false);
    _cards = cardsScroll;
    _states->addPage(_cards);
    _states->showLoading();

    _add = new QPushButton(signIcon(_kind.addSign, paletteColour(ColourRole::OnAccent)),
                           _kind.addText);
    _add->setObjectName(prefix + u"Add"_s);
    setButtonLook(_add, ButtonLook::Primary);
    _add->setMinimumHeight(40);
    // Outside a dialog a push button takes Enter only as an auto-default one.
    _add->setAutoDefault(true);
    connect(_add, &QPushButton::clicked, this, [this] { detach(_edit(std::nullopt)); });

    return layout::panel(
        prefix + u"ManagementBody"_s,
        layout::column({intro, layout::Item(_states).stretched(1),
                        layout::row({layout::stretch(0), _add}, {.margins = QMargins()})},
                       {.spacing = 12, .margins = QMargins(16, 12, 16, 16)}));
}

// `links` is read in the ready phase alone. Loading and failed just switch the visible page and
// leave the old cards in place behind it until the next ready list replaces them.
void OperatorLinkScreen::showLinks(ListPhase phase, const std::vector<OperatorLinkEntry> &links)
{
    if (!_states)
        return;
    switch (phase) {
    case ListPhase::loading:
        _states->showLoading();
        return;
    case ListPhase::failed:
        _states->showRetry(_kind.listFailed);
        return;
    case ListPhase::ready:
        break;
    }
    const QString cardName = _kind.dialog.prefix + u"Link"_s;
    // Cards from an earlier call that still await deletion are found again here; removing, hiding
    // and scheduling them a second time does no harm.
    for (QWidget *old : _cards->findChildren<QWidget *>(cardName)) {
        _cardsColumn->removeWidget(old);
        old->hide();
        // A click on the card may still be running inside it.
        old->deleteLater();
    }
    // What is left is the stretch added after the last cards. takeAt hands over ownership, so it
    // is deleted here; otherwise each rebuild would leave one more stretch among the cards.
    while (QLayoutItem *item = _cardsColumn->takeAt(0))
        delete item;
    if (links.empty()) {
        _states->showMessage(_kind.noLinks);
        return;
    }
    for (const OperatorLinkEntry &link : links)
        _cardsColumn->addWidget(_buildCard(link));
    // Takes up the spare height so that a short list stays at the top.
    _cardsColumn->addStretch(1);
    _states->showPage(_cards);
}

QWidget *OperatorLinkScreen::_buildCard(const OperatorLinkEntry &link)
{
    const QString &prefix = _kind.dialog.prefix;
    auto *icon = new QLabel;
    icon->setObjectName(prefix + u"LinkIcon"_s);
    icon->setPixmap(signPixmap(_kind.placeSign, paletteColour(ColourRole::Accent), 32));
    auto *title = new QLabel(link.placeName);
    title->setObjectName(prefix + u"LinkTitle"_s);
    // The name is typed by a user; plain text keeps Qt from rendering markup in it.
    title->setTextFormat(Qt::PlainText);
    title->setWordWrap(true);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    QLabel *lines = wrappedLine(cardLines(link, _kind.rightsLine), prefix + u"LinkLines"_s,
                                ColourRole::MutedText);

    QPushButton *edit
        = linkCardButton(prefix + u"LinkEdit"_s, Sign::Edit, ColourRole::Accent, _kind.editTip);
    QPushButton *remove = linkCardButton(prefix + u"LinkRemove"_s, Sign::Close, ColourRole::Danger,
                                         _kind.removeTip);
    // The lambdas hold their own copy of the link, because the caller's list may be gone by the
    // time of a click.
    connect(edit, &QPushButton::clicked, this, [this, link] { detach(_edit(link)); });
    connect(remove, &QPushButton::clicked, this, [this, link] { detach(_remove(link)); });

    auto *card = new QFrame;
    card->setObjectName(prefix + u"Link"_s);
    // _refreshCards reads the number back from this property to match a card with `_removals`.
    card->setProperty("phoneE164", link.phone);
    setSurface(card, SurfaceLook::Card);
    layout::set(card,
                layout::row({layout::Item(icon).aligned(Qt::AlignTop),
                             layout::Item(layout::column({title, lines},
                                                         {.spacing = 4, .margins = QMargins()}))
                                 .stretched(1),
                             layout::Item(edit).aligned(Qt::AlignVCenter),
                             layout::Item(remove).aligned(Qt::AlignVCenter)},
                            {.spacing = 12, .margins = QMargins(12, 10, 8, 10)}));
    // A list may arrive while a removal runs; the new card then starts disabled, just as the one
    // it replaces was.
    const bool removing = _removals.contains(link.phone);
    edit->setEnabled(!removing);
    remove->setEnabled(!removing);
    return card;
}

void OperatorLinkScreen::_refreshCards()
{
    if (!_cards)
        return;
    for (QWidget *card : _cards->findChildren<QWidget *>(_kind.dialog.prefix + u"Link"_s)) {
        const bool removing = _removals.contains(card->property("phoneE164").toString());
        for (QPushButton *button : card->findChildren<QPushButton *>())
            button->setEnabled(!removing);
    }
}

// Opens the dialog to add (no link) or to edit one. The dialog itself calls the save action and
// shows its failures, so all that is left here is to report success. A cancelled dialog gives none
// and passes silently.
QCoro::Task<> OperatorLinkScreen::_edit(std::optional<OperatorLinkEntry> link)
{
    const ScreenGuard guard(this);
    OperatorLinkSetup setup;
    setup.kind = _kind.dialog;
    setup.link = std::move(link);
    setup.onSave = _actions.save;
    auto editing = showOperatorLinkDialog(this, std::move(setup));
    const std::optional<bool> saved = co_await editing;
    // The page may have been destroyed during the wait; from here on `_kind` and the other members
    // can be read only if it is alive.
    if (!guard.alive())
        co_return;
    if (saved && *saved)
        _showMessage(_kind.saved);
}

QCoro::Task<> OperatorLinkScreen::_remove(OperatorLinkEntry link)
{
    // The number identifies the removal in `_removals`, so a link without one is not removed, and
    // a second click during a running removal asks nothing.
    const QString phone = link.phone;
    if (phone.isEmpty() || _removals.contains(phone))
        co_return;
    const ScreenGuard guard(this);
    const QString &prefix = _kind.dialog.prefix;
    Prompt prompt;
    prompt.objectName = prefix + u"RemoveDialog"_s;
    prompt.title = _kind.removeTitle;
    prompt.text = (link.placeName.isEmpty() ? _kind.unnamedPlace : link.placeName)
        + _kind.removeQuestionEnd;
    prompt.textName = prefix + u"RemoveText"_s;
    prompt.accept = {u"Remove"_s, prefix + u"RemoveConfirm"_s};
    prompt.cancel = {u"Cancel"_s, prefix + u"RemoveCancel"_s};
    // Removal cannot be taken back: a stray Enter must not confirm it.
    prompt.enterCancels = true;
    auto asking = confirm(this, std::move(prompt));
    const bool confirmed = co_await asking;
    // The guard comes first because isVisible() already needs a living page. A yes given after the
    // page was hidden is dropped.
    if (!guard.alive() || !confirmed || !isVisible())
        co_return;
    // The same link's removal may have started from another question meanwhile.
    if (_removals.contains(phone))
        co_return;

    // No wait lies between the check above and this insert, so two confirmed questions about one
    // number cannot both start a removal.
    _removals.insert(phone);
    _refreshCards();
    // attempt turns a thrown failure into an Outcome, so the clean-up below runs either way.
    // revokeLinkWith gets the action and the number but not the page, which lets the write finish
    // after the page closes.
    auto revoking = attempt(revokeLinkWith, _actions.revoke, phone);
    const Outcome<> outcome = co_await revoking;
    if (!guard.alive())
        co_return;
    // Done on success and failure alike: after a failure the buttons work again for another try,
    // and after a success the card stays until a new list comes.
    _removals.erase(phone);
    _refreshCards();
    if (outcome)
        _showMessage(_kind.removed);
    else
        _showMessage(removeFailureText(outcome.error(), _kind.removeFailed), SnackBarKind::Error);
}

// A result that arrives while the page is hidden, for example under another page, is not shown
// later; the message is dropped.
void OperatorLinkScreen::_showMessage(const QString &text, SnackBarKind kind)
{
    if (isVisible())
        showSnackBar(this, text, kind);
}

} // namespace parvelo
