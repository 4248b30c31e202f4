#pragma once
// What a record's rename is doing, written before its first move: a rename cut short by a kill
// or a power loss is found at the next start and finished (or, where a file of a new name is in
// the way, undone), so that the record is whole under one name either way. One note per rename,
// in the data folder, named ".rename-….journal".
#include <utility>
#include <vector>

#include <QString>

class RenameJournal {
public:
    using Moves = std::vector<std::pair<QString, QString>>;

    RenameJournal() = default;
    // The rename's end ends the note (when it was not ended already).
    ~RenameJournal();
    RenameJournal(const RenameJournal&) = delete;
    RenameJournal& operator=(const RenameJournal&) = delete;

    // Notes the moves (each from and to in one folder) before the first is made; false with the
    // reason when the note cannot be written, and then nothing may be moved.
    bool begin(const Moves& moves, QString* error);
    // The rename is over, done or moved back: its note goes.
    void end();

    // Every rename that a stop cut short below the data folder: its moves are finished where
    // each file is still under its old name or already under its new one, else the moved files
    // go back. Answers how many notes were found; each is removed once its record is whole.
    static int recoverAll(const QString& dataFolder);

    // The note's name pattern (tests).
    static constexpr const char* kPrefix = ".rename-";
    static constexpr const char* kSuffix = ".journal";

private:
    static bool recover(const QString& notePath);
    QString path_;
};
