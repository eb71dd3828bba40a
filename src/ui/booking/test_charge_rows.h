#pragma once

#include <QString>

#include <functional>

class QVBoxLayout;

namespace parvelo {

class TestCharges;

/// Replaces the rows in `rows` with one row per test of `tests`: its name, its price and a
/// remove button that calls `onRemove` with the test's index. Object names start with
/// `objectPrefix` ("<prefix>Test<i>", "<prefix>RemoveTest") so that each form's tests find them.
void fillTestChargeRows(QVBoxLayout *rows, const TestCharges &tests, const QString &objectPrefix,
                        const std::function<void(int)> &onRemove);

} // namespace parvelo
