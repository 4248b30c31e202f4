#pragma once
// Shows one PDF that travels with the program among its resources (resources/pdf/NAME.pdf),
// page after page, under a bar with Done. A name that is not among the resources leaves the
// page empty with a one-line notice; nothing outside the resources is opened.
#include <QString>

#include "platform/ui/ViewController.h"

class QLabel;
class QPdfDocument;
class QPdfView;
class QPushButton;

class PdfViewer : public platform::ViewController {
    Q_OBJECT
public:
    // initWithNibName:bundle:withUrl: (the resource's name without ".pdf")
    explicit PdfViewer(const QString& name, QWidget* parent = nullptr);
    ~PdfViewer() override;

    void viewDidLoad() override;
    void donePressed();
    unsigned supportedInterfaceOrientations() const { return 30; }

    // The resource path of a name, or empty when the resources hold no such PDF.
    static QString resourcePathForName(const QString& name);

    QString pdfName;
    QString pdfPath;  // the resource found at load, empty when none
    QPdfDocument* document = nullptr;
    QPdfView* pdfView = nullptr;
    QLabel* titleLabel = nullptr;
    QLabel* notice = nullptr;
    QPushButton* doneButton = nullptr;
};
