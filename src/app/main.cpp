// Process entry.
#include "core/hub/ProgramMain.h"

int main(int argc, char** argv) { return programMain(argc, argv); }
