#pragma once
// The web view of the information pages: shows our own HTML pages from the help folder of the
// resources and nothing else. Links to other help pages are followed inside the view (with a
// history for Back); https links go to the system browser; every other link is refused.
#include <functional>

#include <QTextBrowser>
#include <QUrl>

class HelpBrowser : public QTextBrowser {
    Q_OBJECT
public:
    explicit HelpBrowser(QWidget* parent = nullptr);

    // The folder the pages are read from: ":/help" unless a test points elsewhere.
    static QString helpRoot();
    static void setHelpRootForTesting(const QString& folder);  // empty restores ":/help"

    // The page's file, looked up as <name>.html, then <name>.htm; empty when neither exists or
    // the name is not a bare page name.
    static QString pathForPage(const QString& page);
    static QUrl urlForPath(const QString& path);
    // True for a file directly in the help folder (what a page may show or link to).
    static bool isHelpFile(const QUrl& url);

    // Hands an https address to the system browser; refuses (and logs) any other. done, when
    // given, hears on the main thread whether a browser took it (false at once when refused).
    static bool openExternal(const QUrl& url, std::function<void(bool)> done = {});

    // Shows the page at url (already checked), or reloads it when it is the page shown.
    void showPage(const QUrl& url);
    // A link of the page was activated.
    void followLink(const QUrl& link);

    // The text three times larger (the phone look of the pages).
    void enlargeText();
    bool textEnlarged() const { return enlarged_; }

    // Runs after every page shown, followed or gone back to.
    std::function<void()> onNavigationFinished;

    QVariant loadResource(int type, const QUrl& name) override;

private:
    void finished();
    bool enlarged_ = false;
};
