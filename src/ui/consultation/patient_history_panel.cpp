#include "ui/consultation/patient_history_panel.h"

#include "models/consultation/patient_history_record.h"
#include "platform/async/detach.h"
#include "platform/clock.h"
#include "platform/errors.h"
#include "ui/theme/signs.h"
#include "ui/theme/style_sheet.h"
#include "ui/widgets/page_parts.h"
#include "ui/widgets/snack_bar.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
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

QLabel *wrappedLabel(const QString &objectName, const QString &text, ColourRole role)
{
    auto *label = new QLabel(text);
    label->setObjectName(objectName);
    label->setWordWrap(true);
    label->setStyleSheet(textStyle(role));
    return label;
}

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
    , _timer(timers.createTimer(this))
    , _layout(new QVBoxLayout(this))
{
    setObjectName(u"patientHistoryPanel"_s);
    _layout->setContentsMargins(0, 0, 0, 0);
    _timer->setSingleShot(true);
    connect(_timer, &Timer::timeout, this, [this] {
        _fail(_generation, std::make_exception_ptr(std::runtime_error("history timed out")));
    });
    _listen();
}

PatientHistoryPanel::~PatientHistoryPanel()
{
    ++_generation;
    _stopTimer();
    _subscription.cancel();
}

void PatientHistoryPanel::setPatient(const QString &businessId, const QString &patientId)
{
    if (businessId == _businessId && patientId == _patientId)
        return;
    _businessId = businessId;
    _patientId = patientId;
    _listen();
}

void PatientHistoryPanel::setReprintEnabled(bool enabled)
{
    if (enabled == _enabled)
        return;
    _enabled = enabled;
    _rebuild();
}

void PatientHistoryPanel::_listen()
{
    _subscription.cancel();
    _stopTimer();
    const std::uint64_t generation = ++_generation;
    _records.reset();
    _errorText.reset();
    _confirmed = false;
    _rebuild();
    _timer->start(firstSnapshotLimit);

    QPointer<PatientHistoryPanel> panel {this};
    SnapshotCallbacks<QuerySnapshot> callbacks;
    callbacks.onNext = [panel, generation](const QuerySnapshot &snapshot) {
        if (panel)
            panel->_snapshot(generation, snapshot);
    };
    callbacks.onError = [panel, generation](const StoreException &error) {
        if (panel)
            panel->_fail(generation, std::make_exception_ptr(error));
    };
    try {
        if (!_historyStream)
            throw std::logic_error("no history stream");
        Subscription subscription = _historyStream(std::move(callbacks));
        // A stream that answered inside the call may have started a newer load already.
        if (generation == _generation)
            _subscription = std::move(subscription);
    } catch (...) {
        _fail(generation, std::current_exception());
    }
}

void PatientHistoryPanel::_snapshot(std::uint64_t generation, const QuerySnapshot &snapshot)
{
    if (generation != _generation)
        return;
    _stopTimer();
    ValueList records;
    try {
        for (const DocumentSnapshot &document : snapshot.docs())
            records.push_back(verifyPatientHistoryRecord(_businessId, _patientId, document.id(),
                                                         document.data()));
    } catch (...) {
        _fail(generation, std::current_exception());
        return;
    }
    _records = std::move(records);
    _confirmed = !snapshot.metadata().isFromCache && !snapshot.metadata().hasPendingWrites;
    _errorText.reset();
    _rebuild();
}

void PatientHistoryPanel::_fail(std::uint64_t generation, std::exception_ptr error)
{
    if (generation != _generation)
        return;
    _stopTimer();
    _records.reset();
    _confirmed = false;
    try {
        std::rethrow_exception(error);
    } catch (const StateError &stateError) {
        _errorText = stateError.message();
    } catch (...) {
        _errorText = loadFailedMessage.toString();
    }
    // The subscription stays: a later snapshot of this load replaces the error.
    _rebuild();
}

void PatientHistoryPanel::_stopTimer()
{
    if (_timer)
        _timer->stop();
}

void PatientHistoryPanel::_rebuild()
{
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    if (_errorText) {
        column->addStretch();
        QLabel *error = wrappedLabel(u"historyError"_s, *_errorText, ColourRole::Danger);
        error->setAlignment(Qt::AlignCenter);
        column->addWidget(error);
        auto *retry = new QPushButton(kRetry);
        retry->setObjectName(u"historyRetry"_s);
        retry->setStyleSheet(outlinedButtonStyle());
        connect(retry, &QPushButton::clicked, this, [this] { _listen(); });
        column->addWidget(retry, 0, Qt::AlignHCenter);
        column->addStretch();
    } else if (!_records) {
        column->addStretch();
        QProgressBar *progress = busyIndicator();
        progress->setObjectName(u"historyLoading"_s);
        column->addWidget(progress, 0, Qt::AlignHCenter);
        column->addStretch();
    } else {
        if (!_confirmed)
            column->addWidget(wrappedLabel(u"historyWaiting"_s, kWaiting, ColourRole::MutedText));
        if (_records->empty()) {
            column->addWidget(wrappedLabel(u"historyEmpty"_s,
                                           _confirmed ? kNoVisits : kNoCachedVisits,
                                           ColourRole::MutedText));
        } else {
            auto *scroll = new QScrollArea;
            scroll->setObjectName(u"historyList"_s);
            scroll->setWidgetResizable(true);
            scroll->setFrameShape(QFrame::NoFrame);
            auto *list = new QWidget;
            auto *rows = new QVBoxLayout(list);
            rows->setContentsMargins(0, 0, 0, 0);
            for (const Value &record : *_records)
                rows->addWidget(_card(record));
            rows->addStretch();
            scroll->setWidget(list);
            column->addWidget(scroll, 1);
        }
        column->addStretch();
    }
    if (_content) {
        _layout->removeWidget(_content);
        _content->hide();
        _content->deleteLater();
    }
    _content = content;
    _layout->addWidget(_content);
    // A layout shows a new child of a visible widget only on the next turn of the event loop.
    if (isVisible())
        _content->show();
}

QWidget *PatientHistoryPanel::_card(const Value &record)
{
    auto *card = new QFrame;
    card->setObjectName(u"historyRecord"_s);
    card->setStyleSheet(cardStyle(u"historyRecord"_s));
    auto *row = new QHBoxLayout(card);
    auto *texts = new QVBoxLayout;
    auto *title = new QLabel(record[u"patientName"].text() + u" | "_s + record[u"date"].text());
    title->setObjectName(u"historyRecordTitle"_s);
    title->setWordWrap(true);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    texts->addWidget(title);
    const QString medicines = record[u"medicines"].text();
    QLabel *subtitle
        = wrappedLabel(u"historyRecordSubtitle"_s,
                       medicines.isEmpty() ? u"Consultation only"_s : u"Rx: "_s + medicines,
                       ColourRole::SecondaryText);
    texts->addWidget(subtitle);
    row->addLayout(texts, 1);
    auto *print = new QPushButton;
    print->setObjectName(u"historyReprint"_s);
    print->setIcon(signIcon(Sign::Print, paletteColour(ColourRole::Accent)));
    print->setToolTip(kReprintTip);
    print->setAccessibleName(kReprintTip);
    print->setStyleSheet(outlinedButtonStyle());
    print->setEnabled(_enabled && _confirmed && !_printing);
    connect(print, &QPushButton::clicked, this, [this, record] { detach(_print(record)); });
    row->addWidget(print, 0, Qt::AlignVCenter);
    return card;
}

QCoro::Task<> PatientHistoryPanel::_print(Value record)
{
    if (_printing || !_confirmed || !_enabled || !_onReprint)
        co_return;
    QPointer<PatientHistoryPanel> panel {this};
    _printing = true;
    _rebuild();
    bool failed = false;
    try {
        auto printing = _onReprint(record);
        co_await printing;
    } catch (...) {
        failed = true;
    }
    if (!panel)
        co_return;
    if (failed)
        showSnackBar(this, reprintFailedMessage.toString(), SnackBarKind::Error,
                     std::chrono::seconds(4));
    _printing = false;
    _rebuild();
}

} // namespace parvelo
