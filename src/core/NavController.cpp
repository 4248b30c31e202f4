#include "core/NavController.h"
