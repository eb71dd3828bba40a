// Services never reach up into screens.
#include "ui/widgets/navigator.h"
