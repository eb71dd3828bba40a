// The program as main() wires it, down to its close, for the exit tests:
//   sound_exit_child <data folder>
// starts the local cloud under the start page, opens a console page whose announcement session
// comes from the program's own factory, plays one spoken call on the sound output and, while it
// plays, closes the window. It prints "call started" once the sound device has the call, and
// leaves main() by returning, so that every library destructor runs as in the program.
#include "app/local_mode.h"
#include "app/program_close.h"
#include "backend/actions/back_end_actions.h"
#include "backend/triggers/back_end_triggers.h"
#include "models/consultation/medicine_list.h"
#include "platform/async/detach.h"
#include "platform/clock.h"
#include "services/drafts/private_draft_store.h"
#include "services/queue/queue_session_factory.h"
#include "services/shell/app_startup.h"
#include "services/shell/optional_startup_service.h"
#include "services/shell/windows_firestore_shutdown.h"
#include "ui/shell/parvelo_app.h"

#include "support/fakes/memory_secure_storage.h"
#include "support/fixtures/local_cloud_support.h"

#include <QApplication>
#include <QPointer>
#include <QWidget>

#include <cstdio>
#include <memory>

using namespace parvelo;
using namespace Qt::StringLiterals;

namespace {

QCoro::Task<QueueAnnouncementProfile> clinicProfile(QString)
{
    QueueAnnouncementProfile profile;
    profile.name = u"Rao"_s;
    co_return profile;
}

/// A console as the live queue holds one: its session is disposed when the page goes.
class CallingConsole final : public QWidget
{
public:
    explicit CallingConsole(std::shared_ptr<QueueAnnouncementSession> session)
        : _session(std::move(session))
    {
        detach(callThenClose(this, _session));
    }
    ~CallingConsole() override { _session->dispose(); }

private:
    static QCoro::Task<> callThenClose(QPointer<CallingConsole> page,
                                       std::shared_ptr<QueueAnnouncementSession> session)
    {
        auto calling = session->announce(
            {{u"customerName"_s, u"Sita"_s}, {u"tokenNumber"_s, 3}, {u"isEmergency"_s, true}});
        const AnnouncementResult result = co_await calling;
        std::printf(result == AnnouncementResult::started ? "call started\n" : "call failed\n");
        std::fflush(stdout);
        if (page)
            page->window()->close();
    }

    std::shared_ptr<QueueAnnouncementSession> _session;
};

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: sound_exit_child <data folder>\n");
        return 2;
    }
    SystemTimerFactory timers;
    const SystemClock clock;
    MemorySecureStorage secureStorage;
    PrivateDraftStore drafts(secureStorage, clock);
    LocalMode cloud(test::quickCloudSettings(QString::fromLocal8Bit(argv[1])), backEndActions(),
                    backEndTriggers());
    WindowsFirestoreShutdown shutdown([&cloud] { return cloud.start(); },
                                      [&cloud] { return cloud.isRunning(); },
                                      [&cloud] { return cloud.stop(); });
    const AppCapabilities capabilities(TargetPlatform::windows, false);
    AppStartup startup(
        capabilities, [&shutdown] { return shutdown.initialize(); }, MedicineData::loadMedicines,
        logOptionalStartupServiceFailure, timers);
    const auto sessions = voiceQueueSessions(timers);
    const auto homePage = [&sessions]() -> QWidget * {
        return new CallingConsole(sessions(clinicProfile, u"biz-1"_s, std::nullopt));
    };
    ParveloApp window(homePage, startup, [&drafts, &shutdown, &timers] {
        return closeProgram(&drafts, &shutdown, &timers);
    });
    window.show();
    return app.exec();
}
