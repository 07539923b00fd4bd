// Handlers of the main window whose features are not built yet. Each group is replaced, as a
// whole, by the file that implements its feature.
#include "app/main_zeq.h"

#include "serial/comm.h"

// project commands
void TProgrammerZeq::OpenProjectFile1Click() {}
void TProgrammerZeq::SaveasProjectFile1Click() {}
void TProgrammerZeq::LoadProject(const std::string &) {}
