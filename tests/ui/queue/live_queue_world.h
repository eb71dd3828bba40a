#pragma once

// The live queue console over the real local store, pushed above a stand-in home under the
// business gate, with recorded calls, recorded secure actions and recorded links.

#include "models/queue/queue_schema.h"
#include "models/queue/token_schema.h"
#include "support/fake_auth_client.h"
#include "support/spoken_calls.h"
#include "ui/business/business_home_world.h"
#include "ui/business/home/home_action_card.h"
#include "ui/queue/current_token_card.h"
#include "ui/queue/live_queue_screen.h"
#include "ui/queue/queue_token_list.h"
#include "ui/queue/queue_token_rows.h"
#include "ui/shell/screen_opener.h"
#include "ui/widgets/unbuilt_screen_page.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <utility>

namespace parvelo::test {

class LiveQueueWorld : public BusinessHomeWorld
{
public:
    static inline const QString queueId = u"owner-1_2026-03-12"_s;

    // The pages the console opens stand in for their features': each names its screen, and
    // the visitor form tells which business it is for.
    LiveQueueWorld()
    {
        for (const DashboardScreenName &entry : kDashboardScreens)
            consoleScreens.add(entry.screen, ScreenOpener::unbuiltScreen());
        for (const ConsolePageName &entry : kConsolePages) {
            if (entry.page != ConsolePage::VisitorBooking)
                consoleScreens.add(entry.page, ScreenOpener::unbuiltConsolePage());
        }
        consoleScreens.add(ConsolePage::VisitorBooking,
                           [](const ConsolePageRequest &request) -> QWidget * {
                               auto *page = new QWidget;
                               page->setObjectName(u"visitorFormStandIn"_s);
                               page->setProperty("businessId", request.businessId);
                               return page;
                           });
    }

    void TearDown() override
    {
        console = nullptr;
        BusinessHomeWorld::TearDown();
    }

    static QCoro::Task<ValueMap> recordAction(QList<std::pair<QString, ValueMap>> *sent,
                                              QString action, ValueMap payload)
    {
        sent->append({std::move(action), std::move(payload)});
        co_return ValueMap();
    }

    LiveQueueDeps deps()
    {
        SecureActionCall recording = [this](QString action, ValueMap payload) {
            return recordAction(&secureActions, std::move(action), std::move(payload));
        };
        return {.session = sessionContext(consoleAuth, consoleStore ? *consoleStore : *client,
                                          secureCall ? secureCall : recording),
                .screens = consoleScreens,
                .chatHost = QUrl(u"https://chat.example"_s),
                .currentUid = [this]() -> std::optional<QString> {
                    return sessions.current ? std::optional(sessions.current->uid) : std::nullopt;
                },
                .announcements = recordingSessions(spoken, clock)};
    }

    /// Pushes the console over the home shown by the gate and waits until it leaves its
    /// progress page.
    LiveQueueScreen *pushConsole(const QString &role)
    {
        console = new LiveQueueScreen(deps(), queueId, ownerUid, role);
        gate->navigator()->push(console);
        console->setFocus(Qt::OtherFocusReason);
        EXPECT_TRUE(waitUntil([&] { return console->pageState() != u"loading"_s; }));
        settle();
        return console;
    }

    /// The owner of a business of `category` on the console.
    LiveQueueScreen *openAsOwner(const QString &category, ValueMap profile = {})
    {
        profile.insert(u"name"_s, u"Dr. Asha"_s);
        openOwnerHome(category, std::move(profile));
        return pushConsole(u"owner"_s);
    }

    /// A staff member of a business of `category`, with or without queue control.
    LiveQueueScreen *openAsStaff(const QString &category, bool canControlQueue)
    {
        seedBusiness();
        ValueMap profile = activeOwner();
        profile.insert(u"category"_s, category);
        profile.insert(u"name"_s, u"Dr. Asha"_s);
        write(u"users/"_s + ownerUid, Value(profile));
        write(grantPath(), grant(true, ownerUid, canControlQueue));
        openGate(staffSession());
        return pushConsole(u"staff"_s);
    }

    void putQueue(std::initializer_list<ValueMap::Entry> extra = {})
    {
        ValueMap queue {{u"businessId"_s, ownerUid},  {u"date"_s, u"2026-03-12"_s},
                        {u"status"_s, u"active"_s},   {u"currentToken"_s, 0},
                        {u"transitionRevision"_s, 0}, {u"totalIssued"_s, 0},
                        {u"completedTokens"_s, 0}};
        for (const auto &[key, value] : extra) {
            if (value.isNull())
                queue.remove(key);
            else
                queue.insert(key, value);
        }
        write(QueueSchema::path(queueId), Value(queue));
    }

    static Value token(qint64 number, const QString &name,
                       std::initializer_list<ValueMap::Entry> extra = {})
    {
        ValueMap token {{u"tokenNumber"_s, number},
                        {u"status"_s, u"waiting"_s},
                        {u"customerName"_s, name},
                        {u"customerPhone"_s, u"9812345678"_s}};
        for (const auto &[key, value] : extra)
            token.insert(key, value);
        return Value(token);
    }

    void putToken(qint64 number, const QString &name,
                  std::initializer_list<ValueMap::Entry> extra = {})
    {
        write(TokenSchema::path(queueId, number), token(number, name, extra));
    }

    Value stored(const QString &path) const
    {
        return runTask(admin->doc(path).get(Source::Server)).data();
    }

    Value storedQueue() const { return stored(QueueSchema::path(queueId)); }

    template<typename Widget = QWidget>
    Widget *part(const QString &name) const
    {
        return console ? console->findChild<Widget *>(name) : nullptr;
    }

    bool shows(const QString &name) const
    {
        QWidget *widget = part(name);
        return widget && widget->isVisibleTo(console);
    }

    QString label(const QString &name) const
    {
        auto *widget = part<QLabel>(name);
        return widget ? widget->text() : QString();
    }

    QPushButton *button(const QString &name) const { return part<QPushButton>(name); }

    CurrentTokenCard *card() const { return console->currentTokenCard(); }
    QueueTokenList *list() const { return console->tokenList(); }

    /// The token numbers of the rows, top to bottom.
    QList<qint64> rowNumbers() const
    {
        QList<qint64> numbers;
        for (int row = 0; row < list()->rows()->rowCount(); ++row)
            numbers << list()->rows()->numberAt(row);
        return numbers;
    }

    /// Clicks the control `action` of token `number`'s row through the view's own hit test.
    void clickRow(qint64 number, QueueRowAction action)
    {
        const QRect rect = list()->actionRect(number, action);
        ASSERT_FALSE(rect.isEmpty()) << "no such control on row " << number;
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, rect.center());
    }

    QString openedPage() const
    {
        QWidget *page = navigatorPage();
        if (auto *unbuilt = qobject_cast<UnbuiltScreenPage *>(page))
            return unbuilt->screenName();
        return page ? page->objectName() : QString();
    }

    QPointer<LiveQueueScreen> console;
    /// The store the console reads and writes, when not the world's own client.
    Firestore *consoleStore = nullptr;
    std::shared_ptr<SpokenCalls> spoken = std::make_shared<SpokenCalls>();
    QList<std::pair<QString, ValueMap>> secureActions;
    /// The secure actions of the console, when a test scripts them instead of recording.
    SecureActionCall secureCall;
    /// The session's account: the console's own checks follow `sessions` instead.
    FakeAuthClient consoleAuth;
    ScreenOpener consoleScreens;
};

} // namespace parvelo::test
