#include "ui/reports/daily_report_screen.h"

#include "models/business/business_clock.h"
#include "platform/async/attempt.h"
#include "platform/async/detach.h"
#include "platform/clock.h"
#include "platform/errors.h"
#include "platform/store/store_exception.h"
#include "ui/business/access/business_access_scope.h"
#include "ui/reports/report_row_details_dialog.h"
#include "ui/reports/report_row_list.h"
#include "ui/reports/report_rows_model.h"
#include "ui/shell/screen_opener.h"
#include "ui/widgets/dialogs/date_picker_dialog.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QShowEvent>
#include <QSignalBlocker>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace {

const QString kReportMismatch
    = u"The report does not match this clinic and date range. Please retry."_s;
const QString kReportExportFailed
    = u"Export could not finish. The report is still available; please retry."_s;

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

const QStringList &DailyReportScreen::presets()
{
    static const QStringList keys {u"day"_s,        u"today"_s, u"yesterday"_s, u"this_month"_s,
                                   u"last_month"_s, u"90"_s,    u"180"_s};
    return keys;
}

QString DailyReportScreen::presetText(const QString &preset)
{
    static const QStringList texts {u"Selected date"_s,
                                    u"Today"_s,
                                    u"Yesterday"_s,
                                    u"This month to date"_s,
                                    u"Last calendar month"_s,
                                    u"Last 90 days (including today)"_s,
                                    u"Last 180 days (including today)"_s};
    const qsizetype at = presets().indexOf(preset);
    return at < 0 ? QString() : texts[at];
}

ReportPeriod DailyReportScreen::_periodForPreset(const QString &preset, QDate today,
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

DailyReportScreen::DailyReportScreen(DailyReportDeps deps, QString businessId, QWidget *parent)
    : QWidget(parent)
    , _deps(std::move(deps))
    , _businessId(std::move(businessId))
    , _loader(_deps.sources())
    , _period(ReportPeriod::day(_today()))
{
    setObjectName(u"dailyReportScreen"_s);
    _build();
    _refresh();
}

DailyReportScreen::~DailyReportScreen()
{
    // Every load and export still running drops its result; the load stops
    // reading at once.
    _generation.advance();
    if (_cancellation)
        _cancellation->cancel();
}

void DailyReportScreen::setBusinessId(const QString &businessId)
{
    if (businessId == _businessId)
        return;
    _businessId = businessId;
    _loader = _deps.sources();
    _query.clear();
    detach(_load());
}

QDate DailyReportScreen::_today() const
{
    // India's business day, whatever the computer's own zone says.
    return businessDate(_deps.clock.now());
}

void DailyReportScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (_started)
        return;
    _started = true;
    detach(_load());
}

QCoro::Task<> DailyReportScreen::_verify()
{
    auto checking = BusinessAccessScope::requireMutation(this, _businessId, true);
    co_await checking;
}

QCoro::Task<> DailyReportScreen::_load()
{
    if (_cancellation)
        _cancellation->cancel();
    _cancellation = ReportCancellation();
    const ReportCancellation cancellation = *_cancellation;
    _generation.advance();
    const ScreenGuard guard(this, _generation);
    const ReportPeriod period = _periodForPreset(_preset, _today(), _period);
    const QString businessId = _businessId;

    _loading = true;
    _report.reset();
    _error.reset();
    _exportMessage.reset();
    _visibleRows = 100;
    _daysChecked = 0;
    _query.clear();
    _period = period;
    _summaryStale = true;
    _refresh();

    std::optional<ReportSnapshot> snapshot;
    // One try for the owner check, the load and the snapshot's own check: each failure ends as
    // the page's one error text.
    std::exception_ptr failure;
    try {
        auto verifying = _verify();
        co_await verifying;
        if (!guard.alive())
            co_return;
        const QPointer<DailyReportScreen> screen(this);
        ReportProgress progress = [screen, guard](int daysChecked, int) {
            if (!guard.alive())
                return;
            screen->_daysChecked = daysChecked;
            screen->_refreshDays();
        };
        auto loading = _loader->load(cancellation, std::move(progress), businessId, period);
        snapshot = co_await loading;
        if (!guard.alive())
            co_return;
        if (snapshot->ownerId() != businessId || snapshot->period().key() != period.key())
            throw StateError(kReportMismatch);
        // Held, not handled: the page is checked first, and any failure has a text below.
    } catch (...) {
        failure = std::current_exception();
    }
    if (!guard.alive())
        co_return;
    _loading = false;
    if (failure) {
        _report.reset();
        _error = reportLoadErrorText(failure);
    } else {
        _report = std::move(snapshot);
    }
    _summaryStale = true;
    _refresh();
}

QCoro::Task<> DailyReportScreen::_export(ReportExportFormat format)
{
    if (!_report || _loading || _exporting)
        co_return;
    const ReportSnapshot report = *_report;
    const QPointer<DailyReportScreen> screen(this);
    const ScreenGuard guard(this, _generation);
    _exporting = true;
    _exportMessage.reset();
    _showExportProgress(0, 0);
    _refresh();

    std::optional<ReportExportResult> result;
    // One try for the owner check and the export: either failure ends as the one export text.
    std::exception_ptr failure;
    try {
        auto verifying = _verify();
        co_await verifying;
        if (guard.alive()) {
            ReportExporter exporter(std::shared_ptr<ReportExportPlatform>(_deps.savers()),
                                    _deps.pdfRenderer, _deps.clock);
            ReportExportProgress progress = [screen, guard](int done, int total) {
                if (guard.alive())
                    screen->_showExportProgress(done, total);
            };
            auto exporting = exporter.exportReport(
                report, format, [guard] { return guard.alive(); }, std::move(progress));
            result = co_await exporting;
        }
        // Held, not handled: the page is checked first, and any failure has a text below.
    } catch (...) {
        failure = std::current_exception();
    }
    if (!screen)
        co_return;
    if (guard.alive()) {
        if (failure) {
            _exportMessage
                = readFailure<ReportExportException>(
                      failure, [](const ReportExportException &error) { return error.message(); })
                      .value_or(kReportExportFailed);
        } else if (result && result->status() == ReportExportStatus::saved && result->path()) {
            _exportMessage = u"Report saved.\n"_s + *result->path();
        }
    }
    _exporting = false;
    _refresh();
}

QCoro::Task<> DailyReportScreen::_selectPreset(QString key)
{
    if (key == u"day") {
        auto picking = _pickDay();
        co_await picking;
        co_return;
    }
    if (!presets().contains(key))
        co_return;
    _choosePeriod(_periodForPreset(key, _today(), _period), key);
}

QCoro::Task<> DailyReportScreen::_pickDay()
{
    const QPointer<DailyReportScreen> screen(this);
    const QDate start = _period.start();
    const QDate today = _today();
    const QDate first = std::min(QDate(start.year(), 1, 1), QDate(2023, 1, 1));
    const QDate last = std::max(QDate(start.year(), 12, 31), QDate(today.year() + 1, 12, 31));
    auto picking = showDatePicker(this, start, first, last);
    const std::optional<QDate> picked = co_await picking;
    if (!screen)
        co_return;
    if (picked)
        _choosePeriod(ReportPeriod::day(*picked), u"day"_s);
    else
        _refresh(); // the list shows the preset it had again
}

void DailyReportScreen::_choosePeriod(const ReportPeriod &period, const QString &preset)
{
    _period = period;
    _preset = preset;
    detach(_load());
}

void DailyReportScreen::_search(const QString &text)
{
    _query = text.trimmed().toLower();
    _visibleRows = 100;
    _refreshList();
}

QCoro::Task<> DailyReportScreen::_showDetails(int row)
{
    if (row < 0 || row >= _rows->rows()->rowCount())
        co_return;
    auto showing = showReportRowDetails(this, _rows->rows()->rowAt(row));
    co_await showing;
}

void DailyReportScreen::_openWallet()
{
    const PageRequest request {.page = ConsolePage::CashCount,
                               .scope = {.businessId = _businessId, .role = u"owner"_s}};
    _deps.screens.open(this, request);
}

} // namespace parvelo
