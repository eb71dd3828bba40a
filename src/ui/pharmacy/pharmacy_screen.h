#pragma once

#include "services/pharmacy/pharmacy_reader_controller.h"
#include "ui/pharmacy/pharmacy_screen_deps.h"

#include <QFont>
#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <memory>
#include <vector>

class QLabel;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace parvelo {

class ElidedComboBox;
class FirestorePharmacyBillingStore;

/// The medical store operator's home: the prescriptions that a linked clinic's doctor saved
/// for one business date, one clinic at a time, 50 a page. Everything it shows comes from its
/// one PharmacyReaderController; it is redrawn on every change of it.
class PharmacyScreen final : public QWidget
{
    Q_OBJECT

public:
    explicit PharmacyScreen(PharmacyScreenDeps deps, QWidget *parent = nullptr);
    /// Over a reader of `readerDeps` in place of the session's store and auth client.
    PharmacyScreen(PharmacyScreenDeps deps, PharmacyReaderController::Deps readerDeps,
                   QWidget *parent = nullptr);
    ~PharmacyScreen() override;

    PharmacyReaderController &reader() const { return *_controller; }
    bool signingOut() const { return _signingOut; }

    /// The drop-down's text of the clinic at `index` of the reader's list.
    QString clinicLabel(const PharmacyClinic &clinic, int index) const;

private:
    void _build();
    void _refresh();
    void _fillClinics();
    /// One prescription's row: the press target and the labels that carry its texts.
    struct Row
    {
        QPushButton *button = nullptr;
        QLabel *token = nullptr;
        QLabel *name = nullptr;
        QLabel *line = nullptr;
        /// The number's font before any shrinking.
        QFont tokenFont;
    };

    void _fillRows();
    Row _newRow();
    static void _showIn(const Row &row, const PharmacyPrescription &prescription);
    void _openCatalog();
    void _openPacking(const QString &rowKey);
    void _openHistory();
    /// The one billing store of this home, made on first use: the packing pages and the
    /// history share it.
    FirestorePharmacyBillingStore &_billingStore();
    QCoro::Task<> _chooseDate();
    QCoro::Task<> _signOut();
    void _push(QWidget *page);

    PharmacyScreenDeps _deps;
    PharmacyReaderController *_controller;
    std::unique_ptr<FirestorePharmacyBillingStore> _billing;
    bool _signingOut = false;

    QPushButton *_savedBills;
    QPushButton *_security;
    QPushButton *_retry;
    QPushButton *_signOutButton;
    QProgressBar *_signingOutProgress;
    QScrollArea *_list;
    QLabel *_clinicCaption;
    ElidedComboBox *_clinics;
    QLabel *_clinicName;
    QLabel *_doctor;
    QLabel *_degree;
    QPushButton *_catalog;
    QPushButton *_date;
    QLabel *_count;
    QVBoxLayout *_rows;
    /// The rows made so far, in list order; the first as many as there are prescriptions
    /// are shown, the rest hidden until a page needs them.
    std::vector<Row> _shownRows;
    QWidget *_empty;
    QProgressBar *_progress;
    QLabel *_message;
    QPushButton *_emptyRetry;
    QWidget *_paging;
    QPushButton *_previous;
    QPushButton *_next;
};

} // namespace parvelo
