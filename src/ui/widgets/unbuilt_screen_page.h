#pragma once

#include <QString>
#include <QWidget>

class QPushButton;

namespace parvelo {

/// Stands where a screen of a later version will open: names the screen and offers the way
/// back, so a menu entry never leads nowhere.
class UnbuiltScreenPage final : public QWidget
{
    Q_OBJECT

public:
    explicit UnbuiltScreenPage(const QString &screenName, QWidget *parent = nullptr);

    QString screenName() const { return _screenName; }

    /// For a page that fills part of another page rather than being pushed on a navigator.
    void hideBackButton();

private:
    QString _screenName;
    QPushButton *_back = nullptr;
};

} // namespace parvelo
