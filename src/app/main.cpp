#include "app/app_shell.h"
#include "app/local_mode.h"
#include "app/program_close.h"
#include "app/ui_thread_heap.h"
#include "backend/actions/back_end_actions.h"
#include "backend/triggers/back_end_triggers.h"
#include "models/consultation/medicine_list.h"
#include "platform/clock.h"
#include "platform/files/app_data.h"
#include "platform/files/file_storage.h"
#include "platform/printing/print_service.h"
#include "platform/secure_storage/system_secure_storage.h"
#include "platform/speech/speech_recognizer.h"
#include "platform/speech/system_speech_recognizer.h"
#include "platform/url/desktop_url_opener.h"
#include "services/accounts/desktop_credential_handoff.h"
#include "services/api/secure_api.h"
#include "services/consultation/speech_input_service.h"
#include "services/customer/customer_receipt_storage.h"
#include "services/drafts/private_draft_store.h"
#include "services/shell/app_startup.h"
#include "services/shell/optional_startup_service.h"
#include "services/shell/windows_firestore_shutdown.h"
#include "ui/printing/system_print_service.h"
#include "ui/shell/parvelo_app.h"
#include "ui/theme/style_sheet.h"
#include "ui/widgets/dialogs/file_dialog_image_picker.h"

#include <QApplication>
#include <QScopeGuard>
#include <QtGlobal>

#include <memory>

using namespace parvelo;

int main(int argc, char *argv[])
{
    keepUiThreadHeapSteady();
    QApplication app(argc, argv);
    nameApplication();
    applyApplicationStyleSheet();

    SystemTimerFactory timers;
    // Dictation's one service is made for the first microphone shown, over the recogniser.
    SpeechInputService::configureTimers(&timers);
    const SystemClock clock;
    DesktopUrlOpener urlOpener;
    FileDialogImagePicker imagePicker;
    // Every print path reaches the computer's printers through this one service.
    SystemPrintService printing;
    PrintService::configure(&printing);
    // Dictation's one recogniser. Its worker thread lets the sound input go before the
    // application object does, and nothing reaches it once it is gone.
    const std::unique_ptr<SpeechRecognizer> speech = createSystemSpeechRecognizer();
    SpeechRecognizer::configure(speech.get());
    const auto unconfigureSpeech = qScopeGuard([] { SpeechRecognizer::configure(nullptr); });
    const std::unique_ptr<SecureStorage> secureStorage = createSystemSecureStorage(
        QStringLiteral("Parvelo"), appDataFolder() + QStringLiteral("/secure_storage"), timers);
    // The one chain of draft operations that every form's draft shares.
    PrivateDraftStore drafts(*secureStorage, clock);
    LocalCloud::Settings cloudSettings;
    cloudSettings.dataFolder = appDataFolder();
    // The sign-in is kept in the secure store, so that a signed-in user starts at the home.
    LocalMode cloud(cloudSettings, backEndActions(), backEndTriggers(), secureStorage.get());
    // Google and SMS verification open the sign-in page in the browser: local mode's own page on
    // the cloud's host. A build against a remote cloud names its https page's site here instead.
    DesktopCredentialHandoff::configure(
        {&urlOpener, &clock, &timers, [&cloud] { return cloud.handoffSite(); }});
    WindowsFirestoreShutdown shutdown([&cloud] { return cloud.start(); },
                                      [&cloud] { return cloud.isRunning(); },
                                      [&cloud] { return cloud.stop(); });
    const AppCapabilities capabilities(TargetPlatform::windows, false);
    AppStartup startup(
        capabilities, [&shutdown] { return shutdown.initialize(); }, MedicineData::loadMedicines,
        logOptionalStartupServiceFailure, timers);

    // Nothing touches the cloud client before the start page asks for it; the shell is made
    // only after the start page's initialisation succeeded, and outlives the window.
    std::unique_ptr<AppShell> shell;
    const auto homePage = [&shell, &cloud, &secureStorage, &timers, &clock, &urlOpener,
                           &imagePicker, &capabilities, &drafts]() -> QWidget * {
        if (!shell) {
            AuthClient *auth = cloud.auth();
            Firestore *firestore = cloud.firestore();
            FileStorage *files = cloud.files();
            // The start page asks for this page only after the start succeeded.
            if (!auth || !firestore || !files)
                qFatal("The home page was asked for before the cloud started.");
            ProfilePhotoDeps photos {.picker = imagePicker, .files = *files, .fileHost = [&cloud] {
                                         return cloud.hostUrl();
                                     }};
            // The online payment page is served beside the browser sign-in page.
            CustomerSite customer {.receiptsFolder
                                   = appDataFolder() + u'/' + kCustomerReceiptsFolderName,
                                   .paySite = [&cloud] { return cloud.handoffSite().origin; }};
            shell = std::make_unique<AppShell>(
                *auth, *firestore, *secureStorage, timers, clock, urlOpener, drafts,
                SecureApi::callFunction(), capabilities, std::move(photos), std::move(customer));
        }
        return shell->rootPage();
    };
    // The window closes, and the application object goes, only after the program's close.
    ParveloApp window(homePage, startup, [&drafts, &shutdown, &timers] {
        return closeProgram(&drafts, &shutdown, &timers);
    });
    window.resize(1024, 720);
    window.show();
    return app.exec();
}
