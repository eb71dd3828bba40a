/*
 * Shows the owner's clinic report page as a view over one DailyReportController, which owns the
 * period, the load, the search and the export. Clicks and typing call the controller, and its
 * signals return through the connections made in _follow() to the refresh functions, which repaint
 * the widgets from its state. Those functions keep no copy of that state, only the _summaryStale
 * mark that tells _refresh() to reset the rows and the search field after a report was dropped.
 * The first load waits for the page's first show event. Construction runs in a fixed order:
 * controller, widgets, connections, first refresh, each needing the one before.
 */
#include "ui/reports/daily_report_screen.h"

#include "platform/async/detach.h"
#include "ui/business/access/business_access_scope.h"
#include "ui/reports/daily_report_controller.h"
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

using namespace Qt::StringLiterals;

namespace parvelo {

namespace daily_report_page {

namespace {

// Plain text keeps names, file paths and error texts literal: markup in them is shown, not
// rendered, and a line break stays a line break.
QLabel *reportLabel(const QString &name, const QString &text = {})
{
    auto *label = new QLabel(text);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

// `scale` multiplies the label's default point size: at 0.9 a 10 pt font becomes 9 pt. The default
// 1.0 leaves the font unset.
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

} // namespace daily_report_page

const QStringList &DailyReportScreen::presets()
{
    // The order matters: presetText() finds its text by the position of the key here, so a key
    // added or moved needs the same change in its list.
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
    // An unknown key has position -1 and gives an empty text instead of an index outside the list.
    // "this_month" is at 3 and gives "This month to date".
    return at < 0 ? QString() : texts[at];
}

DailyReportScreen::DailyReportScreen(DailyReportDeps deps, QString businessId, QWidget *parent)
    : QWidget(parent)
    , _screens(deps.screens)
{
    setObjectName(u"dailyReportScreen"_s);
    // Both functions run only once the controller calls them, so they may name _rows although
    // _build() has not created it yet.
    DailyReportController::Page page {
        .verify =
            [this](QString id) {
                return BusinessAccessScope::requireMutation(this, std::move(id), true);
            },
        .matchingRows = [this] { return _rows->rows()->matchingCount(); }};
    // Created before _build(), which already asks it for the business id and whether a PDF is
    // offered.
    _controller = new DailyReportController({.clock = deps.clock,
                                             .sources = std::move(deps.sources),
                                             .savers = std::move(deps.savers),
                                             .pdfRenderer = std::move(deps.pdfRenderer)},
                                            std::move(page), std::move(businessId), this);
    _build();
    _follow();
    // Nothing is loading, failed or loaded yet, so this shows the empty page until the first show
    // event starts a load.
    _refresh();
}

// The controller is a child and goes with the page: its end drops every load and export still
// running.
DailyReportScreen::~DailyReportScreen() = default;

const QString &DailyReportScreen::businessId() const
{
    return _controller->businessId();
}

// A different id starts a load at once; its reportDropped then empties the rows and the search
// field through _refresh(). The same id changes nothing.
void DailyReportScreen::setBusinessId(const QString &businessId)
{
    _controller->setBusinessId(businessId);
}

const ReportPeriod &DailyReportScreen::period() const
{
    return _controller->period();
}

const QString &DailyReportScreen::preset() const
{
    return _controller->preset();
}

// Stays empty while the first cards are still being added, unlike the controller's showing(),
// which the refresh functions use to paint those steps.
const std::optional<ReportSnapshot> &DailyReportScreen::report() const
{
    return _controller->report();
}

const std::optional<QString> &DailyReportScreen::error() const
{
    return _controller->error();
}

const std::optional<QString> &DailyReportScreen::exportMessage() const
{
    return _controller->exportMessage();
}

const QString &DailyReportScreen::query() const
{
    return _controller->query();
}

bool DailyReportScreen::loading() const
{
    return _controller->loading();
}

bool DailyReportScreen::exporting() const
{
    return _controller->exporting();
}

int DailyReportScreen::visibleRows() const
{
    return _controller->visibleRows();
}

int DailyReportScreen::daysChecked() const
{
    return _controller->daysChecked();
}

void DailyReportScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Show events come again each time the page is hidden and shown, so only the first one loads.
    // Later loads come from the user or from another business id.
    if (_started)
        return;
    // Set before load(), which runs and emits reportDropped before it first suspends.
    _started = true;
    detach(_controller->load());
}

void DailyReportScreen::_follow()
{
    DailyReportController *state = _controller;
    connect(state, &DailyReportController::changed, this, [this] { _refresh(); });
    // Marks the rows and search as outdated before refreshing, because an ordinary refresh leaves
    // both alone. A load emits this when it begins and again if it fails.
    connect(state, &DailyReportController::reportDropped, this, [this] {
        _summaryStale = true;
        _refresh();
    });
    connect(state, &DailyReportController::progressed, this, [this] { _refreshDays(); });
    // Comes while showing() is still empty, so the summary is filled from the signal's own report
    // behind the busy page.
    connect(state, &DailyReportController::summaryReady, this,
            [this](const ReportSnapshot &report) { _summary->showReport(report); });
    // The controller reads matchingCount() right after this signal to decide how many more batches
    // to add, so the model must hold the new report before this handler returns.
    connect(state, &DailyReportController::reportShown, this, [this] {
        ReportRowsModel *cards = _rows->rows();
        // The filter goes first: shownRows() is now min(100, 25) = 25, while the model still has
        // the limit of 100 from the drop. Set the other way round, the report would first be
        // filled under that larger limit.
        cards->setFilter(_controller->query(), _controller->shownRows());
        cards->setReport(_controller->showing());
        _refresh();
    });
    connect(state, &DailyReportController::listChanged, this, [this] { _refreshList(); });
    connect(state, &DailyReportController::exportProgressed, this,
            [this](int done, int total) { _showExportProgress(done, total); });
}

QCoro::Task<> DailyReportScreen::_selectPreset(QString key)
{
    // "Selected date" has no period of its own, so it asks for a day first.
    if (key == u"day") {
        auto picking = _pickDay();
        co_await picking;
        co_return;
    }
    // The controller would store an unknown key as its preset and reload the current period, so
    // such a key stops here.
    if (!presets().contains(key))
        co_return;
    _controller->choosePreset(key);
}

QCoro::Task<> DailyReportScreen::_pickDay()
{
    // The page may be destroyed while the picker is open; the pointer is checked before any member
    // is used after the wait.
    const QPointer<DailyReportScreen> screen(this);
    const QDate start = _controller->period().start();
    const QDate today = _controller->today();
    // The limits stretch so that the current start day can always be selected. With a start in May
    // 2021 and today in 2024, they run from 1 January 2021 to 31 December 2025.
    const QDate first = std::min(QDate(start.year(), 1, 1), QDate(2023, 1, 1));
    const QDate last = std::max(QDate(start.year(), 12, 31), QDate(today.year() + 1, 12, 31));
    auto picking = showDatePicker(this, start, first, last);
    const std::optional<QDate> picked = co_await picking;
    if (!screen)
        co_return;
    // A chosen day starts a load, whose reportDropped refreshes the page; a dismissed picker
    // changes no state, so only that case refreshes by hand.
    if (picked)
        _controller->choosePeriod(ReportPeriod::day(*picked), u"day"_s);
    else
        _refresh(); // the list shows the preset it had again
}

QCoro::Task<> DailyReportScreen::_showDetails(int row)
{
    // `row` counts the cards the list shows now, not the report's rows: with 25 cards, 0 to 24 are
    // valid and anything else opens nothing.
    if (row < 0 || row >= _rows->rows()->rowCount())
        co_return;
    auto showing = showReportRowDetails(this, _rows->rows()->rowAt(row));
    co_await showing;
}

void DailyReportScreen::_openWallet()
{
    // The business id is read at the click, so the cash count opens for the business the page has
    // by then.
    const PageRequest request {.page = ConsolePage::CashCount,
                               .scope
                               = {.businessId = _controller->businessId(), .role = u"owner"_s}};
    _screens.open(this, request);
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
    connect(_pages, &PageStates::retryRequested, this, [this] { detach(_controller->load()); });
    _loadingPage = _buildLoadingPage();
    _pages->addPage(_loadingPage);
    _pages->addPage(_loadedReport());
    // Seen only before the first load: afterwards there is a load under way, an error or a report.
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
    // reload() checks the state itself, so a click during a load or an export does nothing.
    connect(_refreshButton, &QPushButton::clicked, this, [this] { _controller->reload(); });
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
    connect(_periodBar, &ReportPeriodBar::dayStepped, this,
            [this](int days) { _controller->stepDay(days); });
    connect(_periodBar, &ReportPeriodBar::dayRequested, this, [this] {
        // Checked before the picker opens, because a new period starts a load, and that makes a
        // running export drop its result.
        if (_controller->mayChoosePeriod())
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
    _daysLine = daily_report_page::mutedReportLabel(u"reportDaysChecked"_s, {});
    _daysLine->setAlignment(Qt::AlignCenter);
    return layout::panel(
        u"reportLoading"_s,
        layout::column({layout::stretch(), layout::Item(progress).aligned(Qt::AlignHCenter), text,
                        _daysLine, layout::stretch()}));
}

QWidget *DailyReportScreen::_loadedReport()
{
    _summary = new ReportSummaryPanel;

    // Builds both export buttons. `format` is captured by value because the click handler outlives
    // this call, and exportAs() checks mayExport() again on each click.
    const auto exportButton
        = [this](const QString &text, const QString &name, ReportExportFormat format) {
              auto *button = new QPushButton(text);
              button->setObjectName(name);
              setButtonLook(button, ButtonLook::Primary);
              button->setMinimumSize(160, 40);
              button->setAutoDefault(true);
              connect(button, &QPushButton::clicked, this,
                      [this, format] { detach(_controller->exportAs(format)); });
              return button;
          };
    _exportCsv = exportButton(u"Export CSV"_s, u"export-csv"_s, ReportExportFormat::csv);
    _exportPdf = exportButton(u"Export PDF"_s, u"export-pdf"_s, ReportExportFormat::pdf);
    // Indeterminate until the PDF renderer counts rows: a CSV is written in well under a
    // second, and the saving of either has nothing to count.
    _exportProgress = new BusyBar;
    _exportProgress->setObjectName(u"exportProgress"_s);
    _exportProgress->setMaximumHeight(6);
    // Selectable, so the path of a saved report can be copied.
    _exportResult = daily_report_page::reportLabel(u"export-result"_s);
    _exportResult->setTextInteractionFlags(Qt::TextSelectableByMouse
                                           | Qt::TextSelectableByKeyboard);

    auto *searchLabel = new QLabel(u"Search name or mobile"_s);
    searchLabel->setObjectName(u"reportSearchLabel"_s);
    _searchField = new QLineEdit;
    _searchField->setObjectName(u"report-search-"_s + _controller->businessId());
    _searchField->setAccessibleName(u"Search name or mobile"_s);
    setFieldLook(_searchField);
    _searchField->setClearButtonEnabled(true);
    searchLabel->setBuddy(_searchField);
    // textChanged also fires when code sets the text, which is why _refresh() blocks the field's
    // signals while it does so.
    connect(_searchField, &QLineEdit::textChanged, this,
            [this](const QString &text) { _controller->search(text); });

    _matchCount = daily_report_page::reportLabel(u"reportMatchCount"_s);
    _rows = new ReportRowList;
    connect(_rows, &ReportRowList::rowActivated, this,
            [this](int row) { detach(_showDetails(row)); });
    // The number in the text must match the controller's kRowsAtATime.
    _showNext = new QPushButton(u"Show next 100"_s);
    _showNext->setObjectName(u"showNext100"_s);
    setButtonLook(_showNext, ButtonLook::Outlined);
    _showNext->setMinimumHeight(36);
    _showNext->setAutoDefault(true);
    connect(_showNext, &QPushButton::clicked, this, [this] { _controller->showNext(); });

    QWidget *content = layout::panel(
        u"reportColumn"_s,
        layout::column({_summary, layout::row({_exportCsv, _exportPdf, layout::stretch()}),
                        _exportProgress, _exportResult, searchLabel, _searchField,
                        daily_report_page::mutedReportLabel(
                            u"reportSearchNote"_s,
                            u"Search filters the list only. Totals and exports include the "
                            "complete selected period."_s,
                            0.9),
                        _matchCount, _rows, layout::Item(_showNext).aligned(Qt::AlignHCenter),
                        layout::stretch()},
                       {.spacing = 10, .margins = QMargins(16, 0, 16, 16)}));
    // Offered only where the program has a PDF renderer to hand the report to.
    _exportPdf->setVisible(_controller->offersPdf());

    _reportPage = new QScrollArea;
    _reportPage->setObjectName(u"reportPage"_s);
    _reportPage->setFrameShape(QFrame::NoFrame);
    // The content takes the width of the viewport, so long labels wrap; there is no horizontal
    // scroll bar to reach anything wider.
    _reportPage->setWidgetResizable(true);
    _reportPage->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _reportPage->setWidget(content);
    // The page's own surface shows through, as it does under the period controls.
    setSurface(_reportPage, SurfaceLook::Clear);
    // Comes after setWidget(), which turns on the content's background fill.
    setSurface(content, SurfaceLook::Clear);
    _reportPage->viewport()->setAutoFillBackground(false);
    return _reportPage;
}

void DailyReportScreen::_refresh()
{
    const DailyReportController &state = *_controller;
    _refreshButton->setEnabled(state.mayReload());

    _periodBar->showPeriod(state.period(), state.preset());
    _periodBar->setChoosable(state.mayChoosePeriod());

    // While a loaded report is being shown it has its page; the busy page stays until then.
    const std::optional<ReportSnapshot> &report = state.showing();
    // loading() stays true while a loaded report's cards are being added, so the missing report,
    // not loading() alone, selects the busy page.
    if (state.loading() && !report) {
        _refreshDays();
        _pages->showPage(_loadingPage);
    } else if (state.error()) {
        _pages->showRetry(*state.error());
    } else if (report) {
        _pages->showPage(_reportPage);
    } else {
        _pages->showPage(_emptyPage);
    }

    // Runs once per drop. The refreshes for an export's start and end skip it, so they neither
    // refill the rows nor rewrite what the user typed in the search.
    if (_summaryStale) {
        _summaryStale = false;
        // A drop carries no report: the old summary stays hidden behind the busy or error page
        // until summaryReady replaces it.
        if (report)
            _summary->showReport(*report);
        _rows->rows()->setReport(report);
        // Without the blocker, setText() would call search(), which resets the visible rows and
        // signals another list change in the middle of this refresh.
        const QSignalBlocker quiet(_searchField);
        // The field shows what the list applies: a new load starts with every row.
        _searchField->setText(state.query());
    }
    // False until the last batch of first cards is in; the controller's closing `changed` signal
    // then enables both buttons.
    _exportCsv->setEnabled(state.mayExport());
    _exportPdf->setEnabled(state.mayExport());
    _exportProgress->setVisible(state.exporting());
    _exportResult->setVisible(state.exportMessage().has_value());
    _exportResult->setText(state.exportMessage().value_or(QString()));
    // Last, because its counts come from the model that the block above may just have emptied.
    _refreshList();
}

// The controller resets the count and sets the new period before it signals a load, so both
// numbers belong to the same load, as in "12 / 31 days checked".
void DailyReportScreen::_refreshDays()
{
    _daysLine->setText(QString::number(_controller->daysChecked()) + u" / "_s
                       + QString::number(_controller->period().dayCount()) + u" days checked"_s);
}

void DailyReportScreen::_showExportProgress(int done, int total)
{
    // A total of 0 gives the range 0 to 0, which moves without a measure; an export starts with
    // it. With a total of 120, a `done` of 30 fills a quarter and 130 is held at 120.
    _exportProgress->setRange(0, std::max(0, total));
    _exportProgress->setValue(total > 0 ? std::clamp(done, 0, total) : 0);
}

void DailyReportScreen::_refreshList()
{
    ReportRowsModel *model = _rows->rows();
    // Applies the search and the limit together, before any count below is read. With 130 matches,
    // the batches raise the limit from 25 to 50, 75 and 100 while matchingCount() stays 130.
    model->setFilter(_controller->query(), _controller->shownRows());
    const std::optional<ReportSnapshot> &report = _controller->showing();
    const bool hasRows = report && !report->rows().empty();
    if (hasRows) {
        const ReportSummary &sum = report->summary();
        // Pending or rejected requests in the period make the wording "record(s)", since not every
        // row is then a token.
        const bool requests = sum.pendingApproval > 0 || sum.rejectedRequests > 0;
        _matchCount->setText(QString::number(model->matchingCount())
                             + (requests ? u" matching record(s)"_s : u" matching token(s)"_s));
    } else {
        // Depends on the report's rows, not on the search: a search without a match still reads "0
        // matching".
        _matchCount->setText(u"No tokens recorded for this period."_s);
    }
    _rows->setVisible(hasRows && model->rowCount() > 0);
    // Hidden while the first batches arrive, when 25 of 130 rows would otherwise offer it too
    // early. At 100 of 130 it appears, and one click raises the limit to 200, shows all 130 and
    // hides it.
    _showNext->setVisible(!_controller->loading() && model->rowCount() < model->matchingCount());
}

} // namespace parvelo
