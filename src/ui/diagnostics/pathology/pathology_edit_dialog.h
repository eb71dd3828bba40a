#pragma once

#include "models/diagnostics/pathology_membership.h"
#include "services/diagnostics/pathology/pathology_membership_service.h"
#include "ui/widgets/links/operator_link_dialog.h"

#include <QString>

#include <QCoroTask>

#include <functional>
#include <optional>

namespace parvelo {

/// "Add Pathology" / "Edit Pathology": the link dialog over a lab's link.
using PathologyEditDialog = OperatorLinkDialog;

/// What the lab link dialog starts from and saves with.
struct PathologyEditSetup
{
    /// The link being edited, or none to add one.
    std::optional<PathologyMembership> link;
    /// Saves the five texts as typed; a refusal is a StateError or an ArgumentError, whose
    /// text the dialog shows as it is.
    std::function<QCoro::Task<>(PathologyLinkEntry entry)> onSave;
};

/// The lab link dialog's words and names.
OperatorLinkDialogKind pathologyLinkKind();

/// Opens the dialog over `parent` without blocking: true once it saved, none when it was
/// cancelled or closed.
QCoro::Task<std::optional<bool>> showPathologyEditDialog(QWidget *parent, PathologyEditSetup setup);

} // namespace parvelo
