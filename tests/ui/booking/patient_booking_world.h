/*
 * Builds the window a patient booking widget sits in and lets a test seed and read the patient
 * register around it. Setup seeds the business, takes a staff session and waits until access is
 * allowed before it shows an active scope with a bare `form` widget inside. Dialogs are searched
 * for below that form, so a dialog has to be parented there to be found. Records are written and
 * read back through the store rather than the widgets, which lets a test compare the screen with
 * what is really stored.
 */
#pragma once

// A staff member's booking screen below the business access scope, over a real local store
// that holds the business, the staff grant and the patient register.

#include "models/booking/patient_schema.h"
#include "models/booking/patient_selection.h"
#include "support/business_access_world.h"
#include "ui/business/access/business_access_scope.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <memory>

namespace parvelo::test {

inline const QString kPhone = u"9812345678"_s;

class PatientBookingWorld : public BusinessAccessWorld
{
public:
    void SetUp() override
    {
        BusinessAccessWorld::SetUp();
        seedBusiness();
        sessions.current = staffSession();
        controller = makeController();
        ASSERT_TRUE(waitUntil([&] { return controller->access().allowed(); }));
        scope = std::make_unique<BusinessAccessScope>(*controller);
        form = new QWidget(scope.get());
        scope->resize(1366, 768);
        scope->show();
        scope->activateWindow();
        // Keyboard focus in Qt goes to the active window, so setup ends only once the scope has
        // become active.
        ASSERT_TRUE(waitUntil([&] { return scope->isActiveWindow(); }));
    }

    void TearDown() override
    {
        // The scope was built on `*controller`, so it goes first, and widgets queued with
        // deleteLater are flushed while the controller still exists.
        scope.reset();
        flushDeferredDeletes();
        controller.reset();
        BusinessAccessWorld::TearDown();
    }

    static QString patientPath(const QString &patientId)
    {
        return PatientSchema::path(ownerUid, patientId);
    }

    /// A record stored the way the register writes it.
    void putPatient(const QString &patientId, const QString &name, const QString &age = u"34"_s,
                    const QString &gender = u"Male"_s, const QString &address = u"Ward 5"_s,
                    const QString &phone = kPhone)
    {
        write(patientPath(patientId),
              Value(with(patientRecord(ownerUid, patientId),
                         {{u"name"_s, name},
                          {u"phone"_s, phone},
                          {u"age"_s, age},
                          {u"gender"_s, gender},
                          {u"address"_s, address}})));
    }

    static PatientSelection selection(const QString &patientId, const QString &name,
                                      const QString &age = u"34"_s,
                                      const QString &address = u"Ward 5"_s)
    {
        return PatientSelection(ownerUid, patientId, name, kPhone, age, u"Male"_s, address,
                                address);
    }

    /// The stored document, or null.
    Value stored(const QString &patientId)
    {
        const DocumentSnapshot snapshot = runTask(admin->doc(patientPath(patientId)).get());
        return snapshot.exists() ? snapshot.data() : Value();
    }

    // A value that is not text reads as an empty string, the same as a stored empty text; use
    // stored() to tell them apart.
    QString storedText(const QString &patientId, QStringView field)
    {
        const Value document = stored(patientId);
        const Value value = document.map().value(field);
        return value.isText() ? value.text() : QString();
    }

    /// How many records the business's register holds.
    int registerSize()
    {
        QuerySpec query;
        query.collectionPath = PatientSchema::collectionPath(ownerUid);
        return int(server->query(query).size());
    }

    template<typename Dialog>
    Dialog *waitForDialog()
    {
        // If the wait gives up, the result is what the last search found: null, or a dialog that
        // is not visible. Check it before use.
        Dialog *dialog = nullptr;
        waitUntil([&] {
            dialog = form->findChild<Dialog *>();
            return dialog && dialog->isVisible();
        });
        return dialog;
    }

    /// Saves `widget` as build/asan/screens/<name>.png for a look by eye.
    static void saveScreen(QWidget *widget, const QString &name)
    {
        const QString folder = QStringLiteral(PARVELO_BINARY_DIR) + u"/screens"_s;
        QDir().mkpath(folder);
        EXPECT_TRUE(widget->grab().toImage().save(folder + u"/"_s + name + u".png"_s));
    }

    std::unique_ptr<BusinessAccessController> controller;
    std::unique_ptr<BusinessAccessScope> scope;
    // Owned by `scope` as its child widget, so the pointer must not be used after the scope is
    // reset.
    QWidget *form = nullptr;
};

} // namespace parvelo::test
