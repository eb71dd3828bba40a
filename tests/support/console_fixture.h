#pragma once

// A clinic's owner (or its staff member) signed in on the live console of today's queue, over
// the program's own wiring; a second store client plays another counter of the same business.

#include "backend/admin/admin_tool.h"
#include "models/business/business_clock.h"
#include "models/queue/queue_schema.h"
#include "platform/clock.h"
#include "platform/store/firestore.h"
#include "support/program_fixture.h"
#include "support/spoken_calls.h"
#include "ui/queue/live_queue_screen.h"

#include <QPointer>
#include <QSize>
#include <QString>

#include <functional>
#include <memory>

namespace parvelo::test {

class ConsoleFixture : public ProgramFixture
{
protected:
    struct ConsoleSetup
    {
        QString ownerEmail;
        QString category = QStringLiteral("Clinic");
        QString doctorName = QStringLiteral("Dr. Asha");
        /// Accounts to make once the business exists, before the program opens.
        std::function<void()> beforeOpening;
        /// Who signs in; the owner when empty.
        QString signInEmail;
        /// The window's size; as the program opens it when empty.
        QSize windowSize;
    };

    void TearDown() override
    {
        if (otherCounter)
            runTask(otherCounter->terminate());
        otherCounter.reset();
        ProgramFixture::TearDown();
    }

    void openConsole(const ConsoleSetup &setup)
    {
        admin().createAccount(setup.ownerEmail, password, std::nullopt);
        AdminTool::BusinessSeed seed;
        seed.email = setup.ownerEmail;
        seed.category = setup.category;
        seed.name = setup.doctorName;
        seed.businessName = QStringLiteral("आशा क्लिनिक");
        seed.feeRupees = QStringLiteral("300");
        owner = admin().seedBusiness(seed);
        if (setup.beforeOpening)
            setup.beforeOpening();
        // The back end dates tokens by this computer's clock; the program's clock agrees.
        clock.setNow(SystemClock().now());
        announcements = recordingSessions(spoken, clock);
        openProgram(thisComputer);
        if (setup.windowSize.isValid())
            window->resize(setup.windowSize);
        signIn(setup.signInEmail.isEmpty() ? setup.ownerEmail : setup.signInEmail);
        ASSERT_NO_FATAL_FAILURE(startTodaysQueue());
        console = qobject_cast<LiveQueueScreen *>(shownPage());
        ASSERT_TRUE(console);
        today = businessDate(clock.now());
        queueId = QueueSchema::queueId(owner, today);
        otherCounter = std::make_unique<Firestore>(cloud->cloud().clientServer(),
                                                   CallerIdentity {owner, {}});
        ASSERT_TRUE(waitUntil([&] { return console->pageState() == QStringLiteral("console"); }));
    }

    std::shared_ptr<SpokenCalls> spoken = std::make_shared<SpokenCalls>();
    std::unique_ptr<Firestore> otherCounter;
    QPointer<LiveQueueScreen> console;
    QString owner;
    QDate today;
    QString queueId;
};

} // namespace parvelo::test
