#pragma once

#include "ui/widgets/links/operator_link_dialog.h"

namespace parvelo {

/// "Add Medical" / "Edit Medical": the link dialog over a medical store's link.
using PharmacyEditDialog = OperatorLinkDialog;

/// The medical store link dialog's words and names; its parts are named "pharmacy…"
/// ("pharmacyOperator", "pharmacyMedical", "pharmacyPhone", "pharmacyEditSave"…).
OperatorLinkDialogKind pharmacyLinkKind();

} // namespace parvelo
