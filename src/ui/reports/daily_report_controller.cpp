#include "ui/reports/daily_report_controller.h"

#include "models/business/business_clock.h"
#include "platform/async/attempt.h"
#include "platform/async/detach.h"
#include "platform/async/next_turn.h"
#include "platform/clock.h"
#include "platform/errors.h"
#include "platform/store/store_exception.h"

#include <QPointer>

#include <exception>
#include <utility>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace daily_report_steps {

namespace {

const QString kReportMismatch
    = u"The report does not match this clinic and date range. Please retry."_s;
const QString kReportExportFailed
    = u"Export could not finish. The report is still available; please retry."_s;

/// The cards added in one turn while a report's first hundred are shown.
constexpr int kFirstCards = 25;

/// The text that replaces the report after a failed load.
QString reportLoadErrorText(const std::exception_ptr &failure)
{
    if (auto refusal = failureAs<StateError>(failure))
        return refusal->message();
    if (auto argument = failureAs<ArgumentError>(failure))
        return argument->message();
    if (failureAs<ReportTimeout>(failure))
        return u"This period took too long to load. Choose a shorter period or retry."_s;
    if (auto store = failureAs<StoreException>(failure);
        store && store->code() == u"permission-denied")
        return u"You no longer have access to this report. Reopen the dashboard."_s;
    return u"The complete report could not load. Check your connection and retry."_s;
}

} // namespace

} // namespace daily_report_steps

DailyReportController::DailyReportController(Setup setup, Page page, QString businessId,
                                             QObject *parent)
    : QObject(parent)
    , _setup(std::move(setup))
    , _page(std::move(page))
    , _businessId(std::move(businessId))
    , _loader(_setup.sources())
    , _period(ReportPeriod::day(today()))
{ }

DailyReportController::~DailyReportController()
{
    // Every load and export still running drops its result; the load stops reading at once.
    _generation.advance();
    if (_cancellation)
        _cancellation->cancel();
}

ReportPeriod DailyReportController::_periodForPreset(const QString &preset, QDate today,
                                                     const ReportPeriod &current)
{
    const QDate monthStart(today.year(), today.month(), 1);
    if (preset == u"today")
        return ReportPeriod::day(today);
    if (preset == u"yesterday")
        return ReportPeriod::day(today.addDays(-1));
    if (preset == u"this_month")
        return ReportPeriod::range(monthStart, today.addDays(1));
    if (preset == u"last_month")
        return ReportPeriod::month(monthStart.addMonths(-1));
    if (preset == u"90")
        return ReportPeriod::range(today.addDays(-89), today.addDays(1));
    if (preset == u"180")
        return ReportPeriod::range(today.addDays(-179), today.addDays(1));
    return current;
}

QDate DailyReportController::today() const
{
    return businessDate(_setup.clock.now());
}

const std::optional<ReportSnapshot> &DailyReportController::report() const
{
    static const std::optional<ReportSnapshot> none;
    return _loading ? none : _report;
}

void DailyReportController::setBusinessId(const QString &businessId)
{
    if (businessId == _businessId)
        return;
    _businessId = businessId;
    _loader = _setup.sources();
    _query.clear();
    detach(load());
}

void DailyReportController::reload()
{
    if (mayReload())
        detach(load());
}

void DailyReportController::choosePreset(const QString &preset)
{
    choosePeriod(_periodForPreset(preset, today(), _period), preset);
}

void DailyReportController::choosePeriod(const ReportPeriod &period, const QString &preset)
{
    _period = period;
    _preset = preset;
    detach(load());
}

void DailyReportController::stepDay(int days)
{
    if (mayChoosePeriod())
        choosePeriod(ReportPeriod::day(_period.start().addDays(days)), u"day"_s);
}

void DailyReportController::search(const QString &text)
{
    _query = text.trimmed().toLower();
    _visibleRows = kRowsAtATime;
    Q_EMIT listChanged();
}

void DailyReportController::showNext()
{
    _visibleRows += kRowsAtATime;
    Q_EMIT listChanged();
}

QCoro::Task<> DailyReportController::load()
{
    if (_cancellation)
        _cancellation->cancel();
    _cancellation = ReportCancellation();
    const ReportCancellation cancellation = *_cancellation;
    _generation.advance();
    const ScreenGuard guard(this, _generation);
    const ReportPeriod period = _periodForPreset(_preset, today(), _period);
    const QString businessId = _businessId;

    _loading = true;
    _report.reset();
    _error.reset();
    _exportMessage.reset();
    _visibleRows = kRowsAtATime;
    _cardLimit = std::numeric_limits<int>::max();
    _daysChecked = 0;
    _query.clear();
    _period = period;
    Q_EMIT reportDropped();

    std::optional<ReportSnapshot> snapshot;
    // One try for the owner check, the load and the snapshot's own check: each failure ends as
    // the page's one error text.
    std::exception_ptr failure;
    try {
        auto verifying = _page.verify(businessId);
        co_await verifying;
        if (!guard.alive())
            co_return;
        const QPointer<DailyReportController> controller(this);
        ReportProgress progress = [controller, guard](int daysChecked, int) {
            if (!guard.alive())
                return;
            controller->_daysChecked = daysChecked;
            Q_EMIT controller->progressed();
        };
        auto loading = _loader->load(cancellation, std::move(progress), businessId, period);
        snapshot = co_await loading;
        if (!guard.alive())
            co_return;
        if (snapshot->ownerId() != businessId || snapshot->period().key() != period.key())
            throw StateError(daily_report_steps::kReportMismatch);
        // Held, not handled: the state is checked first, and any failure has a text below.
    } catch (...) {
        failure = std::current_exception();
    }
    if (!guard.alive())
        co_return;
    if (failure) {
        _loading = false;
        _report.reset();
        _error = daily_report_steps::reportLoadErrorText(failure);
        Q_EMIT reportDropped();
        co_return;
    }
    auto showing = _show(std::move(*snapshot), guard);
    co_await showing;
}

QCoro::Task<> DailyReportController::_show(ReportSnapshot report, ScreenGuard guard)
{
    // The snapshot's last slice ran in this turn: the summary waits for the next.
    auto settling = nextTurn();
    co_await settling;
    if (!guard.alive())
        co_return;
    // Filled behind the busy page, which stays until the summary shows.
    Q_EMIT summaryReady(report);
    auto filled = nextTurn();
    co_await filled;
    if (!guard.alive())
        co_return;

    // The page shows with the summary and its first cards; each later batch lays out and
    // paints only a little more. The search applies to every row of the report meanwhile,
    // and the exports wait for the end.
    _report = std::move(report);
    _cardLimit = daily_report_steps::kFirstCards;
    Q_EMIT reportShown();
    while (guard.alive() && _cardLimit < std::min(_visibleRows, _page.matchingRows())) {
        auto painted = nextTurn();
        co_await painted;
        if (!guard.alive())
            co_return;
        _cardLimit += daily_report_steps::kFirstCards;
        Q_EMIT listChanged();
    }
    if (!guard.alive())
        co_return;
    _cardLimit = std::numeric_limits<int>::max();
    _loading = false;
    Q_EMIT changed();
}

QCoro::Task<> DailyReportController::exportAs(ReportExportFormat format)
{
    if (!mayExport())
        co_return;
    const ReportSnapshot report = *_report;
    const QPointer<DailyReportController> controller(this);
    const ScreenGuard guard(this, _generation);
    _exporting = true;
    _exportMessage.reset();
    Q_EMIT exportProgressed(0, 0);
    Q_EMIT changed();

    std::optional<ReportExportResult> result;
    // One try for the owner check and the export: either failure ends as the one export text.
    std::exception_ptr failure;
    try {
        auto verifying = _page.verify(_businessId);
        co_await verifying;
        if (guard.alive()) {
            ReportExporter exporter(std::shared_ptr<ReportExportPlatform>(_setup.savers()),
                                    _setup.pdfRenderer, _setup.clock);
            ReportExportProgress progress = [controller, guard](int done, int total) {
                if (guard.alive())
                    Q_EMIT controller->exportProgressed(done, total);
            };
            auto exporting = exporter.exportReport(
                report, format, [guard] { return guard.alive(); }, std::move(progress));
            result = co_await exporting;
        }
        // Held, not handled: the state is checked first, and any failure has a text below.
    } catch (...) {
        failure = std::current_exception();
    }
    if (!controller)
        co_return;
    if (guard.alive()) {
        if (failure) {
            _exportMessage
                = readFailure<ReportExportException>(
                      failure, [](const ReportExportException &error) { return error.message(); })
                      .value_or(daily_report_steps::kReportExportFailed);
        } else if (result && result->status() == ReportExportStatus::saved && result->path()) {
            _exportMessage = u"Report saved.\n"_s + *result->path();
        }
    }
    _exporting = false;
    Q_EMIT changed();
}

} // namespace parvelo
