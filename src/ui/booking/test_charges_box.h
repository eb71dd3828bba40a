#pragma once

#include "models/booking/test_charges.h"
#include "platform/value.h"
#include "ui/theme/palette.h"

#include <QString>
#include <QWidget>

class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace parvelo {

/// The tests of a diagnostic booking: a test name with suggestions, its price, "Add", one
/// row per test with its remove button, and the total in paise. Object names start with the
/// owner's prefix ("<prefix>TestName", "<prefix>Test<i>", "<prefix>RemoveTest", …) so that
/// each screen's tests find them.
class TestChargesBox final : public QWidget
{
    Q_OBJECT

public:
    /// The booking page's box is framed in its kind's colour and adds a test on Enter in the
    /// price; the walk-in dialog's is outlined, checks prices as they are typed and writes the
    /// total as prices are stored.
    enum class Style { page, dialog };

    TestChargesBox(Style style, const QString &objectPrefix, ColourRole accent,
                   QWidget *parent = nullptr);

    const TestCharges &tests() const { return _tests; }
    /// The name typed or chosen but not added yet.
    const QString &currentTestName() const { return _currentTestName; }
    QLineEdit *nameInput() const { return _name; }
    QLineEdit *priceInput() const { return _price; }

    /// Puts back tests and a pending name from a draft, without changed().
    void restore(const Value &tests, const QString &currentTestName);

Q_SIGNALS:
    /// The tests or the pending name changed.
    void changed();

private:
    void _add();
    void _remove(int index);
    void _rebuild();

    const Style _style;
    const QString _prefix;
    TestCharges _tests;
    QString _currentTestName;
    QLineEdit *_name = nullptr;
    QLineEdit *_price = nullptr;
    QVBoxLayout *_rows = nullptr;
    QWidget *_list = nullptr;
    QLabel *_total = nullptr;
};

} // namespace parvelo
