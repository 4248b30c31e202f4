#pragma once
// Places the platform's audio route picker in a view.
class QWidget;
namespace platform {
class AudioRoutePicker;
}

class MpVolViewMaker {
public:
    // mpVolView: makes the picker, white active tint, frame = the view's bounds, added to the
    // view; answers it.
    static platform::AudioRoutePicker* mpVolView(QWidget* view);
};
