/*
 * Turns the text of a vCard file into Contact values and answers lookups over them. Data passes a
 * fixed chain: physical lines are joined, name, parameters and value are separated,
 * quoted-printable is decoded, UTF-8 is read, and structured values are split before they are
 * unescaped. The stored state is just the path in Defaults; access checks and lookups go back to
 * the file, so a changed file shows at the next call.
 */
#include "platform/desktop/ContactStore.h"

#include <QFile>
#include <QStringList>

#include "platform/Defaults.h"

namespace platform {

namespace {

// Splits at separators that no backslash escapes.
QStringList splitUnescaped(const QString& value, QChar separator) {
    QStringList parts;
    QString current;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        if (c == '\\' && i + 1 < value.size()) {
            current += c;
            // The pair is copied with its backslash, so unescape can still resolve it later:
            // "a\;b;c" gives "a\;b" and "c".
            current += value[++i];
        } else if (c == separator) {
            parts << current;
            current.clear();
        } else {
            current += c;
        }
    }
    // Added even when empty, so an empty value gives one empty part and "a;" gives two.
    parts << current;
    return parts;
}

QString unescape(const QString& value) {
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        if (c != '\\' || i + 1 == value.size()) {
            out += c;
            continue;
        }
        const QChar n = value[++i];
        out += (n == 'n' || n == 'N') ? QChar('\n') : n;
    }
    return out;
}

QByteArray decodeQuotedPrintable(const QByteArray& in) {
    QByteArray out;
    for (qsizetype i = 0; i < in.size(); ++i) {
        // An "=" that starts no readable hex pair is copied literally, so damaged input keeps its
        // text.
        if (in[i] == '=' && i + 2 < in.size()) {
            bool ok = false;
            const int byte = in.mid(i + 1, 2).toInt(&ok, 16);
            if (ok) {
                out += char(byte);
                i += 2;
                continue;
            }
        }
        out += in[i];
    }
    return out;
}

// Physical lines joined into logical ones: folded continuations (a leading blank or tab) and
// quoted-printable soft breaks (a trailing "=").
QList<QByteArray> logicalLines(const QByteArray& text) {
    QList<QByteArray> lines;
    for (QByteArray line : text.split('\n')) {
        if (line.endsWith('\r')) line.chop(1);
        if (!lines.isEmpty() && !line.isEmpty() && (line[0] == ' ' || line[0] == '\t')) {
            lines.last() += line.mid(1);
            continue;
        }
        // The test looks at the line joined so far, whose head still names the encoding, so a
        // value broken over several lines keeps joining; a base64 line ending in "=" is left
        // alone.
        if (!lines.isEmpty() && lines.last().endsWith('=') && lines.last().toUpper().contains("QUOTED-PRINTABLE")) {
            lines.last().chop(1);
            lines.last() += line;
            continue;
        }
        lines << line;
    }
    return lines;
}

}  // namespace

std::vector<Contact> ContactStore::parseVCards(const QByteArray& text) {
    std::vector<Contact> cards;
    std::optional<Contact> card;
    for (const QByteArray& raw : logicalLines(text)) {
        const qsizetype colon = raw.indexOf(':');
        if (colon < 0) continue;
        QList<QByteArray> head = raw.left(colon).split(';');
        QByteArray name = head.takeFirst().trimmed().toUpper();
        if (const qsizetype dot = name.lastIndexOf('.'); dot >= 0) name = name.mid(dot + 1);  // "item1.ADR"
        const QByteArray params = head.join(';').toUpper();
        QByteArray bytes = raw.mid(colon + 1);
        // Decoded before UTF-8 is read, because one character may span several escapes: "=C3=A9"
        // is two bytes but one "é".
        if (params.contains("QUOTED-PRINTABLE")) bytes = decodeQuotedPrintable(bytes);
        const QString value = QString::fromUtf8(bytes);

        if (name == "BEGIN" && value.trimmed().compare("VCARD", Qt::CaseInsensitive) == 0) {
            // A BEGIN inside an open card drops the unfinished one; a card is kept only once its
            // END arrives.
            card = Contact();
            continue;
        }
        if (!card) continue;
        if (name == "END") {
            // With two cards already stored, this one becomes "vcard:3".
            if (card->identifier.isEmpty()) card->identifier = QStringLiteral("vcard:%1").arg(cards.size() + 1);
            cards.push_back(*card);
            card.reset();
        } else if (name == "UID") {
            card->identifier = unescape(value).trimmed();
        } else if (name == "N") {
            // Past the last part, value(i) gives an empty string, so a short N or ADR just leaves
            // fields empty.
            const QStringList p = splitUnescaped(value, ';');
            card->familyName = unescape(p.value(0));
            card->givenName = unescape(p.value(1));
        } else if (name == "ORG") {
            card->organizationName = unescape(splitUnescaped(value, ';').value(0));
        } else if (name == "NOTE") {
            card->note = unescape(value);
        } else if (name == "ADR") {
            const QStringList p = splitUnescaped(value, ';');
            // Parts 0 and 1 (post office box and extended address) are skipped. The braces fill
            // PostalAddress by position, so this order must follow its field order.
            card->postalAddresses.push_back({unescape(p.value(2)), unescape(p.value(3)), unescape(p.value(4)),
                                             unescape(p.value(5)), unescape(p.value(6))});
        }
    }
    return cards;
}

QString ContactStore::vCardFile() { return Defaults::standard().stringForKey(kFileKey); }

void ContactStore::setVCardFile(const QString& path) { Defaults::standard().setString(kFileKey, path); }

ContactStore::AuthorizationStatus ContactStore::authorizationStatus() {
    const QString path = vCardFile();
    if (path.isEmpty()) return AuthorizationStatus::NotDetermined;
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? AuthorizationStatus::Authorized : AuthorizationStatus::Denied;
}

void ContactStore::requestAccess(const std::function<void(bool)>& done) {
    if (done) done(authorizationStatus() == AuthorizationStatus::Authorized);
}

std::vector<Contact> ContactStore::allContacts() const {
    if (authorizationStatus() != AuthorizationStatus::Authorized) return {};
    QFile f(vCardFile());
    // The file can vanish after the access check, so a failed open is handled here too.
    if (!f.open(QIODevice::ReadOnly)) return {};
    return parseVCards(f.readAll());
}

// Parses the whole file on each call, so callers with many identifiers do better with one
// allContacts(). When identifiers repeat, the first card in the file wins.
std::optional<Contact> ContactStore::unifiedContactWithIdentifier(const QString& identifier) const {
    if (identifier.isEmpty()) return std::nullopt;
    for (const Contact& c : allContacts())
        if (c.identifier == identifier) return c;
    return std::nullopt;
}

}  // namespace platform
