// The PDF viewer shows a PDF of the resources, and only that: page 1 of the bundled guide
// renders with dark text on white, a name the resources do not hold (or one that would reach
// outside them) leaves the page empty with a notice, and Done closes it.
#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <QTest>
#include <QLabel>
#include <QPdfDocument>
#include <QPdfView>
#include <QPushButton>
#include <gtest/gtest.h>

#include "core/ui/PdfViewer.h"
#include "support/WaitFor.h"

namespace {

// Share of pixels that are clearly dark (text) in an image of a page.
double darkShare(const QImage& page) {
    qint64 dark = 0;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x)
            if (qGray(page.pixel(x, y)) < 96) ++dark;
    return double(dark) / double(page.width() * page.height());
}

}  // namespace

TEST(PdfViewerTest, RendersPageOneOfTheBundledGuide) {
    PdfViewer viewer(QStringLiteral("QuickGuide"));
    viewer.resize(800, 1000);
    viewer.loadViewIfNeeded();
    ASSERT_EQ(viewer.document->status(), QPdfDocument::Status::Ready);
    EXPECT_EQ(viewer.document->pageCount(), 1);
    EXPECT_TRUE(viewer.notice->isHidden());
    const QImage rendered = viewer.document->render(0, QSize(595, 842));
    ASSERT_FALSE(rendered.isNull());
    // The page is rendered with a transparent ground; lay it on paper.
    QImage page(rendered.size(), QImage::Format_RGB32);
    page.fill(Qt::white);
    QPainter(&page).drawImage(0, 0, rendered);
    EXPECT_GT(qGray(page.pixel(5, 5)), 240);  // the page is white
    const double share = darkShare(page);
    EXPECT_GT(share, 0.002);  // there is text on it
    EXPECT_LT(share, 0.2);

    // The view shows the document it was given.
    // The view renders its pages in the background.
    viewer.show();
    double shownShare = 0;
    EXPECT_TRUE(waitFor([&] { return (shownShare = darkShare(viewer.pdfView->grab().toImage())) > 0.0005; }, 15000))
        << "dark share " << shownShare;
}

TEST(PdfViewerTest, NamesOutsideTheResourcesShowNothing) {
    for (const char* name : {"NoSuchGuide", "../QuickGuide", "pdf/QuickGuide", "", "QuickGuide.pdf"}) {
        PdfViewer viewer{QString::fromUtf8(name)};
        viewer.loadViewIfNeeded();
        EXPECT_TRUE(viewer.pdfPath.isEmpty()) << name;
        EXPECT_EQ(viewer.document->pageCount(), 0) << name;
        EXPECT_FALSE(viewer.notice->isHidden()) << name;
    }
}

TEST(PdfViewerTest, DoneDismisses) {
    platform::ViewController host;
    host.resize(1024, 768);
    host.show();
    auto* viewer = new PdfViewer(QStringLiteral("QuickGuide"), &host);
    host.presentViewController(viewer, false);
    ASSERT_EQ(host.presentedViewController(), viewer);
    viewer->doneButton->click();
    EXPECT_EQ(host.presentedViewController(), nullptr);
}
