/*
 * Shows a PDF from the program's resources under a bar with its title and a Done button. The
 * constructor only stores the name; viewDidLoad builds the widgets, turns the name into a resource
 * path and loads it. When either step fails, a notice appears and pdfPath stays empty.
 */
#include "core/ui/PdfViewer.h"

#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QPdfDocument>
#include <QPdfView>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/FileNames.h"
#include "core/hub/GeneratorPanel.h"
#include "platform/Localized.h"
#include "platform/Log.h"

PdfViewer::PdfViewer(const QString& name, QWidget* parent) : platform::ViewController(parent), pdfName(name) {
    setTitle(name);
}

PdfViewer::~PdfViewer() = default;

QString PdfViewer::resourcePathForName(const QString& name) {
    // Only a bare name picks a resource; "../x" or "a/b" name nothing.
    const QString bare = FileNames::bareName(name);
    // The name must equal its bare form, so one with a path in it is refused and not trimmed to
    // fit.
    if (bare.isEmpty() || bare != name) return {};
    // The ":/" prefix stands for Qt's resource system: "manual" becomes ":/pdf/manual.pdf".
    const QString path = QStringLiteral(":/pdf/%1.pdf").arg(bare);
    return QFile::exists(path) ? path : QString();
}

void PdfViewer::viewDidLoad() {
    GeneratorPanel::hideStatusBarFor(this);
    auto* bar = new QWidget(this);
    doneButton = new QPushButton(platform::localized("Done"), bar);
    titleLabel = new QLabel(pdfName, bar);
    titleLabel->setTextFormat(Qt::PlainText);
    titleLabel->setAlignment(Qt::AlignCenter);
    auto* h = new QHBoxLayout(bar);
    h->addWidget(titleLabel, 1);
    h->addWidget(doneButton);
    document = new QPdfDocument(this);
    pdfView = new QPdfView(this);
    pdfView->setPageMode(QPdfView::PageMode::MultiPage);
    pdfView->setZoomMode(QPdfView::ZoomMode::FitToWidth);
    // The view is attached to the still empty document and follows it once load() fills it.
    pdfView->setDocument(document);
    notice = new QLabel(this);
    notice->setTextFormat(Qt::PlainText);
    notice->setAlignment(Qt::AlignCenter);
    notice->hide();
    auto* v = new QVBoxLayout(this);
    v->addWidget(bar);
    v->addWidget(notice);
    v->addWidget(pdfView, 1);
    connect(doneButton, &QPushButton::clicked, this, [this] { donePressed(); });

    pdfPath = resourcePathForName(pdfName);
    // The empty test comes first, so load() never runs without a path. A resource that exists but
    // cannot be read as a PDF takes the same branch as a missing one.
    if (pdfPath.isEmpty() || document->load(pdfPath) != QPdfDocument::Error::None) {
        platform::logf("PdfViewer: no document \"%s\"", qPrintable(pdfName));
        notice->setText(platform::localized("This document is not available: %1").arg(pdfName));
        notice->show();
        // Keeps the rule that a non-empty pdfPath means a loaded document.
        pdfPath.clear();
    }
}

void PdfViewer::donePressed() { dismissViewController(true); }
