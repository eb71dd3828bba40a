// The console reaches the consultation's actions only through the token actions that the
// consultation registers on the screen opener.
#include "ui/consultation/prescription_dialog.h"
