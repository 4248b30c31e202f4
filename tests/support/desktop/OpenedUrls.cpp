#include "support/desktop/OpenedUrls.h"

#include <QDesktopServices>

OpenedUrls::OpenedUrls(std::initializer_list<const char*> schemes) {
    for (const char* scheme : schemes) {
        schemes_ << scheme;
        QDesktopServices::setUrlHandler(scheme, this, "open");
    }
}

OpenedUrls::~OpenedUrls() {
    for (const QString& scheme : schemes_) QDesktopServices::unsetUrlHandler(scheme);
}
