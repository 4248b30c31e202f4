#pragma once
// The platform's document class: a file URL whose contents a subclass turns into its
// property and back. Open reads the file on a worker and hands the bytes to the subclass on
// the main thread; save asks the subclass for its bytes on the caller's thread and writes
// them atomically on a worker (a save for creating replaces an item already there); close
// writes nothing. Every completion runs on the main thread with a success flag.
//
// Documents are made with std::make_shared; a document stays alive until its completions
// have run.
#include <functional>
#include <memory>

#include <QByteArray>
#include <QString>

namespace platform {

class Document : public std::enable_shared_from_this<Document> {
public:
    enum class SaveOperation { ForCreating, ForOverwriting };
    // Bits of documentState.
    enum State { Normal = 0, Closed = 1, InConflict = 2, SavingError = 4, EditingDisabled = 8 };
    using Completion = std::function<void(bool success)>;

    explicit Document(const QString& fileURL);
    virtual ~Document();
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    QString fileURL() const { return fileURL_; }
    int documentState() const { return state_; }
    // Why the last save failed (empty after one that worked); set before its completion runs.
    QString saveError() const { return saveError_; }
    // The type name handed to the subclass: the file's extension.
    QString fileType() const;

    void openWithCompletion(Completion completion);
    void saveToURL(const QString& url, SaveOperation operation, Completion completion);
    void closeWithCompletion(Completion completion);

    // Called on the main thread with the file's bytes; answers whether they were taken.
    virtual bool loadFromContents(const QByteArray& contents, const QString& typeName) = 0;
    // The bytes to save.
    virtual QByteArray contentsForType(const QString& typeName) = 0;

    // Waits (running the main event loop) until no save of any document is in flight
    // (tests and orderly quit).
    static bool waitForPendingSaves(int timeoutMs);

private:
    QString fileURL_;
    QString saveError_;
    int state_ = Closed;
};

}  // namespace platform
