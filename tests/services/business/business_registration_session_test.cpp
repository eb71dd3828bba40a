// The registration that the page sends, over a scripted account and back end: which waits
// stop it when the owner changes or the page goes, and what is sent only after the fresh
// sign-in was confirmed.

#include "services/business/business_registration_session.h"

#include "platform/errors.h"
#include "support/async/run_task.h"
#include "support/fakes/fake_auth_client.h"
#include "support/fixtures/fake_secure_action.h"
#include "support/qt_printers.h"
#include "support/thrown_message.h"

#include <QCoroTask>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <vector>

using namespace Qt::StringLiterals;

namespace parvelo::business_registration_session_test {
namespace {

using test::FakeAuthClient;
using test::FakeSecureAction;

const QString kUid = u"owner-1"_s;
const QString kSessionChanged = u"Your sign-in session changed. Sign in again before saving."_s;

// A salon needs no degree, no designation and no mobile of a care provider, so the session and the
// hooks alone decide how a submit ends.
BusinessRegistrationDetails salon()
{
    BusinessRegistrationDetails d;
    d.name = u"Ravi Kumar"_s;
    d.businessName = u"Style Point"_s;
    d.category = u"Salon"_s;
    d.state = u"अंडमान और निकोबार द्वीप समूह (Andaman & Nicobar - UT)"_s;
    d.district = u"दक्षिण अंडमान (South Andaman)"_s;
    d.tehsil = u"पोर्ट ब्लेयर (Port Blair)"_s;
    d.address = u"Aberdeen Bazaar"_s;
    return d;
}

// The flag is a parameter and so is copied into the coroutine frame. The task therefore does not
// depend on the hook that made it staying alive, as a coroutine lambda with captures would.
QCoro::Task<bool> answer(bool recent)
{
    co_return recent;
}

/// An owner signed in with a mobile, a back end that confirms, and a page whose hooks the
/// test watches.
struct Page
{
    Page()
    {
        FakeAuthClient::Account account;
        account.uid = kUid;
        account.email = u"ravi@example.in"_s;
        account.password = u"secret1"_s;
        account.emailVerified = true;
        account.phoneNumber = u"+919812345678"_s;
        auth.addAccount(account);
        // A second account to switch to. It is a copy, so it differs from the owner in uid and
        // email but shares the password and the phone.
        FakeAuthClient::Account other = account;
        other.uid = u"owner-2"_s;
        other.email = u"other@example.in"_s;
        auth.addAccount(other);
        auth.setCurrentUser(kUid);
        backEnd.setReply({{u"role"_s, u"owner"_s},
                          {u"status"_s, u"active"_s},
                          {u"registered"_s, true},
                          {u"newlyRegistered"_s, true}});
    }

    // The hooks hold the Page by pointer, so it must outlive the submit and stay where it is.
    // pageOpen reads the flag afresh whenever it is asked, which lets a test close the page in the
    // middle of a wait.
    RegistrationPageHooks hooks()
    {
        return {.pageOpen = [this] { return open; },
                .confirmRecentLogin =
                    [this] {
                        ++confirmations;
                        return answer(recent);
                    },
                .identityRead =
                    [this](std::optional<AccountLoginIdentity> identity) {
                        identities.push_back(std::move(identity));
                    }};
    }

    RegistrationEnd submit(const BusinessRegistrationSession &session)
    {
        // Runs the task to its end, so the counters and lists can be read straight afterwards.
        // Refusals come out as exceptions, the other ends as the return value.
        return test::runTask(BusinessRegistrationSession::submit(session, salon(), hooks()));
    }

    FakeAuthClient auth;
    FakeSecureAction backEnd;
    bool open = true;
    bool recent = true;
    int confirmations = 0;
    std::vector<std::optional<AccountLoginIdentity>> identities;
};

TEST(BusinessRegistrationSessionTest, SendsOnceTheAccountWasReadAgainAndTheSignInConfirmed)
{
    Page page;
    // Built after Page has signed the owner in: the session keeps to the owner it finds then,
    // which is why a later switch is refused.
    const BusinessRegistrationSession session(page.auth, page.backEnd.call());
    EXPECT_EQ(session.uid(), kUid);

    EXPECT_EQ(page.submit(session), RegistrationEnd::registered);
    // One of everything is due: a reload, a token, an identity handed to the page, a confirmation
    // and a sent action. A higher count would mean a repeated step.
    EXPECT_EQ(page.auth.calls(FakeAuthClient::Call::reload), 1);
    EXPECT_EQ(page.auth.calls(FakeAuthClient::Call::getIdToken), 1);
    ASSERT_EQ(page.identities.size(), 1U);
    ASSERT_TRUE(page.identities[0]);
    EXPECT_EQ(page.identities[0]->uid, kUid);
    EXPECT_EQ(page.confirmations, 1);
    ASSERT_EQ(page.backEnd.sent().size(), 1);
    EXPECT_EQ(page.backEnd.sent()[0].action, u"registerBusiness"_s);
}

TEST(BusinessRegistrationSessionTest, ADeclinedSignInSendsNothing)
{
    Page page;
    page.recent = false;
    const BusinessRegistrationSession session(page.auth, page.backEnd.call());
    // Declining is an ordinary end with its own value, not an exception.
    EXPECT_EQ(page.submit(session), RegistrationEnd::notSent);
    EXPECT_EQ(page.confirmations, 1);
    EXPECT_TRUE(page.backEnd.sent().isEmpty());
}

TEST(BusinessRegistrationSessionTest, AnotherOwnerOrAClosedPageStopsItAtTheNextWait)
{
    const struct
    {
        const char *name;
        std::function<void(Page &)> duringReload;
        std::optional<RegistrationEnd> end; // none: fails with the session text
    } cases[] = {
        {"another owner signs in", [](Page &p) { p.auth.setCurrentUser(u"owner-2"_s); },
         std::nullopt},
        {"the page closes", [](Page &p) { p.open = false; }, RegistrationEnd::pageClosed},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Page page;
        const BusinessRegistrationSession session(page.auth, page.backEnd.call());
        // The change happens during the reload, so the next check after that wait has to notice
        // it. Filtering on the call keeps the change away from other steps. The captured
        // references stay valid because page and c live for the whole pass.
        page.auth.onCall([&page, &c](FakeAuthClient::Call call) {
            if (call == FakeAuthClient::Call::reload)
                c.duringReload(page);
        });
        if (c.end) {
            EXPECT_EQ(page.submit(session), *c.end);
        } else {
            EXPECT_EQ(test::thrownMessage<RegistrationException>([&] { page.submit(session); }),
                      kSessionChanged);
        }
        // The steps after the reload are left undone: no token, no question to the owner, nothing
        // sent.
        EXPECT_EQ(page.auth.calls(FakeAuthClient::Call::getIdToken), 0);
        EXPECT_EQ(page.confirmations, 0);
        EXPECT_TRUE(page.backEnd.sent().isEmpty());
    }
}

TEST(BusinessRegistrationSessionTest, NobodySignedInWhenThePageOpenedIsRefusedAtOnce)
{
    Page page;
    // Has to come before the session is built, since that is when the owner is looked up. The
    // refusal then falls before the reload, as the count of zero shows.
    page.auth.setCurrentUser(std::nullopt);
    const BusinessRegistrationSession session(page.auth, page.backEnd.call());
    EXPECT_EQ(session.uid(), std::nullopt);
    EXPECT_EQ(test::thrownMessage<RegistrationException>([&] { page.submit(session); }),
              kSessionChanged);
    EXPECT_EQ(page.auth.calls(FakeAuthClient::Call::reload), 0);
}

TEST(BusinessRegistrationSessionTest, FailureTextsNameOnlyTheRegistrationsOwnRefusals)
{
    const QString fallback = u"Registration could not be confirmed."_s;
    EXPECT_EQ(registrationFailureText(
                  std::make_exception_ptr(RegistrationException(kSessionChanged)), fallback),
              kSessionChanged);
    // The text "internal" must not reach the page, so the fallback takes its place.
    EXPECT_EQ(registrationFailureText(std::make_exception_ptr(StateError(u"internal"_s)), fallback),
              fallback);
    // Even a thrown int, which a handler for std::exception does not catch, has to give the
    // fallback.
    EXPECT_EQ(registrationFailureText(std::make_exception_ptr(42), fallback), fallback);
}

} // namespace
} // namespace parvelo::business_registration_session_test
