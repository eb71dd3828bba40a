#pragma once

#include <QFrame>
#include <QStringList>

class QVBoxLayout;

namespace parvelo {

/// The prescription as written so far, one line per medicine with a button that asks to remove
/// it (removeRequested); a note while it is empty.
class PrescriptionLines final : public QFrame
{
    Q_OBJECT

public:
    explicit PrescriptionLines(QWidget *parent = nullptr);

    void setMedicines(const QStringList &medicines);

signals:
    void removeRequested(qsizetype index);

private:
    QVBoxLayout *_rows = nullptr;
};

} // namespace parvelo
