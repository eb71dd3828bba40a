// The print building blocks know no feature: a slip of a feature's data lives with the feature.
#include "models/queue/token_document.h"
