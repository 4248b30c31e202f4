/*
 * Holds the one process-wide set of service functions, created empty on first use.
 */
#include "storage/files/StorageServices.h"

StorageServices& storageServices() {
    static StorageServices services;
    return services;
}
