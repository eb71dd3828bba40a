#pragma once

#include <QIcon>
#include <QPushButton>
#include <QString>

#include <optional>

class QLabel;

namespace parvelo {

/// A form field whose value is picked from a list rather than typed: an icon, the value (or a
/// grey placeholder) and a drop-down arrow, all one button that opens the list. Its border
/// turns red while the form reports it as invalid.
class PickerField final : public QPushButton
{
    Q_OBJECT

public:
    PickerField(const QIcon &icon, const QString &placeholder, QWidget *parent = nullptr);

    void setValue(const std::optional<QString> &value);
    const std::optional<QString> &value() const { return _value; }
    /// The text shown: the value, or the placeholder without one.
    QString shownText() const;

    void setInvalid(bool invalid);
    bool isInvalid() const { return _invalid; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void refresh();

    QString _placeholder;
    std::optional<QString> _value;
    bool _invalid = false;
    QLabel *_icon;
    QLabel *_text;
    QLabel *_arrow;
};

} // namespace parvelo
