/*
 * Keeps a note on disk of the file moves of one rename, so that a later start can complete or
 * reverse them. begin writes the note and must succeed before the first move; end, which the
 * destructor also runs, removes it. Neither moves a file. recoverAll picks up the notes left
 * behind and compares the noted names with what exists to see how far each rename came.
 */
#include "storage/files/RenameJournal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

#include "platform/Log.h"
#include "platform/files/AtomicFile.h"
#include "platform/files/DataFolder.h"
#include "platform/files/UbiquityContainer.h"

using platform::logf;
using platform::UbiquityContainer;

namespace {

// A note is read back only as the moves a rename makes: both names bare, in one existing folder.
bool readMoves(const QString& notePath, RenameJournal::Moves* moves) {
    QFile f(notePath);
    if (!f.open(QIODevice::ReadOnly) || f.size() > (1 << 20)) return false;
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll());
    const QJsonArray list = doc.object().value("moves").toArray();
    // recover takes moves.front(), so an empty list has to fail here.
    if (list.isEmpty()) return false;
    for (const QJsonValue& v : list) {
        const QString from = v.toObject().value("from").toString();
        const QString to = v.toObject().value("to").toString();
        const QFileInfo a(from), b(to);
        // Folders are compared as text: "/d/a" to "/d/b" passes if /d is a folder, "/d/a" to
        // "/e/a" does not. One bad pair rejects the whole note.
        if (!a.isAbsolute() || !b.isAbsolute() || a.path() != b.path() || a.fileName().isEmpty() ||
            b.fileName().isEmpty() || a.fileName() == b.fileName() || !QFileInfo(a.path()).isDir())
            return false;
        moves->emplace_back(from, to);
    }
    return true;
}

bool move(const QString& from, const QString& to) {
    QString error;
    if (UbiquityContainer::moveItem(from, to, &error)) return true;
    logf("Error renaming file %s to %s: %s", qPrintable(QFileInfo(from).fileName()),
         qPrintable(QFileInfo(to).fileName()), qPrintable(error));
    return false;
}

}  // namespace

RenameJournal::~RenameJournal() { end(); }

bool RenameJournal::begin(const Moves& moves, QString* error) {
    QJsonArray list;
    for (const auto& [from, to] : moves) list.append(QJsonObject{{"from", from}, {"to", to}});
    const QString path = QDir(platform::dataDir())
                             .filePath(QString::fromLatin1(kPrefix) + QUuid::createUuid().toString(QUuid::Id128) +
                                       QString::fromLatin1(kSuffix));
    QString why;
    if (!platform::AtomicFile::writeWhole(path, QJsonDocument(QJsonObject{{"moves", list}}).toJson(), &why,
                                          platform::AtomicFile::Confinement::DataFolder,
                                          platform::AtomicFile::Replace::No)) {
        if (error) *error = QStringLiteral("the rename cannot be noted first (%1)").arg(why);
        return false;
    }
    // Set only after the write succeeded, so after a failed begin end has nothing to remove.
    path_ = path;
    return true;
}

void RenameJournal::end() {
    if (path_.isEmpty()) return;
    if (!QFile::remove(path_)) logf("Error removing the rename note %s", qPrintable(path_));
    // Forgotten even when the removal failed, so the destructor does not try again; the note then
    // stays for recoverAll.
    path_.clear();
}

bool RenameJournal::recover(const QString& notePath) {
    Moves moves;
    if (!readMoves(notePath, &moves)) {
        logf("The rename note %s cannot be read as a rename; it is removed",
             qPrintable(QFileInfo(notePath).fileName()));
        return QFile::remove(notePath);
    }
    // Forward where nothing stands in the way: the user asked for the new name.
    bool blocked = false;
    // One pair with both names present turns the whole rename back. Take a to x and b to y,
    // stopped after the first move: b is moved on to y, but if a y already exists, x goes back to
    // a and b stays.
    for (const auto& [from, to] : moves)
        blocked = blocked || (UbiquityContainer::itemExists(from) && UbiquityContainer::itemExists(to));
    bool whole = true;
    for (const auto& [from, to] : moves) {
        const bool atOld = UbiquityContainer::itemExists(from), atNew = UbiquityContainer::itemExists(to);
        // The move stands left of && so that an earlier failure does not keep later files from
        // being tried. A pair with neither name present is passed over and is no failure.
        if (!blocked && atOld && !atNew) whole = move(from, to) && whole;
        if (blocked && !atOld && atNew) whole = move(to, from) && whole;
    }
    const QString first = QFileInfo(moves.front().first).completeBaseName();
    const QString second = QFileInfo(moves.front().second).completeBaseName();
    logf(blocked ? "The rename of %s to %s that a stop cut short is undone"
                 : "The rename of %s to %s that a stop cut short is finished",
         qPrintable(first), qPrintable(second));
    // A move that failed is tried again at the next start.
    return whole && QFile::remove(notePath);
}

int RenameJournal::recoverAll(const QString& dataFolder) {
    // The prefix starts with a dot, so without QDir::Hidden the notes would not be listed where a
    // dot hides a file.
    const QStringList notes = QDir(dataFolder)
                                  .entryList({QString::fromLatin1(kPrefix) + "*" + QString::fromLatin1(kSuffix)},
                                             QDir::Files | QDir::Hidden | QDir::NoSymLinks);
    for (const QString& note : notes) recover(QDir(dataFolder).filePath(note));
    return int(notes.size());
}
