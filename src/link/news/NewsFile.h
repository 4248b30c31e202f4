#pragma once
// The news notice file: a small UTF-8 text downloaded from the object store, one field a
// line (identifier, showing limit, country, title, message, details address). Parsed
// strictly: it comes from outside.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>

struct NewsFile {
    QStringList lines;   // every line as read (for the log)
    QString identifier;  // empty: no usable identifier
    int limit = 1;       // 1..10
    QString country = QStringLiteral("All");
    QString title = QStringLiteral("Welcome to Quorvex");
    QString message;
    QUrl detailsUrl;  // empty: no "See Details" button
};

// Files larger than this are not read.
constexpr qint64 kMaxNewsFileBytes = 64 * 1024;

// Lines break at LF, CR or CRLF (one break); a final line break ends the last line. A file
// that is not valid UTF-8 has no lines.
NewsFile parseNewsFile(const QByteArray& bytes);
// 1 to 64 of A-Z, a-z, 0-9, "_" and "-": an identifier only ever names its own counter.
bool isUsableNewsIdentifier(const QString& identifier);
// The settings key of a notice's showing counter: "news/<identifier>".
QString newsCounterKey(const QString& identifier);
// An https address with a host, else an empty URL.
QUrl newsDetailsUrl(const QString& line);
