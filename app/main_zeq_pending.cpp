// Handlers of the main window whose features are not built yet. Each group is replaced, as a
// whole, by the file that implements its feature.
#include "app/main_zeq.h"

#include "serial/comm.h"
