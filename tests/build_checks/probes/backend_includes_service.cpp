// The back end applies the models but never the client's services.
#include "services/queue/queue_service.h"
