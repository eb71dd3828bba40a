// A store call handed a literal path, in a collection no schema names yet.
#include "platform/store/firestore.h"

namespace parvelo {

CollectionReference ledgerProbe(Firestore &firestore)
{
    return firestore.collection(QStringLiteral("ledger_probes"));
}

} // namespace parvelo
