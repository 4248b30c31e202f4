/*
 * Shows help pages and decides where each link may lead. Pages and the resources they load have to
 * pass isHelpFile, which compares resolved paths with the help folder. showPage and followLink
 * both end in finished(), which tells the owner through onNavigationFinished. Addresses outside
 * the help go through openExternal, which accepts https only.
 */
#include "core/ui/HelpBrowser.h"

#include <QDir>
#include <QFileInfo>
#include <QScrollBar>

#include "platform/ui/Application.h"
#include "platform/Log.h"

namespace {

QString& rootOverride() {
    static QString root;
    return root;
}

// A page name as the screens pass it: no folders, no dots of their own, no control characters.
bool isBarePageName(const QString& name) {
    // An empty name and the two folder names are refused, as are both kinds of slash, so the name
    // cannot change the folder it is joined to in pathForPage.
    if (name.isEmpty() || name == "." || name == "..") return false;
    for (QChar c : name)
        if (c == '/' || c == '\\' || c.category() == QChar::Other_Control) return false;
    return true;
}

QString localPathOf(const QUrl& url) {
    // The url's path keeps its leading slash: qrc:/help/a.html becomes :/help/a.html. Other
    // schemes give an empty path, which isHelpFile refuses.
    if (url.scheme() == "qrc") return ":" + url.path();
    if (url.isLocalFile()) return url.toLocalFile();
    return {};
}

}  // namespace

HelpBrowser::HelpBrowser(QWidget* parent) : QTextBrowser(parent) {
    // With this off, Qt only reports a click through anchorClicked and does not navigate, so
    // followLink makes every decision.
    setOpenLinks(false);
    setOpenExternalLinks(false);
    connect(this, &QTextBrowser::anchorClicked, this, [this](const QUrl& link) { followLink(link); });
    // Back through the history is a navigation too.
    connect(this, &QTextBrowser::historyChanged, this, [this] {
        // setSource changes the history as well, so showing a new page can run the callback here
        // and again from finished(); a handler must bear repeats.
        if (onNavigationFinished) onNavigationFinished();
    });
}

QString HelpBrowser::helpRoot() { return rootOverride().isEmpty() ? QStringLiteral(":/help") : rootOverride(); }

void HelpBrowser::setHelpRootForTesting(const QString& folder) { rootOverride() = folder; }

QString HelpBrowser::pathForPage(const QString& page) {
    if (!isBarePageName(page)) return {};
    for (const char* ext : {".html", ".htm"}) {
        const QString path = helpRoot() + "/" + page + ext;
        const QFileInfo fi(path);
        if (fi.isFile() && isHelpFile(urlForPath(path))) return path;
    }
    return {};
}

QUrl HelpBrowser::urlForPath(const QString& path) {
    if (path.startsWith(":/")) {
        QUrl u;
        u.setScheme("qrc");
        // Drops the colon but keeps the slash, the reverse of localPathOf.
        u.setPath(path.mid(1));
        return u;
    }
    return QUrl::fromLocalFile(path);
}

bool HelpBrowser::isHelpFile(const QUrl& url) {
    const QString path = localPathOf(url);
    if (path.isEmpty()) return false;
    const QString root = helpRoot();
    if (root.startsWith(":")) {
        // Resources cannot hold links; the clean path must sit in the help folder.
        const QString clean = QDir::cleanPath(path);
        // The slash after the root keeps a sibling such as :/helpers/a.html from matching :/help.
        // Cleaning comes first, so :/help/../a.html is compared as :/a.html and refused.
        return clean.startsWith(root + "/") && QFileInfo(clean).isFile();
    }
    // A real folder (tests): resolve links so nothing leads out of it.
    const QString canonRoot = QFileInfo(root).canonicalFilePath();
    const QString canon = QFileInfo(path).canonicalFilePath();
    // canonicalFilePath is empty for a path that does not exist, so a missing root or file is
    // refused.
    return !canonRoot.isEmpty() && !canon.isEmpty() && canon.startsWith(canonRoot + "/") && QFileInfo(canon).isFile();
}

bool HelpBrowser::openExternal(const QUrl& url, std::function<void(bool)> done) {
    if (url.scheme().compare("https", Qt::CaseInsensitive) != 0 || url.host().isEmpty()) {
        platform::logf("refused to open %s", qPrintable(url.toString()));
        // On refusal done runs before this method returns, so the caller must be ready for it at
        // once.
        if (done) done(false);
        return false;
    }
    platform::Application::shared().openURL(url.toString(), std::move(done));
    return true;
}

void HelpBrowser::showPage(const QUrl& url) {
    if (!isHelpFile(url)) {
        platform::logf("refused help page %s", qPrintable(url.toString()));
        return;
    }
    // Fragments are ignored in the comparison, so a.html#x and a.html#y count as the same page and
    // are reloaded.
    if (source().adjusted(QUrl::RemoveFragment) == url.adjusted(QUrl::RemoveFragment)) {
        reload();
        if (url.hasFragment()) scrollToAnchor(url.fragment());
    } else {
        setSource(url);
    }
    if (!url.hasFragment()) verticalScrollBar()->setValue(0);
    finished();
}

// https is tested first, then other foreign schemes, so only relative, qrc and file links reach
// the help folder check.
void HelpBrowser::followLink(const QUrl& link) {
    if (link.scheme().compare("https", Qt::CaseInsensitive) == 0) {
        openExternal(link);
        return;
    }
    if (!link.isRelative() && link.scheme() != "qrc" && !link.isLocalFile()) {
        openExternal(link);  // refused and logged
        return;
    }
    // A relative link is resolved against the current page: b.html on qrc:/help/a.html becomes
    // qrc:/help/b.html.
    const QUrl target = link.isRelative() ? source().resolved(link) : link;
    if (target.adjusted(QUrl::RemoveFragment) == source().adjusted(QUrl::RemoveFragment)) {
        // A jump within the page neither loads anything nor calls finished().
        if (target.hasFragment()) scrollToAnchor(target.fragment());
        return;
    }
    if (!isHelpFile(target)) {
        platform::logf("refused link %s", qPrintable(link.toString()));
        return;
    }
    setSource(target);
    finished();
}

void HelpBrowser::enlargeText() {
    // Without this guard a second call would enlarge the text nine times.
    if (enlarged_) return;
    enlarged_ = true;
    QFont f = document()->defaultFont();
    // pointSizeF is -1 for a font sized in pixels, so that case scales the pixel size instead. A
    // 12 point font becomes 36.
    if (f.pointSizeF() > 0)
        f.setPointSizeF(f.pointSizeF() * 3.0);
    else
        f.setPixelSize(f.pixelSize() * 3);
    document()->setDefaultFont(f);
}

// Qt asks here for the page itself and for its images and style sheets. A refused name returns an
// empty variant, so nothing is loaded for it.
QVariant HelpBrowser::loadResource(int type, const QUrl& name) {
    const QUrl target = name.isRelative() ? source().resolved(name) : name;
    if (!isHelpFile(target)) return {};
    return QTextBrowser::loadResource(type, target);
}

void HelpBrowser::finished() {
    if (onNavigationFinished) onNavigationFinished();
}
