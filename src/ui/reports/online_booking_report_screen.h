#pragma once

#include "models/reports/online_booking_report.h"
#include "platform/value.h"
#include "ui/widgets/screen_guard.h"

#include <QDate>
#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace parvelo {

class BusyBar;
class Clock;
class OnlineBookingCard;
class PageStates;

/// What the online booking report works with. Everything referenced must outlive the screen.
struct OnlineBookingReportDeps
{
    const Clock &clock;
    /// Sends "businessSummary" with the payload and gives the reply's data:
    /// SecureApi::patientBooking in the program.
    std::function<QCoro::Task<ValueMap>(ValueMap payload)> patientBooking;
};

/// The owner's online bookings of one business day: the online tokens, the consultation fees,
/// what the clinic is still owed, and one card per online payment, a hundred at a time. One
/// load at a time; a page is taken whole or not at all.
class OnlineBookingReportScreen final : public QWidget
{
    Q_OBJECT

public:
    /// Starts loading today's first page at once.
    OnlineBookingReportScreen(OnlineBookingReportDeps deps, QString businessId,
                              QWidget *parent = nullptr);
    ~OnlineBookingReportScreen() override;

    const QString &businessId() const { return _businessId; }
    QDate date() const { return _date; }
    const std::vector<OnlineBookingRecord> &records() const { return _records; }
    const std::optional<QString> &cursor() const { return _cursor; }
    const std::optional<QString> &error() const { return _error; }
    bool loading() const { return _loading; }

    /// The first page of the date, or with `more` the page after the cursor added to the
    /// records. Ends when the load has; never fails; does nothing while a load runs.
    QCoro::Task<> _load(bool more = false);
    /// The date picker, then the chosen day's first page.
    QCoro::Task<> _chooseDate();

private:
    void _build();
    QWidget *_buildTotals();
    QWidget *_buildList();
    /// Shows the state: totals, the page shown, the cards and the buttons.
    void _refresh();
    void _showCards();

    OnlineBookingReportDeps _deps;
    QString _businessId;
    QDate _date;
    std::vector<OnlineBookingRecord> _records;
    std::optional<QString> _cursor;
    std::optional<QString> _error;
    bool _loading = false;
    Generation _generation;

    QPushButton *_refreshButton = nullptr;
    QPushButton *_dateButton = nullptr;
    QLabel *_tokens = nullptr;
    QLabel *_fees = nullptr;
    QLabel *_due = nullptr;
    QLabel *_coverage = nullptr;
    PageStates *_pages = nullptr;
    QWidget *_listPage = nullptr;
    BusyBar *_moreBusy = nullptr;
    QLabel *_errorLine = nullptr;
    QLabel *_empty = nullptr;
    QVBoxLayout *_cardColumn = nullptr;
    /// One card per record, in the records' order.
    std::vector<OnlineBookingCard *> _cards;
    QPushButton *_nextPage = nullptr;
};

} // namespace parvelo
