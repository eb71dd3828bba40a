/*
 * Fits the shared operator link dialog to a pathology lab. A membership being edited is copied
 * into the dialog's general entry, and what the user types comes back through a save callback that
 * turns it into a PathologyLinkEntry. The wording and the length limit come from one function,
 * which the management page uses too.
 */
#include "ui/diagnostics/pathology/pathology_edit_dialog.h"

#include <utility>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace {

// A free coroutine, so its by-value parameters live in its own frame: onSave and the texts last
// until the save ends, whatever becomes of the lambda that called it.
QCoro::Task<> saveTypedLink(std::function<QCoro::Task<>(PathologyLinkEntry)> onSave,
                            OperatorLinkEntry typed)
{
    auto saving = onSave(PathologyLinkEntry {std::move(typed.phone), std::move(typed.operatorName),
                                             std::move(typed.placeName), std::move(typed.address),
                                             std::move(typed.details)});
    co_await saving;
}

} // namespace

OperatorLinkDialogKind pathologyLinkKind()
{
    return {.prefix = u"pathology"_s,
            .placeField = u"Lab"_s,
            .addTitle = u"Add Pathology"_s,
            .editTitle = u"Edit Pathology"_s,
            .placeCaption = u"Pathology lab name"_s,
            .placeRequired = u"Enter pathology lab name."_s,
            .saveFailed = u"Could not save pathology access. Check your connection and retry."_s,
            .placeLimit = int(PathologyMembershipSchema::labNameLimit)};
}

QCoro::Task<std::optional<bool>> showPathologyEditDialog(QWidget *parent, PathologyEditSetup setup)
{
    OperatorLinkSetup shared;
    shared.kind = pathologyLinkKind();
    if (setup.link) {
        const PathologyMembership &link = *setup.link;
        shared.link = OperatorLinkEntry {link.phoneE164, link.operatorName, link.labName,
                                         link.address, link.details};
    }
    // Passes a copy of onSave each time, so it can be called again after a refused save.
    shared.onSave = [onSave = std::move(setup.onSave)](OperatorLinkEntry typed) {
        return saveTypedLink(onSave, std::move(typed));
    };
    return showOperatorLinkDialog(parent, std::move(shared));
}

} // namespace parvelo
