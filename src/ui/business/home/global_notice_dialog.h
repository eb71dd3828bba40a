#pragma once

#include "services/business/admin_notice_service.h"

#include <QString>

#include <QCoroTask>

class QDialog;
class QWidget;

namespace parvelo {

/// Opens the dialog "Important Notice" with `message` over `parent` and returns; the dialog
/// closes with "Understood" or Esc.
QDialog *showImportantNoticeDialog(QWidget *parent, const QString &message);

/// The home's one-time check for the administrators' notice (`settings/global_message`): read
/// once within 10 seconds, and shown over `home` when it is active, `*noticeShown` is still
/// false and the home is still open; then `*noticeShown` is set. A failed read only writes
/// the log line. `noticeShown` belongs to the home and is touched only while the home lives.
///
///     detach(checkGlobalPopup(this, notices, &_noticeShown));
QCoro::Task<> checkGlobalPopup(QWidget *home, AdminNoticeService notices, bool *noticeShown);

} // namespace parvelo
