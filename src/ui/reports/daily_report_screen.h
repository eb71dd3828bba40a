#pragma once

#include "models/reports/report_cancellation.h"
#include "models/reports/report_period.h"
#include "models/reports/report_snapshot.h"
#include "services/reports/report_export.h"
#include "services/reports/report_source.h"
#include "ui/widgets/screen_guard.h"

#include <QDate>
#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <limits>
#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QScrollArea;

namespace parvelo {

class Clock;
class PageStates;
class ReportPeriodBar;
class ReportRowList;
class ReportSummaryPanel;
class ScreenOpener;

/// What the report screen works with. Everything referenced must outlive the
/// screen.
struct DailyReportDeps
{
    const Clock &clock;
    /// Opens the wallet's page, the day's payments and cash count.
    const ScreenOpener &screens;
    /// A new report source; another business gets a new one.
    std::function<std::unique_ptr<ReportSource>()> sources;
    /// A new report file saver for one export.
    std::function<std::unique_ptr<ReportExportPlatform>()> savers;
    /// The PDF renderer that an export of a PDF hands the report to; without one the screen
    /// offers no PDF.
    ReportPdfRender pdfRenderer;
};

/// The owner's "Clinic Reports" of one business: the complete report of a
/// chosen period (counts, billed and paid totals kept apart from estimates, the
/// notices that qualify them) and a searchable list of every token, with the
/// CSV export. A load is complete or fails with a text saying what to do;
/// nothing partial is shown. Only the newest load or export may change the
/// page: every load and the screen's end advance its generation. A loaded report
/// is shown in steps, a turn of the event loop apart (its summary behind the busy
/// page, then the page with its first cards, then the rest of the first hundred):
/// loading() holds until the last, and a newer load drops the steps left.
class DailyReportScreen final : public QWidget
{
    Q_OBJECT

public:
    /// The period kinds of the "Report period" list, in its order.
    static const QStringList &presets();
    static QString presetText(const QString &preset);

    DailyReportScreen(DailyReportDeps deps, QString businessId, QWidget *parent = nullptr);
    ~DailyReportScreen() override;

    const QString &businessId() const { return _businessId; }
    /// Another business: a new source, the search cleared and a new load; the
    /// same id does nothing.
    void setBusinessId(const QString &businessId);

    const ReportPeriod &period() const { return _period; }
    const QString &preset() const { return _preset; }
    /// The report once the page shows it in full; none while a load or its showing runs.
    const std::optional<ReportSnapshot> &report() const;
    const std::optional<QString> &error() const { return _error; }
    const std::optional<QString> &exportMessage() const { return _exportMessage; }
    const QString &query() const { return _query; }
    bool loading() const { return _loading; }
    bool exporting() const { return _exporting; }
    int visibleRows() const { return _visibleRows; }
    int daysChecked() const { return _daysChecked; }
    ReportRowList *rowList() const { return _rows; }

    /// The period of `preset` with today as `today`; "day" and unknown keys give
    /// `current`.
    static ReportPeriod _periodForPreset(const QString &preset, QDate today,
                                         const ReportPeriod &current);

protected:
    void showEvent(QShowEvent *event) override;

private:
    QDate _today() const;
    QCoro::Task<> _verify();
    QCoro::Task<> _load();
    /// Shows a loaded report a step a turn, each step checking that no newer load began.
    QCoro::Task<> _show(ReportSnapshot report, ScreenGuard guard);
    QCoro::Task<> _export(ReportExportFormat format);
    QCoro::Task<> _selectPreset(QString key);
    QCoro::Task<> _pickDay();
    void _choosePeriod(const ReportPeriod &period, const QString &preset);
    void _search(const QString &text);
    QCoro::Task<> _showDetails(int row);
    void _openWallet();

    // The page's parts.
    void _build();
    QWidget *_buildBar();
    QWidget *_periodControls();
    QWidget *_buildLoadingPage();
    QWidget *_loadedReport();
    /// Shows the state: the page, the controls' enabled state, the export's line.
    void _refresh();
    void _refreshList();
    void _refreshDays();
    /// The export bar: `done` of `total`, or moving without a measure for (0, 0).
    void _showExportProgress(int done, int total);

    DailyReportDeps _deps;
    QString _businessId;

    std::unique_ptr<ReportSource> _loader;
    ReportPeriod _period;
    std::optional<ReportSnapshot> _report;
    std::optional<ReportCancellation> _cancellation;
    std::optional<QString> _error;
    std::optional<QString> _exportMessage;
    QString _query;
    QString _preset = QStringLiteral("day");
    bool _started = false;
    bool _loading = false;
    bool _exporting = false;
    Generation _generation;
    int _visibleRows = 100;
    /// How many cards the list may show while a report's first cards are still being added.
    int _cardLimit = std::numeric_limits<int>::max();
    int _daysChecked = 0;

    // What the page shows of the state.
    PageStates *_pages = nullptr;
    QWidget *_loadingPage = nullptr;
    QWidget *_emptyPage = nullptr;
    QLabel *_daysLine = nullptr;
    QScrollArea *_reportPage = nullptr;
    ReportSummaryPanel *_summary = nullptr;
    /// The summary shown is of an older report.
    bool _summaryStale = false;
    QPushButton *_refreshButton = nullptr;
    ReportPeriodBar *_periodBar = nullptr;
    QPushButton *_exportCsv = nullptr;
    QPushButton *_exportPdf = nullptr;
    QProgressBar *_exportProgress = nullptr;
    QLabel *_exportResult = nullptr;
    QLineEdit *_searchField = nullptr;
    QLabel *_matchCount = nullptr;
    ReportRowList *_rows = nullptr;
    QPushButton *_showNext = nullptr;
};

} // namespace parvelo
