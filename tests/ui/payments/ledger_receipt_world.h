/*
 * Gives receipt tests a page whose prints can be steered from outside. `SetUp` writes the owner,
 * the staff member, the queue and token 7; a test may then sign in as staff, and `openPage` ties a
 * permission, a saver and the printing object to a new widget. From there a test changes the
 * grant, advances `loads`, holds the gate or deletes the page, and reads the outcome from
 * `snackText`, `savedFiles` and the fake printer. Signing in has to come before `openPage`, which
 * remembers the user it finds.
 */
#pragma once

// A ledger page over the real local store, with the receipt prints wired as the ledger screen
// wires them: the permission following the service's access watch, a scripted printing
// system, and the real report saver over a Documents folder of the test's own that the test
// can hold.

#include "platform/async/completion.h"
#include "services/payments/payment_ledger_service.h"
#include "services/reports/report_export_native.h"
#include "support/async/wait_until.h"
#include "support/fakes/fake_print_service.h"
#include "support/fixtures/payment_ledger_documents.h"
#include "support/fixtures/payment_ledger_world.h"
#include "ui/payments/ledger_receipt_printing.h"
#include "ui/payments/payment_permission.h"
#include "ui/widgets/snack_bar.h"

#include <QDir>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>

namespace parvelo::test {

// Takes the path by value so that the coroutine keeps its own copy, and does not depend on the
// caller's string while it is suspended.
inline QCoro::Task<QString> receiptDocumentsAt(QString path)
{
    co_return path;
}

/// The real saver, made to wait for the test's word when the test holds it.
class GatedReceiptSaver final : public ReportExportPlatform
{
public:
    // Shared between the test and the savers, so the counts outlive a single saver and the test
    // can open the gate even after the page is gone. `saves` counts each call, `waiting` only
    // those that were held.
    struct Gate
    {
        bool holding = false;
        int waiting = 0;
        int saves = 0;
        Completion<> open;
    };

    GatedReceiptSaver(QString documents, std::shared_ptr<Gate> gate)
        : _native([documents] { return receiptDocumentsAt(documents); })
        , _gate(std::move(gate))
    { }

    QCoro::Task<QString> save(QString fileName, QByteArray bytes) override
    {
        ++_gate->saves;
        if (_gate->holding) {
            ++_gate->waiting;
            // Waits on its own copy, so a test may put a new completion into the gate for a later
            // save without disturbing this one.
            Completion<> open = _gate->open;
            co_await open;
        }
        auto saving = _native.save(std::move(fileName), std::move(bytes));
        co_return co_await saving;
    }

private:
    NativeReportExport _native;
    std::shared_ptr<Gate> _gate;
};

class LedgerReceiptWorld : public PaymentLedgerWorld
{
public:
    static inline const QString staffUid = QStringLiteral("staff-1");
    static inline const QString staffPhone = QStringLiteral("+919800000002");

    // The snack bar is put on the test clock before a page exists, so messages expire when the
    // test advances time. The documents go in after the base has set up the server they are
    // written to.
    void SetUp() override
    {
        PaymentLedgerWorld::SetUp();
        ASSERT_TRUE(documents.isValid());
        setSnackBarTimers(&clock);
        write(QStringLiteral("users/") + ledgerOwner, Value(activeOwner()));
        write(QStringLiteral("users/") + staffUid, Value(activeStaff(ledgerOwner)));
        write(PaymentPaths::queue(ledgerQueueId), paymentQueue(ledgerOwner));
        writeToken(QStringLiteral("7"),
                   {{QStringLiteral("queueDate"), QStringLiteral("2026-03-12")}});
    }

    // Undoes the set-up in reverse: the watch stops first, then the page goes, and deferred
    // deletions run while the clock is still in place. Deleting is harmless if a test has already
    // removed the page, since the QPointer is then null.
    void TearDown() override
    {
        access = Subscription();
        delete page.data();
        flushDeferredDeletes();
        setSnackBarTimers(nullptr);
        PaymentLedgerWorld::TearDown();
    }

    // Writes straight to the server and not through the ledger service, so a test can set up
    // states, such as a queue without a date, directly.
    void write(const QString &path, const Value &data)
    {
        server->commitWrites({{DocumentWrite::Kind::Set, path, data, {}, false}});
    }

    /// Token `id` of the test's queue: Ravi Kumar's ₹150 walk-in with `extra` fields.
    void writeToken(const QString &id, std::initializer_list<ValueMap::Entry> extra)
    {
        // `id` chooses only the path. The 7 and the 15000 paise stay the same for each token, so
        // an odd id still gets an otherwise ordinary document.
        write(PaymentPaths::token(ledgerQueueId, id), paymentToken(ledgerOwner, 7, 15000, extra));
    }

    void signInStaff(bool canManagePayments)
    {
        signedIn = PaymentIdentity {staffUid, staffPhone};
        grantPayments(canManagePayments);
    }

    // Rewrites the grant at the same path with one right changed. Called while a page is open, it
    // reaches that page through the access watch, so a caller has to wait for the permission to
    // change.
    void grantPayments(bool allowed)
    {
        ValueMap grant = staffGrant(ledgerOwner, staffPhone);
        grant.insert(QStringLiteral("canManagePayments"), allowed);
        write(staffGrantPath(ledgerOwner, staffPhone), Value(grant));
    }

    /// The ledger page, its permission following the access watch, and its prints. Waits for
    /// the first decision of the watch.
    LedgerReceiptPrinting &openPage(bool permitted = true)
    {
        page = new QWidget;
        page->setObjectName(QStringLiteral("ledgerPage"));
        auto *column = new QVBoxLayout(page);
        pageButton = new QPushButton(QStringLiteral("page button"));
        pageButton->setObjectName(QStringLiteral("pageButton"));
        column->addWidget(pageButton);
        column->addStretch();
        page->resize(900, 700);
        page->show();
        // Dialogs centre on the page's window, which must have its place first.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(page));

        permission = new PaymentPermission(page);
        const std::optional<QString> uid = service->currentUid();
        // The watch callback may run after the page is deleted; the weak pointer turns that into
        // no action.
        const QPointer<PaymentPermission> follows = permission.data();
        access = service->watchAccess(ledgerOwner, false, [follows](bool allowed) {
            if (follows)
                follows->setValue(allowed);
        });
        const QPointer<QWidget> shown = page.data();
        const std::shared_ptr<PaymentLedgerService> ledger = service;
        const QString documentsPath = documents.path();
        const std::shared_ptr<GatedReceiptSaver::Gate> saverGate = gate;
        prints = new LedgerReceiptPrinting({.service = service,
                                            .permission = permission,
                                            .timers = clock,
                                            .clock = clock,
                                            .saver =
                                                [documentsPath, saverGate] {
                                                    return std::make_unique<GatedReceiptSaver>(
                                                        documentsPath, saverGate);
                                                },
                                            .isCurrent =
                                                [shown, follows, ledger, uid] {
                                                    // The page must still exist, hold the right, and
                                                    // have the same user signed in as when it was
                                                    // opened. With no user at opening it is never
                                                    // current.
                                                    return shown && follows && follows->value()
                                                        && uid && ledger->currentUid() == uid;
                                                },
                                            .loads = loads},
                                           page);
        EXPECT_TRUE(waitUntil([&] { return permission->value() == permitted; }));
        return *prints;
    }

    // Gives an empty string both when no bar is shown and when the page is gone, so tests can read
    // it at either time.
    QString snackText() const
    {
        const SnackBar *bar = page ? SnackBar::current(page) : nullptr;
        return bar ? bar->text() : QString();
    }

    /// Lets the shown snack bar run out.
    void clearSnackBar()
    {
        // One second past the bar's duration, so the expiry does not hang on an exact boundary.
        clock.advance(kSnackBarDuration + std::chrono::seconds(1));
        settle();
        EXPECT_EQ(snackText(), QString());
    }

    // A folder that does not exist gives an empty list, so this also works before the first save.
    QStringList savedFiles() const
    {
        return QDir(documents.path() + QStringLiteral("/ParveloReports")).entryList(QDir::Files);
    }

    QTemporaryDir documents;
    std::shared_ptr<GatedReceiptSaver::Gate> gate = std::make_shared<GatedReceiptSaver::Gate>();
    FakePrintService printer;
    // Declared after `printer`, which it refers to, so it is destroyed first and the fake outlives
    // its registration.
    ScopedPrintService scopedPrinter {printer};
    QPointer<QWidget> page;
    QPointer<QPushButton> pageButton;
    QPointer<PaymentPermission> permission;
    QPointer<LedgerReceiptPrinting> prints;
    // Handed to the printing object by `openPage`; advancing it in a test plays the part of a page
    // reload.
    Generation loads;
    Subscription access;
};

} // namespace parvelo::test
