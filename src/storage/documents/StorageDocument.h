#pragma once
// The base of the four document kinds of the data files: the one way they rename their file
// (open the document, move its file within its folder, close it).
#include <functional>

#include <QString>

#include "platform/files/Document.h"

class StorageDocument : public platform::Document {
public:
    // Error domain and codes of the container's renames.
    static constexpr const char* kErrorDomain = "com.example.error";
    struct Error {
        QString domain;
        int code = 0;
        QString localizedDescription;
        bool isNull() const { return domain.isEmpty(); }
    };
    using RenameCompletion = std::function<void(bool success, const Error& error)>;

    using platform::Document::Document;

    // Opens the document; when it cannot be opened completes with NO and 500 "Failed to open
    // the document". Otherwise moves the file to <its folder>/<newName> (refusing an existing
    // item) and completes with the outcome; then closes the document. The completion runs on
    // the main thread, before the close.
    void renameICloudUIDocumentToNewName(const QString& newName, RenameCompletion completion);
};
