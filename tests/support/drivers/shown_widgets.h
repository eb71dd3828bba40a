#pragma once

#include <QObject>
#include <QWidget>

namespace parvelo::test {

/// The one `Widget` under `parent` that is shown now; none when none is, or when more than one
/// is (a closed one may still wait for its deletion, hidden).
template<typename Widget>
Widget *onlyShown(const QObject *parent)
{
    if (!parent)
        return nullptr;
    Widget *shown = nullptr;
    for (Widget *widget : parent->findChildren<Widget *>()) {
        if (!widget->isVisible())
            continue;
        if (shown)
            return nullptr;
        shown = widget;
    }
    return shown;
}

} // namespace parvelo::test
