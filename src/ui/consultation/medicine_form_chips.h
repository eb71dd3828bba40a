#pragma once

#include <QString>
#include <QWidget>

#include <optional>

class QPushButton;

namespace parvelo {

/// The row of medicine forms the doctor picks from before naming a medicine: wrapped over
/// several lines in a wide window, one scrolling line in a narrow one. The chosen form's chip is
/// checked; a click asks for its form (chosen), the owner decides.
class MedicineFormChips final : public QWidget
{
    Q_OBJECT

public:
    explicit MedicineFormChips(QWidget *parent = nullptr);

    /// Lays the chips out anew, wrapped when `wide`.
    void setWide(bool wide);
    /// Checks the chip of `form`, none when empty.
    void setChosen(const std::optional<QString> &form);
    /// The first chip, where the keyboard starts; null before the first layout.
    QPushButton *firstChip() const;

signals:
    void chosen(const QString &form);

private:
    std::optional<QString> _form;
    QWidget *_chips = nullptr;
};

} // namespace parvelo
