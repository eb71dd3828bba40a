/*
 * Shows one user's request to close their account as a card, and sends that request after a
 * confirmation dialog. State comes from two sides: a live watch fills `_view` or `_streamError`,
 * and the card's own send fills `_requestedStatus` or `_error`. Handlers change these members and
 * then call `_refresh()`, which works out the whole display from them. `_working` spans the dialog
 * and the request, while `_sending` spans the request alone. The send is a coroutine, so it checks
 * its guards after each wait before it touches members.
 */
#include "ui/accounts/account_deletion_request_section.h"

#include "platform/async/detach.h"
#include "platform/auth/auth_client.h"
#include "platform/errors.h"
#include "ui/theme/look.h"
#include "ui/theme/palette.h"
#include "ui/theme/signs.h"
#include "ui/widgets/dialogs/prompts.h"
#include "ui/widgets/layouts/layout_tree.h"
#include "ui/widgets/page_parts.h"

#include <QBoxLayout>
#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include <utility>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace {

const QString kDeletionTitle = u"खाता बंद करने का अनुरोध"_s;
// The fallback for failures that are not a StateError, both from the watch and from a send.
const QString kDeletionUnconfirmedText
    = u"अनुरोध की स्थिति की पुष्टि नहीं हो सकी। इंटरनेट जाँचकर फिर प्रयास करें।"_s;
const QString kDeletionLoadingText = u"अनुरोध की स्थिति लोड हो रही है…"_s;
const QString kDeletionOfflineText = u"स्थिति की ऑनलाइन पुष्टि होने पर अनुरोध भेज सकेंगे। इंटरनेट जाँचें।"_s;
const QString kDeletionAcceptedText
    = u"एडमिन ने अनुरोध स्वीकार कर लिया है। आपका क्लिनिक खाता निष्क्रिय है। "
      u"पुराने रिकॉर्ड सुरक्षित हैं।"_s;
// Shown when the account is already deactivated but the shown request status is not accepted, so
// the text mentions no approval.
const QString kDeletionDeactivatedText
    = u"यह क्लिनिक खाता निष्क्रिय किया जा चुका है। पुराने रिकॉर्ड सुरक्षित हैं।"_s;
const QString kDeletionPendingText = u"आपका अनुरोध एडमिन के पास लंबित है। स्वीकार होने तक खाता अपने मौजूदा "
                                     u"नियमों के अनुसार उपलब्ध रहेगा।"_s;
const QString kDeletionExplainText
    = u"एडमिन की स्वीकृति के बाद क्लिनिक खाता निष्क्रिय होगा। मरीजों और बिलों "
      u"सहित पुराने रिकॉर्ड सुरक्षित रहेंगे।"_s;
const QString kDeletionRecheck = u"स्थिति फिर जाँचें"_s;
const QString kDeletionSend = u"खाता बंद करने का अनुरोध भेजें"_s;

const QString kDeletionDialogTitle = u"खाता बंद करने का अनुरोध?"_s;
const QString kDeletionDialogText
    = u"यह केवल एडमिन को भेजा जाने वाला अनुरोध है। एडमिन स्वीकार करने पर आपका "
      u"क्लिनिक खाता निष्क्रिय होगा। मरीजों, पर्चों, बिलों और बाकी पुराने रिकॉर्ड का "
      u"डेटा सुरक्षित रहेगा; इसे हटाया नहीं जाएगा।"_s;
const QString kDeletionDialogBack = u"वापस"_s;
const QString kDeletionDialogYes = u"हाँ, अनुरोध भेजें"_s;

/// A state error carries the text to show; anything else (the network, the store) gets the
/// card's own text.
QString deletionFailureText(const std::exception_ptr &error)
{
    return readFailure<StateError>(error, [](const StateError &e) { return e.message(); })
        .value_or(kDeletionUnconfirmedText);
}

// Plain text matters here because the status and error labels can show the message of a caught
// error, which must not be read as markup.
QLabel *deletionTextLabel(const QString &objectName)
{
    auto *label = new QLabel;
    label->setObjectName(objectName);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

// Builds the widgets once; later changes only set their text, tone, visibility and enabled state.
// The session notice sits outside the card, so `_refresh()` can swap one for the other when the
// signed-in user is not `_uid`.
AccountDeletionRequestSection::AccountDeletionRequestSection(Firestore &store, AuthClient &auth,
                                                             QString uid, QWidget *parent)
    : QWidget(parent)
    , _store(store, auth)
    , _uid(std::move(uid))
{
    setObjectName(u"accountDeletionSection"_s);

    _sessionText = deletionTextLabel(u"accountDeletionSessionText"_s);
    _sessionText->setText(AccountDeletionService::sessionChangedMessage);
    setTone(_sessionText, ColourRole::Danger);

    _card = new QFrame;
    _card->setObjectName(u"accountDeletionCard"_s);
    setSurface(_card, SurfaceLook::Card);

    auto *title = deletionTextLabel(u"accountDeletionTitle"_s);
    title->setText(kDeletionTitle);
    setTitleFont(*title, 1.1);

    _statusSign = new QLabel;
    _statusSign->setObjectName(u"accountDeletionSign"_s);
    _statusSign->setAlignment(Qt::AlignTop);
    _statusText = deletionTextLabel(u"accountDeletionStatus"_s);

    _loading = busyIndicator();
    _loading->setObjectName(u"accountDeletionLoading"_s);

    _recheckButton = new QPushButton(kDeletionRecheck);
    _recheckButton->setObjectName(u"accountDeletionRecheck"_s);
    setButtonLook(_recheckButton, ButtonLook::Outlined);
    connect(_recheckButton, &QPushButton::clicked, this, [this] { _recheck(); });

    _sendButton = new QPushButton(kDeletionSend);
    _sendButton->setObjectName(u"send-account-deletion-request"_s);
    _sendButton->setIcon(signIcon(Sign::PersonOff, paletteColour(ColourRole::Danger)));
    setButtonLook(_sendButton, ButtonLook::Outlined);
    // The click handler cannot wait for the dialog and the request, so the coroutine is detached
    // and relies on its own guards if the section goes away meanwhile.
    connect(_sendButton, &QPushButton::clicked, this, [this] { detach(_confirmAndSend()); });

    _sendingBar = busyIndicator();
    _sendingBar->setObjectName(u"accountDeletionSending"_s);

    _errorText = deletionTextLabel(u"account-deletion-error"_s);
    setTone(_errorText, ColourRole::Danger);

    using layout::Item;
    layout::set(_card,
                layout::column({title,
                                layout::row({Item(_statusSign).aligned(Qt::AlignTop),
                                             Item(_statusText).stretched(1)},
                                            {.spacing = 10, .margins = std::nullopt}),
                                _loading, Item(_recheckButton).aligned(Qt::AlignLeft),
                                Item(_sendButton).aligned(Qt::AlignLeft), _sendingBar, _errorText},
                               {.spacing = 10, .margins = QMargins(16, 14, 16, 14)}));
    // Extra height stays below the card rather than between its lines.
    layout::set(this,
                layout::column({_sessionText, _card, layout::stretch(1)},
                               {.spacing = std::nullopt, .margins = QMargins()}));

    // Comes after the widgets are built: an answer leads to `_refresh()`, which uses their
    // pointers without null checks. The call to `_refresh()` below then shows the loading state
    // even if no answer has arrived yet.
    _connect();
    _refresh();
}

AccountDeletionRequestSection::~AccountDeletionRequestSection() = default;

// Affects the send button only; rechecking stays possible while the page is busy. An unchanged
// value returns early without a redraw.
void AccountDeletionRequestSection::setSectionEnabled(bool enabled)
{
    if (_enabled == enabled)
        return;
    _enabled = enabled;
    _refresh();
}

// Starts a new watch from a blank state, so the card shows "loading" until an answer comes.
// `_requestedStatus` is kept: what this card's own send returned stays known across a recheck.
void AccountDeletionRequestSection::_connect()
{
    // Both resets come before the watch starts; done afterwards, they could wipe out an answer
    // delivered during the call.
    _view.reset();
    _streamError.reset();
    _stream = _store.watch(
        _uid, [this](const Outcome<AccountDeletionView> &answer) { _onAnswer(answer); });
}

// Refused while a send is running. Advancing the generation would end that send's `shown` guard,
// and the send would then return without clearing `_working`, leaving the buttons disabled.
void AccountDeletionRequestSection::_recheck()
{
    if (_working)
        return;
    _generation.advance();
    _error.reset();
    _connect();
    _refresh();
}

// A failure keeps the last `_view`, but `_refresh()` tests `_streamError` first, so the failure is
// what shows. The next good answer replaces the view and clears the error.
void AccountDeletionRequestSection::_onAnswer(const Outcome<AccountDeletionView> &answer)
{
    if (answer) {
        _view = answer.value();
        _streamError.reset();
    } else {
        _streamError = deletionFailureText(answer.error());
    }
    _refresh();
}

std::optional<AccountDeletionRequestStatus> AccountDeletionRequestSection::_shownStatus() const
{
    // Example: the send returned pending while the watch still holds a view without a status. The
    // card shows pending instead of offering the button again. Once the view says accepted, that
    // overrides the remembered pending.
    if (_view && _view->status == AccountDeletionRequestStatus::accepted)
        return AccountDeletionRequestStatus::accepted;
    if (_requestedStatus)
        return _requestedStatus;
    return _view ? _view->status : std::nullopt;
}

// Recomputes the display from the members, so it can be called after any change and in any state.
// It decides in turn whether the section shows, whether the card or the session notice shows, and
// which one body the card has.
void AccountDeletionRequestSection::_refresh()
{
    const bool sameUser = _store.currentUid() == std::optional(_uid);
    // Hiding needs a confirmed view that says the user is no owner. While the view is loading,
    // failed or unconfirmed the section stays visible, since ownership is not settled yet.
    const bool nothingToShow
        = sameUser && !_streamError && _view && _view->confirmed && !_view->isOwner;
    // Hidden whole, so that the page closes up around it; shown again only if hidden here.
    setHidden(nothingToShow);
    _sessionText->setVisible(!sameUser);
    _card->setVisible(sameUser);
    // The card's contents may be out of date after this return, but they are hidden; the refresh
    // that shows the card again also updates them.
    if (!sameUser || nothingToShow)
        return;

    enum class Body { failed, loading, unconfirmed, accepted, deactivated, pending, canSend };
    const std::optional<AccountDeletionRequestStatus> status = _shownStatus();
    // The order of the tests is the precedence. Failure, missing view and unconfirmed view come
    // first, so status and deactivation count only on confirmed data. Example: a confirmed view
    // with a pending request on a deactivated account gives `deactivated`, not `pending`. What
    // remains is `canSend`.
    Body body = Body::canSend;
    if (_streamError)
        body = Body::failed;
    else if (!_view)
        body = Body::loading;
    else if (!_view->confirmed)
        body = Body::unconfirmed;
    else if (status == AccountDeletionRequestStatus::accepted)
        body = Body::accepted;
    else if (_view->accountDeactivated)
        body = Body::deactivated;
    else if (status == AccountDeletionRequestStatus::pending)
        body = Body::pending;

    switch (body) {
    case Body::failed:
        _statusText->setText(*_streamError);
        break;
    case Body::loading:
        _statusText->setText(kDeletionLoadingText);
        break;
    case Body::unconfirmed:
        _statusText->setText(kDeletionOfflineText);
        break;
    case Body::accepted:
        _statusText->setText(kDeletionAcceptedText);
        break;
    case Body::deactivated:
        _statusText->setText(kDeletionDeactivatedText);
        break;
    case Body::pending:
        _statusText->setText(kDeletionPendingText);
        break;
    case Body::canSend:
        _statusText->setText(kDeletionExplainText);
        break;
    }
    // The other bodies leave the old pixmap in place, which is harmless because the sign is hidden
    // for them.
    if (body == Body::accepted)
        _statusSign->setPixmap(signPixmap(Sign::Check, paletteColour(ColourRole::Success), 24));
    else if (body == Body::pending)
        _statusSign->setPixmap(signPixmap(Sign::Hourglass, paletteColour(ColourRole::Accent), 24));
    _statusSign->setVisible(body == Body::accepted || body == Body::pending);
    // One label serves every body, so the danger tone of an earlier failure has to be taken off
    // again.
    if (body == Body::failed)
        setTone(_statusText, ColourRole::Danger);
    else
        clearTone(_statusText);

    _loading->setVisible(body == Body::loading);
    _recheckButton->setVisible(body == Body::failed || body == Body::unconfirmed);
    _recheckButton->setEnabled(!_working);
    _sendButton->setVisible(body == Body::canSend);
    _sendButton->setEnabled(!_working && _enabled);
    // Follows `_sending`, not `_working`: the bar stays hidden while the dialog is still open.
    _sendingBar->setVisible(_sending);
    _errorText->setVisible(_error.has_value());
    _errorText->setText(_error.value_or(QString()));
}

// Asks, sends and records the outcome. `_working` is set before the first wait, so a second click
// during the dialog returns at the top.
QCoro::Task<> AccountDeletionRequestSection::_confirmAndSend()
{
    // The button's state dates from the last refresh and the signed-in user may have changed
    // since, so the conditions are tested again here.
    if (_working || !_enabled || _store.currentUid() != std::optional(_uid))
        co_return;
    const QString uid = _uid;
    // `current` also ends once another user signs in; `shown` only with the card or a recheck.
    const ScreenGuard current(
        this, [auth = &_store.auth()] { return auth->currentUid(); }, _generation);
    // The two guards part ways when the user changes but the card stays: the result is then
    // dropped because `current` has ended, yet `shown` still lets the flags below be cleared.
    const ScreenGuard shown(this, _generation);
    _working = true;
    _error.reset();
    _refresh();

    Prompt prompt;
    prompt.objectName = u"accountDeletionConfirm"_s;
    prompt.title = kDeletionDialogTitle;
    prompt.text = kDeletionDialogText;
    prompt.accept = {kDeletionDialogYes, u"confirm-account-deletion-request"_s};
    prompt.cancel = {kDeletionDialogBack, u"accountDeletionConfirmBack"_s};
    prompt.textName = u"accountDeletionConfirmText"_s;
    // The request cannot be taken back in the program: Enter answers "no".
    prompt.enterCancels = true;
    auto asking = confirm(this, std::move(prompt));
    const bool yes = co_await asking;

    // The user may have changed while the dialog was open; a "yes" given then sends nothing.
    if (yes && current.alive()) {
        _sending = true;
        _refresh();
        // `attempt` turns a thrown failure into an Outcome, so the code below still runs and
        // resets the flags.
        auto sending = attempt(_store.request(uid));
        const Outcome<AccountDeletionRequestStatus> sent = co_await sending;
        if (current.alive()) {
            if (sent)
                _requestedStatus = sent.value();
            else
                _error = deletionFailureText(sent.error());
        }
    }
    // Tested before any member is written, as the section may have been destroyed during a wait.
    if (!shown.alive())
        co_return;
    _working = false;
    _sending = false;
    _refresh();
}

} // namespace parvelo
