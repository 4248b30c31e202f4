#pragma once
// The settings-menu cell: icon, title, subtitle over a background image. The menu recolours it
// with formatText every time it fills the row.
#include <cstdint>

#include <QImage>
#include <QString>
#include <QWidget>

class QLabel;

class QvlCell : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* kReuseIdentifier = "QvlCell";

    // initWithFrame:reuseIdentifier: — the frame is not used.
    explicit QvlCell(const QString& reuseIdentifier = QString::fromLatin1(kReuseIdentifier), QWidget* parent = nullptr);

    QString reuseIdentifier() const { return reuseIdentifier_; }

    void setQvlLabel(const QString& text);
    void setQvlDetailLabel(const QString& text);
    void setQvlImage(const QImage& image);

    // Non-zero: black text on the light background; zero: white text on the dark background.
    void formatText(int32_t light);
    // Exactly 1: the blue table-of-contents background with white text; else the light look.
    void setTocAlpha(float a);

    // The platform cell's own selection state, nothing added.
    void setSelected(bool selected, bool animated = false);
    bool isSelected() const { return selected_; }

    QLabel* qvlCellLabel = nullptr;
    QLabel* qvlCellDetailLabel = nullptr;
    QLabel* qvlCellImage = nullptr;
    QLabel* bkg = nullptr;

private:
    static void colorLabel(QLabel* label, const QColor& text, const QColor& background);
    static void fillBackground(QLabel* view, const QColor& background);
    QString reuseIdentifier_;
    bool selected_ = false;
};
