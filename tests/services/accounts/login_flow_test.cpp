#include "services/accounts/login_flow.h"

#include "platform/auth/auth_exception.h"
#include "services/api/secure_api_exception.h"
#include "support/async/run_task.h"
#include "support/fakes/fake_auth_client.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

namespace parvelo::test::login_flow_test {
namespace {

using Call = FakeAuthClient::Call;
using Kind = LoginFlow::NoticeKind;

const QString kUnableToSignIn
    = u"Unable to sign in with this email and password. Use your original login method or reset "
      u"your password. Add another login method from Profile → Login & security in your "
      u"existing account."_s;
const QString kSessionChanged
    = u"Could not finish login: Your session changed. Please sign in again."_s;

struct Notice
{
    QString text;
    Kind kind;
    bool operator==(const Notice &) const = default;
};

void PrintTo(const Notice &notice, std::ostream *os)
{
    *os << '"' << notice.text.toStdString() << "\" kind " << static_cast<int>(notice.kind);
}

/// The back end behind "bootstrapProfile": records the side asked for, runs `during` while the
/// call is on its way (as the rest of the program could act meanwhile), then answers.
struct BackEnd
{
    QList<bool> sides;
    std::function<void()> during;
    std::exception_ptr failure;
};

QCoro::Task<ValueMap> answer(std::shared_ptr<BackEnd> backEnd, QString, ValueMap payload)
{
    backEnd->sides.append(payload[u"customerLogin"_s].isTrue());
    if (backEnd->during)
        backEnd->during();
    if (backEnd->failure)
        std::rethrow_exception(backEnd->failure);
    co_return ValueMap {{u"role"_s, u"owner"_s}, {u"status"_s, u"active"_s}};
}

class LoginFlowTest : public ::testing::Test
{
public:
    LoginFlowTest()
    {
        auth.addAccount(u"owner-1"_s, u"owner@example.com"_s, u"secret1"_s);
        auth.addAccount(u"other-2"_s, u"other@example.com"_s, u"secret2"_s);
    }

    void open()
    {
        LoginFlow::Hooks hooks;
        hooks.secureAction = [backEnd = backEnd](QString action, ValueMap payload) {
            return answer(backEnd, std::move(action), std::move(payload));
        };
        hooks.signOut = [this] {
            ++signOuts;
            if (signOutRefusesAtOnce)
                throw AuthException(u"internal-error"_s, u"Sign-out refused."_s);
            return auth.signOut();
        };
        // Outlives the flow, as the screen's messenger does.
        hooks.messenger = [notices = notices] {
            return [notices](const QString &text, Kind kind) { notices->push_back({text, kind}); };
        };
        flow = std::make_unique<LoginFlow>(auth, std::move(hooks));
        QObject::connect(flow.get(), &LoginFlow::profilePrepared, flow.get(), [this] { ++routed; });
        QObject::connect(flow.get(), &LoginFlow::changed, flow.get(),
                         [this] { busyStates.push_back(flow->isBusy()); });
    }

    void signIn(const QString &password = u"secret1"_s)
    {
        runTask(flow->signInWithEmail(u" owner@example.com "_s, password));
    }

    FakeAuthClient auth;
    std::shared_ptr<BackEnd> backEnd = std::make_shared<BackEnd>();
    std::shared_ptr<std::vector<Notice>> notices = std::make_shared<std::vector<Notice>>();
    std::unique_ptr<LoginFlow> flow;
    std::vector<bool> busyStates;
    int signOuts = 0;
    /// The sign-out hook throws before it returns a task.
    bool signOutRefusesAtOnce = false;
    int routed = 0;
};

TEST_F(LoginFlowTest, AFailedSignInIsToldOnceAndLeavesNobodySignedIn)
{
    struct Case
    {
        const char *name;
        std::function<void(LoginFlowTest &)> arrange;
        QString expected;
        int preparations;
        int signOutsAfter;
    };
    const std::vector<Case> cases {
        {"password refused",
         [](LoginFlowTest &t) { t.auth.failNext(Call::signIn, u"wrong-password"_s); },
         kUnableToSignIn, 0, 0},
        // The account was signed in for the preparation, so it is signed out again.
        {"profile refused",
         [](LoginFlowTest &t) {
             t.backEnd->failure = std::make_exception_ptr(SecureApiException(u"Offline."_s));
         },
         u"Could not finish login: Offline."_s, 1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        *this->backEnd = BackEnd();
        notices->clear();
        busyStates.clear();
        signOuts = 0;
        open();
        c.arrange(*this);
        signIn();
        EXPECT_EQ(*notices, std::vector<Notice>({{c.expected, Kind::Error}}));
        EXPECT_EQ(busyStates, std::vector<bool>({true, false}));
        EXPECT_EQ(backEnd->sides.size(), c.preparations);
        EXPECT_EQ(signOuts, c.signOutsAfter);
        EXPECT_FALSE(auth.currentUser());
        EXPECT_FALSE(flow->isRouting());
        EXPECT_EQ(routed, 0);
    }
}

TEST_F(LoginFlowTest, AFailedSignOutAfterAFailedPreparationStillTellsThePreparationsFailure)
{
    struct Case
    {
        const char *name;
        std::function<void(LoginFlowTest &)> arrange;
    };
    const std::vector<Case> cases {
        {"the sign-out fails",
         [](LoginFlowTest &t) { t.auth.failNext(Call::signOut, u"network-request-failed"_s); }},
        {"the sign-out refuses before it starts",
         [](LoginFlowTest &t) { t.signOutRefusesAtOnce = true; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        *this->backEnd = BackEnd();
        backEnd->failure = std::make_exception_ptr(SecureApiException(u"Offline."_s));
        notices->clear();
        busyStates.clear();
        signOuts = 0;
        signOutRefusesAtOnce = false;
        auth.setCurrentUser(std::nullopt);
        open();
        c.arrange(*this);
        signIn();
        // The user hears about the preparation, never about the sign-out behind it.
        EXPECT_EQ(*notices,
                  std::vector<Notice>({{u"Could not finish login: Offline."_s, Kind::Error}}));
        EXPECT_EQ(busyStates, std::vector<bool>({true, false}));
        EXPECT_EQ(signOuts, 1);
        EXPECT_FALSE(flow->isRouting());
        EXPECT_EQ(routed, 0);
    }
}

TEST_F(LoginFlowTest, ARunWhoseFlowIsGoneIsDroppedUnlessItSignedSomebodyIn)
{
    struct Case
    {
        const char *name;
        Call held;
        std::function<QCoro::Task<>(LoginFlow &)> start;
        std::optional<QString> refusal;
        std::vector<Notice> told;
        QList<bool> preparedSides;
        std::optional<QString> signedIn;
    };
    const std::vector<Case> cases {
        {"reset mail",
         Call::sendPasswordReset,
         [](LoginFlow &f) { return f.resetPassword(u"owner@example.com"_s); },
         std::nullopt,
         {},
         {},
         std::nullopt},
        {"refused sign-in",
         Call::signIn,
         [](LoginFlow &f) { return f.signInWithEmail(u"owner@example.com"_s, u"wrong"_s); },
         u"wrong-password"_s,
         {{kUnableToSignIn, Kind::Error}},
         {},
         std::nullopt},
        // The gate follows the signed-in user and may close the page at once: the profile is
        // prepared for the side chosen all the same, and nothing is routed from the dead flow.
        {"accepted sign-in",
         Call::signIn,
         [](LoginFlow &f) { return f.signInWithEmail(u"owner@example.com"_s, u"secret1"_s); },
         std::nullopt,
         {},
         {true},
         u"owner-1"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        *this->backEnd = BackEnd();
        notices->clear();
        auth.setCurrentUser(std::nullopt);
        open();
        flow->chooseSide(true);
        auth.hold(c.held);
        if (c.refusal)
            auth.failNext(c.held, *c.refusal);
        const auto run = startTask(c.start(*flow));
        ASSERT_TRUE(waitUntil([&] { return auth.waiting(c.held) == 1; }));
        flow.reset();
        auth.release(c.held);
        ASSERT_TRUE(waitUntil([&] { return run->done(); }));
        EXPECT_EQ(run->error(), nullptr);
        EXPECT_EQ(*notices, c.told);
        EXPECT_EQ(backEnd->sides, c.preparedSides);
        EXPECT_EQ(auth.currentUid(), c.signedIn);
        EXPECT_EQ(routed, 0);
        EXPECT_EQ(signOuts, 0);
    }
}

TEST_F(LoginFlowTest, ASessionThatChangesDuringThePreparationIsNeitherRoutedNorSignedOut)
{
    for (const std::optional<QString> &next :
         {std::optional<QString>(u"other-2"_s), std::optional<QString>()}) {
        SCOPED_TRACE(next.value_or(u"signed out"_s).toStdString());
        notices->clear();
        auth.setCurrentUser(std::nullopt);
        open();
        backEnd->during = [this, next] { auth.setCurrentUser(next); };
        signIn();
        // Whoever is signed in now is not ours to sign out, nor to route.
        EXPECT_EQ(auth.currentUid(), next);
        EXPECT_EQ(signOuts, 0);
        EXPECT_EQ(routed, 0);
        EXPECT_EQ(*notices, std::vector<Notice>({{kSessionChanged, Kind::Error}}));
        EXPECT_FALSE(flow->isBusy());
        EXPECT_FALSE(flow->isRouting());
    }
}

} // namespace
} // namespace parvelo::test::login_flow_test
