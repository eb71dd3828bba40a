// Other features reach ui/business only through its session hand-off, ui/business/access.
#include "ui/business/business_home.h"
