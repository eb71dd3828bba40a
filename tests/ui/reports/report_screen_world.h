#pragma once

// The daily report screen of a clinic's owner under the business access of a real local store,
// with a report source whose loads the test answers by hand and a Documents folder of its own.

#include "models/business/business_clock.h"
#include "models/reports/report_snapshot.h"
#include "platform/async/completion.h"
#include "platform/store/firestore.h"
#include "services/reports/report_export_native.h"
#include "services/reports/report_source.h"
#include "support/async/wait_until.h"
#include "support/fakes/failing_document_server.h"
#include "support/fixtures/business_access_world.h"
#include "support/fixtures/shell/scoped_navigator_window.h"
#include "ui/business/access/business_access_scope.h"
#include "ui/reports/daily_report_screen.h"
#include "ui/reports/report_row_list.h"
#include "ui/reports/report_rows_model.h"
#include "ui/shell/screen_opener.h"
#include "ui/widgets/navigator.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <memory>
#include <optional>
#include <vector>

namespace parvelo::test {

using namespace Qt::StringLiterals;

/// One token map of a report day; `extra` adds or replaces fields.
inline Value reportToken(qint64 number, const QString &name, const QString &status,
                         std::initializer_list<ValueMap::Entry> extra = {})
{
    ValueMap token {{u"tokenNumber"_s, number},
                    {u"customerName"_s, name},
                    {u"customerPhone"_s, u"98765%1"_s.arg(number, 5, 10, QChar(u'0'))},
                    {u"status"_s, status}};
    for (const auto &[key, value] : extra)
        token.insert(key, value);
    return Value(token);
}

/// `count` completed walk-ins of `day` with a saved fee of 300, named "Patient 1" onwards.
inline std::vector<ReportRow> reportRows(QDate day, int count, int firstNumber = 1)
{
    std::vector<ReportRow> rows;
    rows.reserve(std::size_t(count));
    for (int at = 0; at < count; ++at) {
        const qint64 number = firstNumber + at;
        rows.push_back(ReportRow::fromToken(
            QString::number(number), day,
            reportToken(number, u"Patient %1"_s.arg(number), u"completed"_s,
                        {{u"consultationFee"_s, 300}, {u"paymentStatus"_s, u"paid"_s}}),
            Value()));
    }
    return rows;
}

/// A report source whose loads wait until the test answers them; the calls outlive the source.
class ScriptedReportSource final : public ReportSource
{
public:
    struct Call
    {
        ReportCancellation cancellation;
        ReportProgress progress;
        QString ownerId;
        ReportPeriod period;
        Completion<ReportSnapshot> answer;
    };
    using Calls = std::vector<std::shared_ptr<Call>>;

    ScriptedReportSource(Firestore &firestore, ManualClock &clock, std::shared_ptr<Calls> calls)
        : ReportSource(firestore, clock, clock)
        , _calls(std::move(calls))
    { }

    QCoro::Task<ReportSnapshot> load(ReportCancellation cancellation, ReportProgress onProgress,
                                     QString ownerId, ReportPeriod period) override
    {
        auto call = std::make_shared<Call>(Call {.cancellation = cancellation,
                                                 .progress = std::move(onProgress),
                                                 .ownerId = std::move(ownerId),
                                                 .period = period,
                                                 .answer = {}});
        _calls->push_back(call);
        return answered(call->answer);
    }

private:
    static QCoro::Task<ReportSnapshot> answered(Completion<ReportSnapshot> answer)
    {
        const std::optional<ReportSnapshot> snapshot = co_await answer;
        co_return *snapshot;
    }

    std::shared_ptr<Calls> _calls;
};

inline QCoro::Task<QString> reportDocumentsFolder(QString path)
{
    co_return path;
}

/// A saver over a Documents folder of the test's own that waits for the test's word before it
/// saves, when the test holds it.
class HeldReportSaver final : public ReportExportPlatform
{
public:
    struct Gate
    {
        bool holding = false;
        int waiting = 0;
        Completion<> open;
    };

    HeldReportSaver(QString documents, std::shared_ptr<Gate> gate)
        : _native([documents] { return reportDocumentsFolder(documents); })
        , _gate(std::move(gate))
    { }

    QCoro::Task<QString> save(QString fileName, QByteArray bytes) override
    {
        if (_gate->holding) {
            ++_gate->waiting;
            Completion<> open = _gate->open;
            co_await open;
        }
        auto saving = _native.save(std::move(fileName), std::move(bytes));
        co_return co_await saving;
    }

private:
    NativeReportExport _native;
    std::shared_ptr<Gate> _gate;
};

/// A PDF renderer whose renders wait until the test answers them; the calls outlive the screen.
class ScriptedPdfRenderer final
{
public:
    struct Call
    {
        ReportSnapshot snapshot;
        ReportExportProgress progress;
        Completion<QByteArray> answer;
    };
    using Calls = std::vector<std::shared_ptr<Call>>;

    ReportPdfRender callable() const
    {
        return [calls = _calls](ReportSnapshot snapshot, ReportExportProgress progress) {
            auto call = std::make_shared<Call>(
                Call {std::move(snapshot), std::move(progress), Completion<QByteArray>()});
            calls->push_back(call);
            return answered(call->answer);
        };
    }

    const Calls &calls() const { return *_calls; }

private:
    static QCoro::Task<QByteArray> answered(Completion<QByteArray> answer)
    {
        const std::optional<QByteArray> bytes = co_await answer;
        co_return *bytes;
    }

    std::shared_ptr<Calls> _calls = std::make_shared<Calls>();
};

/// The owner's report screen pushed over a home page, inside the business access scope.
class ReportScreenWorld : public BusinessAccessWorld
{
public:
    void SetUp() override
    {
        BusinessAccessWorld::SetUp();
        ASSERT_TRUE(documents.isValid());
        seedBusiness();
        write(u"users/"_s + ownerUid, Value(clinicOwnerProfile()));
        setToday(QDate(2025, 3, 31));
        screens.add(ConsolePage::CashCount, ScreenOpener::unbuiltScreen());
    }

    void TearDown() override
    {
        window.reset();
        flushDeferredDeletes();
        // Loads still waiting end as the real source's do once cancelled.
        for (const auto &call : *calls) {
            if (!call->answer.isDone())
                call->answer.fail(std::make_exception_ptr(ReportCancelled()));
        }
        if (saverGate->holding && !saverGate->open.isDone())
            saverGate->open.complete();
        for (const auto &render : pdf.calls()) {
            if (!render->answer.isDone())
                render->answer.fail(std::make_exception_ptr(ReportCancelled()));
        }
        settle();
        controller.reset();
        BusinessAccessWorld::TearDown();
    }

    /// Noon of `day` in India.
    void setToday(QDate day) { clock.setNow(businessDayStart(day) + std::chrono::hours(12)); }

    DailyReportDeps deps()
    {
        return {.clock = clock,
                .screens = screens,
                .sources =
                    [this] {
                        ++sourcesMade;
                        return std::make_unique<ScriptedReportSource>(offline, clock, calls);
                    },
                .savers = [this]() -> std::unique_ptr<ReportExportPlatform> {
                    return std::make_unique<HeldReportSaver>(documents.path(), saverGate);
                },
                .pdfRenderer = offerPdf ? pdf.callable() : ReportPdfRender()};
    }

    /// Opens the screen as `session` for `businessId`; it starts its first load when shown.
    void open(BusinessSession session = ownerSession(), const QString &businessId = ownerUid)
    {
        window.reset();
        flushDeferredDeletes();
        sessions.current = session;
        controller = makeController();
        ASSERT_TRUE(waitUntil([&] { return controller->access().allowed(); }));
        test::ScopedNavigatorWindow built
            = test::scopedNavigatorWindow(*controller, QSize(720, 1000));
        window = std::move(built.window);
        navigator = built.navigator;
        screen = new DailyReportScreen(deps(), businessId);
        navigator->push(screen);
        window->show();
    }

    /// The newest load once it has been asked for.
    std::shared_ptr<ScriptedReportSource::Call> waitForLoad(std::size_t count)
    {
        EXPECT_TRUE(waitUntil([&] { return calls->size() >= count; })) << calls->size();
        return calls->size() >= count ? calls->at(count - 1) : nullptr;
    }

    /// A snapshot of the load `call` asked for, with `rows` and `warnings`.
    static ReportSnapshot answerFor(const ScriptedReportSource::Call &call,
                                    std::vector<ReportRow> rows, QStringList warnings = {})
    {
        return ReportSnapshot(call.ownerId, call.period, std::move(rows),
                              Timestamp::fromMSecs(1743402645000), // 31 Mar 2025 06:30:45 UTC
                              Timestamp::fromMSecs(1743402644000), std::move(warnings));
    }

    /// Answers load `count` with `rows` and waits until the report shows.
    void answer(std::size_t count, std::vector<ReportRow> rows, QStringList warnings = {})
    {
        auto call = waitForLoad(count);
        ASSERT_TRUE(call);
        call->answer.complete(answerFor(*call, std::move(rows), std::move(warnings)));
        ASSERT_TRUE(waitUntil([&] { return !screen->loading(); }));
    }

    template<typename Widget = QWidget>
    Widget *part(const QString &name) const
    {
        auto *found = screen->findChild<Widget *>(name);
        EXPECT_TRUE(found) << "no " << name.toStdString();
        return found;
    }
    QString label(const QString &name) const { return part<QLabel>(name)->text(); }
    bool shows(const QString &name) const
    {
        QWidget *found = screen->findChild<QWidget *>(name);
        return found && found->isVisibleTo(screen);
    }
    QComboBox *presetList() const { return screen->findChild<QComboBox *>(); }
    QLineEdit *searchField() const { return part<QLineEdit>(u"report-search-"_s + ownerUid); }
    ReportRowsModel *rows() const { return screen->rowList()->rows(); }

    /// Chooses `preset` in "Report period" as a person would.
    void choose(const QString &preset) const
    {
        QComboBox *list = presetList();
        const int index = list->findData(preset);
        ASSERT_GE(index, 0);
        list->setCurrentIndex(index);
        Q_EMIT list->activated(index);
    }

    QTemporaryDir documents;
    ScriptedPdfRenderer pdf;
    /// Whether the program hands the screen a PDF renderer.
    bool offerPdf = true;
    std::shared_ptr<HeldReportSaver::Gate> saverGate = std::make_shared<HeldReportSaver::Gate>();
    Firestore offline {std::make_shared<FailingDocumentServer>(u"unavailable"_s)};
    std::shared_ptr<ScriptedReportSource::Calls> calls
        = std::make_shared<ScriptedReportSource::Calls>();
    int sourcesMade = 0;
    ScreenOpener screens;
    std::unique_ptr<BusinessAccessController> controller;
    std::unique_ptr<QWidget> window;
    Navigator *navigator = nullptr;
    QPointer<DailyReportScreen> screen;
};

} // namespace parvelo::test
