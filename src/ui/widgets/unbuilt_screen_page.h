#pragma once

#include <QString>
#include <QWidget>

namespace parvelo {

/// Stands where a screen of a later version will open: names the screen and offers the way
/// back, so a menu entry never leads nowhere.
class UnbuiltScreenPage final : public QWidget
{
    Q_OBJECT

public:
    explicit UnbuiltScreenPage(const QString &screenName, QWidget *parent = nullptr);

    QString screenName() const { return _screenName; }

private:
    QString _screenName;
};

} // namespace parvelo
