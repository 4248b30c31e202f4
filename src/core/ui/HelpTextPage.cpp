/*
 * Builds a page of plain text under a row holding a Done button and hands back both widgets, so
 * that the caller can connect the button.
 */
#include "core/ui/HelpTextPage.h"

#include <QFont>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace HelpTextPage {

Parts build(QWidget* owner, const QString& body) {
    Parts parts;
    auto* layout = new QVBoxLayout(owner);
    auto* top = new QHBoxLayout;
    parts.done = new QPushButton("Done", owner);
    top->addStretch();
    top->addWidget(parts.done);
    layout->addLayout(top);
    parts.text = new QTextBrowser(owner);
    layout->addWidget(parts.text);
    QFont font;
    // The design's face, with the desktop's usual sans faces behind it.
    font.setFamilies({"Trebuchet MS", "DejaVu Sans", "Liberation Sans", "sans-serif"});
    font.setPointSize(16);
    parts.text->setFont(font);
    // Unlike setText, this never takes a body with tags in it for rich text.
    parts.text->setPlainText(body);
    return parts;
}

}  // namespace HelpTextPage
