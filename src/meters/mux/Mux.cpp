/*
 * Keeps the settings of a rotation over eight input slots, stores them as a compact JSON archive
 * and mirrors part of them into atomics. Loading runs from initWithFile through initWithCoder, and
 * whatever cannot be used ends in a default model. Most setters finish in publish, which acts only
 * for the instance held in the shared slot, so a model has to be installed with setSharedMux
 * before its settings reach the atomics. The audio layer drives creation and stepping through the
 * hooks set at the end.
 */
#include "meters/mux/Mux.h"

#include <cmath>
#include <limits>

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "audio/engine/AudioState.h"
#include "audio/engine/AvHelper.h"
#include "platform/files/AtomicFile.h"
#include "platform/files/DataFolder.h"
#include "platform/Log.h"

using platform::logf;

namespace {
constexpr const char* kFormat = "quorvex-keyed-archive";
// Decoding demands this exact number, so raising it makes initWithFile move existing files aside
// and start from defaults.
constexpr int kVersion = 1;
constexpr auto kRelaxed = std::memory_order_relaxed;

std::unique_ptr<Mux>& sharedSlot() {
    static std::unique_ptr<Mux> mux;
    return mux;
}

// JSON numbers arrive as doubles; the range test comes before any cast because converting an
// out-of-range double to int32_t is undefined.
bool isInteger(const QJsonValue& v) {
    if (!v.isDouble()) return false;
    const double d = v.toDouble();
    return std::isfinite(d) && d == std::floor(d) && d >= -2147483648.0 && d <= 2147483647.0;
}
}  // namespace

Mux::Mux() { setObjectInits(); }

// Leaves the running flag and current channel alone. Neither is archived, so a decoded model
// starts stopped on channel 0.
void Mux::setObjectInits() {
    name_ = QStringLiteral("Mux");
    enabled_ = 0;
    secondsIndex_ = 1;
    includes_.fill(0);
    trims_.fill(0.0f);
}

// The decoder accepts any 32-bit index, so the default branch also covers unknown ones: 7 gives 5
// seconds, as 0 does.
float Mux::loopSecondsForIndex(int32_t index) {
    switch (index) {
    case 1:
        return 10.0f;
    case 2:
        return 20.0f;
    case 3:
        return 30.0f;
    default:
        return 5.0f;
    }
}

QString Mux::filepath(const QString& name) { return platform::documentsDir() + "/public/calibration/" + name; }

QByteArray Mux::encodeWithCoder() const {
    QJsonArray inc, trim;
    for (int32_t v : includes_) inc.append(v);
    for (float v : trims_) trim.append(double(v));
    QJsonObject root{{"$class", "Mux"}, {"name", name_},       {"includes", inc},
                     {"trims", trim},   {"enabled", enabled_}, {"secondsIndex", secondsIndex_}};
    QJsonObject archive{{"format", kFormat}, {"version", kVersion}, {"root", root}};
    return QJsonDocument(archive).toJson(QJsonDocument::Compact);
}

std::unique_ptr<Mux> Mux::initWithCoder(const QByteArray& data) {
    if (data.isEmpty() || data.size() > kMaxFileBytes) return nullptr;
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(data, &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject()) return nullptr;
    const QJsonObject archive = doc.object();
    if (archive.size() != 3 || archive.value("format").toString() != QLatin1String(kFormat) ||
        archive.value("version") != QJsonValue(kVersion) || !archive.value("root").isObject())
        return nullptr;
    const QJsonObject root = archive.value("root").toObject();
    // QJsonObject::keys() returns sorted keys, so this list must stay in sorted order for the
    // comparison to hold. A key added in encodeWithCoder must be added here too.
    static const QStringList kKeys{"$class", "enabled", "includes", "name", "secondsIndex", "trims"};
    if (root.keys() != kKeys || root.value("$class").toString() != QLatin1String("Mux")) return nullptr;
    const QJsonValue name = root.value("name"), inc = root.value("includes"), trim = root.value("trims");
    const QJsonValue enabled = root.value("enabled"), seconds = root.value("secondsIndex");
    if (!name.isString() || !inc.isArray() || !trim.isArray() || !isInteger(enabled) || !isInteger(seconds))
        return nullptr;
    const QJsonArray incs = inc.toArray(), trims = trim.toArray();
    if (incs.size() != kSlots || trims.size() != kSlots) return nullptr;
    // Filled privately and returned only when complete, so a bad entry halfway through discards
    // the whole object.
    auto mux = std::make_unique<Mux>();
    for (int i = 0; i < kSlots; ++i) {
        // A trim is kept as a float: one beyond its range would be saved as no number at all.
        if (!isInteger(incs.at(i)) || !trims.at(i).isDouble() ||
            !(std::fabs(trims.at(i).toDouble()) <= double(std::numeric_limits<float>::max())))
            return nullptr;
        mux->includes_[size_t(i)] = int32_t(incs.at(i).toDouble());
        mux->trims_[size_t(i)] = float(trims.at(i).toDouble());
    }
    mux->name_ = name.toString();
    mux->enabled_ = int32_t(enabled.toDouble());
    mux->secondsIndex_ = int32_t(seconds.toDouble());
    return mux;
}

bool Mux::saveToFile(const QString& name) const {
    QString error;
    if (!platform::AtomicFile::writeWhole(filepath(name), encodeWithCoder(), &error)) {
        logf("Mux not saved to %s: %s", qPrintable(filepath(name)), qPrintable(error));
        return false;
    }
    return true;
}

std::unique_ptr<Mux> Mux::initWithFile(const QString& name) {
    const QString path = filepath(name);
    if (!QFileInfo::exists(path)) {
        logf("no rpjects file");
        return std::make_unique<Mux>();
    }
    QFile f(path);
    QByteArray data;
    // Reading one byte past the limit lets initWithCoder refuse an oversized file by its length
    // instead of parsing a cut-off one. A failed open leaves the data empty, which is refused as
    // well.
    if (f.open(QIODevice::ReadOnly)) data = f.read(kMaxFileBytes + 1);
    if (auto mux = initWithCoder(data)) return mux;
    const QString aside = platform::AtomicFile::moveAside(path, QStringLiteral(".unreadable"));
    logf("Mux file %s cannot be decoded; %s, starting from the defaults", qPrintable(path),
         aside.isEmpty() ? "it could not be moved aside" : qPrintable("kept as " + aside));
    return std::make_unique<Mux>();
}

// Publishes because the number of included slots changes the time per microphone.
void Mux::setIncludeVal(int slot, int value) {
    if (slot >= 0 && slot < kSlots) includes_[size_t(slot)] = value;
    publish();
}

void Mux::setTrimVal(int slot, float value) {
    if (slot >= 0 && slot < kSlots) trims_[size_t(slot)] = value;
}

float Mux::valForTrim(int slot) const { return slot > 0 && slot < kSlots ? trims_[size_t(slot)] : 0.0f; }
// Trims are held in tenths: a stored 25 gives 2.5.
float Mux::dbForTrim(int slot) const { return valForTrim(slot) / 10.0f; }

int Mux::nActiveMics() const {
    int n = 0;
    for (int32_t v : includes_) n += v != 0;
    return n;
}

// With 20 seconds and three included slots each gets about 6.67. The one-second floor can stretch
// the cycle: 5 seconds over eight slots would be 0.625 each, so a full round takes 8 seconds. No
// included slots counts as one, avoiding a division by zero.
float Mux::timePerMic() const {
    const int n = nActiveMics();
    const float t = loopSecondsForIndex(secondsIndex_) / float(n > 1 ? n : 1);
    return t < 1.0f ? 1.0f : t;
}

// Searches upward from the slot after the current one, wrapping at the end. From 6 with slots 1
// and 6 included it tests 7, 0 and 1, and stops at 1. The eighth step tests the current slot
// itself, so a lone included slot stays selected; with none included the channel is unchanged.
int32_t Mux::nextChannel() {
    int32_t c = currentChannel_;
    for (int i = 0; i < kSlots; ++i) {
        c = (c + 1) % kSlots;
        if (includes_[size_t(c)] != 0) {
            currentChannel_ = c;
            break;
        }
    }
    muxCurrentChannel.store(currentChannel_, kRelaxed);
    return currentChannel_;
}

void Mux::setEnabled(int32_t on) {
    enabled_ = on;
    publish();
}

void Mux::setRunning(int32_t on) {
    running_ = on;
    publish();
}

void Mux::setSecondsIndex(int32_t index) {
    secondsIndex_ = index;
    publish();
}

void Mux::setCurrentChannel(int32_t channel) {
    currentChannel_ = channel;
    muxCurrentChannel.store(channel, kRelaxed);
}

void Mux::publish() const {
    // Keeps a model that is not installed, such as one still being edited or loaded, from
    // overwriting the shared one's values.
    if (sharedSlot().get() != this) return;
    muxEnabled.store(enabled_, kRelaxed);
    muxTimePerMicrophone.store(timePerMic(), kRelaxed);
    // Running is reported only while the model is also enabled, so disabling it stops the input
    // side without clearing running_.
    muxRunningForInput.store(enabled_ != 0 && running_ != 0 ? 1 : 0, kRelaxed);
}

Mux* sharedMux() { return sharedSlot().get(); }

// Destroys the previous model, so pointers obtained earlier from sharedMux must not be used
// afterwards. The slot is filled before publish is called, since publish compares itself with it.
void setSharedMux(std::unique_ptr<Mux> mux) {
    sharedSlot() = std::move(mux);
    sharedMuxExists.store(sharedSlot() ? 1 : 0, kRelaxed);
    if (sharedSlot())
        sharedSlot()->publish();
    else {
        muxEnabled.store(0, kRelaxed);
        muxRunningForInput.store(0, kRelaxed);
    }
}

void attachMuxToAudio() {
    auto& hooks = AvHelper::muxHooks();
    hooks.createFromFile = [] {
        // An existing model is kept, so repeated calls neither reread the file nor lose unsaved
        // edits.
        if (!sharedMux()) setSharedMux(Mux::initFromFile());
    };
    hooks.nextChannel = [] {
        // Looks the model up on each step, so a replacement is followed and an absent one is
        // skipped.
        if (auto* m = sharedMux()) m->nextChannel();
    };
}
