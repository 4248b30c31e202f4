/*
 * Keeps the one shared set of hooks, empty until filled.
 */
#include "link/accounts/SchedulerServices.h"

SchedulerServices& schedulerServices() {
    static SchedulerServices services;
    return services;
}
