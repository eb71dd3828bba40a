// The business home opens other features' screens through the opener it is given, never by
// including them: that include would close a circle between feature folders.
#include "ui/queue/live_queue_screen.h"
