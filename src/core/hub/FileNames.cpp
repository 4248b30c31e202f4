/*
 * Refuses an unsuitable name outright instead of cleaning it, so the caller gets it back unchanged
 * or empty.
 */
#include "core/hub/FileNames.h"

namespace FileNames {

QString bareName(const QString& name) {
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) return {};
    // Counted in bytes: 128 letters é make 256 and are refused.
    if (name.toUtf8().size() > 255) return {};
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        if (u == '/' || u == '\\' || u < 0x20 || u == 0x7F || (u >= 0x80 && u < 0xA0) ||
            u == 0x2028 || u == 0x2029)
            return {};
    }
    return name;
}

}  // namespace FileNames
