#include "support/desktop/OpenedUrls.h"

#include <QDesktopServices>

#include "platform/ui/Application.h"

OpenedUrls::OpenedUrls(std::initializer_list<const char*> schemes) {
    for (const char* scheme : schemes) {
        schemes_ << scheme;
        QDesktopServices::setUrlHandler(scheme, this, "open");
    }
    // The program's own hand-off to the desktop: a scheme it handles opens, any other finds no program.
    platform::Application::setUrlOpener([this](const QUrl& url, std::function<void(bool)> done) {
        const bool handled = schemes_.contains(url.scheme());
        if (handled) open(url);
        if (done) done(handled);
    });
}

OpenedUrls::~OpenedUrls() {
    platform::Application::setUrlOpener({});
    for (const QString& scheme : schemes_) QDesktopServices::unsetUrlHandler(scheme);
}
