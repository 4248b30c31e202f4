/*
 * Keeps one shared set of service callbacks, created on first use.
 */
#include "audio/screens/calibration/CalScreenServices.h"

CalScreenServices& calScreenServices() {
    static CalScreenServices services;
    return services;
}
