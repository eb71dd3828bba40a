#pragma once

#include <QFrame>

class QLabel;
class QPushButton;

namespace parvelo {

/// The card in place of the current token's while the queue serves nobody: how the queue
/// stands, and the button that calls the next token.
class LiveQueueIdleCard final : public QFrame
{
    Q_OBJECT

public:
    /// What the card is built from on every snapshot.
    struct Values
    {
        bool active = false;
        bool paused = false;
        bool hasWaiting = false;
        bool hasSkipped = false;
        bool clinical = false;
        bool canControlQueue = false;
        bool queueBusy = false;
    };

    explicit LiveQueueIdleCard(QWidget *parent = nullptr);

    void setValues(const Values &values);

Q_SIGNALS:
    void callNextPressed();

private:
    QLabel *_status;
    QLabel *_line;
    QPushButton *_callNext;
};

} // namespace parvelo
