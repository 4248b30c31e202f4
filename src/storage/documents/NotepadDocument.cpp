/*
 * Holds a note as text in memory and as UTF-8 in its file. Saving an empty note sets documentText
 * itself to the placeholder, so memory and file agree afterwards.
 */
#include "storage/documents/NotepadDocument.h"

#include "platform/Log.h"

using platform::logf;

bool NotepadDocument::loadFromContents(const QByteArray& contents, const QString& typeName) {
    logf("UIDocument: loadFromContents: state = %d, typeName=%s", documentState(), qPrintable(typeName));
    // Invalid UTF-8 does not fail the load: fromUtf8 puts replacement characters in its place.
    documentText = contents.isEmpty() ? QString("") : QString::fromUtf8(contents);
    logf("  UIDocument: Loaded the following text from the cloud: %s", qPrintable(documentText));
    return true;
}

QByteArray NotepadDocument::contentsForType(const QString&) {
    if (documentText.isEmpty()) documentText = "New Note";
    logf("  UIDocument: Will save the following text in the cloud: %s", qPrintable(documentText));
    return documentText.toUtf8();
}
