/*
 * Follows one patient's saved visits through a live query and draws them as cards that can be
 * printed again. _listen() clears the state and starts the query, _read() verifies a snapshot, and
 * _answered() stores the result or hands the failure to _fail(). The widgets are drawn by
 * _rebuild() from _errorText, _records and _confirmed, so these must be set before it runs.
 * Printing suspends in _print(), with _printing holding back further prints until it ends.
 */
#include "ui/consultation/patient_history_panel.h"

#include "models/consultation/patient_history_record.h"
#include "platform/async/attempt.h"
#include "platform/async/detach.h"
#include "platform/clock.h"
#include "platform/errors.h"
#include "ui/theme/look.h"
#include "ui/theme/signs.h"
#include "ui/widgets/layouts/layout_tree.h"
#include "ui/widgets/page_parts.h"
#include "ui/widgets/page_states.h"
#include "ui/widgets/snack_bar.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <exception>

namespace parvelo {

using namespace Qt::StringLiterals;

namespace {

const QString kWaiting = u"Cached or pending history. Waiting for server confirmation."_s;
const QString kNoVisits = u"No saved visits for this patient."_s;
const QString kNoCachedVisits = u"No cached visits available."_s;
const QString kRetry = u"Retry history"_s;
const QString kReprintTip = u"Reprint saved visit"_s;

} // namespace

PatientHistoryPanel::PatientHistoryPanel(QString businessId, QString patientId,
                                         PatientHistoryStream historyStream,
                                         PatientHistoryReprint onReprint, bool enabled,
                                         TimerFactory &timers, QWidget *parent)
    : QWidget(parent)
    , _businessId(std::move(businessId))
    , _patientId(std::move(patientId))
    , _historyStream(std::move(historyStream))
    , _onReprint(std::move(onReprint))
    , _enabled(enabled)
    , _states(new PageStates({
          .loadingIndicator = u"historyLoading"_s,
          .message = u"historyError"_s,
          .retryButton = u"historyRetry"_s,
          .retryText = kRetry,
          .messageColour = ColourRole::Danger,
      }))
    , _recordsPage(new QWidget)
    , _recordsLayout(new QVBoxLayout(_recordsPage))
    , _live(
          [this](SnapshotCallbacks<QuerySnapshot> callbacks) {
              // This is not a StateError, so in _fail() it leads to the general load message and
              // its own text is not shown.
              if (!_historyStream)
                  throw std::logic_error("no history stream");
              return _historyStream(std::move(callbacks));
          },
          [this](const QuerySnapshot &snapshot) { return _read(snapshot); },
          LiveOptions::watched(timers, firstSnapshotLimit), [this] { _answered(); })
{
    setObjectName(u"patientHistoryPanel"_s);
    layout::set(this, layout::column({_states}, {.spacing = {}, .margins = QMargins()}));
    _recordsLayout->setContentsMargins(0, 0, 0, 0);
    _states->addPage(_recordsPage);
    connect(_states, &PageStates::retryRequested, this, [this] { _listen(); });
    // Comes last because it draws at once, into pages that must already be in place.
    _listen();
}

PatientHistoryPanel::~PatientHistoryPanel() = default;

void PatientHistoryPanel::setPatient(const QString &businessId, const QString &patientId)
{
    // Equal ids keep the running stream and the shown cards; a reload would drop both and show the
    // loading state.
    if (businessId == _businessId && patientId == _patientId)
        return;
    _businessId = businessId;
    _patientId = patientId;
    _listen();
}

void PatientHistoryPanel::setReprintEnabled(bool enabled)
{
    // A rebuild creates a new scroll area, which starts at the top, so an unchanged value must not
    // cause one.
    if (enabled == _enabled)
        return;
    _enabled = enabled;
    _rebuild();
}

// Starts over for the current ids, both for a new patient and for a retry. The ids must be set
// before the call, since _read() checks the records against them.
void PatientHistoryPanel::_listen()
{
    // The old query ends before the state is cleared, so a late answer for the previous patient
    // cannot fill it again.
    _live.cancel();
    _records.reset();
    _errorText.reset();
    _confirmed = false;
    _rebuild();
    // Runs in the constructor and in click handlers: no failure of the stream may escape.
    _live.start();
    if (_live.phase() == LivePhase::failed)
        _fail(_live.error());
}

// Turns a snapshot into an Answer without touching the panel's state. The records gather in a
// local value, so an exception from one of them discards the whole snapshot instead of showing a
// part of it.
PatientHistoryPanel::Answer PatientHistoryPanel::_read(const QuerySnapshot &snapshot) const
{
    Answer answer;
    for (const DocumentSnapshot &document : snapshot.docs())
        answer.records.push_back(
            verifyPatientHistoryRecord(_businessId, _patientId, document.id(), document.data()));
    // Both conditions count: a snapshot from the server that still has a local write pending is
    // unconfirmed, and so is one from the cache with nothing pending.
    answer.confirmed = !snapshot.metadata().isFromCache && !snapshot.metadata().hasPendingWrites;
    return answer;
}

void PatientHistoryPanel::_answered()
{
    switch (_live.phase()) {
    case LivePhase::ready:
        _records = _live.value()->records;
        _confirmed = _live.value()->confirmed;
        _errorText.reset();
        _rebuild();
        return;
    case LivePhase::unreadable:
    case LivePhase::failed:
        _fail(_live.error());
        return;
    // The error made here is no StateError, so the user reads the general load message rather than
    // this text.
    case LivePhase::timedOut:
        _fail(std::make_exception_ptr(std::runtime_error("history timed out")));
        return;
    default:
        return;
    }
}

// Drops the records along with the confirmation, so no visits of an earlier snapshot stay visible
// or printable beside an error. A StateError is shown in its own words, other failures as
// loadFailedMessage.
void PatientHistoryPanel::_fail(std::exception_ptr error)
{
    _records.reset();
    _confirmed = false;
    const std::optional<StateError> refusal = failureAs<StateError>(error);
    _errorText = refusal ? refusal->message() : loadFailedMessage.toString();
    // The stream stays: a later snapshot of this load replaces the error.
    _rebuild();
}

// Draws the state in a fixed order of precedence: an error hides everything else, then missing
// records mean loading, and an empty list is a real answer with its own text. The card widgets are
// made anew, as their buttons take their enabled state on creation.
void PatientHistoryPanel::_rebuild()
{
    if (_errorText) {
        _states->showRetry(*_errorText);
        return;
    }
    if (!_records) {
        _states->showLoading();
        return;
    }
    QLabel *waiting
        = _confirmed ? nullptr : wrappedLine(kWaiting, u"historyWaiting"_s, ColourRole::MutedText);
    QLabel *empty = nullptr;
    QScrollArea *scroll = nullptr;
    if (_records->empty()) {
        // An empty unconfirmed snapshot does not prove that the patient has no visits, so the text
        // speaks of the cache alone.
        empty = wrappedLine(_confirmed ? kNoVisits : kNoCachedVisits, u"historyEmpty"_s,
                            ColourRole::MutedText);
    } else {
        scroll = new QScrollArea;
        scroll->setObjectName(u"historyList"_s);
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        auto *list = new QWidget;
        auto *rows = new QVBoxLayout(list);
        rows->setContentsMargins(0, 0, 0, 0);
        for (const Value &record : *_records)
            rows->addWidget(_card(record));
        // The stretch takes the spare height, so a few cards stay at the top instead of spreading
        // over the list.
        rows->addStretch();
        scroll->setWidget(list);
    }
    auto *content = new QWidget;
    layout::set(
        content,
        layout::column({waiting, empty, layout::Item(scroll).stretched(1), layout::stretch(0)},
                       {.spacing = 6, .margins = QMargins()}));
    if (_content) {
        // The old content may hold the very button whose click led here through _print(), so it
        // must not be deleted before that signal returns. Hiding it keeps it from showing beside
        // the new content until then.
        _recordsLayout->removeWidget(_content);
        _content->hide();
        _content->deleteLater();
    }
    _content = content;
    _recordsLayout->addWidget(_content);
    // A layout shows a new child of a visible widget only on the next turn of the event loop.
    _content->show();
    _states->showPage(_recordsPage);
}

QWidget *PatientHistoryPanel::_card(const Value &record)
{
    auto *card = new QFrame;
    card->setObjectName(u"historyRecord"_s);
    setSurface(card, SurfaceLook::Card);
    const PatientHistoryRecord visit = PatientHistoryRecord::fromMap(record);
    auto *title = new QLabel(visit.patientName + u" | "_s + visit.date.value_or(QString()));
    // The name is stored data, and a QLabel left to detect the format could render markup in it.
    title->setTextFormat(Qt::PlainText);
    title->setObjectName(u"historyRecordTitle"_s);
    title->setWordWrap(true);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    const QString &medicines = visit.medicines;
    QLabel *subtitle
        = wrappedLine(medicines.isEmpty() ? u"Consultation only"_s : u"Rx: "_s + medicines,
                      u"historyRecordSubtitle"_s, ColourRole::SecondaryText);
    auto *print = new QPushButton;
    print->setObjectName(u"historyReprint"_s);
    print->setIcon(signIcon(Sign::Print, paletteColour(ColourRole::Accent)));
    print->setToolTip(kReprintTip);
    print->setAccessibleName(kReprintTip);
    setButtonLook(print, ButtonLook::Outlined);
    // These conditions match the guard in _print(), and as _printing belongs to the panel, one
    // running print disables the buttons of all cards.
    print->setEnabled(_enabled && _confirmed && !_printing);
    // The record is captured by value, since a new snapshot may replace _records while the button
    // still exists.
    connect(print, &QPushButton::clicked, this, [this, record] { detach(_print(record)); });
    layout::set(card,
                layout::row({layout::Item(layout::column({title, subtitle})).stretched(1),
                             layout::Item(print).aligned(Qt::AlignVCenter)}));
    return card;
}

QCoro::Task<> PatientHistoryPanel::_print(Value record)
{
    if (_printing || !_confirmed || !_enabled || !_onReprint)
        co_return;
    QPointer<PatientHistoryPanel> panel {this};
    _printing = true;
    // Redraws so that the buttons are disabled before the print suspends.
    _rebuild();
    // A failure arrives as an Outcome instead of an exception, so the lines that clear _printing
    // run in that case too.
    auto printing = attempt(_onReprint, std::move(record));
    const Outcome<> printed = co_await printing;
    // The panel may have been destroyed while printing; from here on no member may be touched
    // unless it still exists.
    if (!panel)
        co_return;
    if (!printed)
        showSnackBar(this, reprintFailedMessage.toString(), SnackBarKind::Error,
                     std::chrono::seconds(4));
    _printing = false;
    // Another snapshot or patient may have arrived during the print, so this draws the present
    // state, not the one the print began with.
    _rebuild();
}

} // namespace parvelo
