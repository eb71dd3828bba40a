#pragma once

#include "models/shell/app_capabilities.h"

#include <QCoroTask>

#include <functional>

class QWidget;

namespace parvelo {

class UrlOpener;

/// The dialog "Support / Help" over `parent`: the support phone and e-mail as rows that open a
/// "tel" and a "mailto" link, and "Close". The task ends when it closes; `urls` must outlive it.
QCoro::Task<> showSupportDialog(QWidget *parent, SupportContacts contacts,
                                std::reference_wrapper<UrlOpener> urls);

} // namespace parvelo
