/*
 * Runs the real ledger screen and its service against a document server wrapped so that queries
 * can be paused or failed, while the scripted back end commits recorded entries to the server
 * beneath the wrapper. SetUp seeds the business and builds the wrapped client; a test then seeds
 * tokens or entries, calls open or openLoaded, and looks at the screen through the lookup helpers.
 * The callbacks in deps() read the session and the patient answer when they are called, so
 * changing those fields mid-test changes what the screen meets next. They point back into the
 * fixture, which is why TearDown lets waiting work finish before it takes the members apart.
 */
#pragma once

// The payment ledger screen of a clinic pushed over a home page inside the business access
// scope, over a real local store whose reads a test can hold or break, with the back end's
// "recordPayment" and "finalizeConsultationFee" scripted and the patient choice answered by
// the test.

#include "models/business/business_clock.h"
#include "models/payments/payment_ledger.h"
#include "platform/async/completion.h"
#include "platform/store/document_write.h"
#include "platform/store/firestore.h"
#include "services/payments/payment_ledger_service.h"
#include "support/async/run_task.h"
#include "support/async/wait_until.h"
#include "support/fakes/forwarding_document_server.h"
#include "support/fixtures/business_access_world.h"
#include "support/fixtures/fake_secure_action.h"
#include "support/fixtures/payment_ledger_documents.h"
#include "support/fixtures/shell/scoped_navigator_window.h"
#include "ui/business/access/business_access_scope.h"
#include "ui/payments/payment_entry_dialog.h"
#include "ui/payments/payment_ledger_screen.h"
#include "ui/payments/payment_permission.h"
#include "ui/widgets/navigator.h"

#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <memory>
#include <optional>
#include <vector>

namespace parvelo::test {

using namespace Qt::StringLiterals;

/// Passes every read on unless the test holds the queries (they wait for release()) or breaks
/// them (they fail with `failure`).
class HeldDocumentServer final : public ForwardingDocumentServer
{
public:
    using ForwardingDocumentServer::ForwardingDocumentServer;

    // Hands shared pointers to a static coroutine instead of using `this` in it, so a query still
    // suspended keeps what it needs even when this object is gone.
    QCoro::Task<std::vector<StoredDocument>> runQuery(CallerIdentity caller,
                                                      QuerySpec query) override
    {
        return held(inner(), _state, std::move(caller), std::move(query));
    }

    // Shared by the wrapper and each query in flight, so a change made by the test is seen by a
    // query that is already waiting.
    struct State
    {
        bool hold = false;
        std::exception_ptr failure;
        std::vector<Completion<bool>> waiting;
        int queries = 0;
    };

    State &state() { return *_state; }
    // Wakes the queries waiting now but leaves `hold` as it is, so while that stays true later
    // queries wait again.
    void release()
    {
        // The list is emptied before anything is completed: a resumed query can lead to a new one
        // that adds itself to `waiting`, which must not grow while it is being walked.
        auto waiting = std::exchange(_state->waiting, {});
        for (auto &done : waiting)
            done.complete(true);
    }

private:
    static QCoro::Task<std::vector<StoredDocument>> held(std::shared_ptr<DocumentServer> server,
                                                         std::shared_ptr<State> state,
                                                         CallerIdentity caller, QuerySpec query)
    {
        // Counted before the hold, so a test can tell that a query has arrived while it is still
        // waiting.
        ++state->queries;
        if (state->hold) {
            Completion<bool> done;
            // The list keeps a copy; completing that copy is what ends the co_await below.
            state->waiting.push_back(done);
            co_await done;
        }
        // Looked at after the wait, so a failure set while a query is held makes that query fail
        // on release.
        if (state->failure)
            std::rethrow_exception(state->failure);
        auto running = server->runQuery(std::move(caller), std::move(query));
        co_return co_await running;
    }

    std::shared_ptr<State> _state = std::make_shared<State>();
};

/// A ledger entry of `target` created at `at`, recorded by `actor`.
inline Value entryAt(const PaymentTarget &target, const char *operation, const char *method,
                     qint64 paise, Timestamp at, const QString &actor = ownerUid)
{
    return ledgerEntry(target, operation, method, paise,
                       {{u"createdAt"_s, at}, {u"actorUid"_s, actor}});
}

class PaymentLedgerScreenWorld : public BusinessAccessWorld
{
public:
    // The date part is the day SetUp puts on the clock and seedToken writes into the queue; the
    // three have to change together.
    static inline const QString queueId = u"owner-1_2025-03-01"_s;

    void SetUp() override
    {
        BusinessAccessWorld::SetUp();
        ASSERT_TRUE(documents.isValid());
        seedBusiness();
        write(u"users/"_s + ownerUid, Value(clinicOwnerProfile()));
        write(grantPath(), with(grant(true), {{u"canManagePayments"_s, true}}));
        held = std::make_shared<HeldDocumentServer>(server);
        // The client reads as the owner whatever session open() is given; only the service's
        // identity callback follows the session.
        ledgerClient = std::make_unique<Firestore>(held, CallerIdentity {ownerUid, {}});
        secure.onCall([this] { _backEnd(); });
        setToday(QDate(2025, 3, 1));
    }

    void TearDown() override
    {
        // The hold is lifted before the release, otherwise a query started by a resumed one would
        // be parked again with nobody left to wake it.
        held->state().hold = false;
        held->release();
        secure.hold(false);
        secure.release();
        // The window goes before the controller and the client, because the screen in it was built
        // on both; deferred deletes are flushed so that its widgets are really gone by then.
        window.reset();
        flushDeferredDeletes();
        settle();
        controller.reset();
        ledgerClient.reset();
        BusinessAccessWorld::TearDown();
    }

    /// Noon of `day` in India.
    void setToday(QDate day) { clock.setNow(businessDayStart(day) + std::chrono::hours(12)); }

    // seedToken writes token 7 only, so any other number points at a token that does not exist
    // unless the test writes it.
    static PaymentTarget tokenTarget(qint64 number = 7)
    {
        return PaymentTarget::consultation(ownerUid, queueId, QString::number(number));
    }

    /// Today's queue and token 7 with a fee of 150; `extra` changes the token.
    void seedToken(qint64 feePaise = 15000, std::initializer_list<ValueMap::Entry> extra = {})
    {
        write(u"daily_queues/"_s + queueId, paymentQueue(ownerUid, u"2025-03-01"_s));
        write(u"daily_queues/"_s + queueId + u"/tokens/7"_s,
              paymentToken(ownerUid, 7, feePaise, extra));
    }

    void seedEntry(const QString &id, const Value &entry)
    {
        write(PaymentPaths::entry(ownerUid, id), entry);
    }

    // One clock is both the time source and the timers, for the screen and for the service.
    // `idTokenChanges` drops its callbacks, so a session changed by a test is not announced that
    // way.
    PaymentLedgerDeps deps()
    {
        return {
            .clock = clock,
            .timers = clock,
            .services =
                [this] {
                    // Both actions go through this one call object, so secure.sent() lists them
                    // together in the order they were made.
                    const SecureActionCall call = secure.call();
                    return std::make_shared<PaymentLedgerService>(
                        *ledgerClient, clock, clock,
                        PaymentLedgerService::Connections {
                            .identity = [this]() -> std::optional<PaymentIdentity> {
                                // Evaluated on each request, so clearing `sessions.current` makes
                                // the service see nobody signed in from then on.
                                if (!sessions.current)
                                    return std::nullopt;
                                return PaymentIdentity {sessions.current->uid,
                                                        sessions.current->phoneNumber};
                            },
                            .idTokenChanges = [](std::function<void()>,
                                                 std::function<void()>) { return Subscription(); },
                            .recordPayment =
                                [call](ValueMap payload) {
                                    return call(u"recordPayment"_s, std::move(payload));
                                },
                            .finalizeConsultationFee =
                                [call](ValueMap payload) {
                                    return call(u"finalizeConsultationFee"_s, std::move(payload));
                                }});
                },
            .choosePatient =
                [this](QWidget *, QString businessId, Value token,
                       std::function<bool()> canContinue) {
                    return _choose(this, std::move(businessId), std::move(token),
                                   std::move(canContinue));
                },
            .documentsFolder = [path = documents.path()] { return folderTask(path); }};
    }

    /// Opens the screen as `session`, on an account or (none) the day view.
    void open(std::optional<PaymentTarget> target, BusinessSession session = ownerSession())
    {
        // A test may open the screen twice. The old window is destroyed and its deferred deletes
        // run before `controller` is replaced, as the old widgets still refer to the old
        // controller.
        window.reset();
        flushDeferredDeletes();
        sessions.current = session;
        controller = makeController();
        ASSERT_TRUE(waitUntil([&] { return controller->access().allowed(); }));
        test::ScopedNavigatorWindow built
            = test::scopedNavigatorWindow(*controller, QSize(640, 900));
        window = std::move(built.window);
        navigator = built.navigator;
        screen = new PaymentLedgerScreen(deps(), ownerUid, false, std::move(target));
        navigator->push(screen);
        window->show();
    }

    /// Opens the screen and waits until its first load has ended.
    void openLoaded(std::optional<PaymentTarget> target, BusinessSession session = ownerSession())
    {
        open(std::move(target), session);
        // Waiting for `busy` alone could pass before loading has begun, so the permission must
        // have a value first. The null check also covers open() having stopped early, since its
        // failed assertion returns only from open().
        ASSERT_TRUE(waitUntil([&] { return screen && screen->permission()->value(); }));
        ASSERT_TRUE(waitUntil([&] { return !screen->busy(); }));
    }

    // Null when the screen is gone, when no child has the name, or when the child is not a T.
    template<typename T = QWidget>
    T *part(const QString &name) const
    {
        return screen ? screen->findChild<T *>(name) : nullptr;
    }
    bool shown(const QString &name) const
    {
        QWidget *widget = part(name);
        // Asks whether the widget would show if the screen did, so a hidden parent inside the
        // screen counts but a covered or unshown window does not.
        return widget && widget->isVisibleTo(screen);
    }
    // A missing label and a blank one both give an empty string; use shown() to tell them apart.
    QString text(const QString &name) const
    {
        auto *label = part<QLabel>(name);
        return label ? label->text() : QString();
    }
    QPushButton *button(const QString &name) const { return part<QPushButton>(name); }

    /// The ids of the receipt cards, top to bottom.
    QStringList cardIds() const
    {
        QStringList ids;
        auto *cards = part(u"ledgerCards"_s);
        if (!cards)
            return ids;
        // Follows the order of the child list, which matches the order on screen as long as the
        // cards are added from top to bottom.
        for (QObject *child : cards->children()) {
            auto *card = qobject_cast<QWidget *>(child);
            // Cards hidden explicitly are left out. The prefix is 14 characters long, so
            // "ledgerReceipt_e1" gives "e1"; renaming the prefix means changing the number too.
            if (card && card->objectName().startsWith(u"ledgerReceipt_"_s) && !card->isHidden())
                ids.append(card->objectName().mid(14));
        }
        return ids;
    }

    /// The entry form the screen opened, once it shows.
    PaymentEntryDialog *entryForm() const
    {
        PaymentEntryDialog *form = nullptr;
        // When the wait runs out, the last look decides the result: null, or a form that is not
        // visible yet. The search starts at the window, so the form need not be a child of the
        // screen.
        waitUntil([&] {
            form = window->findChild<PaymentEntryDialog *>();
            return form && form->isVisible();
        });
        return form;
    }

    int sentCount(const QString &action) const
    {
        int n = 0;
        for (const auto &sent : secure.sent())
            n += sent.action == action;
        return n;
    }

    QTemporaryDir documents;
    std::shared_ptr<HeldDocumentServer> held;
    std::unique_ptr<Firestore> ledgerClient;
    FakeSecureAction secure;
    std::unique_ptr<BusinessAccessController> controller;
    std::unique_ptr<QWidget> window;
    // Both pointers turn null by themselves when the window takes its widgets down, which is what
    // part() relies on.
    QPointer<Navigator> navigator;
    QPointer<PaymentLedgerScreen> screen;

    /// What the patient choice answers, and what it was asked.
    std::optional<QString> chosenPatient = u"Patient00000000000001"_s;
    /// Runs while the patient is being chosen (a sign-in changing meanwhile).
    std::function<void()> whileChoosing;
    std::vector<Value> askedTokens;
    /// Whether "finalizeConsultationFee" settles the token's fee as the back end does.
    bool finalizeWrites = true;

private:
    // Takes the path by value so that the coroutine owns its copy and does not depend on the
    // lambda that started it.
    static QCoro::Task<QString> folderTask(QString path) { co_return path; }

    static QCoro::Task<std::optional<QString>> _choose(PaymentLedgerScreenWorld *world,
                                                       QString businessId, Value token,
                                                       std::function<bool()> canContinue)
    {
        Q_UNUSED(businessId);
        world->askedTokens.push_back(token);
        if (world->whileChoosing)
            world->whileChoosing();
        // Answers whatever the check says: the screen must check again itself.
        Q_UNUSED(canContinue);
        // Read after `whileChoosing` has run, so that hook can still change the answer; an empty
        // optional is passed on as no patient chosen.
        const std::optional<QString> chosen = world->chosenPatient;
        co_return chosen;
    }

    // Runs for each secure action and sets the reply for the newest one. Any action other than
    // "finalizeConsultationFee" is handled as a recorded payment.
    void _backEnd()
    {
        const FakeSecureAction::Sent &sent = secure.sent().last();
        const ValueMap &p = sent.payload;
        // With `finalizeWrites` off the call still succeeds but the token stays as it was. With it
        // on, the fee written is 15000 paise, whatever seedToken was given.
        if (sent.action == u"finalizeConsultationFee") {
            if (finalizeWrites)
                write(u"daily_queues/"_s + queueId + u"/tokens/7"_s,
                      paymentToken(ownerUid, 7, 15000,
                                   {{u"bookedByCustomer"_s, true},
                                    {u"consultationFeeFinalized"_s, true},
                                    {u"patientId"_s, p[u"patientId"]}}));
            secure.setReply({});
            return;
        }
        // The operation id becomes the entry's id, so sending "op-1" twice writes the same
        // document twice and leaves one entry.
        const QString id = p[u"operationId"].text();
        // Commits to the inner server, so an entry can be stored while the screen's queries are
        // held.
        server->commitWrites(
            {{DocumentWrite::Kind::Set,
              PaymentPaths::entry(ownerUid, id),
              recordedPaymentEntry(p, clock.now(), u"Ravi Kumar"_s,
                                   sessions.current ? sessions.current->uid : QString()),
              {},
              false}});
        secure.setReply({{u"entryId"_s, id}});
    }
};

} // namespace parvelo::test
