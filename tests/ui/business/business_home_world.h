#pragma once

// A business gate over the real local store with a stand-in home page, for the pieces that the
// business home shows and opens.

#include "services/business/admin_notice_service.h"
#include "services/drafts/private_draft_store.h"
#include "services/shell/app_notifications.h"
#include "services/shell/session_context.h"
#include "support/business_access_world.h"
#include "support/fake_http_client.h"
#include "support/fake_url_opener.h"
#include "support/memory_secure_storage.h"
#include "ui/business/access/business_access_gate.h"
#include "ui/widgets/navigator.h"
#include "ui/widgets/snack_bar.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>

#include <memory>

namespace parvelo::test {

class BusinessHomeWorld : public BusinessAccessWorld
{
public:
    void SetUp() override
    {
        BusinessAccessWorld::SetUp();
        setSnackBarTimers(&clock);
    }

    void TearDown() override
    {
        closeDialogs();
        gate.reset();
        flushDeferredDeletes();
        setSnackBarTimers(nullptr);
        BusinessAccessWorld::TearDown();
    }

    /// Opens the gate for `session` and waits for the stand-in home (or the access page).
    QWidget *openGate(BusinessSession session, const QString &pageName = u"businessHome"_s)
    {
        sessions.current = session;
        gate = std::make_unique<BusinessAccessGate>(
            makeController(),
            [this](BusinessAccessController &controller) { return makeHome(controller); }, actions);
        gate->resize(640, 720);
        gate->show();
        const bool shown = waitUntil([&] {
            QWidget *page = gate->isWaiting() ? nullptr : gate->navigator()->currentPage();
            return page && page->objectName() == pageName;
        });
        settle();
        return shown ? gate->navigator()->currentPage() : nullptr;
    }

    /// The owner of a business of `category`, signed in, on the home.
    QWidget *openOwnerHome(const QString &category, ValueMap extra = {})
    {
        ValueMap profile = activeOwner();
        profile.insert(u"category"_s, category);
        for (const auto &[key, value] : extra)
            profile.insert(key, value);
        write(u"users/"_s + ownerUid, Value(profile));
        return openGate(ownerSession());
    }

    /// The session context of the pages under test: `auth`, `firestore` and `secureAction` as
    /// the test gives them, with this world's clock, links and drafts.
    SessionContext sessionContext(AuthClient &auth, Firestore &firestore,
                                  SecureActionCall secureAction)
    {
        return {.auth = auth,
                .firestore = firestore,
                .timers = clock,
                .clock = clock,
                .secureAction = std::move(secureAction),
                .urlOpener = urls,
                .notifications = AppNotifications::instance(),
                .drafts = drafts,
                .signOut = {},
                .capabilities = AppCapabilities()};
    }

    AdminNoticeService notices() { return AdminNoticeService(*client, clock); }

    QWidget *navigatorPage() const { return gate->navigator()->currentPage(); }

    /// The dialog open now whose objectName is `name`, or null.
    static QDialog *openDialog(const QString &name)
    {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            auto *dialog = qobject_cast<QDialog *>(widget);
            if (dialog && dialog->isVisible() && dialog->objectName() == name)
                return dialog;
        }
        return nullptr;
    }

    static void closeDialogs()
    {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (auto *dialog = qobject_cast<QDialog *>(widget); dialog && dialog->isVisible())
                dialog->done(QDialog::Rejected);
        }
        flushDeferredDeletes();
    }

    QString snackBarText() const
    {
        SnackBar *snackBar = SnackBar::current(gate.get());
        return snackBar ? snackBar->text() : QString();
    }

    template<typename Widget>
    static Widget *child(const QWidget *parent, const QString &name)
    {
        return parent ? parent->findChild<Widget *>(name) : nullptr;
    }

    /// The home page the gate shows; a plain page unless a test sets its own builder.
    std::function<QWidget *(BusinessAccessController &)> makeHome = [](BusinessAccessController &) {
        auto *page = new QWidget;
        page->setObjectName(u"businessHome"_s);
        return page;
    };

    BusinessAccessActions actions;
    FakeUrlOpener urls;
    FakeHttpClient http;
    MemorySecureStorage draftStorage;
    PrivateDraftStore drafts {draftStorage, clock};
    std::unique_ptr<BusinessAccessGate> gate;
};

} // namespace parvelo::test
