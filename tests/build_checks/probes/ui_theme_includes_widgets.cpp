// The look sits under every widget; a widget under the look would close a circle.
#include "ui/widgets/navigator.h"
