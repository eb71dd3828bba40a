#include "ui/reports/daily_report_screen.h"

#include "models/business/business_clock.h"
#include "platform/async/attempt.h"
#include "platform/async/detach.h"
#include "platform/async/next_turn.h"
#include "platform/clock.h"
#include "platform/errors.h"
#include "platform/store/store_exception.h"
#include "ui/business/access/business_access_scope.h"
#include "ui/reports/report_period_bar.h"
#include "ui/reports/report_row_details_dialog.h"
#include "ui/reports/report_row_list.h"
#include "ui/reports/report_rows_model.h"
#include "ui/reports/report_summary_panel.h"
#include "ui/shell/screen_opener.h"
#include "ui/theme/look.h"
#include "ui/widgets/busy_bar.h"
#include "ui/widgets/dialogs/date_picker_dialog.h"
#include "ui/widgets/layouts/layout_tree.h"
#include "ui/widgets/page_parts.h"
#include "ui/widgets/page_states.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

using namespace Qt::StringLiterals;

namespace parvelo {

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

QLabel *reportLabel(const QString &name, const QString &text = {})
{
    auto *label = new QLabel(text);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

QLabel *mutedReportLabel(const QString &name, const QString &text, double scale = 1.0)
{
    QLabel *label = reportLabel(name, text);
    setTone(label, ColourRole::MutedText);
    if (scale != 1.0) {
        QFont smaller = label->font();
        smaller.setPointSizeF(smaller.pointSizeF() * scale);
        label->setFont(smaller);
    }
    return label;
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

const std::optional<ReportSnapshot> &DailyReportScreen::report() const
{
    static const std::optional<ReportSnapshot> none;
    return _loading ? none : _report;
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
    _cardLimit = std::numeric_limits<int>::max();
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
    if (failure) {
        _loading = false;
        _report.reset();
        _error = reportLoadErrorText(failure);
        _summaryStale = true;
        _refresh();
        co_return;
    }
    auto showing = _show(std::move(*snapshot), guard);
    co_await showing;
}

QCoro::Task<> DailyReportScreen::_show(ReportSnapshot report, ScreenGuard guard)
{
    // The snapshot's last slice ran in this turn: the summary waits for the next.
    auto settling = nextTurn();
    co_await settling;
    if (!guard.alive())
        co_return;
    // Filled behind the busy page, which stays until the summary shows.
    _summary->showReport(report);
    auto filled = nextTurn();
    co_await filled;
    if (!guard.alive())
        co_return;

    // The page shows with the summary and its first cards; each later batch lays out and
    // paints only a little more. The search applies to every row of the report meanwhile,
    // and the exports wait for the end.
    _report = std::move(report);
    _cardLimit = kFirstCards;
    ReportRowsModel *cards = _rows->rows();
    cards->setFilter(_query, std::min(_visibleRows, _cardLimit));
    cards->setReport(_report);
    _refresh();
    while (_cardLimit < std::min(_visibleRows, cards->matchingCount())) {
        auto painted = nextTurn();
        co_await painted;
        if (!guard.alive())
            co_return;
        _cardLimit += kFirstCards;
        _refreshList();
    }
    _cardLimit = std::numeric_limits<int>::max();
    _loading = false;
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

void DailyReportScreen::_build()
{
    setAttribute(Qt::WA_StyledBackground);
    setSurface(this, SurfaceLook::Page);
    QWidget *bar = _buildBar();
    QWidget *controls = _periodControls();

    _pages = new PageStates({.loadingPage = u"reportLoadingBusy"_s,
                             .messagePage = u"reportErrorPage"_s,
                             .message = u"reportError"_s,
                             .retryButton = u"retryReport"_s,
                             .retryText = u"Retry report"_s,
                             .messageColour = std::nullopt});
    connect(_pages, &PageStates::retryRequested, this, [this] { detach(_load()); });
    _loadingPage = _buildLoadingPage();
    _pages->addPage(_loadingPage);
    _pages->addPage(_loadedReport());
    _emptyPage = new QWidget;
    _emptyPage->setObjectName(u"reportNothing"_s);
    _pages->addPage(_emptyPage);

    layout::set(this,
                layout::column({bar, controls, layout::Item(_pages).stretched(1)},
                               {.spacing = 0, .margins = QMargins()}));
    setFocusProxy(_periodBar->presetList());
}

QWidget *DailyReportScreen::_buildBar()
{
    const PageBar parts = pageBar(this, u"dailyReport"_s, u"Clinic Reports"_s);
    parts.row->setContentsMargins(8, 6, 12, 6);
    QPushButton *wallet
        = barIconButton(u"dailyReportWallet"_s, Sign::Payments, u"वास्तविक भुगतान / कैश मिलान"_s);
    connect(wallet, &QPushButton::clicked, this, [this] { _openWallet(); });
    _refreshButton = barIconButton(u"refreshReport"_s, Sign::Refresh, u"Refresh report"_s);
    connect(_refreshButton, &QPushButton::clicked, this, [this] {
        if (!_loading && !_exporting)
            detach(_load());
    });
    // The bar's row is the bar's own: its buttons follow the title.
    parts.row->addWidget(wallet);
    parts.row->addWidget(_refreshButton);
    return parts.bar;
}

QWidget *DailyReportScreen::_periodControls()
{
    std::vector<std::pair<QString, QString>> kinds;
    for (const QString &preset : presets())
        kinds.emplace_back(preset, presetText(preset));
    _periodBar = new ReportPeriodBar(kinds);
    connect(_periodBar, &ReportPeriodBar::presetChosen, this,
            [this](const QString &key) { detach(_selectPreset(key)); });
    connect(_periodBar, &ReportPeriodBar::dayStepped, this, [this](int days) {
        if (!_exporting)
            _choosePeriod(ReportPeriod::day(_period.start().addDays(days)), u"day"_s);
    });
    connect(_periodBar, &ReportPeriodBar::dayRequested, this, [this] {
        if (!_exporting)
            detach(_pickDay());
    });
    return _periodBar;
}

QWidget *DailyReportScreen::_buildLoadingPage()
{
    QProgressBar *progress = busyIndicator();
    progress->setObjectName(u"reportLoadingIndicator"_s);
    auto *text = new QLabel(u"Loading the complete report..."_s);
    text->setObjectName(u"reportLoadingText"_s);
    text->setAlignment(Qt::AlignCenter);
    _daysLine = mutedReportLabel(u"reportDaysChecked"_s, {});
    _daysLine->setAlignment(Qt::AlignCenter);
    return layout::panel(
        u"reportLoading"_s,
        layout::column({layout::stretch(), layout::Item(progress).aligned(Qt::AlignHCenter), text,
                        _daysLine, layout::stretch()}));
}

QWidget *DailyReportScreen::_loadedReport()
{
    _summary = new ReportSummaryPanel;

    const auto exportButton = [this](const QString &text, const QString &name,
                                     ReportExportFormat format) {
        auto *button = new QPushButton(text);
        button->setObjectName(name);
        setButtonLook(button, ButtonLook::Primary);
        button->setMinimumSize(160, 40);
        button->setAutoDefault(true);
        connect(button, &QPushButton::clicked, this, [this, format] { detach(_export(format)); });
        return button;
    };
    _exportCsv = exportButton(u"Export CSV"_s, u"export-csv"_s, ReportExportFormat::csv);
    _exportPdf = exportButton(u"Export PDF"_s, u"export-pdf"_s, ReportExportFormat::pdf);
    // Indeterminate until the PDF renderer counts rows: a CSV is written in well under a
    // second, and the saving of either has nothing to count.
    _exportProgress = new BusyBar;
    _exportProgress->setObjectName(u"exportProgress"_s);
    _exportProgress->setMaximumHeight(6);
    _exportResult = reportLabel(u"export-result"_s);
    _exportResult->setTextInteractionFlags(Qt::TextSelectableByMouse
                                           | Qt::TextSelectableByKeyboard);

    auto *searchLabel = new QLabel(u"Search name or mobile"_s);
    searchLabel->setObjectName(u"reportSearchLabel"_s);
    _searchField = new QLineEdit;
    _searchField->setObjectName(u"report-search-"_s + _businessId);
    _searchField->setAccessibleName(u"Search name or mobile"_s);
    setFieldLook(_searchField);
    _searchField->setClearButtonEnabled(true);
    searchLabel->setBuddy(_searchField);
    connect(_searchField, &QLineEdit::textChanged, this, &DailyReportScreen::_search);

    _matchCount = reportLabel(u"reportMatchCount"_s);
    _rows = new ReportRowList;
    connect(_rows, &ReportRowList::rowActivated, this,
            [this](int row) { detach(_showDetails(row)); });
    _showNext = new QPushButton(u"Show next 100"_s);
    _showNext->setObjectName(u"showNext100"_s);
    setButtonLook(_showNext, ButtonLook::Outlined);
    _showNext->setMinimumHeight(36);
    _showNext->setAutoDefault(true);
    connect(_showNext, &QPushButton::clicked, this, [this] {
        _visibleRows += 100;
        _refreshList();
    });

    QWidget *content = layout::panel(
        u"reportColumn"_s,
        layout::column(
            {_summary, layout::row({_exportCsv, _exportPdf, layout::stretch()}), _exportProgress,
             _exportResult, searchLabel, _searchField,
             mutedReportLabel(u"reportSearchNote"_s,
                              u"Search filters the list only. Totals and exports include the "
                              "complete selected period."_s,
                              0.9),
             _matchCount, _rows, layout::Item(_showNext).aligned(Qt::AlignHCenter),
             layout::stretch()},
            {.spacing = 10, .margins = QMargins(16, 0, 16, 16)}));
    // Offered only where the program has a PDF renderer to hand the report to.
    _exportPdf->setVisible(bool(_deps.pdfRenderer));

    _reportPage = new QScrollArea;
    _reportPage->setObjectName(u"reportPage"_s);
    _reportPage->setFrameShape(QFrame::NoFrame);
    _reportPage->setWidgetResizable(true);
    _reportPage->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _reportPage->setWidget(content);
    // The page's own surface shows through, as it does under the period controls.
    setSurface(_reportPage, SurfaceLook::Clear);
    setSurface(content, SurfaceLook::Clear);
    _reportPage->viewport()->setAutoFillBackground(false);
    return _reportPage;
}

void DailyReportScreen::_refresh()
{
    _refreshButton->setEnabled(!_loading && !_exporting);

    _periodBar->showPeriod(_period, _preset);
    _periodBar->setChoosable(!_exporting);

    // While a loaded report is being shown it has its page; the busy page stays until then.
    if (_loading && !_report) {
        _refreshDays();
        _pages->showPage(_loadingPage);
    } else if (_error) {
        _pages->showRetry(*_error);
    } else if (_report) {
        _pages->showPage(_reportPage);
    } else {
        _pages->showPage(_emptyPage);
    }

    if (_summaryStale) {
        _summaryStale = false;
        if (_report)
            _summary->showReport(*_report);
        _rows->rows()->setReport(_report);
        const QSignalBlocker quiet(_searchField);
        // The field shows what the list applies: a new load starts with every row.
        _searchField->setText(_query);
    }
    _exportCsv->setEnabled(!_exporting && !_loading);
    _exportPdf->setEnabled(!_exporting && !_loading);
    _exportProgress->setVisible(_exporting);
    _exportResult->setVisible(_exportMessage.has_value());
    _exportResult->setText(_exportMessage.value_or(QString()));
    _refreshList();
}

void DailyReportScreen::_refreshDays()
{
    _daysLine->setText(QString::number(_daysChecked) + u" / "_s
                       + QString::number(_period.dayCount()) + u" days checked"_s);
}

void DailyReportScreen::_showExportProgress(int done, int total)
{
    _exportProgress->setRange(0, std::max(0, total));
    _exportProgress->setValue(total > 0 ? std::clamp(done, 0, total) : 0);
}

void DailyReportScreen::_refreshList()
{
    ReportRowsModel *model = _rows->rows();
    model->setFilter(_query, std::min(_visibleRows, _cardLimit));
    const bool hasRows = _report && !_report->rows().empty();
    if (hasRows) {
        const ReportSummary &sum = _report->summary();
        const bool requests = sum.pendingApproval > 0 || sum.rejectedRequests > 0;
        _matchCount->setText(QString::number(model->matchingCount())
                             + (requests ? u" matching record(s)"_s : u" matching token(s)"_s));
    } else {
        _matchCount->setText(u"No tokens recorded for this period."_s);
    }
    _rows->setVisible(hasRows && model->rowCount() > 0);
    _showNext->setVisible(!_loading && model->rowCount() < model->matchingCount());
}

} // namespace parvelo
