#include "backend/actions/back_end_actions.h"
#include "backend/local_cloud.h"
#include "parvelo_app.h"
#include "platform/auth/rest_auth_client.h"
#include "platform/clock.h"
#include "platform/errors.h"
#include "services/app_startup.h"
#include "services/optional_startup_service.h"
#include "services/secure_api.h"
#include "services/windows_firestore_shutdown.h"

#include <QApplication>
#include <QLabel>
#include <QStandardPaths>
#include <QVBoxLayout>

#include <QCoroTask>

#include <memory>

namespace {

using namespace parvelo;

// Local mode: the cloud runs inside the program on a loopback port, and the clients are
// pointed at it once it listens (the port is new on every start).
class LocalMode
{
public:
    LocalMode()
        : _cloud(settings(), backEndActions())
    { }

    QCoro::Task<> start()
    {
        _cloud.start();
        RestAuthClient::Settings auth;
        auth.identityToolkitUrl = _cloud.identityToolkitUrl();
        auth.secureTokenUrl = _cloud.secureTokenUrl();
        _auth = std::make_unique<RestAuthClient>(auth);
        SecureApi::configure({_cloud.hostUrl(), _auth.get(), nullptr});
        co_return;
    }

    bool isRunning() const { return _cloud.isRunning(); }

    QCoro::Task<> stop()
    {
        SecureApi::configure({});
        _auth.reset();
        _cloud.stop();
        co_return;
    }

private:
    static LocalCloud::Settings settings()
    {
        LocalCloud::Settings s;
        s.dataFolder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        return s;
    }

    LocalCloud _cloud;
    std::unique_ptr<RestAuthClient> _auth;
};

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
    LocalMode cloud;
    WindowsFirestoreShutdown shutdown([&cloud] { return cloud.start(); },
                                      [&cloud] { return cloud.isRunning(); },
                                      [&cloud] { return cloud.stop(); });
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
