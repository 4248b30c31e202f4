/*
 * Keeps the stored microphone and line calibration profiles, finds those that belong to the audio
 * route in use, and publishes the chosen one through the activeCal values. initWithFile loads the
 * archive; restoreCurrentCalibrationList then fills calIndices with the places in calibs of the
 * route's profiles, and currentCalIndex counts in that shorter list, not in calibs. The choice is
 * kept per route in the platform defaults, and activateCurrentCalibration rereads it from there,
 * so a new choice must be saved before it is activated. archiveProtected ties loading to saving:
 * while it is set, an existing archive is not overwritten.
 */
#include "audio/calibration/Calibrations.h"

#include <map>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

#include "audio/AudioServices.h"
#include "audio/engine/AvHelper.h"
#include "audio/engine/GeneratorPanelAudio.h"
#include "platform/FileNames.h"
#include "audio/accessory/AccessoryState.h"
#include "audio/calibration/CalibrationState.h"
#include "audio/engine/AudioState.h"
#include "platform/files/AtomicFile.h"
#include "platform/files/DataFolder.h"
#include "platform/files/FileNotice.h"
#include "platform/Defaults.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/audio/AudioSession.h"

using platform::logf;
using platform::verboseLogging;

namespace {

CalibrationHooks& hooks() { return CalibrationHooks::shared(); }

// Set when an unreadable archive could not be moved aside: it must not be saved over.
bool archiveProtected = false;

}  // namespace

// The reservation avoids early reallocations and sets no limit; the number of profiles is limited
// by kMaxProfiles.
Calibrations::Calibrations() { calibs.reserve(10); }
Calibrations::~Calibrations() = default;

// ---------------------------------------------------------------------------------------
// Persistence

QString Calibrations::calibrationsFilepath() { return calPath() + "/calibrations.txt"; }

// The argument is ignored: the path comes from calibrationsFilepath. The result is never null,
// since a missing or unreadable file gives an empty store. Those early returns do not build the
// route list; activateCurrentCalibration builds it later if hasRouteList is still false.
std::unique_ptr<Calibrations> Calibrations::initWithFile(const QString&) {
    const QString path = calibrationsFilepath();
    archiveProtected = false;
    // Saves and downloads killed before their rename leave temporary copies: removed once per
    // folder and run, before anything of this run writes there.
    static QSet<QString> cleanedFolders;
    if (!cleanedFolders.contains(calPath())) {
        cleanedFolders.insert(calPath());
        const int n = platform::AtomicFile::removeStaleTemporaries(calPath());
        if (n > 0) logf("Removed %d temporary files left in %s", n, qPrintable(calPath()));
    }
    if (!QFileInfo::exists(path)) return std::make_unique<Calibrations>();
    if (verboseLogging) logf("^^^^ init Calibrations from file %s ^^^^", qPrintable(path));

    QFile f(path);
    QByteArray data;
    bool readOk = f.open(QIODevice::ReadOnly);
    if (readOk) {
        data = f.readAll();
        // readAll returns whatever it got and does not signal a failure itself, so the error state
        // is checked as well. A file cut short by a read error is thus handled as unreadable and
        // is not parsed.
        readOk = f.error() == QFileDevice::NoError;
        f.close();
    }
    std::unique_ptr<Calibrations> store;
    int notRead = 0;
    if (readOk) {
        QJsonParseError err{};
        const QJsonDocument doc = QJsonDocument::fromJson(data, &err);
        // Broken JSON, a top-level array and an archive refused by decodeArchive all leave store
        // null and share the handling below.
        if (err.error == QJsonParseError::NoError && doc.isObject()) store = initWithCoder(doc.object(), &notRead);
    }
    if (!store) {
        // A successful move frees the path, so later saves can create a new archive there. When
        // the move fails, the old file still occupies the path and saving has to be blocked.
        const QString aside = platform::AtomicFile::moveAside(path, QStringLiteral(".unreadable"));
        if (aside.isEmpty()) {
            archiveProtected = true;
            platform::FileNotice::tell(
                QStringLiteral("Calibrations Not Read"),
                QStringLiteral("The calibrations file %1 could not be read and could not be set aside. The program "
                               "starts without calibrations and will not save over that file.")
                    .arg(path));
        } else {
            platform::FileNotice::tell(QStringLiteral("Calibrations Not Read"),
                                       QStringLiteral("The calibrations file could not be read. It is kept as %1; "
                                                      "the program starts without calibrations.")
                                           .arg(aside));
        }
        return std::make_unique<Calibrations>();
    }
    if (notRead > 0) {
        // What could not be read would be lost at the next save: keep the file as it is.
        const QString copy = platform::AtomicFile::copyAside(path, QStringLiteral(".partial"));
        const QString entries = notRead == 1 ? QStringLiteral("1 entry") : QStringLiteral("%1 entries").arg(notRead);
        if (copy.isEmpty()) {
            archiveProtected = true;
            platform::FileNotice::tell(
                QStringLiteral("Calibrations Partly Read"),
                QStringLiteral("Part of the calibrations file %1 could not be read (%2), and no copy of the file "
                               "could be made. Calibrations will not be saved over it.")
                    .arg(path, entries));
        } else {
            platform::FileNotice::tell(
                QStringLiteral("Calibrations Partly Read"),
                QStringLiteral("Part of the calibrations file could not be read (%1) and is not in use. The whole "
                               "file is kept as %2.")
                    .arg(entries, copy));
        }
    }
    // The positions in calIndices are not part of the archive. They depend on the route in use
    // now, so they are worked out after each load.
    store->restoreCurrentCalibrationList();
    return store;
}

bool Calibrations::saveCalibrations() {
    const QString path = calibrationsFilepath();
    // Protection holds while the file is there. If it has since been removed, nothing is left to
    // lose, so the save goes ahead and a successful write lifts the protection.
    if (archiveProtected && QFileInfo::exists(path)) {
        logf("Calibrations not saved: %s is an unreadable archive that is kept as it is", qPrintable(path));
        return false;
    }
    QDir().mkpath(calPath());
    const QByteArray bytes = QJsonDocument(encodeWithCoder()).toJson(QJsonDocument::Indented);
    QString error;
    if (!platform::AtomicFile::writeWhole(path, bytes, &error)) {
        logf("Error saving calibrations file %s: %s", qPrintable(path), qPrintable(error));
        return false;
    }
    archiveProtected = false;
    return true;
}

QJsonObject Calibrations::encodeWithCoder() const {
    // Every profile is stored once in "objects"; the root refers to it by position there, so
    // a profile in the list and under a current key comes back as one object.
    QJsonArray objects;
    std::map<const Calibration*, int> ids;
    // Gives a profile's position in objects, appending it the first time its address is seen. With
    // profiles A and B in the list and B current, the list becomes [0, 1] and currentCalibration
    // becomes 1, with two objects stored. The position is taken before the append, so it equals
    // the index the new object receives.
    auto ref = [&](const CalibrationRef& c) -> QJsonValue {
        if (!c) return QJsonValue(QJsonValue::Null);
        auto it = ids.find(c.get());
        if (it != ids.end()) return it->second;
        const int id = int(objects.size());
        ids.emplace(c.get(), id);
        objects.append(c->encodeWithCoder());
        return id;
    };
    QJsonObject root;
    root.insert(QStringLiteral("$class"), QStringLiteral("Calibrations"));
    QJsonArray list;
    for (const auto& c : calibs) list.append(ref(c));
    root.insert(QStringLiteral("calibs"), list);
    root.insert(QStringLiteral("selectedIndex"), selectedIndex);
    // The current profile is looked up through currentCalIndex, not taken from
    // currentCalibration_. It is written as null when the route has no profile at that position,
    // whereas the line keys below are left out when unset.
    root.insert(QStringLiteral("currentCalibration"), ref(currentCalibration()));
    if (currentLineCalibration) root.insert(QStringLiteral("currentLineCalibration"), ref(currentLineCalibration));
    if (currentLineCalibrationL) root.insert(QStringLiteral("currentLineCalibrationL"), ref(currentLineCalibrationL));
    if (currentLineCalibrationR) root.insert(QStringLiteral("currentLineCalibrationR"), ref(currentLineCalibrationR));

    QJsonObject archive;
    archive.insert(QStringLiteral("format"), QLatin1String(kArchiveFormat));
    archive.insert(QStringLiteral("version"), kArchiveVersion);
    archive.insert(QStringLiteral("objects"), objects);
    archive.insert(QStringLiteral("root"), root);
    return archive;
}

// Passes on the count of lost entries, but reports 0 when the whole archive was refused, because
// the null result already says so.
std::unique_ptr<Calibrations> Calibrations::initWithCoder(const QJsonObject& archive, int* notRead) {
    int dropped = 0;
    auto store = decodeArchive(archive, &dropped);
    if (notRead) *notRead = store ? dropped : 0;
    return store;
}

// Null means the archive as a whole cannot be used; a store with a dropped count above 0 means
// that it was read with losses. initWithFile moves the file aside in the first case and copies it
// in the second.
std::unique_ptr<Calibrations> Calibrations::decodeArchive(const QJsonObject& archive, int* dropped) {
    if (archive.value(QLatin1String("format")).toString() != QLatin1String(kArchiveFormat)) return nullptr;
    const int version = archive.value(QLatin1String("version")).toInt(0);
    // A missing version reads as 0 and is refused. A version above kArchiveVersion is refused too,
    // so an archive in a newer layout is not half understood and then saved back in this one.
    if (version < 1 || version > kArchiveVersion) return nullptr;
    const QJsonValue objectsValue = archive.value(QLatin1String("objects"));
    const QJsonObject root = archive.value(QLatin1String("root")).toObject();
    if (!objectsValue.isArray() || root.value(QLatin1String("$class")).toString() != QLatin1String("Calibrations"))
        return nullptr;
    const QJsonArray objects = objectsValue.toArray();
    // Checked before the two vectors below are sized from the file's own count.
    if (objects.size() > kMaxArchiveObjects) {
        logf("Calibrations archive holds %d objects, more than %d", int(objects.size()), kMaxArchiveObjects);
        return nullptr;
    }

    // Each object is decoded once, on first reference.
    std::vector<CalibrationRef> decoded(size_t(objects.size()));
    std::vector<bool> referenced(size_t(objects.size()), false);
    // Turns a stored position into a profile. Anything that is not a whole number within the array
    // gives null: with 3 objects, 2 is accepted, while 3, -1 and 1.5 are not. The range is tested
    // before the conversion to int, which is undefined for values an int cannot hold. Repeated
    // references share one object, so a line profile that is also in the list stays the same
    // profile when it is edited.
    auto deref = [&](const QJsonValue& v) -> CalibrationRef {
        if (!v.isDouble()) return nullptr;
        const double d = v.toDouble();
        if (d < 0 || d >= double(objects.size()) || d != double(int(d))) return nullptr;
        const int id = int(d);
        if (!referenced[size_t(id)]) {
            // Marked before the class is checked, so an object of another class is not examined
            // again; its slot stays null for later references.
            referenced[size_t(id)] = true;
            const QJsonObject o = objects.at(id).toObject();
            if (o.value(QLatin1String("$class")).toString() != QLatin1String(Calibration::kClassName)) return nullptr;
            bool partial = false;
            decoded[size_t(id)] = Calibration::initWithCoder(o, &partial);
            // Decoding happens once per object, so a partly read profile adds 1 however many
            // references it has.
            if (partial) ++*dropped;
        }
        return decoded[size_t(id)];
    };

    auto store = std::make_unique<Calibrations>();
    const QJsonValue list = root.value(QLatin1String("calibs"));
    if (!list.isArray()) {
        logf("no calibs list!");
        // An archive with objects but no list would lose them at the next save, so it counts as a
        // loss. With no objects either, there is nothing to lose.
        if (!objects.isEmpty()) ++*dropped;
    } else {
        for (const QJsonValue& v : list.toArray()) {
            CalibrationRef c = deref(v);
            // Entries beyond kMaxProfiles count as dropped like unreadable ones, which makes
            // initWithFile keep a copy of the file that still holds them.
            if (c && int(store->calibs.size()) < kMaxProfiles) {
                store->calibs.push_back(c);
            } else {
                logf("Calibrations archive: entry without a profile skipped");
                ++*dropped;
            }
        }
    }
    const QJsonValue sel = root.value(QLatin1String("selectedIndex"));
    // The value is limited while still a double, because converting one too large for int32_t is
    // undefined. A missing or non-numeric value becomes 0.
    store->selectedIndex = sel.isDouble() ? int32_t(qBound(-1.0, sel.toDouble(), double(kMaxProfiles))) : 0;
    store->currentCalibration_ = deref(root.value(QLatin1String("currentCalibration")));
    if (root.contains(QLatin1String("currentLineCalibration")))
        store->currentLineCalibration = deref(root.value(QLatin1String("currentLineCalibration")));
    if (root.contains(QLatin1String("currentLineCalibrationL")))
        store->currentLineCalibrationL = deref(root.value(QLatin1String("currentLineCalibrationL")));
    if (root.contains(QLatin1String("currentLineCalibrationR")))
        store->currentLineCalibrationR = deref(root.value(QLatin1String("currentLineCalibrationR")));
    // Objects nothing refers to would not be written again.
    for (bool r : referenced) *dropped += r ? 0 : 1;
    return store;
}

// ---------------------------------------------------------------------------------------
// Route handling

RouteDescription Calibrations::currentRouteDescription() {
    // A route hook replaces the whole description; none of the fields below are then filled from
    // the live session.
    if (hooks().route) return hooks().route();
    RouteDescription r;
    r.portTypeHasBeenSet = AvHelper::portTypeHasBeenSet();
    r.inputPortName = inputPortName;
    GeneratorPanelAudio* hub = AudioServices::hub();
    r.routeNameString = hub ? hub->routeNameString() : inputPortName.trimmed();
    const platform::AudioRouteDescription route = platform::AudioSession::sharedInstance().currentRoute();
    r.inputCount = int(route.inputs.size());
    if (!route.inputs.isEmpty()) {
        r.lastInputPortName = route.inputs.last().portName;
        r.lastInputPortUID = route.inputs.last().UID;
    }
    r.gainCanBeChanged = AvHelper::gainCanBeChanged();
    return r;
}

void Calibrations::refreshCurrentRoute() {
    if (hooks().refreshRoute)
        hooks().refreshRoute();
    else
        AvHelper::getRouteName();
}

void Calibrations::restoreCalibrationsForCurrentRoute() {
    restoreCurrentCalibrationList();
    restoreCurrentDefaultCalibration();
}

// Rebuilds the map from route positions to places in calibs. If the profiles have route IDs A, B,
// A and the route is A, calIndices becomes {0, 2}, and position 1 means calibs[2]. It must run
// again after an erase from calibs, because the places behind the erased one shift.
void Calibrations::restoreCurrentCalibrationList() {
    // The route is refreshed before its ID is read, so that the profiles are matched against the
    // present device.
    refreshCurrentRoute();
    calIndices.clear();
    calIndices.reserve(10);
    hasRouteList = true;
    const uint64_t route = Calibration::uniqueIdForCurrentRoute();
    for (size_t i = 0; i < calibs.size(); ++i) {
        const auto& c = calibs[i];
        // A routeID of 0 matches no route, even if the ID of the current route were 0 as well.
        if (c->routeID != 0 && c->routeID == route) {
            calIndices.push_back(int(i));
            Calibration::sendNewDebugText(
                QStringLiteral("foundMatch:%1 for Route:%2 device:%3").arg(c->name).arg(route).arg(c->uniqueID));
        }
    }
}

// Settles which profiles the route uses. A known route gets its stored choice back, and a route
// without profiles gets new ones. Nothing is changed or announced while qvwRunning is true or
// before the port type has been set. It relies on calIndices being up to date, so
// restoreCurrentCalibrationList has to come first.
void Calibrations::restoreCurrentDefaultCalibration() {
    const RouteDescription route = currentRouteDescription();
    if (GeneratorPanelAudio::qvwRunning() || !route.portTypeHasBeenSet) return;
    restoreCurrentDefaultCalibrationIndex();

    if (!calIndices.empty()) {
        if (interfaceAccessoryPresent || (usbInputActive && !usbTestMicActive && !usbPrecisionMicActive)) {
            // Gathers the line profiles that go with the microphone. If the route holds several of
            // one input type, the last one in list order is kept.
            for (int i : calIndices) {
                const CalibrationRef& c = calibs[size_t(i)];
                if (c->inputType == CalibrationInputLine)
                    currentLineCalibration = c;
                else if (c->inputType == CalibrationInputLineLeft)
                    currentLineCalibrationL = c;
                else if (c->inputType == CalibrationInputLineRight)
                    currentLineCalibrationR = c;
            }
            for (int pos = 0; pos < nCalibrations(); ++pos) {
                // The chosen position counts here if it holds a microphone profile; a line profile
                // there leaves currentCalibration_ and selectedIndex to
                // activateCurrentCalibration.
                if (pos != currentCalIndex) continue;
                const CalibrationRef c = calibrationForIndex(pos);
                if (c && c->inputType == CalibrationInputMic) {
                    currentCalibration_ = c;
                    selectedIndex = pos;
                }
            }
        } else {
            currentLineCalibration.reset();
            boundCheckCurrentCalIndex();
        }
    } else {
        // A new route. A desktop device tells a route only once it has read its devices whole,
        // so the names are settled already: nothing is waited for (a wait here held the window
        // on every new input and at the first start).
        if (interface2Present) {
            currentCalIndex = addCalibrationForChannel(0, CalibrationInputMic);
            addCalibrationForChannel(1, CalibrationInputLine);
            addCalibrationForChannel(1, CalibrationInputLineLeft);
            addCalibrationForChannel(1, CalibrationInputLineRight);
        } else if (testMicAccessoryPresent) {
            currentCalIndex = addCalibrationForChannel(0, CalibrationInputMic);
        } else if (usbInputActive) {
            if (!usbTestMicActive && !usbPrecisionMicActive) addCalibrationForChannel(1, CalibrationInputLine);
            currentCalIndex = addCalibrationForChannel(0, CalibrationInputMic);
        } else if (!route.inputPortName.isEmpty()) {
            currentCalIndex = addCalibrationForChannel(0, CalibrationInputMic);
        } else {
            logf("UNDETERMINED NEW ROUTE");
            // Leaves before the save below, so the route's stored choice is not overwritten while
            // the input is still unknown.
            return;
        }
        selectedIndex = currentCalIndex;
    }
    // The order matters: activation reloads currentCalIndex from the defaults and would discard a
    // choice that had not been stored yet. Observers are notified last, when the new values are in
    // place.
    saveCurrentDefaultCalibration();
    activateCurrentCalibration();
    platform::NotificationCenter::defaultCenter().post(kRestoredNotification);
}

// Publishes the route's stored choice as the live calibration. Without a profile, the numeric
// values taken from it become 0 and the name empty, so nothing stays behind from the previous
// profile. The setters below call this after each edit.
void Calibrations::activateCurrentCalibration() {
    if (!hasRouteList) restoreCurrentCalibrationList();
    restoreCurrentDefaultCalibrationIndex();
    selectedIndex = currentCalIndex;
    // Detailed logging is forced on for the length of the activation and put back on the last
    // line. An early return added in between would leave it on.
    const int32_t wasVerbose = verboseLogging.exchange(1);
    boundCheckCurrentCalIndex();
    currentCalibration_ = calibrationForIndex(currentCalIndex);
    const CalibrationRef c = currentCalibration_;
    logf(">Activating low=%f (%f), hi=%f (%f) for %s index %d", c ? double(c->lowCal) : 0.0,
         c ? double(c->lowOffset) : 0.0, c ? double(c->highCal) : 0.0, c ? double(c->highOffset) : 0.0,
         c ? qPrintable(c->name) : "(none)", currentCalIndex);
    if (c) c->activateForLiveRoute(true);

    const bool usb = usbInputActive != 0;
    activeCalChannel = c ? c->channel : 0;
    activeCalReversePolarity = c && c->reversePolarity ? 1 : 0;
    activeCalLowCal = c ? double(c->lowCal) : 0.0;
    activeCalHighCal = c ? double(c->highCal) : 0.0;
    // For USB input the offsets come from the profile itself. For other inputs they are asked of
    // Calibration further down, after the profile has been activated for the live route.
    if (usb) {
        activeCalLowOffset = c ? double(c->lowOffset) : 0.0;
        activeCalHighOffset = c ? double(c->highOffset) : 0.0;
    }
    activeCalGainCanBeChanged = c ? c->gainCanBeChanged : 0;
    activeCalMappedChannel = c ? c->mappedChannel : 0;
    activeCalName = c ? c->name : QString();
    if (!usb) {
        activeCalLowOffset = double(Calibration::micCalibrationOffsetForCurrentRouteAtRange(0));
        activeCalHighOffset = double(Calibration::micCalibrationOffsetForCurrentRouteAtRange(1));
    }
    Calibration::setCompensationAllowed();
    verboseLogging = wasVerbose;
}

QString Calibrations::userDefaultStringForRoute(uint64_t routeId) {
    // Pads the ID with zeros to at least 8 hex digits: 0x1A2B gives CalibrationDefault00001A2B,
    // and larger IDs simply use more digits. Changing this format would orphan the choices already
    // stored.
    return QString::asprintf("CalibrationDefault%08llX", static_cast<unsigned long long>(routeId));
}

void Calibrations::saveCurrentDefaultCalibration() {
    platform::Defaults::standard().setInteger(userDefaultStringForRoute(Calibration::uniqueIdForCurrentRoute()),
                                              currentCalIndex);
}

void Calibrations::restoreCurrentDefaultCalibrationIndex() {
    const long long v =
        platform::Defaults::standard().integerForKey(userDefaultStringForRoute(Calibration::uniqueIdForCurrentRoute()));
    // The value is limited before it is narrowed to 32 bits; otherwise 4294967296 would turn into
    // 0 and pick the first profile. As kMaxProfiles it is beyond the end of the list, so the bound
    // check moves it to the last one.
    currentCalIndex = v < 0 ? -1 : (v > kMaxProfiles ? kMaxProfiles : int32_t(v));
    boundCheckCurrentCalIndex();
}

// Moves an index outside the route's list to the last profile: with 3 profiles, both 7 and -1
// become 2. An empty list gives -1, for which calibrationForIndex returns null. selectedIndex
// follows when a correction is made.
void Calibrations::boundCheckCurrentCalIndex() {
    const int n = nCalibrations();
    if (currentCalIndex < 0 || currentCalIndex >= n) {
        currentCalIndex = n - 1;
        selectedIndex = currentCalIndex;
    }
}

// ---------------------------------------------------------------------------------------
// Profiles of the route

int Calibrations::nCalibrations() const { return int(calIndices.size()); }
int Calibrations::nTotalCalibrations() const { return int(calibs.size()); }

// Goes from a position in the route's list to the profile in calibs. Both steps are checked, as
// calIndices can be out of step with calibs until it is rebuilt.
Calibrations::CalibrationRef Calibrations::calibrationForIndex(int position) const {
    if (position < 0 || position >= int(calIndices.size())) return nullptr;
    const int index = calIndices[size_t(position)];
    if (index < 0 || index >= int(calibs.size())) return nullptr;
    return calibs[size_t(index)];
}

Calibrations::CalibrationRef Calibrations::currentCalibration() const { return calibrationForIndex(currentCalIndex); }

// Creates a profile, adds it to both lists and saves the archive. Returns its position in the
// route's list, not in calibs: with 5 profiles stored and 2 of them on the route, calIndices gains
// 5 and the result is 2. Returns -1 when the store is full or no profile could be made. The caller
// decides whether the new profile becomes the current one.
int Calibrations::addCalibrationForChannel(int channel, int type) {
    if (nTotalCalibrations() >= kMaxProfiles) {
        logf("-- addCalibrationForChannel refused: %d profiles stored", nTotalCalibrations());
        AudioServices::alertWithTitle(
            QStringLiteral("Too Many Calibrations"),
            QStringLiteral("%1 calibration profiles are stored, the most this program keeps. Delete profiles you no "
                           "longer use to add new ones.")
                .arg(kMaxProfiles));
        return -1;
    }
    // The number passed on counts from 1, so the first profile of a route gets 1.
    CalibrationRef c = Calibration::initWithIndex(nCalibrations() + 1, channel, type);
    if (!c) {
        logf("nil");
        return -1;
    }
    calibs.push_back(c);
    calIndices.push_back(int(calibs.size()) - 1);
    logf("-- addCalibrationForChannel (%d calibs, %d calIndices) %d type %d %s %s %s", nTotalCalibrations(),
         nCalibrations(), channel, type, qPrintable(c->deviceName), qPrintable(c->model), qPrintable(c->serialNumber));
    saveCalibrations();
    return nCalibrations() - 1;
}

void Calibrations::selectCalibrationAtIndex(int position) {
    if (position < 0 || position >= nCalibrations()) return;
    currentCalIndex = selectedIndex = position;
    saveCurrentDefaultCalibration();
    activateCurrentCalibration();
}

// Removes one profile of the route and restores the rest. Holding c keeps the profile alive after
// the erase, so it can still be compared with the current and line references. If it was the
// route's last one, the restore finds an empty list and may create new profiles.
void Calibrations::deleteCalibrationAtIndex(int position) {
    const CalibrationRef c = calibrationForIndex(position);
    if (c) {
        // The route's stored choice names a position: when a profile below it goes, the
        // chosen profile moves down one place and the stored position follows it.
        auto& d = platform::Defaults::standard();
        const QString key = userDefaultStringForRoute(Calibration::uniqueIdForCurrentRoute());
        const long long stored = d.integerForKey(key);
        // With a stored choice of 2, deleting position 0 stores 1, still the same profile.
        // Deleting the chosen one leaves the number as it is, so the next profile takes its place,
        // or the bound check falls back to the new last one.
        if (position < stored) d.setInteger(key, stored - 1);
        if (position < currentCalIndex) --currentCalIndex;

        calibs.erase(calibs.begin() + calIndices[size_t(position)]);
        if (currentLineCalibration == c) currentLineCalibration.reset();
        if (currentLineCalibrationL == c) currentLineCalibrationL.reset();
        if (currentLineCalibrationR == c) currentLineCalibrationR.reset();
        if (currentCalibration_ == c) currentCalibration_.reset();
        // The erase moved later profiles down one place, so the old entries in calIndices no
        // longer fit and must be rebuilt before the default is restored.
        restoreCurrentCalibrationList();
        restoreCurrentDefaultCalibration();
    }
    saveCalibrations();
}

void Calibrations::deleteCurrentCalibration() {
    deleteCalibrationAtIndex(currentCalIndex);
    restoreCalibrationsForCurrentRoute();
}

// Removes the file along with the profiles in memory and ends any protection, as the archive is
// being given up on purpose. The restore at the end then meets a route without profiles and can
// add new ones, which writes a new file.
void Calibrations::deleteAllCalibrations() {
    const QString path = calibrationsFilepath();
    if (QFileInfo::exists(path) && !QFile::remove(path)) logf("Error deleting old calibrations file");
    archiveProtected = false;
    calibs.clear();
    calibs.reserve(10);
    clearCurrentCal();
    restoreCalibrationsForCurrentRoute();
}

void Calibrations::clearCurrentCal() {
    currentCalibration_.reset();
    currentLineCalibration.reset();
    currentLineCalibrationL.reset();
    currentLineCalibrationR.reset();
    currentCalIndex = 0;
    selectedIndex = -1;
}

// ---------------------------------------------------------------------------------------
// Editing the current microphone profile

void Calibrations::setcurrentCal(float db, int range) {
    if (const CalibrationRef c = currentCalibration()) {
        if (range == 2)
            c->highCal = db;
        else if (range == 0)
            c->lowCal = db;
        else
            c->midCal = db;
    }
    activateCurrentCalibration();
}

void Calibrations::setcurrentGain(float gain, int range) {
    const CalibrationRef c = currentCalibration();
    // Converting NaN, an infinity or a float outside the int32_t range is undefined, so these are
    // refused and the old gain stays. For accepted values, 12.9 is stored as 12 and -3.7 as -3.
    if (c && std::isfinite(gain) && gain > -2147483648.0f && gain < 2147483648.0f) {
        const int32_t g = int32_t(gain);  // toward zero
        if (range == 2)
            c->highGain = g;
        else if (range == 0)
            c->lowGain = g;
        else
            c->midGain = g;
    } else if (c) {
        logf("setcurrentGain: gain %f refused", double(gain));
    }
    activateCurrentCalibration();
}

void Calibrations::setCurrentPhantom(bool on) {
    if (const CalibrationRef c = currentCalibration()) c->phantomOn = on;
    activateCurrentCalibration();
}

void Calibrations::setCurrentName(const QString& name) {
    if (const CalibrationRef c = currentCalibration()) c->name = name;
    activateCurrentCalibration();
}

// Works opposite to activation: the live line trims are copied back into the line profiles in use,
// then saved. An input without a line profile is skipped.
void Calibrations::storeGlobalLineInputCalibrations() {
    if (currentLineCalibration) {
        currentLineCalibration->lowCal = float(lineTrimLow.load());
        currentLineCalibration->midCal = float(lineTrimMid.load());
        currentLineCalibration->highCal = float(lineTrimHigh.load());
    }
    if (currentLineCalibrationL) {
        currentLineCalibrationL->lowCal = float(lineTrimLeftLow.load());
        currentLineCalibrationL->midCal = float(lineTrimLeftMid.load());
        currentLineCalibrationL->highCal = float(lineTrimLeftHigh.load());
    }
    if (currentLineCalibrationR) {
        currentLineCalibrationR->lowCal = float(lineTrimRightLow.load());
        currentLineCalibrationR->midCal = float(lineTrimRightMid.load());
        currentLineCalibrationR->highCal = float(lineTrimRightHigh.load());
    }
    saveCalibrations();
}

// ---------------------------------------------------------------------------------------
// Hub operations

void Calibrations::loadCurrentMicCal() {
    if (calibrationsStore) calibrationsStore->activateCurrentCalibration();
}

QString Calibrations::pathForCurrentCompFile() {
    // Called before micCompensationEnabled is read, so that a change it makes to that flag counts
    // in this answer.
    Calibration::setCompensationAllowed();
    if (!micCompensationEnabled || !calibrationsStore) return {};
    const CalibrationRef c = calibrationsStore->currentCalibration();
    return c ? c->compFilename : QString();
}

// Gives an empty name when compensation is off or no profile is current, since the path is empty
// then.
QString Calibrations::nameForCurrentCompFile() { return QFileInfo(pathForCurrentCompFile()).fileName(); }

// Keeps the last component of the path and places it in the calibration folder, whatever folder
// the path named. If no name remains, the result is empty rather than the folder itself.
QString Calibrations::pathForCompFile(const QString& path) {
    const QString name = FileNames::bareName(QFileInfo(path).fileName());
    return name.isEmpty() ? QString() : calPath() + "/" + name;
}
