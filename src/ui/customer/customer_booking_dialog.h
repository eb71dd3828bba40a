#pragma once

#include "platform/value.h"

#include <QDate>
#include <QDialog>
#include <QString>

#include <QCoroTask>

#include <exception>
#include <functional>
#include <optional>

class QCloseEvent;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;

namespace parvelo {

class BusyButton;
class Clock;
class PatientAgeField;
class PatientDemographicsFields;

/// A booking request the back end took: its token number and the business day asked for.
struct CustomerBookingResult
{
    qint64 tokenNumber = 0;
    QDate date;

    friend bool operator==(const CustomerBookingResult &, const CustomerBookingResult &) = default;
};

/// "Book Token at …": a customer asks a business for a token today or tomorrow. The details
/// are checked only when "Book Token" is pressed; while the request is out nothing can be
/// changed and the dialog cannot be closed. A failed request leaves the dialog open with the
/// reason, and pressing again with the same details repeats the same request.
class CustomerBookingDialog final : public QDialog
{
    Q_OBJECT

public:
    /// Sends the request for the business day with the fields; gives the token number.
    using Book = std::function<QCoro::Task<qint64>(QDate date, ValueMap fields)>;

    /// `clock` fixes today and tomorrow once, here; it must outlive the dialog.
    CustomerBookingDialog(Book book, const Clock &clock, QString businessName, QString initialPhone,
                          QString category, QWidget *parent = nullptr);
    ~CustomerBookingDialog() override;

    /// The text shown for a failed request.
    static QString errorText(const std::exception_ptr &error);

    bool busy() const { return _busy; }
    bool tomorrow() const { return _tomorrow; }
    bool clinical() const { return _clinical; }
    QDate today() const { return _today; }
    const std::optional<CustomerBookingResult> &result() const { return _result; }

    /// Escape, the window's close button and "Cancel" end here; nothing happens while busy.
    void reject() override;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void _setTomorrow(bool tomorrow);
    void _refresh();
    bool _validate();
    QCoro::Task<> _bookToken();

    Book _book;
    const Clock &_clock;
    const bool _clinical;
    const QDate _today;
    const QDate _tomorrowDate;
    bool _busy = false;
    bool _tomorrow = false;
    std::optional<CustomerBookingResult> _result;

    QPushButton *_todayChip;
    QPushButton *_tomorrowChip;
    QLineEdit *_name;
    QLabel *_nameError;
    QLineEdit *_phone;
    QLabel *_phoneError;
    PatientDemographicsFields *_demographics;
    PatientAgeField *_age = nullptr;
    QLabel *_error;
    QPushButton *_cancel;
    BusyButton *_bookButton;
};

/// Opens the dialog over `parent` without blocking: the request's result once one was taken,
/// none when the dialog was closed without one.
QCoro::Task<std::optional<CustomerBookingResult>>
showCustomerBookingDialog(QWidget *parent, CustomerBookingDialog::Book book, const Clock &clock,
                          QString businessName, QString initialPhone, QString category);

} // namespace parvelo
