#pragma once

#include "models/reports/report_period.h"
#include "models/reports/report_snapshot.h"
#include "services/reports/report_export.h"
#include "services/reports/report_source.h"

#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QScrollArea;

namespace parvelo {

class Clock;
class DailyReportController;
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
/// CSV export. The page builds the widgets and shows the state of its
/// DailyReportController, which loads the report, shows it in steps and decides
/// what may be exported: loading() holds until the last step.
class DailyReportScreen final : public QWidget
{
    Q_OBJECT

public:
    /// The period kinds of the "Report period" list, in its order.
    static const QStringList &presets();
    static QString presetText(const QString &preset);

    DailyReportScreen(DailyReportDeps deps, QString businessId, QWidget *parent = nullptr);
    ~DailyReportScreen() override;

    const QString &businessId() const;
    /// Another business: a new source, the search cleared and a new load; the
    /// same id does nothing.
    void setBusinessId(const QString &businessId);

    const ReportPeriod &period() const;
    const QString &preset() const;
    /// The report once the page shows it in full; none while a load or its showing runs.
    const std::optional<ReportSnapshot> &report() const;
    const std::optional<QString> &error() const;
    const std::optional<QString> &exportMessage() const;
    const QString &query() const;
    bool loading() const;
    bool exporting() const;
    int visibleRows() const;
    int daysChecked() const;
    ReportRowList *rowList() const { return _rows; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    QCoro::Task<> _selectPreset(QString key);
    QCoro::Task<> _pickDay();
    QCoro::Task<> _showDetails(int row);
    void _openWallet();
    void _follow();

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

    const ScreenOpener &_screens;
    DailyReportController *_controller = nullptr;
    bool _started = false;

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
