#include "ui/visitors/politician_reception_screen.h"

#include "models/business/business_clock.h"
#include "models/staff/staff_grant_schema.h"
#include "models/visitors/visitor_case.h"
#include "platform/async/attempt.h"
#include "platform/async/detach.h"
#include "platform/auth/auth_client.h"
#include "platform/errors.h"
#include "platform/store/firestore.h"
#include "services/shell/live_source.h"
#include "services/shell/live_stream.h"
#include "ui/theme/look.h"
#include "ui/theme/palette.h"
#include "ui/theme/signs.h"
#include "ui/visitors/cases/visitor_case_editor_screen.h"
#include "ui/visitors/politician_visit_card.h"
#include "ui/widgets/dialogs/date_picker_dialog.h"
#include "ui/widgets/dialogs/prompts.h"
#include "ui/widgets/page_parts.h"
#include "ui/widgets/snack_bar.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayoutItem>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <exception>
#include <utility>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace politician_reception_screen {
namespace {

using Status = PoliticianVisitStatus;
using SessionStream = LiveStream<DocumentSnapshot, std::optional<PoliticianVisitSession>>;
using VisitStream = LiveStream<DocumentSnapshot, std::optional<PoliticianVisit>>;
using PageStream = LiveStream<QuerySnapshot, PoliticianVisitPage>;
using GrantStream = LiveStream<DocumentSnapshot, bool>;

constexpr qsizetype kCaseSubjectLength = 200;
const QString kCategory = u"Politician"_s;
const QString kDefaultFilter = u"pending"_s;
const QString kMissingCurrent = u"बुलाए गए विजिटर का रिकॉर्ड नहीं मिला। रीफ्रेश करें।"_s;

/// Whether an answer of `stream` is one to show: a value, or a failure.
template<typename Stream>
bool answered(const Stream &stream)
{
    switch (stream.phase()) {
    case LivePhase::ready:
    case LivePhase::failed:
    case LivePhase::unreadable:
        return true;
    default:
        return false;
    }
}

template<typename Stream>
bool failed(const Stream &stream)
{
    return stream.phase() == LivePhase::failed || stream.phase() == LivePhase::unreadable;
}

/// The text of a change or repeat that failed: a conflict's or a state error's own message,
/// else the register's text for it.
QString changeError(const std::exception_ptr &error)
{
    return readFailure<StateError>(error,
                                   [](const StateError &failure) { return failure.message(); })
        .value_or(visitorCaseError(error));
}

void clearColumn(QVBoxLayout *column)
{
    while (QLayoutItem *item = column->takeAt(0)) {
        // The card whose button led here may still be inside its signal: it goes later, out
        // of the screen at once.
        if (QWidget *widget = item->widget()) {
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        delete item;
    }
}

QFrame *messageCard(const QString &text, const QString &objectName)
{
    auto *card = new QFrame;
    card->setObjectName(objectName);
    setSurface(card, SurfaceLook::Card);
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(14, 12, 14, 12);
    column->addWidget(wrappedLine(text, objectName + u"Text"_s));
    return card;
}

} // namespace
} // namespace politician_reception_screen

namespace reception = politician_reception_screen;

const std::vector<PoliticianReception::Filter> &PoliticianReception::filters()
{
    using Status = PoliticianVisitStatus;
    static const std::vector<Filter> table = {
        {u"pending"_s, u"प्रतीक्षा / बाद में"_s, std::vector {Status::waiting, Status::held}},
        {u"held"_s, u"बाद में"_s, std::vector {Status::held}},
        {u"completed"_s, u"मुलाकात पूरी"_s, std::vector {Status::completed}},
        {u"declined"_s, u"प्रवेश नहीं"_s, std::vector {Status::declined}},
        {u"all"_s, u"सभी"_s, std::nullopt},
    };
    return table;
}

QString PoliticianReception::caseSubject(const QString &reason)
{
    if (reason.size() <= reception::kCaseSubjectLength)
        return reason;
    qsizetype length = reception::kCaseSubjectLength;
    if (reason.at(length - 1).isHighSurrogate())
        --length;
    return reason.left(length);
}

PoliticianReception::PoliticianReception(SessionContext session, PoliticianReceptionAccess access,
                                         QWidget *parent)
    : QWidget(parent)
    , _session(std::move(session))
    , _access(std::move(access))
    , _service(std::make_unique<PoliticianVisitService>(_session.secureAction, _session.firestore,
                                                        _session.auth, _session.clock))
    , _date(businessDate(_session.clock.now()))
    , _filter(reception::kDefaultFilter)
{
    setObjectName(u"politicianReception"_s);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea;
    scroll->setObjectName(u"politicianReceptionScroll"_s);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll);
    auto *content = new QWidget;
    content->setObjectName(u"politicianReceptionContent"_s);
    setSurface(content, SurfaceLook::Page);
    scroll->setWidget(content);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(16, 12, 16, 16);
    column->setSpacing(10);

    auto *titleRow = new QHBoxLayout;
    auto *title = new QLabel(u"लाइव विजिटर सूची"_s);
    title->setObjectName(u"politicianReceptionTitle"_s);
    title->setTextFormat(Qt::PlainText);
    setTitleFont(*title, 1.2);
    titleRow->addWidget(title, 1);
    _refresh = new QPushButton(signIcon(Sign::Refresh, paletteColour(ColourRole::Accent)), {});
    _refresh->setObjectName(u"politicianReceptionRefresh"_s);
    _refresh->setToolTip(u"रीफ्रेश"_s);
    _refresh->setAccessibleName(u"रीफ्रेश"_s);
    setButtonLook(_refresh, ButtonLook::Round);
    connect(_refresh, &QPushButton::clicked, this, [this] { _bindDay(); });
    titleRow->addWidget(_refresh);
    column->addLayout(titleRow);

    auto *name = wrappedLine(_access.businessName, u"politicianReceptionBusiness"_s);
    setTitleFont(*name, 1.4);
    column->addWidget(name);
    column->addWidget(
        wrappedLine(u"मिलने का कारण देखकर जिसे चाहें चुनें। हर मुलाकात के बाद अगला विजिटर आप स्वयं बुलाएँ।"_s,
                    u"politicianReceptionHint"_s, ColourRole::SecondaryText));

    auto *dateRow = new QHBoxLayout;
    _dateButton
        = new QPushButton(signIcon(Sign::CalendarCheck, paletteColour(ColourRole::Accent)), {});
    _dateButton->setObjectName(u"politicianReceptionDate"_s);
    setButtonLook(_dateButton, ButtonLook::Outlined);
    connect(_dateButton, &QPushButton::clicked, this, [this] { detach(_chooseDate()); });
    dateRow->addWidget(_dateButton);
    _todayButton = new QPushButton(u"आज की सूची"_s);
    _todayButton->setObjectName(u"politicianReceptionToday"_s);
    setButtonLook(_todayButton, ButtonLook::Outlined);
    connect(_todayButton, &QPushButton::clicked, this,
            [this] { _showDay(businessDate(_session.clock.now())); });
    dateRow->addWidget(_todayButton);
    dateRow->addStretch(1);
    column->addLayout(dateRow);

    _pastNote = wrappedLine(u"इस दिन का रिकॉर्ड देख रहे हैं। बुलाने के लिए आज की सूची खोलें।"_s,
                            u"politicianReceptionPastNote"_s, ColourRole::MutedText);
    column->addWidget(_pastNote);
    if (!_access.mayControl) {
        column->addWidget(wrappedLine(u"आप विजिटर रजिस्टर कर सकते हैं। बुलाने या प्रवेश रोकने की "
                                      u"अनुमति संचालक तय करेंगे।"_s,
                                      u"politicianReceptionNoControlNote"_s,
                                      ColourRole::MutedText));
    }

    _currentColumn = new QVBoxLayout;
    _currentColumn->setSpacing(6);
    column->addLayout(_currentColumn);

    auto *chips = new QHBoxLayout;
    chips->setSpacing(8);
    for (const Filter &filter : filters()) {
        auto *chip = new QPushButton(filter.label);
        chip->setObjectName(u"politicianReceptionFilter_"_s + filter.key);
        chip->setProperty("filter", filter.key);
        setButtonLook(chip, ButtonLook::Chip);
        connect(chip, &QPushButton::clicked, this,
                [this, key = filter.key] { _chooseFilter(key); });
        chips->addWidget(chip);
        _chips.append(chip);
    }
    chips->addStretch(1);
    column->addLayout(chips);

    _listColumn = new QVBoxLayout;
    _listColumn->setSpacing(8);
    column->addLayout(_listColumn);

    auto *pager = new QHBoxLayout;
    _previous = new QPushButton(u"पिछले विजिटर"_s);
    _previous->setObjectName(u"politicianReceptionPrevious"_s);
    setButtonLook(_previous, ButtonLook::Outlined);
    connect(_previous, &QPushButton::clicked, this, [this] {
        if (_busy || _cursors.size() <= 1)
            return;
        _cursors.pop_back();
        _bindPage();
    });
    _pageNumber = new QLabel;
    _pageNumber->setObjectName(u"politicianReceptionPage"_s);
    _pageNumber->setTextFormat(Qt::PlainText);
    _next = new QPushButton(u"अगले विजिटर"_s);
    _next->setObjectName(u"politicianReceptionNext"_s);
    setButtonLook(_next, ButtonLook::Outlined);
    connect(_next, &QPushButton::clicked, this, [this] {
        if (_busy || !_page || !_page->hasMore || !_page->last)
            return;
        _cursors.push_back(_page->last);
        _bindPage();
    });
    pager->addWidget(_previous);
    pager->addStretch(1);
    pager->addWidget(_pageNumber);
    pager->addStretch(1);
    pager->addWidget(_next);
    column->addLayout(pager);
    column->addStretch(1);

    if (!_access.owner) {
        const std::optional<AuthUser> user = _session.auth.currentUser();
        const std::optional<QString> phone = user ? user->phoneNumber : std::nullopt;
        if (!phone || phone->isEmpty()) {
            _detailsConfirmed = false;
        } else {
            // Private details show only on a grant the server itself confirmed: a cached copy
            // may still hold a grant the office has since withdrawn.
            const DocumentReference grant = _session.firestore.doc(
                StaffGrantSchema::visitorGrantPath(_access.businessId, *phone));
            _detailWatch = reception::GrantStream::follow(
                liveSource(grant, MetadataChanges::Include),
                [phone = *phone](const DocumentSnapshot &snapshot) {
                    return snapshot.exists()
                        && isEnabledVisitorGrant(std::optional<Value>(snapshot.data()), phone);
                },
                LiveOptions::confirmed(),
                [this](const reception::GrantStream &stream) {
                    const bool *value = stream.value();
                    _detailsConfirmed = stream.phase() == LivePhase::ready && value && *value;
                });
        }
    }

    _bindDay();
}

PoliticianReception::~PoliticianReception()
{
    // Late answers of any binding find their generation moved on.
    ++_dayGeneration;
    ++_pageGeneration;
    ++_currentGeneration;
    _sessionWatch.cancel();
    _currentWatch.cancel();
    _pageWatch.cancel();
    _detailWatch.cancel();
}

QList<PoliticianVisitCard *> PoliticianReception::listCards() const
{
    return _listCards;
}

PoliticianVisitCard *PoliticianReception::currentCard() const
{
    return _currentCard;
}

bool PoliticianReception::_today() const
{
    return queueDateKey(_date) == queueDateKey(businessDate(_session.clock.now()));
}

bool PoliticianReception::_holds() const
{
    return _session.auth.currentUser().has_value() && (!_access.holds || _access.holds());
}

void PoliticianReception::_bindDay()
{
    const int day = ++_dayGeneration;
    _sessionWatch.cancel();
    _currentWatch.cancel();
    ++_currentGeneration;
    _currentVisitId.clear();
    _current.reset();
    _sessionLoaded = false;
    _sessionError.reset();
    _cursors = {std::nullopt};
    _bindPage();

    PoliticianVisitService::SessionFeed feed = _service->watchSession(_date, _access.businessId);
    _sessionWatch = reception::SessionStream::follow(
        std::move(feed.source), std::move(feed.read), {},
        [this, day](const reception::SessionStream &stream) {
            if (day != _dayGeneration || !reception::answered(stream))
                return;
            if (reception::failed(stream)) {
                _current.reset();
                _sessionLoaded = false;
                _sessionError = visitorCaseError(stream.error());
                _render();
                return;
            }
            _sessionLoaded = true;
            _sessionError.reset();
            const std::optional<PoliticianVisitSession> &session = *stream.value();
            const QString id = session ? session->currentVisitId : QString();
            if (id != _currentVisitId) {
                _currentVisitId = id;
                _current.reset();
                _bindCurrent(id, day);
            }
            _render();
        });
    _render();
}

void PoliticianReception::_bindCurrent(const QString &visitId, int dayGeneration)
{
    const int current = ++_currentGeneration;
    _currentWatch.cancel();
    if (visitId.isEmpty())
        return;
    std::optional<PoliticianVisitService::VisitFeed> feed;
    try {
        feed = _service->watchVisit(_access.businessId, visitId);
    } catch (const FormatError &) {
        // A session that names no document: the visitor inside cannot be found.
        _sessionError = reception::kMissingCurrent;
        return;
    }
    _currentWatch = reception::VisitStream::follow(
        std::move(feed->source), std::move(feed->read), {},
        [this, current, dayGeneration](const reception::VisitStream &stream) {
            if (current != _currentGeneration || dayGeneration != _dayGeneration
                || !reception::answered(stream))
                return;
            if (reception::failed(stream)) {
                _current.reset();
                _sessionError = visitorCaseError(stream.error());
            } else {
                _current = *stream.value();
                if (_current)
                    _sessionError.reset();
                else
                    _sessionError = reception::kMissingCurrent;
            }
            _render();
        });
}

void PoliticianReception::_bindPage()
{
    const int generation = ++_pageGeneration;
    _pageWatch.cancel();
    _page.reset();
    _pageError.reset();
    std::optional<std::vector<PoliticianVisitStatus>> statuses;
    for (const Filter &filter : filters()) {
        if (filter.key == _filter)
            statuses = filter.statuses;
    }
    PoliticianVisitService::PageFeed feed
        = _service->watchPage(_cursors.back(), _date, _access.businessId, statuses);
    _pageWatch = reception::PageStream::follow(
        std::move(feed.source), std::move(feed.read), {},
        [this, generation](const reception::PageStream &stream) {
            if (generation != _pageGeneration || !reception::answered(stream))
                return;
            if (reception::failed(stream)) {
                _page.reset();
                _pageError = visitorCaseError(stream.error());
            } else {
                _page = *stream.value();
                _pageError.reset();
            }
            _render();
        });
    _render();
}

void PoliticianReception::_chooseFilter(const QString &key)
{
    if (_busy)
        return;
    _filter = key;
    _cursors = {std::nullopt};
    _bindPage();
}

void PoliticianReception::_showDay(QDate date)
{
    if (_busy || !date.isValid())
        return;
    _date = date;
    _bindDay();
}

void PoliticianReception::_setBusy(bool busy)
{
    _busy = busy;
    _render();
}

void PoliticianReception::_render()
{
    const bool today = _today();
    _refresh->setEnabled(!_busy);
    _dateButton->setText(_date.toString(u"dd/MM/yyyy"_s));
    _dateButton->setEnabled(!_busy);
    _todayButton->setVisible(!today);
    _todayButton->setEnabled(!_busy);
    _pastNote->setVisible(!today);
    for (QPushButton *chip : std::as_const(_chips)) {
        setChosen(chip, chip->property("filter").toString() == _filter);
        chip->setEnabled(!_busy);
    }
    _previous->setEnabled(!_busy && _cursors.size() > 1);
    _pageNumber->setText(u"पेज "_s + QString::number(_cursors.size()));
    _next->setEnabled(!_busy && _page && _page->hasMore);
    _renderCurrent();
    _renderList();
}

void PoliticianReception::_renderCurrent()
{
    _currentCard = nullptr;
    reception::clearColumn(_currentColumn);
    if (_sessionError) {
        _currentColumn->addWidget(
            reception::messageCard(*_sessionError, u"politicianReceptionSessionError"_s));
        return;
    }
    if (!_sessionLoaded || (!_currentVisitId.isEmpty() && !_current)) {
        auto *loading = new QProgressBar;
        loading->setObjectName(u"politicianReceptionSessionLoading"_s);
        loading->setRange(0, 0);
        loading->setTextVisible(false);
        loading->setMaximumHeight(4);
        _currentColumn->addWidget(loading);
        return;
    }
    if (!_current || _current->status != PoliticianVisitStatus::called) {
        _currentColumn->addWidget(wrappedLine(u"अभी किसी विजिटर को अंदर नहीं बुलाया गया है।"_s,
                                              u"politicianReceptionNobodyInside"_s,
                                              ColourRole::SecondaryText));
        return;
    }
    auto *heading = new QLabel(u"अभी अंदर बुलाया गया"_s);
    heading->setObjectName(u"politicianReceptionInsideHeading"_s);
    heading->setTextFormat(Qt::PlainText);
    setTitleFont(*heading, 1.1);
    _currentColumn->addWidget(heading);
    _currentCard = _card(*_current, false);
    _currentColumn->addWidget(_currentCard);
}

void PoliticianReception::_renderList()
{
    _listCards.clear();
    reception::clearColumn(_listColumn);
    if (_pageError) {
        _listColumn->addWidget(
            reception::messageCard(*_pageError, u"politicianReceptionPageError"_s));
        return;
    }
    if (!_page) {
        auto *loading = busyIndicator();
        loading->setObjectName(u"politicianReceptionPageLoading"_s);
        _listColumn->addWidget(loading, 0, Qt::AlignHCenter);
        return;
    }
    const bool callingAllowed = _sessionLoaded && !_sessionError && _currentVisitId.isEmpty();
    for (const PoliticianVisit &visit : _page->visits) {
        if (!_currentVisitId.isEmpty() && visit.id == _currentVisitId)
            continue;
        PoliticianVisitCard *card = _card(visit, callingAllowed);
        _listColumn->addWidget(card);
        _listCards.append(card);
    }
    if (_listCards.isEmpty()) {
        _listColumn->addWidget(wrappedLine(u"इस सूची में अभी कोई विजिटर नहीं है।"_s,
                                           u"politicianReceptionEmpty"_s, ColourRole::MutedText));
    }
}

PoliticianVisitCard *PoliticianReception::_card(const PoliticianVisit &visit, bool callingAllowed)
{
    PoliticianVisitCardRights rights;
    rights.mayControl = _access.mayControl;
    rights.shownDayIsToday = _today();
    rights.busy = _busy;
    rights.callingAllowed = callingAllowed;
    // The announcement comes with the voice of the office; until then nothing is repeated.
    rights.repeatOffered = false;
    rights.caseOffered = _access.owner && !_busy;
    auto *card = new PoliticianVisitCard(visit, rights);
    connect(card, &PoliticianVisitCard::actionRequested, this,
            [this, visit](PoliticianVisitAction action) { detach(_change(visit, action)); });
    connect(card, &PoliticianVisitCard::caseRequested, this,
            [this, visit] { detach(_case(visit)); });
    connect(card, &PoliticianVisitCard::detailsRequested, this,
            [this, visit] { detach(_details(visit)); });
    return card;
}

QCoro::Task<> PoliticianReception::_change(PoliticianVisit visit, PoliticianVisitAction action)
{
    QPointer<PoliticianReception> guard(this);
    if (_busy || !_access.mayControl || !politicianVisitChangeOpen(action, visit.status, _today())
        || !_holds())
        co_return;
    if (action == PoliticianVisitAction::decline) {
        Prompt prompt;
        prompt.objectName = u"politicianVisitDeclinePrompt"_s;
        prompt.title = u"आज मुलाकात की अनुमति नहीं देनी है?"_s;
        prompt.text = visit.name + u" को “प्रवेश नहीं देना” सूची में रखा जाएगा।"_s;
        prompt.accept = {u"हाँ, आज नहीं बुलाना"_s, u"politicianVisitDeclineYes"_s};
        prompt.cancel = {u"वापस"_s, u"politicianVisitDeclineNo"_s};
        prompt.enterCancels = true;
        auto asking = confirm(this, prompt);
        const bool yes = co_await asking;
        if (!yes || !guard || !_holds() || !_access.mayControl)
            co_return;
    }
    const std::optional<AuthUser> user = _session.auth.currentUser();
    if (!user)
        co_return;
    _setBusy(true);
    PoliticianVisitTransition request;
    request.action = action;
    request.actorUid = user->uid;
    request.expectedRevision = visit.revision;
    request.businessId = _access.businessId;
    request.visitId = visit.id;
    auto changing = attempt(_service->transition(request));
    Outcome<PoliticianVisit> outcome = co_await changing;
    if (!guard)
        co_return;
    if (!outcome && _holds())
        showSnackBar(this, reception::changeError(outcome.error()), SnackBarKind::Error);
    _setBusy(false);
}

QCoro::Task<> PoliticianReception::_case(PoliticianVisit visit)
{
    if (!_access.owner || _busy || !_holds())
        co_return;
    VisitorCaseEditorValues values;
    values.visitId = visit.id;
    values.visitorName = visit.name;
    values.visitorPhone = visit.phone;
    values.visitorAddress = visit.address;
    values.visitorDescription = visit.reason;
    values.visitorSubject = caseSubject(visit.reason);
    auto editing
        = showVisitorCaseEditor(this, _session, _access.businessId, reception::kCategory, values);
    co_await editing;
}

QCoro::Task<> PoliticianReception::_details(PoliticianVisit visit)
{
    const bool allowed = _access.owner || _detailsConfirmed.value_or(false);
    Prompt prompt;
    prompt.objectName = u"politicianVisitDetailsPrompt"_s;
    prompt.accept = {u"बंद करें"_s, u"politicianVisitDetailsClose"_s};
    prompt.titleName = u"politicianVisitDetailsTitle"_s;
    prompt.textName = u"politicianVisitDetailsText"_s;
    if (allowed) {
        prompt.title = visit.name;
        prompt.text = visit.reason + u"\n\nमोबाइल: "_s + visit.phone + u"\nपता: "_s + visit.address;
    } else {
        prompt.title = u"विजिटर विवरण"_s;
        prompt.text = u"निजी विवरण की अनुमति की पुष्टि नहीं हुई है। अनुमति उपलब्ध होने पर विवरण "
                      u"दिखेगा।"_s;
    }
    auto showing = showTextPrompt(this, prompt);
    co_await showing;
}

QCoro::Task<> PoliticianReception::_chooseDate()
{
    if (_busy)
        co_return;
    QPointer<PoliticianReception> guard(this);
    const Timestamp now = _session.clock.now();
    auto picking = showDatePicker(this, _date, QDate(2020, 1, 1), businessDate(now, 1));
    const std::optional<QDate> picked = co_await picking;
    if (!guard || !picked)
        co_return;
    _showDay(*picked);
}

} // namespace parvelo
