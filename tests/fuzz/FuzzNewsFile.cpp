// The news notice file from the object store, any bytes: every field within its bounds, an
// identifier only of the allowed characters, a details address only https with a host.
#include "FuzzEntry.h"
#include "link/news/NewsFile.h"

static int fuzzNewsFile(const uint8_t* data, size_t size) {
    if (qint64(size) > kMaxNewsFileBytes) return 0;
    const NewsFile news = parseNewsFile(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    FUZZ_CHECK(news.limit >= 1 && news.limit <= 10);
    FUZZ_CHECK(news.identifier.isEmpty() || isUsableNewsIdentifier(news.identifier));
    FUZZ_CHECK(news.identifier.size() <= 64);
    for (const QChar c : news.identifier) {
        const ushort u = c.unicode();
        FUZZ_CHECK((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '_' || u == '-');
    }
    if (!news.detailsUrl.isEmpty()) {
        FUZZ_CHECK(news.detailsUrl.scheme() == QLatin1String("https"));
        FUZZ_CHECK(!news.detailsUrl.host().isEmpty());
        FUZZ_CHECK(news.detailsUrl.isValid());
    }
    for (const QString& line : news.lines) FUZZ_CHECK(!line.contains('\n') && !line.contains('\r'));
    FUZZ_CHECK(!news.title.isEmpty() && !news.country.isEmpty());
    return 0;
}

QUORVEX_FUZZ_ENTRY(newsFile, fuzzNewsFile)
