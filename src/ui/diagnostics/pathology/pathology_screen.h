#pragma once

#include "services/diagnostics/pathology/pathology_reader_service.h"
#include "ui/diagnostics/pathology/pathology_screen_deps.h"

#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <vector>

class QGridLayout;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace parvelo {

class ElidedComboBox;

/// The lab operator's home: the clinics that linked the operator's number, the chosen
/// clinic's patients sent for tests on the chosen business day, live, with a search by name
/// or token. Everything it shows comes from its one PathologyReaderController.
class PathologyScreen final : public QWidget
{
    Q_OBJECT

public:
    explicit PathologyScreen(PathologyScreenDeps deps, QWidget *parent = nullptr);
    /// Over a reader of `readerDeps` in place of the session's store and auth client.
    PathologyScreen(PathologyScreenDeps deps, PathologyReaderController::Deps readerDeps,
                    QWidget *parent = nullptr);
    ~PathologyScreen() override;

    PathologyReaderController &reader() const { return *_reader; }

    /// The search field gives up this much of the width to the date button beside it from
    /// `wideFrom` pixels on; below that the button goes under it.
    static constexpr int dateRoom = 230;
    static constexpr int wideFrom = 600;

protected:
    void resizeEvent(QResizeEvent *event) override;
    /// Cuts a card's patient name to its label's width, with an ellipsis.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void _build();
    void _refresh();
    void _fillClinics();
    void _placeDateButton();
    QWidget *_card(const DiagnosticReferral &order);
    QCoro::Task<> _pickDate();
    QCoro::Task<> _signOut();
    void _push(QWidget *page);

    PathologyScreenDeps _deps;
    PathologyReaderController *_reader;

    QPushButton *_savedBills;
    QScrollArea *_list;
    QLabel *_clinicCaption;
    ElidedComboBox *_clinics;
    QWidget *_header;
    QLabel *_clinicName;
    QLabel *_doctor;
    QGridLayout *_searchRow;
    QLineEdit *_search;
    QPushButton *_date;
    QLabel *_count;
    QProgressBar *_progress;
    QLabel *_message;
    QVBoxLayout *_cards;
    std::vector<QWidget *> _shownCards;
    QPushButton *_loadMore;
    QPushButton *_findBills;
    bool _signingOut = false;
    bool _wide = false;
};

} // namespace parvelo
