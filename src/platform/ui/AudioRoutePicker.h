#pragma once
// The desktop's audio route picker: a button whose menu lists the inputs and outputs there
// are (the sound server's sources and sinks, or the device's inputs), the ones in use checked.
// Choosing an input makes it the session's preferred input; choosing an output moves the
// route's output there (sound server only). Either way the device posts the route change the
// measuring screens rebuild on. Main thread.
#include <QList>
#include <QPushButton>
#include <QString>

class QMenu;

namespace platform {

class AudioRoutePicker : public QPushButton {
    Q_OBJECT
public:
    struct Entry {
        QString title;  // as the menu shows it
        QString uid;    // the device's stable name
        bool input = true;
        bool current = false;
        bool choosable = true;
    };

    explicit AudioRoutePicker(QWidget* parent = nullptr);

    // The active tint: the colour of the button's text and outline.
    void setActiveTintColor(const QColor& color);
    // What the menu lists, read from the device in use now (inputs first).
    QList<Entry> entries() const;
    // Chooses an entry as a click in the menu would; false when the device refused it.
    bool choose(const Entry& entry, QString* error = nullptr);

    QMenu* menu() const { return menu_; }

private:
    void fillMenu();
    QMenu* menu_;
};

}  // namespace platform
