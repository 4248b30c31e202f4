/*
 * Loads and saves a document in two steps: file work on a pool thread, then a block on the main
 * thread that updates the document's URL, state and error and runs the completion. Each block
 * holds a shared pointer to the document, so it outlives the work. A shared count of unfinished
 * saves lets a caller wait for them all.
 */
#include "platform/files/Document.h"

#include <atomic>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QThreadPool>
#include <QCoreApplication>

#include "platform/Dispatch.h"
#include "platform/files/AtomicFile.h"
#include "platform/Log.h"

namespace platform {
namespace {

std::atomic<int> pendingSaves{0};

}  // namespace

Document::Document(const QString& fileURL) : fileURL_(QDir::cleanPath(fileURL)) {}

Document::~Document() = default;

QString Document::fileType() const { return QFileInfo(fileURL_).suffix(); }

void Document::openWithCompletion(Completion completion) {
    auto self = shared_from_this();
    QThreadPool::globalInstance()->start([self, completion = std::move(completion)] {
        // Only an item that is on this machine opens; a placeholder does not.
        QFile f(self->fileURL_);
        bool ok = QFileInfo(self->fileURL_).isFile() && f.open(QIODevice::ReadOnly);
        const QByteArray bytes = ok ? f.readAll() : QByteArray();
        // readAll hands back what it got before an error, so a partly read file is turned into a
        // failure here.
        if (ok && f.error() != QFile::NoError) ok = false;
        runOnMain([self, completion, ok, bytes] {
            bool loaded = false;
            if (ok) {
                loaded = self->loadFromContents(bytes, self->fileType());
                if (loaded) self->state_ = Normal;
            }
            if (completion) completion(loaded);
        });
    });
}

void Document::saveToURL(const QString& url, SaveOperation operation, Completion completion) {
    auto self = shared_from_this();
    const QString target = QDir::cleanPath(url);
    // Taken before the worker starts, so later edits are not in this save. The type follows the
    // target: saving a.txt as b.md asks for "md".
    const QByteArray bytes = contentsForType(QFileInfo(target).suffix());
    pendingSaves.fetch_add(1);
    QThreadPool::globalInstance()->start([self, target, bytes, operation, completion = std::move(completion)] {
        bool ok = true;
        QString error;
        if (operation == SaveOperation::ForOverwriting && !QFileInfo(target).isFile()) {
            ok = false;
            error = QStringLiteral("%1: no such document").arg(target);
        }
        if (ok) {
            // The container may be a folder a sync tool keeps outside the data folder.
            ok = AtomicFile::writeWhole(target, bytes, &error, AtomicFile::Confinement::None);
            if (!ok) logf("Document not saved: %s", qPrintable(error));
        }
        runOnMain([self, target, ok, error, completion] {
            self->saveError_ = error;
            if (ok) {
                self->fileURL_ = target;
                self->state_ = Normal;
            } else {
                // Added to the bits already set: a closed document (1) whose save fails becomes 5.
                self->state_ |= SavingError;
            }
            // Lowered before the completion runs, so a completion that waits for pending saves
            // does not wait for its own.
            pendingSaves.fetch_sub(1);
            if (completion) completion(ok);
        });
    });
}

void Document::closeWithCompletion(Completion completion) {
    auto self = shared_from_this();
    state_ = Closed;
    runOnMain([self, completion = std::move(completion)] {
        if (completion) completion(true);
    });
}

bool Document::waitForPendingSaves(int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    // The count falls only in blocks run on the main thread, so events are processed between
    // checks; sleeping alone there would last until the timeout.
    while (pendingSaves.load() > 0) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

}  // namespace platform
