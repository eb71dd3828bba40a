#pragma once

#include <QFrame>
#include <QStringList>

class QLabel;
class QVBoxLayout;

namespace parvelo {

/// A wrapping line of the prescription's text, `pixels` high when given, bold when asked.
QLabel *prescriptionText(const QString &text, const QString &objectName, int pixels = 0,
                         bool bold = false);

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
