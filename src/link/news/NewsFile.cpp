/*
 * Turns the downloaded notice bytes into a NewsFile: decode, split into lines, then read the
 * fields by position. A short file keeps the struct's defaults for the lines it lacks, and the
 * identifier and the address pass their own checks before they are stored.
 */
#include "link/news/NewsFile.h"

#include <QRegularExpression>
#include <QStringDecoder>

#include "platform/Defaults.h"

namespace {
QStringList splitLines(const QString& text) {
    static const QRegularExpression breaks(QStringLiteral("\\r\\n|\\r|\\n"));
    QStringList lines = text.split(breaks);
    // split() leaves an empty last piece after a final break: "a" plus LF gives "a" and "", and
    // becomes one line.
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
}
}  // namespace

NewsFile parseNewsFile(const QByteArray& bytes) {
    NewsFile news;
    QStringDecoder decoder(QStringDecoder::Utf8);
    // The conversion to QString does the decoding, so hasError() can be asked only after this
    // line.
    const QString text = decoder.decode(bytes);
    if (decoder.hasError()) return news;
    news.lines = splitLines(text);
    const QStringList& l = news.lines;
    if (l.size() > 0 && isUsableNewsIdentifier(l[0])) news.identifier = l[0];
    if (l.size() > 1) {
        const long long limit = platform::Defaults::integerValue(l[1]);
        // Out of range gives 1, not the nearest bound: 10 stays 10, 11 becomes 1.
        news.limit = limit >= 1 && limit <= 10 ? int(limit) : 1;
    }
    if (l.size() > 2 && !l[2].isEmpty()) news.country = l[2];
    if (l.size() > 3 && !l[3].isEmpty()) news.title = l[3];
    if (l.size() > 4) news.message = l[4];
    if (l.size() > 5) news.detailsUrl = newsDetailsUrl(l[5]);
    return news;
}

bool isUsableNewsIdentifier(const QString& identifier) {
    static const QRegularExpression allowed(QStringLiteral("^[A-Za-z0-9_-]{1,64}$"));
    return allowed.match(identifier).hasMatch();
}

QString newsCounterKey(const QString& identifier) { return QStringLiteral("news/") + identifier; }

QUrl newsDetailsUrl(const QString& line) {
    const QUrl url(line.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty()) return {};
    return url;
}
