#pragma once

#include "platform/subscription.h"

#include <QString>
#include <QWidget>

class QLabel;
class QStackedLayout;

namespace parvelo {

class Firestore;
class HomeActionCard;

/// The business home's card for today's token queue: follows the day queue document live and
/// offers to start it while it does not exist, else to open it. What a press does is the
/// home's business.
class QueueHomeCard final : public QWidget
{
    Q_OBJECT

public:
    /// `firestore` must outlive the card.
    QueueHomeCard(Firestore &firestore, QString queueId, QWidget *parent = nullptr);

    const QString &queueId() const { return _queueId; }
    /// Whether the queue document exists, as last heard.
    bool queueExists() const { return _exists; }

    /// While the home starts the queue, the card says so and takes no press.
    void setOpening(bool opening);
    /// Without queue rights the card cannot start a queue, only open one that exists.
    void setCanControlQueue(bool canControlQueue);

    HomeActionCard *card() const { return _card; }

Q_SIGNALS:
    void pressed();

private:
    void _refresh();

    QString _queueId;
    Subscription _queue;
    QStackedLayout *_stack;
    QWidget *_progress;
    QLabel *_error;
    HomeActionCard *_card;

    bool _delivered = false;
    bool _failed = false;
    bool _exists = false;
    QString _status;
    bool _opening = false;
    bool _canControlQueue = false;
};

} // namespace parvelo
