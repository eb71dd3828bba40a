#pragma once

#include "models/printing/print_result.h"
#include "services/printing/print_job.h"
#include "services/queue/queue_service.h"

#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <optional>

class QCloseEvent;
class QKeyEvent;
class QLabel;
class QProgressBar;
class QPushButton;

namespace parvelo {

class TimerFactory;

/// Pushes the slip page of `token` on the navigator that holds `context` and completes once the
/// page has left it (at once without a navigator). Its prints count as current while `context`
/// is still on its navigators; `timers` (the session's) time its roll prints.
QCoro::Task<> showVisitorTokenReceipt(QWidget *context, std::reference_wrapper<TimerFactory> timers,
                                      IssuedToken token);

/// "विजिटर टोकन सेव हो गया": a visitor token and the two ways to print its slip, on an 80 mm
/// roll or on A4 (a print or a PDF). It reads and writes nothing: the slip is the token as
/// handed over. One print at a time; while one runs the page cannot be left, so its outcome
/// always reaches the counter.
class VisitorTokenReceiptDialog final : public QWidget
{
    Q_OBJECT

public:
    static inline const QString title = QStringLiteral("विजिटर टोकन सेव हो गया");

    /// `isCurrent`, when given, is the opener's own test that it is still shown; the page's
    /// prints also end once the page has left its navigator. `timers` must outlive the page.
    VisitorTokenReceiptDialog(IssuedToken token, TimerFactory &timers,
                              std::function<bool()> isCurrent = {}, QWidget *parent = nullptr);
    ~VisitorTokenReceiptDialog() override;

    const IssuedToken &token() const { return _token; }
    bool printing() const { return _printing; }
    /// The message of the latest print, until the next one starts.
    const std::optional<QString> &message() const { return _message; }

protected:
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    /// Still on its navigator, and the opener still shown.
    bool _current() const;
    QCoro::Task<> _print(bool thermal);
    void _close();
    void _refresh();

    const IssuedToken _token;
    TimerFactory &_timers;
    const std::function<bool()> _isCurrent;
    bool _printing = false;
    std::optional<QString> _message;
    PrintJobStatus _messageStatus = PrintJobStatus::submitted;

    QPushButton *_back = nullptr;
    QPushButton *_thermalButton = nullptr;
    QPushButton *_a4Button = nullptr;
    QProgressBar *_progress = nullptr;
    QLabel *_messageLine = nullptr;
    QPushButton *_closeButton = nullptr;
};

} // namespace parvelo
