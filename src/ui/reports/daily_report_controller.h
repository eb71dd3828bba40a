#pragma once

#include "models/reports/report_cancellation.h"
#include "models/reports/report_period.h"
#include "models/reports/report_snapshot.h"
#include "services/reports/report_export.h"
#include "services/reports/report_source.h"
#include "ui/widgets/screen_guard.h"

#include <QDate>
#include <QObject>
#include <QString>

#include <QCoroTask>

#include <algorithm>
#include <functional>
#include <limits>
#include <memory>
#include <optional>

namespace parvelo {

class Clock;

/// What the owner's report page knows and does, without its widgets: the period and its
/// preset, the load of one complete report, the steps that show it, the search over its rows
/// and the export. A load is complete or fails with a text saying what to do; nothing partial
/// is kept. Only the newest load or export may change the state: every load and the
/// controller's end advance its generation, and each step re-checks it. A loaded report is
/// shown in steps, a turn of the event loop apart (its summary behind the busy page, then the
/// page with its first cards, then the rest of the first hundred): loading() holds until the
/// last, report() stays empty until then, and nothing may be exported meanwhile.
class DailyReportController final : public QObject
{
    Q_OBJECT

public:
    /// What only the page can do.
    struct Page
    {
        /// The owner check before every load and export, in the scope the page is shown in.
        /// Throws with the text to show.
        std::function<QCoro::Task<>(QString businessId)> verify;
        /// How many of the shown report's rows the list's search matches now.
        std::function<int()> matchingRows;
    };

    struct Setup
    {
        /// Must outlive the controller.
        const Clock &clock;
        /// A new report source; another business gets a new one.
        std::function<std::unique_ptr<ReportSource>()> sources;
        /// A new report file saver for one export.
        std::function<std::unique_ptr<ReportExportPlatform>()> savers;
        /// The PDF renderer that an export of a PDF hands the report to; none offers no PDF.
        ReportPdfRender pdfRenderer;
    };

    /// The rows the list shows at first, and more with each showNext().
    static constexpr int kRowsAtATime = 100;

    DailyReportController(Setup setup, Page page, QString businessId, QObject *parent = nullptr);
    ~DailyReportController() override;

    /// The period of `preset` with today as `today`; "day" and unknown keys give `current`.
    static ReportPeriod _periodForPreset(const QString &preset, QDate today,
                                         const ReportPeriod &current);

    const QString &businessId() const { return _businessId; }
    const ReportPeriod &period() const { return _period; }
    const QString &preset() const { return _preset; }
    /// India's business day, whatever the computer's own zone says.
    QDate today() const;
    /// The report once it is shown in full; none while a load or its showing runs.
    const std::optional<ReportSnapshot> &report() const;
    /// The report the page shows, in full or while its steps run.
    const std::optional<ReportSnapshot> &showing() const { return _report; }
    const std::optional<QString> &error() const { return _error; }
    const std::optional<QString> &exportMessage() const { return _exportMessage; }
    /// The search, trimmed and in lower case.
    const QString &query() const { return _query; }
    bool loading() const { return _loading; }
    bool exporting() const { return _exporting; }
    int visibleRows() const { return _visibleRows; }
    /// How many of the matching rows the list shows now: fewer while the first cards are added.
    int shownRows() const { return std::min(_visibleRows, _cardLimit); }
    int daysChecked() const { return _daysChecked; }
    bool offersPdf() const { return bool(_setup.pdfRenderer); }
    /// The report may be exported: it is shown in full, and no load or export runs.
    bool mayExport() const { return _report && !_loading && !_exporting; }
    /// The report may be loaded again by the user: neither a load nor an export runs.
    bool mayReload() const { return !_loading && !_exporting; }
    /// The period may be changed: no export runs.
    bool mayChoosePeriod() const { return !_exporting; }

    /// Another business: a new source, the search cleared and a new load; the same id does
    /// nothing.
    void setBusinessId(const QString &businessId);
    /// Loads the period of the preset chosen last, superseding any load or showing under way.
    QCoro::Task<> load();
    /// load(), unless the report is loading or exporting.
    void reload();
    /// The period of `preset` from today, loaded.
    void choosePreset(const QString &preset);
    /// `period` under `preset`, loaded.
    void choosePeriod(const ReportPeriod &period, const QString &preset);
    /// The day `days` from the period's first, loaded; nothing while an export runs.
    void stepDay(int days);
    /// Filters the list by `text`, from its first hundred again.
    void search(const QString &text);
    /// A hundred more of the matching rows.
    void showNext();
    /// Saves the whole report as `format`; nothing unless mayExport().
    QCoro::Task<> exportAs(ReportExportFormat format);

Q_SIGNALS:
    /// After every change of the state that the signals below do not tell.
    void changed();
    /// A load began or failed: the report shown before is gone, the search with it.
    void reportDropped();
    /// The days a load has checked.
    void progressed();
    /// The first step of a loaded report: its summary, filled behind the busy page.
    void summaryReady(const parvelo::ReportSnapshot &report);
    /// The loaded report's page shows with its first cards; showing() holds it.
    void reportShown();
    /// What the list shows changed: the search, or how many of the rows.
    void listChanged();
    /// The export has written `done` of `total`; (0, 0) moves without a measure.
    void exportProgressed(int done, int total);

private:
    /// Shows a loaded report a step a turn, each step checking that no newer load began.
    QCoro::Task<> _show(ReportSnapshot report, ScreenGuard guard);

    Setup _setup;
    Page _page;
    QString _businessId;

    std::unique_ptr<ReportSource> _loader;
    ReportPeriod _period;
    std::optional<ReportSnapshot> _report;
    std::optional<ReportCancellation> _cancellation;
    std::optional<QString> _error;
    std::optional<QString> _exportMessage;
    QString _query;
    QString _preset = QStringLiteral("day");
    bool _loading = false;
    bool _exporting = false;
    Generation _generation;
    int _visibleRows = kRowsAtATime;
    /// How many cards the list may show while a report's first cards are still being added.
    int _cardLimit = std::numeric_limits<int>::max();
    int _daysChecked = 0;
};

} // namespace parvelo
