// Process entry.
#include "app/ProgramMain.h"

// Passes programMain's result back as the process's exit code.
int main(int argc, char** argv) { return programMain(argc, argv); }
