// The payment entry's flow without its form, over the real ledger service and a local store
// with the back end's "recordPayment" scripted: which operation id each send carries after
// each kind of reply, and sends that end after the controller's owner is gone.

#include "ui/payments/payment_entry_controller.h"

#include "services/api/secure_api_exception.h"
#include "support/async/run_task.h"
#include "support/async/wait_until.h"
#include "support/fixtures/payment_ledger_world.h"
#include "ui/payments/payment_permission.h"

#include <QObject>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace parvelo::payment_entry_controller_test {
namespace {

using test::consultationAccount;
using test::consultationTarget;
using test::runTask;
using test::startTask;
using test::testBill;
using test::waitUntil;

const QString kLost = u"The request timed out. Refresh to check the result before trying again."_s;
const QString kRefused = u"अनुरोध अस्वीकार हुआ।"_s;

/// What the back end does with one send: "recorded" writes the entry and answers, "lost"
/// writes it and loses the answer, any other text refuses with that code and writes nothing.
using Reply = QString;

class PaymentEntryControllerTest : public test::PaymentLedgerWorld
{
public:
    void SetUp() override
    {
        PaymentLedgerWorld::SetUp();
        permission = std::make_unique<PaymentPermission>();
        permission->setValue(true);
    }

    /// An entry on a bill with tests, the full form, taking what is typed; owned by `owner`.
    PaymentEntryController *make(QObject *owner)
    {
        auto *controller
            = new PaymentEntryController({.service = service,
                                          .target = consultationTarget(),
                                          .permission = permission.get(),
                                          .refunded = std::nullopt,
                                          .account = consultationAccount(testBill(45000)),
                                          .onSaving =
                                              [this](bool saving) {
                                                  savingCalls.push_back(saving);
                                                  if (!saving && onEnd)
                                                      onEnd();
                                              }},
                                         owner);
        QObject::connect(controller, &PaymentEntryController::changed, &listener,
                         [this] { told.push_back(u"changed"_s); });
        QObject::connect(controller, &PaymentEntryController::sendFailed, &listener,
                         [this] { told.push_back(u"sendFailed"_s); });
        QObject::connect(controller, &PaymentEntryController::recorded, &listener,
                         [this](const PaymentReceipt &receipt) {
                             told.push_back(u"recorded"_s);
                             recorded.push_back(receipt);
                         });
        return controller;
    }

    static PaymentEntryController::Form typed(const QString &amount)
    {
        return {.confirmed = true,
                .amount = amount,
                .moreOptions = false,
                .reference = u"R-1"_s,
                .note = {}};
    }

    void script(const Reply &reply)
    {
        loseReply = reply == u"lost";
        refusal.reset();
        if (reply != u"lost" && reply != u"recorded")
            refusal = SecureApiException(kRefused, reply);
    }

    std::unique_ptr<PaymentPermission> permission;
    /// Hears the controllers' signals; outlives every controller.
    QObject listener;
    std::vector<PaymentReceipt> recorded;
    std::vector<bool> savingCalls;
    /// The signals heard, by name.
    std::vector<QString> told;
    /// What the opener does as it hears that a save is over.
    std::function<void()> onEnd;
};

TEST_F(PaymentEntryControllerTest, AnUnclearReplyKeepsTheOperationIdAndADefiniteRefusalRenewsIt)
{
    // Each send's id as a letter: a letter seen before is the same request again, whatever
    // the form says by then; a new letter is a new id and takes the amount typed for it.
    const struct
    {
        const char *name;
        std::vector<Reply> replies;
        QString ids;
    } cases[] = {
        {"a lost reply", {u"lost"_s, u"recorded"_s}, u"AA"_s},
        {"a refusal that may have written", {u"unavailable"_s, u"recorded"_s}, u"AA"_s},
        {"a code the client does not know", {u"deadline-exceeded"_s, u"recorded"_s}, u"AA"_s},
        {"a definite refusal", {u"failed-precondition"_s, u"recorded"_s}, u"AB"_s},
        {"definite refusals one after another",
         {u"invalid-argument"_s, u"permission-denied"_s, u"recorded"_s},
         u"ABC"_s},
        {"a definite refusal after a lost reply",
         {u"lost"_s, u"permission-denied"_s, u"recorded"_s},
         u"AAA"_s},
        {"a lost reply after a definite refusal",
         {u"failed-precondition"_s, u"lost"_s, u"not-found"_s, u"recorded"_s},
         u"ABBB"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.replies.size(), size_t(c.ids.size()));
        recorded.clear();
        savingCalls.clear();
        const std::unique_ptr<PaymentEntryController> controller(make(nullptr));
        std::map<QChar, ValueMap> firstSent;
        for (size_t i = 0; i < c.replies.size(); ++i) {
            const Reply &reply = c.replies[i];
            const QChar id = c.ids[qsizetype(i)];
            SCOPED_TRACE(reply.toStdString() + " for " + QString(id).toStdString());
            script(reply);
            const QString amount = QString::number(100 + i);
            const qsizetype before = secure.sent().size();
            runTask(controller->save(typed(amount)));
            ASSERT_EQ(secure.sent().size(), before + 1);
            const ValueMap &sent = secure.sent().last().payload;

            if (firstSent.contains(id)) {
                EXPECT_EQ(sent, firstSent[id]);
            } else {
                for (const auto &earlier : firstSent)
                    EXPECT_NE(sent[u"operationId"], earlier.second[u"operationId"]);
                EXPECT_EQ(sent[u"amountPaise"], Value(qint64(100 + i) * 100));
                firstSent[id] = sent;
            }
            EXPECT_FALSE(controller->saving());

            if (i + 1 == c.replies.size()) {
                EXPECT_TRUE(controller->saved());
                EXPECT_EQ(controller->errorText(), std::nullopt);
                ASSERT_EQ(recorded.size(), 1u);
                EXPECT_EQ(recorded[0].id(), sent[u"operationId"].text());
                continue;
            }
            // Kept, the entry is locked to the same request; renewed, it is the user's again.
            const bool kept = c.ids[qsizetype(i + 1)] == id;
            EXPECT_EQ(controller->errorText(), reply == u"lost" ? kLost : kRefused);
            EXPECT_FALSE(controller->saved());
            EXPECT_EQ(controller->locked(), kept);
            EXPECT_EQ(controller->operationId(),
                      kept ? std::optional(sent[u"operationId"].text()) : std::nullopt);
            EXPECT_TRUE(recorded.empty());
        }
        // Every send is told to the opener as it starts and as it ends.
        std::vector<bool> expected;
        for (size_t i = 0; i < c.replies.size(); ++i)
            expected.insert(expected.end(), {true, false});
        EXPECT_EQ(savingCalls, expected);
    }
}

TEST_F(PaymentEntryControllerTest, ASendThatEndsAfterTheOwnerIsGoneLandsNowhere)
{
    const struct
    {
        const char *name;
        Reply reply;
        /// The owner goes only as the opener hears that the save is over.
        bool goesAtTheEnd;
        std::vector<QString> toldAfterTheSendLeft;
    } cases[] = {
        {"recorded", u"recorded"_s, false, {}},
        {"reply lost", u"lost"_s, false, {}},
        {"refused definitely", u"failed-precondition"_s, false, {}},
        {"refused unclearly", u"unavailable"_s, false, {}},
        // The end is shown before the opener hears of it; the receipt is no one's to take.
        {"recorded, owner gone as the end is heard", u"recorded"_s, true, {u"changed"_s}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        recorded.clear();
        savingCalls.clear();
        script(c.reply);
        auto *owner = new QObject;
        PaymentEntryController *controller = make(owner);
        if (c.goesAtTheEnd) {
            onEnd = [&owner] {
                delete owner;
                owner = nullptr;
            };
        }
        secure.hold();
        const auto saving = startTask(controller->save(typed(u"200"_s)));
        ASSERT_TRUE(waitUntil([&] { return secure.waiting() == 1; }));
        EXPECT_EQ(savingCalls, std::vector<bool> {true});
        told.clear();
        if (!c.goesAtTheEnd) {
            delete owner;
            owner = nullptr;
        }
        secure.hold(false);
        secure.release();
        ASSERT_TRUE(waitUntil([&] { return saving->done(); }));
        EXPECT_EQ(saving->error(), nullptr);
        EXPECT_EQ(owner, nullptr);
        EXPECT_EQ(savingCalls, (std::vector<bool> {true, false}));
        EXPECT_EQ(told, c.toldAfterTheSendLeft);
        EXPECT_TRUE(recorded.empty());
        onEnd = nullptr;
        delete owner;
    }
}

} // namespace
} // namespace parvelo::payment_entry_controller_test
