#pragma once

#include <QString>
#include <QWidget>

#include <exception>

class QLabel;
class QPushButton;

namespace parvelo {

/// Why a live list or count of public queues is not shown, with "Retry" below: the finder's
/// results and each live queue card show it in place of what failed.
class TrackerErrorPanel final : public QWidget
{
    Q_OBJECT

public:
    explicit TrackerErrorPanel(QWidget *parent = nullptr);

    /// The text for `error`: a refused or unreachable store says so; anything else (a time-out
    /// has no error at all) asks to try again.
    static QString messageFor(const std::exception_ptr &error);

    void setError(const std::exception_ptr &error);
    QString message() const;
    QPushButton *retryButton() const { return _retry; }

signals:
    void retryRequested();

private:
    QLabel *_message;
    QPushButton *_retry;
};

} // namespace parvelo
