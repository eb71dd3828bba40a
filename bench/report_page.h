#pragma once

// The owner's report page as the program shows it, for the benches that time it.

#include "platform/clock.h"
#include "platform/store/firestore.h"
#include "services/business/business_access_controller.h"
#include "services/business/business_access_service.h"
#include "services/reports/report_export_native.h"
#include "services/reports/report_export_pdf.h"
#include "services/reports/report_source.h"
#include "ui/business/access/business_access_scope.h"
#include "ui/reports/daily_report_screen.h"
#include "ui/shell/screen_opener.h"
#include "ui/widgets/navigator.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace parvelo::bench {

/// Runs the event loop until `condition` holds, for two minutes at most.
inline void waitFor(const std::function<bool()> &condition)
{
    QElapsedTimer waited;
    waited.start();
    while (!condition() && waited.elapsed() < 120000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

/// `owner`'s report page under the owner's business access, pushed on a navigator in a
/// 720 × 1000 window that is shown. Its first load has started once allowed() holds.
class ReportPage
{
public:
    ReportPage(Firestore &store, const QString &owner, const Clock &clock, TimerFactory &timers,
               std::function<std::unique_ptr<ReportSource>()> sources)
        : _controller(
            [owner] {
                return std::optional<BusinessSession>(BusinessSession {owner, {}});
            },
            [](auto, auto) { return Subscription(); },
            std::make_shared<FirestoreBusinessAccessStore>(store), timers)
    {
        waitFor([this] { return _controller.access().allowed(); });
        if (!allowed())
            return;
        DailyReportDeps deps {.clock = clock,
                              .screens = _screens,
                              .sources = std::move(sources),
                              .savers = [] { return createReportExportPlatform(); },
                              .pdfRenderer = reportPdfRender()};
        _window.resize(720, 1000);
        auto *scope = new BusinessAccessScope(_controller);
        (new QVBoxLayout(&_window))->addWidget(scope);
        auto *navigator = new Navigator;
        (new QVBoxLayout(scope))->addWidget(navigator);
        navigator->push(new QWidget);
        _screen = new DailyReportScreen(std::move(deps), owner);
        navigator->push(_screen);
        _window.show();
    }

    bool allowed() const { return _controller.access().allowed(); }
    DailyReportScreen *screen() const { return _screen; }
    QWidget &window() { return _window; }

    /// Chooses the period `preset` ("today", "180", …) as the owner would.
    void choosePreset(const QString &preset)
    {
        auto *presets = _screen->findChild<QComboBox *>();
        const int index = presets->findData(preset);
        presets->setCurrentIndex(index);
        Q_EMIT presets->activated(index);
    }

private:
    BusinessAccessController _controller;
    ScreenOpener _screens;
    QWidget _window;
    DailyReportScreen *_screen = nullptr;
};

} // namespace parvelo::bench
