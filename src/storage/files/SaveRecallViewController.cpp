/*
 * Turns a data-file type into folder paths and directories, and sets naming counters across a
 * range of types. pathForType has to run before localDocRoot, which just returns the path stored
 * last.
 */
#include "storage/files/SaveRecallViewController.h"

#include "core/hub/GeneratorPanel.h"
#include "platform/DataFolder.h"
#include "storage/files/AutofileSetup.h"

namespace {
// Empty until the first pathForType call.
QString& docRoot() {
    static QString root;
    return root;
}
}  // namespace

QString SaveRecallViewController::pathForType(SaveRecallFileType type) {
    // A type without a folder leaves a path ending in "/public/".
    docRoot() = platform::documentsDir() + "/public/" + folderForType(type);
    return docRoot();
}

QString SaveRecallViewController::localDocRoot() { return docRoot(); }

void SaveRecallViewController::createFoldersIfNeeded(SaveRecallFileType type) {
    const QString folder = folderForType(type);
    if (folder.isEmpty()) return;  // would name the document folder itself
    GeneratorPanel::createDocumentsDir(folder);
    GeneratorPanel::createDocumentsDir("public/" + folder);
}

void SaveRecallViewController::createDocFoldersIfNeeded() { createFoldersIfNeeded(currentFileType.load()); }

void SaveRecallViewController::setAllSequenceNumbers(int32_t n) {
    const SaveRecallFileType saved = currentFileType.load();
    for (SaveRecallFileType type = 0; type <= 31; ++type) {
        // Readers of currentFileType see these interim types until the saved one is restored.
        currentFileType.store(type);
        AutofileSetup::saveSequenceNumber(n, tokenForType(type));
    }
    currentFileType.store(saved);
}
