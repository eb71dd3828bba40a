#pragma once

#include "support/async/wait_until.h"

#include <QDir>
#include <QString>
#include <QWidget>

namespace parvelo::test {

/// Leaves `widget` as it looks now in PARVELO_SCREENSHOT_DIR as <name>.png, when that is set:
/// pictures for a person to look at, taken under Xvfb.
inline void keepScreenshot(QWidget *widget, const QString &name)
{
    const QString shots = qEnvironmentVariable("PARVELO_SCREENSHOT_DIR");
    if (shots.isEmpty())
        return;
    settle();
    QDir().mkpath(shots);
    widget->grab().save(shots + u'/' + name + QStringLiteral(".png"));
}

} // namespace parvelo::test
