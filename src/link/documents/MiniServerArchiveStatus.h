#pragma once
// The status record of one archive job: state, counts, current document and a message.
#include <cstdint>

#include <QString>

class MiniServerArchiveStatus {
public:
    enum State { Init = 0, Running = 1, Completed = 2, Error = 3 };

    MiniServerArchiveStatus();
    ~MiniServerArchiveStatus();

    int32_t state = Init;
    uint64_t totalDocuments = 0;
    uint64_t currentDocumentIndex = 0;
    QString currentDocumentName;
    QString message;

    // "init", "running", "completed", "error"; empty outside them.
    static QString stateName(int32_t state);
    // "<state>, <name>, <index> of <total>, message = '<message>'\n"
    QString description() const;
};
