#pragma once
#include <QString>

namespace platform {
// The localised text for a key (resources/strings/<language>.json); the key itself when none.
QString localized(const QString& key);
// Chooses the language table ("en" unless another table exists for the given language).
void setLanguage(const QString& language);
}  // namespace platform
