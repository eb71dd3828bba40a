#pragma once

#include <QFrame>

class QKeyEvent;
class QMouseEvent;

namespace parvelo {

/// A card of a list that opens what it shows: a click, Enter or Space says opened(), and it
/// takes the keyboard's focus like a button. What opening does is the list's to decide.
class PressableCard : public QFrame
{
    Q_OBJECT

public:
    explicit PressableCard(QWidget *parent = nullptr);

signals:
    void opened();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
};

} // namespace parvelo
