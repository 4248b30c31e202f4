#pragma once
// The navigation controller that carries the settings menu and the save/recall screen: the
// platform's own, turning to every orientation.
#include "platform/ui/NavigationController.h"

class NavController : public platform::NavigationController {
    Q_OBJECT
public:
    // Interface orientations, as the platform's mask bits.
    enum Orientation : unsigned {
        Portrait = 1u << 1,
        PortraitUpsideDown = 1u << 2,
        LandscapeLeft = 1u << 4,
        LandscapeRight = 1u << 3,
    };

    explicit NavController(platform::ViewController* root, QWidget* parent = nullptr)
        : platform::NavigationController(root, parent) {}

    bool shouldAutorotate() const { return true; }
    unsigned supportedInterfaceOrientations() const {
        return Portrait | PortraitUpsideDown | LandscapeLeft | LandscapeRight;
    }
};
