#pragma once

#include "platform/value.h"

#include <QWidget>

class QVBoxLayout;

namespace parvelo {

/// The tests of one referral, one row each: its place, its name, and whether the clinic
/// performs it (with its clinic price) or the patient goes outside for it.
class DiagnosticTestList final : public QWidget
{
    Q_OBJECT

public:
    explicit DiagnosticTestList(QWidget *parent = nullptr);

    /// Shows `tests`; the same list again keeps the rows it has.
    void showTests(const ValueList &tests);

private:
    QWidget *_row(int position, const Value &test);

    QVBoxLayout *_rows = nullptr;
    Value _shown;
};

} // namespace parvelo
