#include "ui/queue/live_queue_screen.h"

#include "models/api/api_texts.h"
#include "models/business/business_category.h"
#include "models/queue/console/queue_contact_links.h"
#include "models/queue/queue_document.h"
#include "models/queue/queue_logic.h"
#include "models/queue/queue_schema.h"
#include "models/queue/token_schema.h"
#include "platform/async/attempt.h"
#include "platform/async/detach.h"
#include "platform/errors.h"
#include "platform/store/firestore.h"
#include "platform/url/url_opener.h"
#include "services/api/secure_api.h"
#include "services/business/business_access_controller.h"
#include "services/queue/announcement_profile_reader.h"
#include "ui/business/access/business_access_scope.h"
#include "ui/queue/pending_booking_requests.h"
#include "ui/queue/queue_token_list.h"
#include "ui/queue/walk_in_token_dialog.h"
#include "ui/shell/screen_opener.h"
#include "ui/theme/palette.h"
#include "ui/theme/signs.h"
#include "ui/theme/style_sheet.h"
#include "ui/widgets/navigator.h"
#include "ui/widgets/page_parts.h"
#include "ui/widgets/snack_bar.h"

#include <QDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace {

constexpr std::chrono::seconds kSnackBarTime {4};

const QString kQueueChanged
    = u"Queue changed or this action is no longer available. Review the latest queue and try again."_s;
const QString kNoReviewRight = u"बुकिंग की पुष्टि करने की अनुमति उपलब्ध नहीं है।"_s;

QString stateErrorOr(const std::exception_ptr &error, const QString &fallback)
{
    try {
        std::rethrow_exception(error);
    } catch (const StateError &stateError) {
        return stateError.message();
    } catch (...) { }
    return fallback;
}

QPushButton *barButton(const QString &name, Sign sign, const QString &tip)
{
    auto *button = new QPushButton;
    button->setObjectName(name);
    button->setIcon(signIcon(sign, paletteColour(ColourRole::OnAccent)));
    button->setToolTip(tip);
    button->setStyleSheet(primaryButtonStyle(ColourRole::Accent));
    button->setMinimumSize(40, 36);
    button->setAutoDefault(true);
    return button;
}

QPushButton *wideButton(const QString &name, const QString &text, ColourRole colour)
{
    auto *button = new QPushButton(text);
    button->setObjectName(name);
    button->setStyleSheet(primaryButtonStyle(colour));
    button->setMinimumHeight(44);
    button->setAutoDefault(true);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

LiveQueueScreen::LiveQueueScreen(LiveQueueDeps deps, QString queueId, QString businessId,
                                 QString role, QWidget *parent)
    : QWidget(parent)
    , _deps(std::move(deps))
    , _queueId(std::move(queueId))
    , _businessId(std::move(businessId))
    , _role(std::move(role))
{
    setObjectName(u"liveQueueScreen"_s);
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(pageStyle(objectName()));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(_buildBar());

    auto *body = new QWidget;
    _stack = new QStackedLayout(body);
    layout->addWidget(body, 1);
    _loadingPage = busyPage(u"liveQueueLoading"_s);
    _stack->addWidget(_loadingPage);
    _messagePage = new QWidget;
    _messagePage->setObjectName(u"liveQueueMessagePage"_s);
    auto *messageColumn = new QVBoxLayout(_messagePage);
    messageColumn->addStretch();
    _message = new QLabel;
    _message->setObjectName(u"liveQueueMessage"_s);
    _message->setWordWrap(true);
    _message->setAlignment(Qt::AlignCenter);
    messageColumn->addWidget(_message);
    messageColumn->addStretch();
    _stack->addWidget(_messagePage);
    DashboardScreenRequest reception;
    reception.screen = DashboardScreen::PoliticianReception;
    reception.businessId = _businessId;
    reception.queueId = _queueId;
    reception.role = _role;
    reception.embedded = true;
    _receptionPage = _deps.screens.page(reception);
    // Without a registered page a politician's console still shows no queue.
    if (!_receptionPage)
        _receptionPage = new QWidget;
    _stack->addWidget(_receptionPage);
    _stack->addWidget(_buildConsole());
    setFocusProxy(_back);

    _createQueueSession();
    // A console out of sight must not call anyone; a window that only lost the focus still may.
    if (auto *application = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        connect(application, &QGuiApplication::applicationStateChanged, this,
                [this](Qt::ApplicationState state) {
                    if ((state == Qt::ApplicationHidden || state == Qt::ApplicationSuspended)
                        && _announcement)
                        _announcement->cancel();
                });
    }
    _followQueue();
    _refresh();
}

LiveQueueScreen::~LiveQueueScreen()
{
    // The doctor's dialogs ask whether this console is still theirs while they close (a
    // draft is kept only then): they close while the console is still whole.
    qDeleteAll(findChildren<QDialog *>(Qt::FindDirectChildrenOnly));
    _tokenStream = {};
    _queueStream = {};
    if (_announcement)
        _announcement->dispose();
}

QWidget *LiveQueueScreen::_buildBar()
{
    auto *bar = new QWidget;
    bar->setObjectName(u"liveQueueBar"_s);
    bar->setAttribute(Qt::WA_StyledBackground);
    bar->setStyleSheet(u"#liveQueueBar { background: %1; }"_s.arg(cssColour(ColourRole::Accent)));
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 6, 12, 6);
    _back = new QPushButton(u"←"_s);
    _back->setObjectName(u"liveQueueBack"_s);
    _back->setToolTip(u"Back"_s);
    _back->setStyleSheet(primaryButtonStyle(ColourRole::Accent));
    _back->setAutoDefault(true);
    connect(_back, &QPushButton::clicked, this, [this] {
        if (Navigator *navigator = Navigator::of(this))
            navigator->pop();
    });
    row->addWidget(_back);
    auto *title = new QLabel(u"Live Queue Control"_s);
    title->setObjectName(u"liveQueueTitle"_s);
    title->setStyleSheet(textStyle(ColourRole::OnAccent));
    setTitleFont(*title, 1.3);
    row->addWidget(title, 1);
    _wallet = barButton(u"liveQueueWallet"_s, Sign::Payments, u"भुगतान / कैश मिलान"_s);
    connect(_wallet, &QPushButton::clicked, this, [this] { _openPage(ConsolePage::CashCount); });
    row->addWidget(_wallet);
    _testCounter = barButton(u"liveQueueTestCounter"_s, Sign::Flask, u"टेस्ट काउंटर"_s);
    connect(_testCounter, &QPushButton::clicked, this,
            [this] { _openScreen(DashboardScreen::DiagnosticCounter); });
    row->addWidget(_testCounter);
    return bar;
}

QWidget *LiveQueueScreen::_buildConsole()
{
    auto *content = new QWidget;
    content->setObjectName(u"liveQueueColumn"_s);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(14);

    _pausedBanner = new QLabel(u"Queue is Paused"_s);
    _pausedBanner->setObjectName(u"liveQueuePausedBanner"_s);
    _pausedBanner->setAlignment(Qt::AlignCenter);
    _pausedBanner->setStyleSheet(
        u"QLabel { background: %1; color: %2; border-radius: 8px; padding: 10px; "
        "font-weight: bold; }"_s.arg(cssColour(ColourRole::QueueSkippedTint),
                                     cssColour(ColourRole::QueueSkippedText)));
    column->addWidget(_pausedBanner);

    _card = new CurrentTokenCard;
    connect(_card, &CurrentTokenCard::actionPressed, this, &LiveQueueScreen::_onCardAction);
    column->addWidget(_card);
    column->addWidget(_buildIdleCard());

    _pauseResume = wideButton(u"liveQueuePauseResume"_s, {}, ColourRole::MenuAccount);
    connect(_pauseResume, &QPushButton::clicked, this,
            [this] { detach(_toggleQueueStatus(_status, _currentToken, _transitionRevision)); });
    column->addWidget(_pauseResume);

    _walkIn = wideButton(u"liveQueueWalkIn"_s, u"Create Walk-in Token"_s, ColourRole::MenuBooking);
    _walkIn->setIcon(signIcon(Sign::PersonAdd, paletteColour(ColourRole::OnAccent)));
    connect(_walkIn, &QPushButton::clicked, this, [this] { detach(_showAddCustomerDialog()); });
    column->addWidget(_walkIn);

    _bookingRequests = new PendingBookingRequests([this](qint64 tokenNumber, bool admit) {
        return _reviewCustomerBooking(tokenNumber, admit);
    });
    column->addWidget(_bookingRequests);

    _rowsHeading = new QLabel;
    _rowsHeading->setObjectName(u"liveQueueRowsHeading"_s);
    setTitleFont(*_rowsHeading, 1.1);
    column->addWidget(_rowsHeading);
    _rows = new QueueTokenList;
    connect(_rows, &QueueTokenList::actionTriggered, this, &LiveQueueScreen::_onRowAction);
    column->addWidget(_rows);
    _noRows = new QLabel;
    _noRows->setObjectName(u"liveQueueNoRows"_s);
    _noRows->setStyleSheet(textStyle(ColourRole::MutedText));
    column->addWidget(_noRows);
    column->addStretch();

    _consolePage = new QScrollArea;
    _consolePage->setObjectName(u"liveQueueConsole"_s);
    _consolePage->setFrameShape(QFrame::NoFrame);
    _consolePage->setWidgetResizable(true);
    _consolePage->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _consolePage->setWidget(content);
    return _consolePage;
}

QWidget *LiveQueueScreen::_buildIdleCard()
{
    _idleCard = new QFrame;
    _idleCard->setObjectName(u"liveQueueIdleCard"_s);
    _idleCard->setStyleSheet(cardStyle(_idleCard->objectName()));
    auto *column = new QVBoxLayout(_idleCard);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(8);
    auto *caption = new QLabel(u"TODAY'S QUEUE"_s);
    caption->setObjectName(u"liveQueueIdleCaption"_s);
    caption->setAlignment(Qt::AlignCenter);
    caption->setStyleSheet(textStyle(ColourRole::MutedText));
    column->addWidget(caption);
    _idleStatus = new QLabel;
    _idleStatus->setObjectName(u"liveQueueIdleStatus"_s);
    _idleStatus->setAlignment(Qt::AlignCenter);
    setTitleFont(*_idleStatus, 2.0);
    column->addWidget(_idleStatus);
    _idleLine = new QLabel;
    _idleLine->setObjectName(u"liveQueueIdleLine"_s);
    _idleLine->setAlignment(Qt::AlignCenter);
    _idleLine->setWordWrap(true);
    _idleLine->setStyleSheet(textStyle(ColourRole::MutedText));
    column->addWidget(_idleLine);
    _callNext = wideButton(u"liveQueueCallNext"_s, {}, ColourRole::QueueActive);
    _callNext->setIcon(signIcon(Sign::Campaign, paletteColour(ColourRole::OnAccent)));
    connect(_callNext, &QPushButton::clicked, this, [this] {
        detach(_applyQueueAction(QueueAction::next, _currentToken, _transitionRevision));
    });
    column->addWidget(_callNext);
    return _idleCard;
}

void LiveQueueScreen::_createQueueSession()
{
    if (!_deps.announcements)
        return;
    // The speaker's name and template come from the server for every call: a profile edited
    // at another desk is spoken from the next call on.
    _announcement = _deps.announcements(serverAnnouncementProfileLoader(_deps.session.firestore),
                                        _businessId);
}

void LiveQueueScreen::_followQueue()
{
    const QPointer<LiveQueueScreen> self(this);
    SnapshotCallbacks<DocumentSnapshot> callbacks;
    callbacks.onNext = [self](const DocumentSnapshot &snapshot) {
        if (!self)
            return;
        self->_queueDelivered = true;
        self->_queueExists = snapshot.exists();
        if (self->_queueExists) {
            const QueueDocument queue = QueueDocument::fromSnapshot(snapshot);
            self->_currentToken = queue.currentToken().value_or(0);
            self->_transitionRevision = queue.transitionRevision().value_or(0);
            self->_status = queue.status();
            if (!self->_tokenStream.isActive())
                self->_followTokens();
        }
        self->_refresh();
    };
    callbacks.onError = [self](const StoreException &) {
        if (!self)
            return;
        self->_queueError = true;
        self->_refresh();
    };
    _queueStream = _deps.session.firestore.doc(QueueSchema::path(_queueId))
                       .addSnapshotListener(MetadataChanges::Exclude, std::move(callbacks));
}

void LiveQueueScreen::_followTokens()
{
    const QPointer<LiveQueueScreen> self(this);
    SnapshotCallbacks<QuerySnapshot> callbacks;
    callbacks.onNext = [self](const QuerySnapshot &snapshot) {
        if (!self)
            return;
        ValueList tokens;
        tokens.reserve(snapshot.docs().size());
        for (const DocumentSnapshot &document : snapshot.docs())
            tokens.push_back(document.data());
        self->_tokens = std::move(tokens);
        self->_tokensDelivered = true;
        self->_refresh();
    };
    callbacks.onError = [self](const StoreException &) {
        if (!self)
            return;
        self->_tokensError = true;
        self->_refresh();
    };
    _tokenStream = _deps.session.firestore.collection(TokenSchema::collectionPath(_queueId))
                       .addSnapshotListener(MetadataChanges::Exclude, std::move(callbacks));
}

LiveQueueScreen::Business LiveQueueScreen::_business() const
{
    Business business;
    const BusinessAccessController *controller = nullptr;
    try {
        controller = &BusinessAccessScope::of(this);
    } catch (const StateError &) {
        return business;
    }
    const BusinessAccess &access = controller->access();
    business.allowed = access.allowed();
    business.profile = controller->businessProfile();
    business.category = business.profile[u"category"];
    business.politician = BusinessCategory::isPolitician(business.category);
    business.clinical = BusinessCategory::isClinical(business.category);
    business.visitorWorkflow = BusinessCategory::usesVisitorWorkflow(business.category);
    business.canControlQueue = access.canControlQueue();
    business.canManagePayments = access.canManagePayments();
    return business;
}

void LiveQueueScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!_accessFollowed) {
        // The scope is found only once the navigator holds the page.
        try {
            connect(&BusinessAccessScope::of(this), &BusinessAccessController::accessChanged, this,
                    &LiveQueueScreen::_refresh);
            _accessFollowed = true;
        } catch (const StateError &) { }
    }
    _refresh();
}

void LiveQueueScreen::_showPage(const QString &state)
{
    _pageState = state;
    QWidget *page = _consolePage;
    if (state == u"loading")
        page = _loadingPage;
    else if (state == u"reception")
        page = _receptionPage;
    else if (state != u"console")
        page = _messagePage;
    if (_stack->currentWidget() != page)
        _stack->setCurrentWidget(page);
}

void LiveQueueScreen::_refresh()
{
    const Business business = _business();
    _wallet->setVisible(!business.visitorWorkflow && business.canManagePayments);
    _testCounter->setVisible(business.clinical);

    if (business.politician) {
        _showPage(u"reception"_s);
        return;
    }
    if (_queueError) {
        _message->setText(
            u"Could not load the queue. Check your connection and reopen this screen."_s);
        _showPage(u"queueError"_s);
        return;
    }
    if (!_queueDelivered) {
        _showPage(u"loading"_s);
        return;
    }
    if (!_queueExists) {
        _message->setText(
            u"This queue no longer exists. Return to the dashboard to open a queue."_s);
        _showPage(u"missing"_s);
        return;
    }
    if (_tokensError) {
        _message->setText(
            u"Could not load patients. Check your connection and reopen this screen."_s);
        _showPage(u"tokensError"_s);
        return;
    }
    if (!_tokensDelivered) {
        _showPage(u"loading"_s);
        return;
    }

    const bool clinical = business.clinical;
    const bool active = _status == QueueStatus::active;
    const bool paused = _status == QueueStatus::paused;
    const std::optional<Value> current = currentWaitingToken(_tokens, _currentToken);
    ValueList waiting;
    for (const Value &token : waitingTokens(_tokens, _currentToken)) {
        if (tokenNumberOf(token))
            waiting.push_back(token);
    }
    ValueList skipped;
    for (const Value &token : _tokens) {
        if (token[TokenSchema::Field::status] == Value(TokenStatus::skipped)
            && tokenNumberOf(token))
            skipped.push_back(token);
    }
    std::stable_sort(skipped.begin(), skipped.end(),
                     [](const Value &a, const Value &b) { return compareWaitingTokens(a, b) < 0; });
    _hasWaiting = !waiting.empty();

    _pausedBanner->setVisible(paused);
    _card->setVisible(current.has_value());
    _idleCard->setVisible(!current);
    if (current) {
        CurrentTokenCard::Values values;
        values.token = TokenDocument::fromMap(*current);
        values.currentToken = _currentToken;
        values.transitionRevision = _transitionRevision;
        values.isOwner = _isOwner();
        values.queueActive = active;
        values.hasWaiting = _hasWaiting;
        values.clinical = clinical;
        values.visitorWorkflow = business.visitorWorkflow;
        values.canControlQueue = business.canControlQueue;
        values.canManagePayments = business.canManagePayments;
        values.queueBusy = _queueBusy;
        _card->setValues(values);
    } else {
        QString word;
        if (paused)
            word = u"Paused"_s;
        else if (_hasWaiting)
            word = u"Ready"_s;
        else
            word = clinical ? u"No current patient"_s : u"कोई वर्तमान विजिटर नहीं"_s;
        _idleStatus->setText(word);
        restyle(_idleStatus,
                textStyle(active ? ColourRole::QueueActive : ColourRole::DisabledText));
        QString line;
        if (!_hasWaiting) {
            if (clinical)
                line = skipped.empty() ? u"No waiting patients."_s
                                       : u"No waiting patients; skipped patients remain below."_s;
            else
                line = skipped.empty() ? u"प्रतीक्षा में कोई विजिटर नहीं।"_s
                                       : u"प्रतीक्षा में कोई विजिटर नहीं; छोड़े गए टोकन नीचे हैं।"_s;
        }
        _idleLine->setText(line);
        _idleLine->setVisible(!line.isEmpty());
        _callNext->setText(clinical ? u"Call Next Patient"_s : u"अगले विजिटर को बुलाएँ"_s);
        _callNext->setVisible(_hasWaiting && business.canControlQueue && active);
        _callNext->setEnabled(!_queueBusy);
    }

    _pauseResume->setVisible(_isOwner());
    _pauseResume->setText(active ? u"Pause Queue"_s : u"Resume Queue"_s);
    if (_pauseShowsPause != active) {
        // Drawn only when it changes: every change of the queue comes through here.
        _pauseShowsPause = active;
        _pauseResume->setIcon(
            signIcon(active ? Sign::Pause : Sign::Play, paletteColour(ColourRole::OnAccent)));
    }
    _pauseResume->setEnabled(!_queueBusy
                             && (active || paused || _status == QueueStatus::scheduled
                                 || _status == QueueStatus::closed));
    _walkIn->setEnabled(active);
    _bookingRequests->setTokens(_tokens, business.canControlQueue);

    _rowsHeading->setText(clinical ? u"Upcoming Patients"_s : u"अगले विजिटर"_s);
    ValueList rows = waiting;
    rows.insert(rows.end(), skipped.begin(), skipped.end());
    QueueRowContext context;
    context.clinical = clinical;
    context.visitorWorkflow = business.visitorWorkflow;
    context.owner = _isOwner();
    context.canControlQueue = business.canControlQueue;
    context.canManagePayments = business.canManagePayments;
    context.status = _status;
    context.queueBusy = _queueBusy;
    _rows->setContext(context);
    _rows->setTokens(rows);
    _rows->setVisible(!rows.empty());
    _noRows->setText(clinical ? u"No upcoming patients."_s : u"कोई अगला विजिटर नहीं है।"_s);
    _noRows->setVisible(rows.empty());

    _showPage(u"console"_s);
    if (!_focusPlaced && isVisible()) {
        // The page opened on its back button while it loaded. The keyboard starts on a control
        // that changes nothing by itself: on "Complete" or "Next" one stray Enter would end the
        // current patient and call the next, with no undo.
        _focusPlaced = true;
        QWidget *main = nullptr;
        if (_walkIn->isVisibleTo(this) && _walkIn->isEnabled())
            main = _walkIn;
        else if (_rows->isVisibleTo(this))
            main = _rows;
        if (main) {
            setFocusProxy(main);
            if (!focusWidget() || focusWidget() == _back)
                main->setFocus(Qt::OtherFocusReason);
        }
    }
}

void LiveQueueScreen::_setQueueBusy(bool busy)
{
    if (_queueBusy == busy)
        return;
    _queueBusy = busy;
    _refresh();
}

bool LiveQueueScreen::_current(const std::shared_ptr<QueueAnnouncementSession> &session,
                               const QPointer<LiveQueueScreen> &guard)
{
    return guard && guard->_announcement == session && BusinessAccessScope::isScreenOpen(guard);
}

void LiveQueueScreen::_openScreen(DashboardScreen screen)
{
    DashboardScreenRequest request;
    request.screen = screen;
    request.businessId = _businessId;
    request.queueId = _queueId;
    request.role = _role;
    _deps.screens.open(this, request);
}

void LiveQueueScreen::_openPage(ConsolePage page, Value token)
{
    _deps.screens.open(this,
                       ConsolePageRequest {.page = page,
                                           .businessId = _businessId,
                                           .queueId = _queueId,
                                           .role = _role,
                                           .token = std::move(token)});
}

QCoro::Task<> LiveQueueScreen::_showAddCustomerDialog()
{
    const Business business = _business();
    if (_status != QueueStatus::active || !business.canControlQueue)
        co_return;
    if (business.visitorWorkflow) {
        _openPage(ConsolePage::VisitorBooking);
        co_return;
    }
    if (_walkInDialogOpen)
        co_return;
    _walkInDialogOpen = true;
    const QPointer<LiveQueueScreen> guard(this);
    const std::shared_ptr<QueueAnnouncementSession> session = _announcement;
    const QString businessId = _businessId;

    auto read = readWalkInBookingCategory(_deps.session.firestore, businessId);
    auto reading = attempt(std::move(read));
    Outcome<QString> category = co_await reading;
    if (!guard)
        co_return;
    if (category.error() || !_current(session, guard)) {
        if (category.error() && _current(session, guard))
            showSnackBar(this, u"Could not load booking details. Please try again."_s,
                         SnackBarKind::Error, kSnackBarTime);
        _walkInDialogOpen = false;
        co_return;
    }

    WalkInTokenSetup setup {.session = _deps.session,
                            .businessId = businessId,
                            .queueId = _queueId,
                            .addedBy = _actionTag(),
                            .category = std::move(category).value(),
                            .isCurrent = [session, guard] { return _current(session, guard); }};
    auto showing = showWalkInTokenDialog(this, std::move(setup));
    co_await showing;
    if (guard)
        guard->_walkInDialogOpen = false;
}

void LiveQueueScreen::_onCardAction(CurrentTokenCard::Action action)
{
    const CurrentTokenCard::Values values = _card->values();
    const TokenDocument &token = values.token;
    const Value &stored = token.toValue();
    using Action = CurrentTokenCard::Action;
    switch (action) {
    case Action::phone:
        detach(_makePhoneCall(tokenFieldText(token.customerPhone())));
        return;
    case Action::whatsApp:
        detach(_sendWhatsApp(tokenFieldText(token.customerPhone()), token.customerName(),
                             token.tokenNumber().value_or(0)));
        return;
    case Action::editDetails:
        detach(_showEditCustomerDialog(stored));
        return;
    case Action::prescription:
        detach(_openPrescriptionAndEHRDialog(stored));
        return;
    case Action::visitorCase:
        detach(_openVisitorCase(stored));
        return;
    case Action::visitorSlip:
        if (token.tokenNumber())
            _openPage(ConsolePage::VisitorSlip, stored);
        return;
    case Action::testOrder:
        // Hidden until the lab test order is built.
        return;
    case Action::claim:
        _openPage(ConsolePage::CustomerAppClaim, stored);
        return;
    case Action::payments:
        _openPage(ConsolePage::TokenPayments, stored);
        return;
    case Action::skip:
        detach(
            _applyQueueAction(QueueAction::skip, values.currentToken, values.transitionRevision));
        return;
    case Action::recall:
        detach(_applyQueueAction(QueueAction::recall, values.currentToken,
                                 values.transitionRevision, token.tokenNumber()));
        return;
    case Action::next:
        detach(
            _applyQueueAction(QueueAction::next, values.currentToken, values.transitionRevision));
        return;
    }
}

void LiveQueueScreen::_onRowAction(qint64 tokenNumber, QueueRowAction action)
{
    const int row = _rows->rows()->rowOf(tokenNumber);
    if (row < 0)
        return;
    const TokenDocument &token = _rows->rows()->tokenAt(row);
    const Value stored = token.toValue();
    switch (action) {
    case QueueRowAction::payments:
        _openPage(ConsolePage::TokenPayments, stored);
        return;
    case QueueRowAction::recall:
        detach(_applyQueueAction(QueueAction::recall, _currentToken, _transitionRevision,
                                 tokenNumber));
        return;
    case QueueRowAction::complete:
        detach(_applyQueueAction(QueueAction::complete, _currentToken, _transitionRevision,
                                 tokenNumber));
        return;
    case QueueRowAction::cancel:
        detach(_applyQueueAction(QueueAction::cancel, _currentToken, _transitionRevision,
                                 tokenNumber));
        return;
    case QueueRowAction::phone:
        detach(_makePhoneCall(tokenFieldText(token.customerPhone())));
        return;
    case QueueRowAction::whatsApp:
        detach(_sendWhatsApp(tokenFieldText(token.customerPhone()), token.customerName(),
                             token.tokenNumber().value_or(0)));
        return;
    case QueueRowAction::editDetails:
        detach(_showEditCustomerDialog(stored));
        return;
    case QueueRowAction::visitorCase:
        detach(_openVisitorCase(stored));
        return;
    case QueueRowAction::visitorSlip:
        _openPage(ConsolePage::VisitorSlip, stored);
        return;
    case QueueRowAction::prescription:
        detach(_openPrescriptionAndEHRDialog(stored));
        return;
    case QueueRowAction::testCounter:
        _openScreen(DashboardScreen::DiagnosticCounter);
        return;
    }
}

QCoro::Task<> LiveQueueScreen::_applyQueueAction(QueueAction action, qint64 expectedCurrentToken,
                                                 qint64 expectedRevision,
                                                 std::optional<qint64> tokenNumber)
{
    if (_queueBusy || !_business().canControlQueue)
        co_return;
    const QPointer<LiveQueueScreen> guard(this);
    const std::shared_ptr<QueueAnnouncementSession> session = _announcement;
    const QString businessId = _businessId;
    const QString queueId = _queueId;
    const QString actor = _actionTag();
    _setQueueBusy(true);

    auto check = BusinessAccessScope::requireMutation(this, businessId);
    auto checking = attempt(std::move(check));
    const Outcome<> checked = co_await checking;
    if (!_current(session, guard))
        co_return;
    std::exception_ptr failure = checked.error();
    QueueActionResult result;
    if (!failure) {
        QueueTransitionService service(_deps.session.firestore, _deps.session.clock);
        auto apply = service.apply(action, actor, expectedCurrentToken, expectedRevision, queueId,
                                   tokenNumber);
        auto applying = attempt(std::move(apply));
        Outcome<QueueActionResult> applied = co_await applying;
        if (!_current(session, guard))
            co_return;
        failure = applied.error();
        if (!failure)
            result = std::move(applied).value();
    }
    if (failure) {
        showSnackBar(
            this,
            stateErrorOr(failure,
                         u"Could not update the queue. Check your connection and try again."_s),
            SnackBarKind::Error, kSnackBarTime);
        _setQueueBusy(false);
        co_return;
    }
    if (!result.ok) {
        showSnackBar(this, kQueueChanged, SnackBarKind::Info, kSnackBarTime);
        _setQueueBusy(false);
        co_return;
    }
    _setQueueBusy(false);
    if (result.token) {
        auto playing = _playVoiceAnnouncement(*result.token);
        co_await playing;
    }
}

QCoro::Task<> LiveQueueScreen::_playVoiceAnnouncement(Value token)
{
    const std::shared_ptr<QueueAnnouncementSession> session = _announcement;
    if (!session)
        co_return;
    const QPointer<LiveQueueScreen> guard(this);
    auto announcing = session->announce(token.isMap() ? token.map() : ValueMap());
    const AnnouncementResult result = co_await announcing;
    if (!_current(session, guard))
        co_return;
    if (result == AnnouncementResult::failed)
        showSnackBar(
            this, u"Token updated. Voice announcement is unavailable; call the patient manually."_s,
            SnackBarKind::Info, kSnackBarTime);
}

QCoro::Task<> LiveQueueScreen::_toggleQueueStatus(QString status, qint64 currentToken,
                                                  qint64 revision)
{
    if (_queueBusy || !_isOwner())
        co_return;
    const QPointer<LiveQueueScreen> guard(this);
    const std::shared_ptr<QueueAnnouncementSession> session = _announcement;
    const QString businessId = _businessId;
    const QString queueId = _queueId;
    _setQueueBusy(true);

    auto check = BusinessAccessScope::requireMutation(this, businessId, true);
    auto checking = attempt(std::move(check));
    const Outcome<> checked = co_await checking;
    if (!_current(session, guard))
        co_return;
    bool failed = !checked;
    bool changed = false;
    if (!failed) {
        QueueTransitionService service(_deps.session.firestore, _deps.session.clock);
        auto toggle = service.toggleStatus(currentToken, revision, status, queueId);
        auto toggling = attempt(std::move(toggle));
        const Outcome<bool> toggled = co_await toggling;
        if (!_current(session, guard))
            co_return;
        failed = !toggled;
        changed = toggled && toggled.value();
    }
    if (failed)
        showSnackBar(this, u"Could not change queue status. Check your connection and try again."_s,
                     SnackBarKind::Error, kSnackBarTime);
    else if (!changed)
        showSnackBar(this, u"Queue changed. Review its latest status and try again."_s,
                     SnackBarKind::Info, kSnackBarTime);
    _setQueueBusy(false);
}

QCoro::Task<> LiveQueueScreen::_reviewCustomerBooking(qint64 tokenNumber, bool admit)
{
    const QString businessId = _businessId;
    const QString queueId = _queueId;
    const std::optional<QString> uid = _deps.currentUid ? _deps.currentUid() : std::nullopt;
    if (!_business().canControlQueue)
        throw StateError(kNoReviewRight);
    const QPointer<LiveQueueScreen> guard(this);
    auto checking = BusinessAccessScope::checkMutation(this, businessId);
    const bool allowed = co_await checking;
    if (!allowed)
        throw StateError(kNoReviewRight);
    if (!guard || !BusinessAccessScope::isScreenOpen(guard))
        co_return;
    if (guard->_businessId == businessId && guard->_queueId == queueId && uid
        && guard->_deps.currentUid() == uid && guard->_business().canControlQueue) {
        ValueMap payload = tokenActionPayload(TokenAddress::of(businessId, queueId, tokenNumber),
                                              ApiText::invalidRequest);
        auto sending = _deps.session.secureAction(
            admit ? u"admitCustomerBooking"_s : u"rejectCustomerBooking"_s, std::move(payload));
        co_await sending;
        co_return;
    }
    throw StateError(u"खाता या कतार बदल गई है। बुकिंग फिर से खोलें।"_s);
}

QCoro::Task<> LiveQueueScreen::_openVisitorCase(Value token)
{
    if (_openingVisitorCase || !_isOwner() || !_business().visitorWorkflow)
        co_return;
    _openingVisitorCase = true;
    const QPointer<LiveQueueScreen> guard(this);
    auto checking = BusinessAccessScope::checkMutation(this, _businessId, true);
    const bool allowed = co_await checking;
    if (!guard)
        co_return;
    if (allowed && BusinessAccessScope::isScreenOpen(this) && tokenNumberOf(token))
        _openScreen(DashboardScreen::VisitorCases);
    _openingVisitorCase = false;
}

QCoro::Task<> LiveQueueScreen::_makePhoneCall(QString phone)
{
    const std::optional<QUrl> url = phoneCallUrl(phone);
    if (!url)
        co_return;
    const QPointer<LiveQueueScreen> guard(this);
    auto open = _deps.session.urlOpener.open(*url);
    auto opening = attempt(std::move(open));
    const Outcome<bool> opened = co_await opening;
    if (guard && !(opened && opened.value()))
        showSnackBar(this, u"Unable to open dialer!"_s, SnackBarKind::Error, kSnackBarTime);
}

QCoro::Task<> LiveQueueScreen::_sendWhatsApp(QString phone, Value customerName, qint64 tokenNumber)
{
    const std::optional<QUrl> url
        = whatsAppChatUrl(_deps.chatHost, phone, customerName, Value(tokenNumber));
    if (!url)
        co_return;
    const QPointer<LiveQueueScreen> guard(this);
    auto open = _deps.session.urlOpener.open(*url);
    auto opening = attempt(std::move(open));
    const Outcome<bool> opened = co_await opening;
    if (guard && !(opened && opened.value()))
        showSnackBar(this, u"Unable to open WhatsApp!"_s, SnackBarKind::Error, kSnackBarTime);
}

} // namespace parvelo
