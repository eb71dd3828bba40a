// The ledger reads tokens; a token that read the ledger would close a circle between the two.
#include "models/payments/payment_ledger.h"
