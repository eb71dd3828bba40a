#include "parvelo_app.h"
#include "platform/clock.h"
#include "platform/errors.h"
#include "services/app_startup.h"
#include "services/optional_startup_service.h"
#include "services/windows_firestore_shutdown.h"

#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>

#include <QCoroTask>

namespace {

using namespace parvelo;

// PLACEHOLDER until the local store and the local back end land: "initialise" will open the
// store and start the back end, "terminate" will close both.
struct LocalCloudPlaceholder
{
    bool running = false;
};

QCoro::Task<> startLocalCloud(LocalCloudPlaceholder *cloud)
{
    cloud->running = true;
    co_return;
}

QCoro::Task<> stopLocalCloud(LocalCloudPlaceholder *cloud)
{
    cloud->running = false;
    co_return;
}

// PLACEHOLDER until the built-in medicine list lands: its absence is only logged.
QCoro::Task<> loadMedicines()
{
    throw StateError(QStringLiteral("The built-in medicine list is not available yet."));
    co_return;
}

// PLACEHOLDER until the auth gate lands.
QWidget *authGatePlaceholder()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("authGatePlaceholder"));
    auto *layout = new QVBoxLayout(page);
    auto *text = new QLabel(QStringLiteral("The sign-in page is not built yet."));
    text->setAlignment(Qt::AlignCenter);
    layout->addWidget(text);
    return page;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Parvelo"));
    QApplication::setOrganizationName(QStringLiteral("Parvelo"));

    SystemTimerFactory timers;
    LocalCloudPlaceholder cloud;
    WindowsFirestoreShutdown shutdown([&cloud] { return startLocalCloud(&cloud); },
                                      [&cloud] { return cloud.running; },
                                      [&cloud] { return stopLocalCloud(&cloud); });
    const AppCapabilities capabilities(TargetPlatform::windows, false);
    AppStartup startup(
        capabilities, [&shutdown] { return shutdown.initialize(); }, loadMedicines,
        logOptionalStartupServiceFailure, timers);

    // Nothing touches the cloud client before the start page asks for it.
    ParveloApp window(authGatePlaceholder, startup, [&shutdown] { return shutdown.close(); });
    window.resize(1024, 720);
    window.show();
    return app.exec();
}
