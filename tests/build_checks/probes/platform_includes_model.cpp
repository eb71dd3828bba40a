// The platform layer knows nothing of the program's rules.
#include "models/queue/queue_logic.h"
