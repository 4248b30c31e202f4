/*
 * Hands out one process-wide CalScreenServices object, created on the first call.
 */
#include "audio/calibration/screens/CalScreenServices.h"

CalScreenServices& calScreenServices() {
    static CalScreenServices services;
    return services;
}
