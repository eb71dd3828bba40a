/*
 * Gives the shared operator link dialog its words, its object name prefix and its length limit for
 * a medical store's name, which is taken from the membership schema and not repeated here as a
 * number.
 */
#include "ui/pharmacy/pharmacy_edit_dialog.h"

#include "models/pharmacy/pharmacy_membership.h"

using namespace Qt::StringLiterals;

namespace parvelo {

OperatorLinkDialogKind pharmacyLinkKind()
{
    return {.prefix = u"pharmacy"_s,
            .placeField = u"Medical"_s,
            .addTitle = u"Add Medical"_s,
            .editTitle = u"Edit Medical"_s,
            .placeCaption = u"Medical store name"_s,
            .placeRequired = u"Enter medical store name."_s,
            .saveFailed = u"Could not save medical access. Check your connection and retry."_s,
            .placeLimit = int(PharmacyMembershipSchema::medicalNameLimit)};
}

} // namespace parvelo
