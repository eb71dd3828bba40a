// What the report page cannot show of its controller: an owner check that ends after a newer
// load or a move to another business, and the export refused while the buttons that would ask
// for it are disabled anyway.
#include "ui/reports/daily_report_controller.h"

#include "platform/async/detach.h"
#include "ui/reports/report_screen_world.h"

#include <QDir>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

using namespace Qt::StringLiterals;

namespace parvelo::daily_report_controller_test {
namespace {

using namespace test;

const QString kOwner = u"owner-1"_s;
const QDate kToday(2025, 3, 31);

QCoro::Task<> heldCheck(Completion<> check)
{
    co_await check;
}

/// A controller over a scripted source, whose owner checks wait for the test when it holds
/// them.
class DailyReportControllerTest : public ::testing::Test
{
public:
    void SetUp() override
    {
        ASSERT_TRUE(documents.isValid());
        clock.setNow(businessDayStart(kToday) + std::chrono::hours(12));
        DailyReportController::Page page {.verify =
                                              [this](QString businessId) {
                                                  checked.push_back(businessId);
                                                  checks.emplace_back();
                                                  if (!holdChecks)
                                                      checks.back().complete();
                                                  return heldCheck(checks.back());
                                              },
                                          .matchingRows =
                                              [this] {
                                                  return controller->showing()
                                                      ? int(controller->showing()->rows().size())
                                                      : 0;
                                              }};
        controller = std::make_unique<DailyReportController>(
            DailyReportController::Setup {
                .clock = clock,
                .sources
                = [this] { return std::make_unique<ScriptedReportSource>(offline, clock, calls); },
                .savers = [this]() -> std::unique_ptr<ReportExportPlatform> {
                    ++saversMade;
                    return std::make_unique<HeldReportSaver>(documents.path(), saverGate);
                },
                .pdfRenderer = {}},
            std::move(page), kOwner);
    }

    void TearDown() override
    {
        controller.reset();
        for (Completion<> &check : checks) {
            if (!check.isDone())
                check.complete();
        }
        for (const auto &call : *calls) {
            if (!call->answer.isDone())
                call->answer.fail(std::make_exception_ptr(ReportCancelled()));
        }
        settle();
    }

    /// Loads, answers with `rows` and waits until the report is shown in full.
    void loadReport(int rows)
    {
        const std::size_t before = calls->size();
        detach(controller->load());
        ASSERT_TRUE(waitUntil([&] { return calls->size() == before + 1; }));
        auto &call = *calls->back();
        call.answer.complete(
            ReportScreenWorld::answerFor(call, reportRows(call.period.start(), rows)));
        ASSERT_TRUE(waitUntil([&] { return controller->report().has_value(); }));
    }

    /// Asks for an export of a CSV, keeping what the state was then.
    void tryExport()
    {
        tried = true;
        checksAtTry = checked.size();
        exportingAtTry = controller->exporting();
        detach(controller->exportAs(ReportExportFormat::csv));
    }

    ManualClock clock;
    QTemporaryDir documents;
    Firestore offline {std::make_shared<FailingDocumentServer>(u"unavailable"_s)};
    std::shared_ptr<ScriptedReportSource::Calls> calls
        = std::make_shared<ScriptedReportSource::Calls>();
    std::shared_ptr<HeldReportSaver::Gate> saverGate = std::make_shared<HeldReportSaver::Gate>();
    bool holdChecks = false;
    std::vector<Completion<>> checks;
    QStringList checked;
    int saversMade = 0;
    bool tried = false;
    qsizetype checksAtTry = 0;
    bool exportingAtTry = false;
    std::unique_ptr<DailyReportController> controller;
};

// The owner check of a load ends after a newer load began: the older one reads nothing, and
// only the newer period is loaded and shown.
TEST_F(DailyReportControllerTest, ALoadWhoseOwnerCheckEndsAfterANewerLoadReadsNothing)
{
    holdChecks = true;
    detach(controller->load());
    ASSERT_EQ(checks.size(), 1u);
    controller->choosePreset(u"yesterday"_s);
    ASSERT_EQ(checks.size(), 2u);

    checks[0].complete();
    settle();
    EXPECT_TRUE(calls->empty()) << "the superseded load asked the source for its period";
    EXPECT_TRUE(controller->loading());

    checks[1].complete();
    ASSERT_TRUE(waitUntil([&] { return calls->size() == 1; }));
    settle();
    ASSERT_EQ(calls->size(), 1u);
    auto &call = *calls->at(0);
    EXPECT_EQ(call.period, ReportPeriod::day(kToday.addDays(-1)));
    call.answer.complete(ReportScreenWorld::answerFor(call, reportRows(kToday.addDays(-1), 3)));
    ASSERT_TRUE(waitUntil([&] { return !controller->loading(); }));
    ASSERT_TRUE(controller->report());
    EXPECT_EQ(controller->report()->period(), ReportPeriod::day(kToday.addDays(-1)));
}

/// A moment at which an export must not start, reached by `reach`, which asks for one there
/// through tryExport().
struct ExportMoment
{
    const char *name;
    std::function<void(DailyReportControllerTest &)> reach;
};

void PrintTo(const ExportMoment &moment, std::ostream *out)
{
    *out << moment.name;
}

class DailyReportExportGateTest : public DailyReportControllerTest,
                                  public ::testing::WithParamInterface<ExportMoment>
{ };

// Nothing is exported unless the report shows in full and no export runs: the page disables
// its buttons at those moments, so only a call to the controller reaches the gate.
TEST_P(DailyReportExportGateTest, NothingIsExported)
{
    GetParam().reach(*this);
    ASSERT_TRUE(tried);
    settle();
    EXPECT_EQ(checked.size(), checksAtTry) << "an owner check for the export began";
    EXPECT_EQ(saversMade, 0);
    EXPECT_EQ(controller->exporting(), exportingAtTry);
    EXPECT_FALSE(controller->exportMessage());
    EXPECT_TRUE(QDir(documents.path() + u"/ParveloReports"_s).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Moments, DailyReportExportGateTest,
    ::testing::Values(
        ExportMoment {"BeforeAnyLoad", [](DailyReportControllerTest &world) { world.tryExport(); }},
        ExportMoment {"WhileTheSourceLoads",
                      [](DailyReportControllerTest &world) {
                          detach(world.controller->load());
                          ASSERT_TRUE(waitUntil([&] { return world.calls->size() == 1; }));
                          world.tryExport();
                      }},
        // Asked when the page first shows the report with its first cards only: the report is
        // there, its showing is not over.
        ExportMoment {"WhileTheFirstCardsAreAdded",
                      [](DailyReportControllerTest &world) {
                          DailyReportController *controller = world.controller.get();
                          QObject::connect(controller, &DailyReportController::reportShown,
                                           controller, [&world, controller] {
                                               if (controller->loading() && controller->showing())
                                                   world.tryExport();
                                           });
                          detach(controller->load());
                          ASSERT_TRUE(waitUntil([&] { return world.calls->size() == 1; }));
                          auto &call = *world.calls->at(0);
                          call.answer.complete(
                              ReportScreenWorld::answerFor(call, reportRows(kToday, 120)));
                          ASSERT_TRUE(waitUntil([&] { return controller->report().has_value(); }));
                      }},
        ExportMoment {"WhileAnExportWaitsForItsOwnerCheck",
                      [](DailyReportControllerTest &world) {
                          world.loadReport(3);
                          world.holdChecks = true;
                          detach(world.controller->exportAs(ReportExportFormat::csv));
                          ASSERT_TRUE(world.controller->exporting());
                          world.tryExport();
                      }}),
    [](const ::testing::TestParamInfo<ExportMoment> &moment) { return moment.param.name; });

// An export whose owner check ends after the page moved to another business saves nothing of
// the report it was asked for, says nothing, and lets the controls go.
TEST_F(DailyReportControllerTest, AnExportWhoseOwnerCheckEndsAfterAMoveSavesNothing)
{
    loadReport(3);
    holdChecks = true;
    const std::size_t exportCheck = checks.size();
    detach(controller->exportAs(ReportExportFormat::csv));
    ASSERT_TRUE(controller->exporting());
    ASSERT_EQ(checks.size(), exportCheck + 1);

    controller->setBusinessId(u"owner-2"_s);
    ASSERT_EQ(checked.back(), u"owner-2"_s);
    checks[exportCheck].complete();
    ASSERT_TRUE(waitUntil([&] { return !controller->exporting(); }));
    settle();
    EXPECT_EQ(saversMade, 0);
    EXPECT_FALSE(controller->exportMessage());
    EXPECT_TRUE(QDir(documents.path() + u"/ParveloReports"_s).isEmpty());
}

} // namespace
} // namespace parvelo::daily_report_controller_test
