#pragma once

#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

namespace parvelo {

/// A message in a card, with one text button under it when there is something to do about it.
/// The pharmacy screens show their waits and failures in it.
class PharmacyMessageCard final : public QWidget
{
    Q_OBJECT

public:
    /// Without an `action` there is no button. The message is shown as plain text: it may
    /// carry a name from a document.
    PharmacyMessageCard(const QString &message, const QString &actionLabel,
                        std::function<void()> action, QWidget *parent = nullptr);

    QString message() const;
    /// Null without an action.
    QPushButton *actionButton() const { return _button; }

private:
    QLabel *_message;
    QPushButton *_button = nullptr;
};

/// The pharmacy screens' one passing message: a snack bar over `context`'s window that goes by
/// itself.
void pharmacyNotice(QWidget *context, const QString &message);

} // namespace parvelo
