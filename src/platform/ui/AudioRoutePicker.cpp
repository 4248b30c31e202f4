/*
 * Builds the device menu afresh at every opening and turns a click into a route change. The list
 * comes from the sound server when the current device is a PulseAudioDevice, and otherwise from
 * the session's inputs and the route's outputs. A click carries a copy of its entry into choose(),
 * which switches to the device by uid and compares the route before and after to decide which
 * notice to post.
 */
#include "platform/ui/AudioRoutePicker.h"

#include <QMenu>

#include "platform/Log.h"
#include "platform/audio/AudioDevice.h"
#include "platform/audio/AudioSession.h"
#include "platform/audio/PulseAudioDevice.h"
#include "platform/ui/Appearance.h"
#include "platform/Localized.h"

namespace platform {

AudioRoutePicker::AudioRoutePicker(QWidget* parent) : QPushButton(parent), menu_(new QMenu(this)) {
    setText(localized("Audio Devices"));
    setToolTip(localized("Choose the input and output the program uses"));
    setMenu(menu_);
    // aboutToShow comes before the menu is drawn, so devices that came or went since the last
    // opening show up without the picker listening for them.
    connect(menu_, &QMenu::aboutToShow, this, [this] { fillMenu(); });
}

void AudioRoutePicker::setActiveTintColor(const QColor& color) {
    setStyleSheet(
        QStringLiteral("QPushButton { color: %1; border: 1px solid %1; border-radius: 4px; padding: 4px 10px; }"
                       "QPushButton:disabled { color: %2; border-color: %2; }")
            .arg(color.name(), disabledColor(color).name(QColor::HexArgb)));
}

QList<AudioRoutePicker::Entry> AudioRoutePicker::entries() const {
    QList<Entry> list;
    const AudioRouteDescription route = AudioSession::sharedInstance().currentRoute();
    auto inRoute = [](const QList<AudioPortDescription>& ports, const QString& uid) {
        for (const auto& p : ports)
            if (p.UID == uid) return true;
        return false;
    };
    if (auto* pulse = dynamic_cast<PulseAudioDevice*>(&currentAudioDevice())) {
        // A monitor source plays back what a sink puts out; it is no microphone, so it is not
        // listed as an input.
        for (const SoundDevice& d : pulse->sources())
            if (!d.isMonitor) list.push_back({d.portName(), d.uid, true, inRoute(route.inputs, d.uid), true});
        for (const SoundDevice& d : pulse->sinks())
            list.push_back({d.portName(), d.uid, false, inRoute(route.outputs, d.uid), true});
        return list;
    }
    for (const AudioPortDescription& p : AudioSession::sharedInstance().availableInputs())
        list.push_back({p.portName, p.UID, true, inRoute(route.inputs, p.UID), true});
    // Without a sound server the output follows the device; it is shown, not chosen.
    for (const AudioPortDescription& p : route.outputs) list.push_back({p.portName, p.UID, false, true, false});
    return list;
}

bool AudioRoutePicker::choose(const Entry& entry, QString* error) {
    if (!entry.choosable) return false;
    AudioSession& session = AudioSession::sharedInstance();
    const AudioRouteDescription before = session.currentRoute();
    bool done = false;
    if (entry.input) {
        // The entry may be older than the present device list, so its uid is looked up again. When
        // it is gone the loop ends with done still false.
        for (const AudioPortDescription& p : session.availableInputs())
            if (p.UID == entry.uid) {
                done = session.setPreferredInput(&p, error);
                break;
            }
    } else if (auto* pulse = dynamic_cast<PulseAudioDevice*>(&currentAudioDevice())) {
        done = pulse->pinDevice(entry.uid);
    }
    if (!done) {
        // A reason already given by the device is kept. The general text fills in only when there
        // is none, as when the uid was not found.
        if (error && error->isEmpty()) *error = localized("%1 is no longer there").arg(entry.title);
        return false;
    }
    // A choice made here changes the route as plugging a device in would: the measuring
    // screens rebuild on a new input, the output alone is an override.
    const AudioRouteDescription after = session.currentRoute();
    auto uids = [](const QList<AudioPortDescription>& ports) {
        QStringList list;
        for (const auto& p : ports) list << p.UID;
        return list;
    };
    // Inputs are compared first, so one choice posts at most one notice. Inputs [a] to [b] with
    // outputs [x] to [y] posts only the new-device reason; outputs alone changing posts the
    // override; picking the device already in use changes neither list and posts nothing.
    if (uids(before.inputs) != uids(after.inputs))
        session.postRouteChange(AudioSessionRouteChangeReasonNewDeviceAvailable, before);
    else if (uids(before.outputs) != uids(after.outputs))
        session.postRouteChange(AudioSessionRouteChangeReasonOverride, before);
    return true;
}

void AudioRoutePicker::fillMenu() {
    // Clearing also deletes the menu's own actions, and their connections go with them, so
    // repeated openings do not pile up handlers.
    menu_->clear();
    const QList<Entry> list = entries();
    bool inputs = false, outputs = false;
    // A heading is added before the first entry of its kind. This needs entries() to keep inputs
    // and outputs in two unbroken runs; a kind without entries gets no heading.
    for (const Entry& e : list) {
        if (e.input && !inputs) {
            menu_->addSection(localized("Input"));
            inputs = true;
        }
        if (!e.input && !outputs) {
            menu_->addSection(localized("Output"));
            outputs = true;
        }
        QAction* a = menu_->addAction(e.title);
        a->setCheckable(true);
        a->setChecked(e.current);
        a->setEnabled(e.choosable);
        // The entry is captured by value because the list ends with this method, long before a
        // click.
        connect(a, &QAction::triggered, this, [this, e] {
            QString error;
            if (!choose(e, &error)) logf("route picker: %s", qPrintable(error));
        });
    }
    if (list.isEmpty()) menu_->addAction(localized("No audio devices"))->setEnabled(false);
}

}  // namespace platform
