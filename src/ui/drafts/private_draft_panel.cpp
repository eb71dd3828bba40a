/*
 * Wraps a form with the controls for its locally kept draft and holds the form disabled while the
 * draft is loading or waiting for the user's decision. The free functions create the controller
 * that does the keeping, together with a check that the right account still has access to the
 * right business. The panel works in one direction: buttons call the controller, its change signal
 * leads to _rebuild(), and that sets every visible part from the controller's state. Restored
 * values reach the form through the callback given to the constructor. A panel without a
 * controller simply shows the form.
 */
#include "ui/drafts/private_draft_panel.h"

#include "models/drafts/private_draft_scope.h"
#include "platform/async/detach.h"
#include "platform/auth/auth_client.h"
#include "platform/errors.h"
#include "platform/json.h"
#include "services/business/business_access_controller.h"
#include "services/drafts/private_draft_controller.h"
#include "services/shell/session_context.h"
#include "ui/business/access/business_access_scope.h"
#include "ui/theme/look.h"
#include "ui/widgets/busy_bar.h"
#include "ui/widgets/dialogs/prompts.h"
#include "ui/widgets/layouts/layout_tree.h"

#include <QBoxLayout>
#include <QFont>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStringList>

#include <exception>

namespace parvelo {

using namespace Qt::StringLiterals;

namespace {

// Fallback names for the keys of a draft, built on the first call and shared afterwards.
// draftText() turns to them when the form has given no label for a key.
const PrivateDraftPanel::Labels &builtInLabels()
{
    static const PrivateDraftPanel::Labels labels {
        {u"name"_s, u"नाम"_s},
        {u"phone"_s, u"मोबाइल"_s},
        {u"address"_s, u"पता"_s},
        {u"reason"_s, u"मिलने का कारण"_s},
        {u"gender"_s, u"लिंग"_s},
        {u"day"_s, u"बुकिंग का दिन"_s},
        {u"date"_s, u"ड्राफ्ट की तारीख"_s},
        {u"age"_s, u"आयु"_s},
        {u"weight"_s, u"वजन"_s},
        {u"bp"_s, u"बीपी"_s},
        {u"pulse"_s, u"पल्स"_s},
        {u"spo2"_s, u"एसपीओ2"_s},
        {u"bloodSugar"_s, u"ब्लड शुगर"_s},
        {u"rbs"_s, u"आरबीएस"_s},
        {u"symptoms"_s, u"लक्षण"_s},
        {u"testPrice"_s, u"टेस्ट की कीमत"_s},
        {u"tests"_s, u"टेस्ट"_s},
        {u"currentTestName"_s, u"अधूरा टेस्ट"_s},
        {u"subject"_s, u"विषय"_s},
        {u"description"_s, u"विवरण"_s},
        {u"department"_s, u"विभाग"_s},
        {u"assigned"_s, u"जिम्मेदार व्यक्ति"_s},
        {u"resolution"_s, u"समाधान"_s},
        {u"progress"_s, u"प्रगति"_s},
        {u"status"_s, u"स्थिति"_s},
        {u"priority"_s, u"प्राथमिकता"_s},
        {u"dueAt"_s, u"रिमाइंडर का समय"_s},
    };
    return labels;
}

/// A value as the user reads it: texts as they are, lists and maps bracketed.
QString plainText(const Value &value)
{
    // Calls itself for members, so nesting of any depth is written out. A list of the texts a and
    // b gives "[a, b]", and a map with the key k and the text v gives "{k: v}". Texts are not
    // quoted, so the result is for reading only and cannot be parsed back.
    switch (value.type()) {
    case Value::Type::Text:
        return value.text();
    case Value::Type::List: {
        QStringList items;
        for (const Value &item : value.list())
            items.append(plainText(item));
        return u'[' + items.join(u", "_s) + u']';
    }
    case Value::Type::Map: {
        QStringList members;
        for (const auto &[key, member] : value.map())
            members.append(key + u": "_s + plainText(member));
        return u'{' + members.join(u", "_s) + u'}';
    }
    default:
        // Numbers, booleans and null as JSON writes them, so 7.0 stays apart from 7.
        return QString::fromUtf8(encodeJson(value));
    }
}

QPushButton *cardButton(const QString &label, const QString &objectName)
{
    auto *button = new QPushButton(label);
    button->setObjectName(objectName);
    setButtonLook(button, ButtonLook::Outlined);
    return button;
}

} // namespace

// Turns the auth client's user-facing error into "nobody", so callers can compare uids without
// handling exceptions. Errors of other types still pass through.
std::optional<QString> privateDraftUid(const AuthClient &auth)
{
    try {
        return auth.currentUid();
    } catch (const UserFacingError &) {
        return std::nullopt;
    }
}

// Returns a check that is worked out afresh on each call, so a sign-out, a change of account or a
// lost role counts from the next call on. Only the search for the access controller happens once,
// here, which means `context` must already stand under its scope. The auth client is kept by
// address and must outlive the returned function.
std::function<bool()> privateDraftAccessGuard(const QWidget *context, const AuthClient &auth,
                                              QString uid, QString businessId, bool ownerOnly)
{
    // Becomes null when the controller is destroyed, after which the check answers false.
    QPointer<BusinessAccessController> controller;
    try {
        controller = &BusinessAccessScope::of(context);
    } catch (const StateError &) {
        // No scope above the form: the check never holds.
    }
    const AuthClient *authClient = &auth;
    return [controller, authClient, uid, businessId, ownerOnly] {
        // With nobody signed in the left side is empty, and an empty optional never equals a uid,
        // so that case fails as a different account does.
        if (!controller || privateDraftUid(*authClient) != uid)
            return false;
        const BusinessAccess &access = controller->access();
        // Access to some business is not enough: after a switch to another one, a draft begun for
        // the first no longer passes.
        if (!access.allowed() || access.businessId() != businessId)
            return false;
        // For an owner-only draft the role must be "owner" and the uid must also be the business
        // id. Other drafts are open to anyone who got past the tests above.
        return !ownerOnly || (access.role() == u"owner"_s && uid == businessId);
    };
}

// For a form that is a widget: the page serves both as the holder whose life is watched and as the
// place from which the access scope is looked up.
std::unique_ptr<PrivateDraftController> startPrivateDraft(QWidget *page,
                                                          const SessionContext &session,
                                                          const PrivateDraftIdentity &identity,
                                                          const ValueMap &baseline)
{
    return startPrivateDraft(page,
                             privateDraftAccessGuard(page, session.auth, identity.uid,
                                                     identity.businessId, identity.ownerOnly),
                             session, identity, baseline);
}

// For a holder that need not be a widget, with the access check supplied by the caller. The
// holder's life is tested before `accessGuard` is called, so the guard is never run for a holder
// that is gone. The caller owns the returned controller.
std::unique_ptr<PrivateDraftController>
startPrivateDraft(QObject *holder, std::function<bool()> accessGuard, const SessionContext &session,
                  const PrivateDraftIdentity &identity, const ValueMap &baseline)
{
    // Held only while the holder lives: the form disposes the controller before its page or
    // its own controller stops counting as alive.
    const auto mayContinue
        = [guarded = QPointer<QObject>(holder), accessGuard] { return guarded && accessGuard(); };
    // A user-facing error while the scope or the controller is made gives null, and callers must
    // expect that. The form then works without a draft.
    try {
        return std::make_unique<PrivateDraftController>(
            baseline, mayContinue,
            PrivateDraftScope(identity.uid, identity.businessId, identity.kind, identity.documentId,
                              identity.baseRevision),
            session.drafts, session.timers);
    } catch (const UserFacingError &) {
        return nullptr;
    }
}

// The controller may be null. The form is placed inside `_formHost`, which gives _rebuild() a
// single widget to enable or disable without knowing the form's fields.
PrivateDraftPanel::PrivateDraftPanel(PrivateDraftController *controller, RestoreCallback onRestore,
                                     QWidget *form, Labels labels, QWidget *parent)
    : QWidget(parent)
    , _onRestore(std::move(onRestore))
    , _labels(std::move(labels))
    , _progress(new BusyBar)
    , _message(new QLabel)
    , _card(new QFrame)
    , _cardText(new QLabel)
    , _restoreButton(cardButton(u"ड्राफ्ट वापस लाएँ"_s, u"privateDraftRestoreButton"_s))
    , _viewButton(cardButton(u"ड्राफ्ट देखें"_s, u"privateDraftViewButton"_s))
    , _discardButton(cardButton(u"ड्राफ्ट हटाएँ"_s, u"privateDraftDiscardButton"_s))
    , _keepButton(cardButton(u"सुरक्षित रखें और आगे बढ़ें"_s, u"privateDraftKeepButton"_s))
    , _storedRow(new QWidget)
    , _formHost(new QWidget)
{
    setObjectName(u"privateDraftPanel"_s);

    _progress->setObjectName(u"privateDraftProgress"_s);
    _progress->setFixedHeight(4);

    _message->setObjectName(u"privateDraftMessage"_s);
    _message->setTextFormat(Qt::PlainText);
    _message->setWordWrap(true);

    _card->setObjectName(u"privateDraftCard"_s);
    setSurface(_card, SurfaceLook::Card);
    _cardText->setObjectName(u"privateDraftCardText"_s);
    _cardText->setTextFormat(Qt::PlainText);
    _cardText->setWordWrap(true);

    _storedRow->setObjectName(u"privateDraftStoredRow"_s);
    auto *note = new QLabel(u"अधूरा ड्राफ्ट इस डिवाइस पर सुरक्षित है (7 दिन)। अंतिम सेव करना बाकी है।"_s);
    note->setObjectName(u"privateDraftStoredNote"_s);
    note->setWordWrap(true);
    // 12 logical pixels, the size the mobile app draws this note at; points would scale it
    // past the form's own text on a desktop.
    QFont small = note->font();
    small.setPixelSize(12);
    note->setFont(small);
    auto *discardStored = cardButton(u"स्थानीय ड्राफ्ट हटाएँ"_s, u"privateDraftDiscardStoredButton"_s);

    _formHost->setObjectName(u"privateDraftForm"_s);

    using layout::Item;
    layout::set(_card,
                layout::column({_cardText,
                                layout::row({_restoreButton, _viewButton, _discardButton,
                                             _keepButton, layout::stretch()},
                                            {.spacing = 8, .margins = std::nullopt})}));
    layout::set(_storedRow,
                layout::row({Item(note).stretched(1), discardStored},
                            {.spacing = 12, .margins = QMargins(16, 6, 16, 6)}));
    layout::set(_formHost,
                layout::column({form}, {.spacing = std::nullopt, .margins = QMargins()}));
    layout::set(
        this,
        layout::column({_progress, _message, _card, _storedRow, Item(_formHost).stretched(1)},
                       {.spacing = std::nullopt, .margins = QMargins()}));
    // Focus given to the panel's form goes where the form sends it (its first field); focus
    // given to the panel goes to the form, or to the draft's question while one is asked.
    _formHost->setFocusProxy(form);
    setFocusProxy(_formHost);

    connect(_restoreButton, &QPushButton::clicked, this, [this] { _restore(); });
    // Serves the button on the card and the one in the stored row. The controller is tested at the
    // click, since the panel may have none by then.
    const auto discard = [this] {
        if (_controller)
            detach(_controller->discard());
    };
    connect(_discardButton, &QPushButton::clicked, this, discard);
    connect(discardStored, &QPushButton::clicked, this, discard);
    connect(_keepButton, &QPushButton::clicked, this, [this] {
        if (_controller)
            _controller->keepConflictAndContinue();
    });
    connect(_viewButton, &QPushButton::clicked, this, [this] { detach(_viewDraft()); });

    // Leaving the foreground may be the last chance to write before the program is ended.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState state) {
                // Every state but active counts, so merely switching to another program also
                // writes the draft. The write is detached because a signal handler cannot wait for
                // it.
                if (state != Qt::ApplicationActive && _controller)
                    detach(_controller->flush());
            });

    // Comes last because it runs _rebuild(), which touches all the widgets and the layouts set up
    // above.
    setController(controller);
}

PrivateDraftController *PrivateDraftPanel::controller() const
{
    return _controller;
}

// Swaps the draft behind the form; null leaves the form usable with no draft controls.
void PrivateDraftPanel::setController(PrivateDraftController *controller)
{
    // Cuts the old controller's signals to this panel. It also keeps the connections single when
    // the same controller is set twice.
    if (_controller)
        disconnect(_controller, nullptr, this, nullptr);
    _controller = controller;
    if (_controller) {
        connect(_controller, &PrivateDraftController::changed, this, [this] { _rebuild(); });
        // Whoever owns the controller may delete it before the panel, and the draft controls must
        // not go on showing its last state.
        connect(_controller, &QObject::destroyed, this, [this] { _rebuild(); });
    }
    _rebuild();
}

// Sets every part from the controller's present state, so it can run any number of times. Only
// `_wasPending` and the form host's enabled state carry over from the last run; they tell a change
// from a repeat, which matters for the focus.
void PrivateDraftPanel::_rebuild()
{
    PrivateDraftController *controller = _controller;
    const bool loading = controller && controller->loading();
    const bool pending = controller && controller->pending();
    // A pending draft comes in two kinds. With a restore offer the card shows Restore; without one
    // the record on the server has changed, and the card shows View and Keep instead. Discard is
    // there in both.
    const bool offer = controller && controller->hasRestoreOffer();
    const std::optional<QString> message
        = controller ? controller->message() : std::optional<QString>();

    _progress->setVisible(loading);
    _message->setVisible(message.has_value());
    _message->setText(message.value_or(QString()));

    _card->setVisible(pending);
    _cardText->setText(offer ? u"इस डिवाइस पर अधूरा ड्राफ्ट मिला है। वापस लाएँ या हटाएँ।"_s
                             : u"सर्वर रिकॉर्ड बदल चुका है। पुराना ड्राफ्ट सुरक्षित रखा है; अपने-आप लागू "
                               u"नहीं होगा।"_s);
    _restoreButton->setVisible(offer);
    _viewButton->setVisible(pending && !offer);
    _keepButton->setVisible(pending && !offer);
    // The note shows up a moment after typing starts: its place is kept while a draft can be
    // written, so that the form does not move under the pointer when it appears or goes.
    QSizePolicy rowPolicy = _storedRow->sizePolicy();
    // Three cases: the place is kept while the user can type, given up during loading, and given
    // up while the card is asking its question.
    rowPolicy.setRetainSizeWhenHidden(controller && !loading && !pending);
    _storedRow->setSizePolicy(rowPolicy);
    _storedRow->setVisible(controller && controller->stored() && !pending);

    // A disabled form takes no clicks, no keys and no focus until the draft is settled. The
    // focus it could not take, or lost to the settling, comes back to it once it is settled,
    // unless the user has meanwhile moved on.
    const bool reachable = !loading && !pending;
    // Must be read before the next line changes it, so that only the step from disabled to enabled
    // moves the focus.
    const bool wasReachable = _formHost->isEnabled();
    _formHost->setEnabled(reachable);
    if (reachable && !wasReachable && isVisible()) {
        QWidget *focused = window()->focusWidget();
        // The form takes the focus when nothing has it, when its holder is hidden or disabled, or
        // when it sits in the panel outside the form, as on a button just pressed. Focus elsewhere
        // in the window is left alone.
        if (!focused || !focused->isVisible() || !focused->isEnabled()
            || (isAncestorOf(focused) && !_formHost->isAncestorOf(focused)))
            _formHost->setFocus(Qt::OtherFocusReason);
    }
    // Only the step into the pending state moves the focus. Further changes while the question
    // stands would otherwise pull it back from the button the user has reached.
    if (pending && !_wasPending) {
        QPushButton *first = offer ? _restoreButton : _viewButton;
        // The buttons' visibility was set above, so the one chosen here is the one on show.
        setFocusProxy(first);
        first->setFocus();
    } else if (!pending) {
        setFocusProxy(_formHost);
    }
    _wasPending = pending;
}

void PrivateDraftPanel::_restore()
{
    if (!_controller)
        return;
    // An empty result means there is nothing to apply, and the form keeps its present values.
    const std::optional<ValueMap> restored = _controller->restore();
    if (restored && _onRestore)
        _onRestore(*restored);
}

QString PrivateDraftPanel::draftText(const ValueMap &data, const Labels &labels)
{
    QStringList entries;
    for (const auto &[key, value] : data) {
        // Record ids mean nothing to the reader of the text and are left out.
        if (key == u"patientId" || key == u"documentId")
            continue;
        // The form's own label wins, then the built-in one, then the bare key. With no form
        // labels, an "age" of 42 reads "आयु: 42", while an unlisted key "room" appears as "room".
        const QString label = labels.value(key, builtInLabels().value(key, key));
        entries.append(label + u": "_s + plainText(value));
    }
    return entries.join(u"\n\n"_s);
}

QCoro::Task<> PrivateDraftPanel::_viewDraft()
{
    // Tested again at the click, because the draft may have been settled since the button was
    // shown.
    if (!_controller || !_controller->pending())
        co_return;
    // The text is put together before the wait, so a draft settled meanwhile does not alter the
    // open dialog. Nothing of the panel is used after the wait, and so no guard is needed there.
    auto viewing = showTextPrompt(window(),
                                  Prompt {
                                      .objectName = u"privateDraftViewDialog"_s,
                                      .title = u"पुराना सुरक्षित ड्राफ्ट"_s,
                                      .text = draftText(_controller->pending()->data(), _labels),
                                      .accept = {u"बंद करें"_s, u"privateDraftViewClose"_s},
                                      .titleName = u"privateDraftViewTitle"_s,
                                      .textName = u"privateDraftViewText"_s,
                                  });
    co_await viewing;
}

} // namespace parvelo
