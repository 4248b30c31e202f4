#pragma once
// Helpers shared by the DropBoxHelper sources (not part of the facade).
#include <QString>
#include <QVariantMap>

namespace dropbox_detail {

// The trimmed name when it is one bare path component, else a null string.
QString bareComponent(const QString& name);
// The platform's whitespace set without line breaks: blanks and tabs.
QString trimBlanks(const QString& s);
// Whether path (cleaned) lies strictly inside folder.
bool isInside(const QString& path, const QString& folder);
// Resolves and publishes C; false without a container.
bool resolveContainer();
bool isICloudMode();
bool noLocalStorage();
// Posts on the calling thread.
void post(const char* name, const QVariantMap& userInfo = {});

}  // namespace dropbox_detail
