/*
 * Renames a document's file in one chain: open, move, report, close. The later steps run inside
 * the open callback, and a failed open ends the chain with neither a move nor a close.
 */
#include "storage/documents/StorageDocument.h"

#include <QFileInfo>

#include "platform/FileNames.h"
#include "platform/Log.h"
#include "platform/files/UbiquityContainer.h"

using platform::logf;

void StorageDocument::renameICloudUIDocumentToNewName(const QString& newName, RenameCompletion completion) {
    // The callback holds this pointer, which keeps the document alive until the chain has closed
    // it. The document must already be owned by a shared_ptr, or shared_from_this throws.
    auto self = std::static_pointer_cast<StorageDocument>(shared_from_this());
    const QString oldURL = fileURL();
    openWithCompletion([self, oldURL, newName, completion](bool opened) {
        if (!opened) {
            logf("Failed to open the document: %s", qPrintable(oldURL));
            if (completion) completion(false, Error{kErrorDomain, 500, "Failed to open the document"});
            return;
        }
        logf("Document opened successfully.");
        QString error;
        const QString bare = FileNames::bareName(newName);
        const QString newURL = QFileInfo(oldURL).path() + "/" + bare;
        // A name with nothing left after bareName skips the move and completes with 516, as a
        // failed move does.
        if (bare.isEmpty()) error = QString("not a file name: %1").arg(newName);
        if (error.isEmpty() && platform::UbiquityContainer::moveItem(oldURL, newURL, &error)) {
            logf("File renamed to %s", qPrintable(newName));
            if (completion) completion(true, Error{});
        } else {
            logf("Error renaming file: %s", qPrintable(error));
            if (completion) completion(false, Error{"NSCocoaErrorDomain", 516, error});
        }
        self->closeWithCompletion([](bool closed) {
            logf(closed ? "Document closed successfully." : "Failed to close the document.");
        });
    });
}
