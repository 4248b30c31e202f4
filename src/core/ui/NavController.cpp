#include "core/ui/NavController.h"
