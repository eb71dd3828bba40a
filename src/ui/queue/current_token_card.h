#pragma once

#include "models/queue/console/token_action.h"
#include "models/queue/token_document.h"

#include <QFrame>
#include <QString>

#include <map>

class QLabel;
class QPushButton;
class QWidget;

namespace parvelo {

/// The card of the token being served, above the console's rows: who it is, and the actions
/// on it. It holds no state of its own beyond the values of the latest snapshot, and writes
/// nothing: each button reports its action to the console.
class CurrentTokenCard final : public QFrame
{
    Q_OBJECT

public:
    using Action = TokenAction;

    /// What the card is built from on every snapshot.
    struct Values
    {
        TokenDocument token;
        qint64 currentToken = 0;
        qint64 transitionRevision = 0;
        bool isOwner = false;
        bool queueActive = false;
        bool hasWaiting = false;
        bool clinical = false;
        bool visitorWorkflow = false;
        bool canControlQueue = false;
        bool canManagePayments = false;
        bool queueBusy = false;
    };

    explicit CurrentTokenCard(QWidget *parent = nullptr);

    void setValues(const Values &values);
    const Values &values() const { return _values; }

    /// The button of `action`; every button of the card's own actions exists, shown or not.
    QPushButton *button(Action action) const { return _buttons.at(action); }
    /// The main button for the keyboard: Next when it may be pressed.
    QWidget *mainControl() const;

    /// Puts `widget` (or nothing) in the place of the action that adds the token to the
    /// patient's customer app, in place of the one there, which goes. It shows when the viewer
    /// controls the queue and no customer holds the token. The card takes ownership.
    void setClaimWidget(QWidget *widget);
    QWidget *claimWidget() const { return _claimWidget; }
    /// Whether the claim place shows.
    bool showsClaim() const;

Q_SIGNALS:
    void actionPressed(parvelo::TokenAction action);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPushButton *_addButton(Action action, QPushButton *button);
    void _elideName();

    Values _values;
    QLabel *_title;
    QLabel *_badge;
    QLabel *_numberBox;
    QLabel *_name;
    /// The whole name; the label may show it cut.
    QString _fullName;
    QLabel *_phone;
    QWidget *_ownerRow;
    QWidget *_controls;
    QLabel *_locked;
    QWidget *_claimSlot;
    QWidget *_claimWidget = nullptr;
    std::map<Action, QPushButton *> _buttons;
};

} // namespace parvelo
