// A building block that knows a feature cannot be used by the feature below it.
#include "ui/booking/select_patient.h"
