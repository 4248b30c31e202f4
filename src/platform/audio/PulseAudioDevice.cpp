#include "platform/audio/PulseAudioDevice.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

#include <time.h>

#include <QSet>

#include "platform/Log.h"
#include "platform/ThreadSanitizer.h"
#include "platform/audio/AudioSession.h"

namespace platform {

namespace {

void setError(QString* error, const QString& text) {
    if (error) *error = text;
}

QString prop(pa_proplist* p, const char* key) {
    const char* v = p ? pa_proplist_gets(p, key) : nullptr;
    return v ? QString::fromUtf8(v) : QString();
}

SoundDevice::PortKind kindOf(uint32_t type, const char* portName) {
    const QString name = portName ? QString::fromUtf8(portName).toLower() : QString();
    switch (type) {
    case PA_DEVICE_PORT_TYPE_MIC:
        return name.contains(QLatin1String("internal")) ? SoundDevice::PortKind::InternalMic
                                                        : SoundDevice::PortKind::Mic;
    case PA_DEVICE_PORT_TYPE_HEADSET:
    case PA_DEVICE_PORT_TYPE_HANDSET:
        return SoundDevice::PortKind::Headset;
    case PA_DEVICE_PORT_TYPE_LINE:
        return SoundDevice::PortKind::Line;
    case PA_DEVICE_PORT_TYPE_SPEAKER:
        return SoundDevice::PortKind::Speaker;
    case PA_DEVICE_PORT_TYPE_HEADPHONES:
        return SoundDevice::PortKind::Headphones;
    default:
        return SoundDevice::PortKind::Unknown;
    }
}

template <typename Info>
SoundDevice deviceFrom(const Info* i, SoundDevice::Direction direction) {
    SoundDevice d;
    d.direction = direction;
    d.uid = QString::fromUtf8(i->name);
    d.description = i->description ? QString::fromUtf8(i->description) : prop(i->proplist, PA_PROP_DEVICE_DESCRIPTION);
    d.productName = prop(i->proplist, PA_PROP_DEVICE_PRODUCT_NAME);
    d.bus = prop(i->proplist, PA_PROP_DEVICE_BUS);
    d.formFactor = prop(i->proplist, PA_PROP_DEVICE_FORM_FACTOR);
    d.channels = i->channel_map.channels;
    d.sampleRate = i->sample_spec.rate;
    d.volume = float(std::min(1.0, double(pa_cvolume_avg(&i->volume)) / double(PA_VOLUME_NORM)));
    for (uint32_t k = 0; k < i->n_ports; ++k) {
        const auto* port = i->ports[k];
        AudioDataSourceDescription source;
        source.dataSourceID = int(k);
        source.dataSourceName = QString::fromUtf8(port->description ? port->description : port->name);
        d.dataSources << source;
        d.dataSourceKeys << QString::fromUtf8(port->name);
        if (port == i->active_port) {
            d.selectedDataSource = int(k);
            d.activePortKind = kindOf(port->type, port->name);
        }
    }
    return d;
}

// The mainloops' lock as TSan is told it (ThreadSanitizer.h): held by a callback on a loop's
// thread, and handed over where the lock is taken, left and waited on. One mark for every loop:
// a callback finds it without reading what the thread that set the callback up wrote.
char loopLock;

struct InLoop {
    InLoop() { tsanAcquire(&loopLock); }
    ~InLoop() { tsanRelease(&loopLock); }
    InLoop(const InLoop&) = delete;
    InLoop& operator=(const InLoop&) = delete;
};

void waitLoop(pa_threaded_mainloop* ml) {
    tsanRelease(&loopLock);
    pa_threaded_mainloop_wait(ml);
    tsanAcquire(&loopLock);
}

void signalLoop(void* userdata) {
    const InLoop in;
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(userdata), 0);
}

void contextStateCb(pa_context*, void* userdata) { static_cast<PulseAudioDevice*>(userdata)->onContextState(); }

void successCb(pa_context*, int, void* userdata) { signalLoop(userdata); }

void subscribeCb(pa_context*, pa_subscription_event_type_t, uint32_t, void* userdata) {
    static_cast<PulseAudioDevice*>(userdata)->onServerEvent();
}

void streamStateCb(pa_stream* s, void* userdata) { static_cast<PulseAudioDevice*>(userdata)->onStreamState(s); }
void streamReadCb(pa_stream* s, size_t, void* userdata) { static_cast<PulseAudioDevice*>(userdata)->onRead(s); }
void streamWriteCb(pa_stream* s, size_t bytes, void* userdata) {
    static_cast<PulseAudioDevice*>(userdata)->onWrite(s, bytes);
}
void sinkOut(void* context, const float* interleaved, int frames) {
    static_cast<PulseAudioDevice*>(context)->writeOutput(interleaved, frames);
}

// Mainloop locked: runs the mainloop's waits until done() or the deadline. A time event wakes
// the wait at the deadline, so a server that stalls cannot hold it.
bool waitLocked(pa_threaded_mainloop* ml, const std::function<bool()>& done, const QDeadlineTimer& deadline) {
    if (done()) return true;
    struct Wake {
        pa_threaded_mainloop* ml;
        bool fired = false;
    } wake{ml};
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(ml);
    timeval tv;
    pa_gettimeofday(&tv);
    pa_timeval_add(&tv, pa_usec_t(std::max<qint64>(0, deadline.remainingTime()) + 5) * PA_USEC_PER_MSEC);
    pa_time_event* ev = api->time_new(
        api, &tv,
        [](pa_mainloop_api*, pa_time_event*, const struct timeval*, void* u) {
            auto* w = static_cast<Wake*>(u);
            const InLoop in;
            w->fired = true;
            pa_threaded_mainloop_signal(w->ml, 0);
        },
        &wake);
    while (!done() && !wake.fired && !deadline.hasExpired()) waitLoop(ml);
    if (ev) api->time_free(ev);
    return done();
}

qint64 monotonicMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

QDeadlineTimer serverDeadline() { return QDeadlineTimer(PulseAudioDevice::kServerWaitMs); }

void logNoAnswer(const char* what) {
    logf("audio: the sound server did not answer within %d ms (%s)", PulseAudioDevice::kServerWaitMs, what);
}

}  // namespace

// PipeWire's front (0.3.65 here) now and then does not pass a default changed in its graph on to
// the connections it already has: they are told the old one for good, and never told of the
// change, while a new connection reads the graph's. So on that server (told by the name it gives)
// the defaults are asked on a connection made for the question, on every read and now and then
// between reads (watchDefaults); where it cannot be made, the long-lived connection's answer
// stands. A PulseAudio daemon tells every connection of every new default: it is asked nothing
// on a connection of its own.
struct PulseAudioDevice::DefaultsQuestion {
    // Mainloop locked. answered(question) runs once, on the mainloop thread, locked.
    DefaultsQuestion(pa_threaded_mainloop* ml, const QString& server,
                     std::function<void(const DefaultsQuestion&)> answered) {
        ctx_ = pa_context_new(pa_threaded_mainloop_get_api(ml), "Quorvex");
        if (!ctx_) return;
        pa_context_set_state_callback(ctx_, onState, this);
        const QByteArray text = server.toUtf8();
        // A refused connection fails inside pa_context_connect, state callback included: the
        // caller sees finished() at once and is not answered as well.
        if (pa_context_connect(ctx_, server.isEmpty() ? nullptr : text.constData(), PA_CONTEXT_NOAUTOSPAWN, nullptr) <
            0)
            finished_ = true;
        if (!finished_) answered_ = std::move(answered);
    }
    // Mainloop locked, never inside this question's own callbacks.
    ~DefaultsQuestion() {
        if (!ctx_) return;
        if (op_) {
            if (pa_operation_get_state(op_) == PA_OPERATION_RUNNING) pa_operation_cancel(op_);
            pa_operation_unref(op_);
        }
        pa_context_set_state_callback(ctx_, nullptr, nullptr);
        pa_context_disconnect(ctx_);
        pa_context_unref(ctx_);
    }
    DefaultsQuestion(const DefaultsQuestion&) = delete;
    DefaultsQuestion& operator=(const DefaultsQuestion&) = delete;

    bool finished() const { return finished_ || !ctx_; }
    bool ok() const { return ok_; }
    QString source, sink;

private:
    static void onState(pa_context* c, void* u) {
        const InLoop in;
        auto* q = static_cast<DefaultsQuestion*>(u);
        const pa_context_state_t state = pa_context_get_state(c);
        if (state == PA_CONTEXT_READY && !q->op_) {
            q->op_ = pa_context_get_server_info(c, onInfo, q);
            if (!q->op_) q->finish(false);
        } else if (!PA_CONTEXT_IS_GOOD(state)) {
            q->finish(false);
        }
    }
    static void onInfo(pa_context*, const pa_server_info* i, void* u) {
        const InLoop in;
        auto* q = static_cast<DefaultsQuestion*>(u);
        if (i) {
            q->source = QString::fromUtf8(i->default_source_name ? i->default_source_name : "");
            q->sink = QString::fromUtf8(i->default_sink_name ? i->default_sink_name : "");
        }
        q->finish(i != nullptr);
    }
    void finish(bool ok) {
        if (finished_) return;
        finished_ = true;
        ok_ = ok;
        // The connection is let go now; the object itself only outside its callbacks.
        pa_context_set_state_callback(ctx_, nullptr, nullptr);
        pa_context_disconnect(ctx_);
        if (answered_) answered_(*this);
    }

    pa_context* ctx_ = nullptr;
    pa_operation* op_ = nullptr;
    bool finished_ = false;
    bool ok_ = false;
    std::function<void(const DefaultsQuestion&)> answered_;
};

namespace {

// Locks the mainloop for the length of a scope.
class Locked {
public:
    explicit Locked(pa_threaded_mainloop* ml) : ml_(ml) {
        pa_threaded_mainloop_lock(ml_);
        tsanAcquire(&loopLock);
    }
    ~Locked() {
        tsanRelease(&loopLock);
        pa_threaded_mainloop_unlock(ml_);
    }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

private:
    pa_threaded_mainloop* ml_;
};

// The same devices with the same active ports.
bool sameInputs(const QList<AudioPortDescription>& a, const QList<AudioPortDescription>& b) {
    if (a.size() != b.size()) return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (a[i].identity() != b[i].identity()) return false;
    return true;
}

bool sameUIDs(const QList<AudioPortDescription>& a, const QList<AudioPortDescription>& b) {
    if (a.size() != b.size()) return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (a[i].UID != b[i].UID) return false;
    return true;
}

bool allSilent(const float* x, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (x[i] != 0.0f) return false;
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Connection

std::shared_ptr<PulseAudioDevice> PulseAudioDevice::create(const QString& server, QString* error) {
    std::shared_ptr<PulseAudioDevice> dev(new PulseAudioDevice());
    dev->self_ = dev;
    dev->server_ = server;
    dev->ml_ = pa_threaded_mainloop_new();
    if (!dev->ml_) {
        setError(error, QStringLiteral("cannot create the sound-server mainloop"));
        return nullptr;
    }
    if (pa_threaded_mainloop_start(dev->ml_) < 0) {
        setError(error, QStringLiteral("cannot start the sound-server mainloop"));
        return nullptr;
    }
    if (!dev->connectContext(error)) return nullptr;
    if (dev->readNow(&dev->snap_) != Read::Ok) {
        setError(error, QStringLiteral("the sound server did not list its devices"));
        return nullptr;
    }
    if (const SoundDevice* in = dev->inputDevice(); in && in->sampleRate > 0.0) dev->rate_ = in->sampleRate;
    dev->watchDefaultsWhereNeeded();
    return dev;
}

bool PulseAudioDevice::newContextLocked(QString* error) {
    cancelReadLocked();
    reconnecting_ = false;
    probing_ = false;
    if (ctx_) {
        pa_context_set_subscribe_callback(ctx_, nullptr, nullptr);
        pa_context_set_state_callback(ctx_, nullptr, nullptr);
        pa_context_disconnect(ctx_);
        pa_context_unref(ctx_);
        ctx_ = nullptr;
    }
    pa_proplist* props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "Quorvex");
    ctx_ = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(ml_), "Quorvex", props);
    pa_proplist_free(props);
    if (!ctx_) {
        setError(error, QStringLiteral("cannot create a sound-server context"));
        return false;
    }
    pa_context_set_state_callback(ctx_, contextStateCb, this);
    const QByteArray serverText = server_.toUtf8();
    if (pa_context_connect(ctx_, server_.isEmpty() ? nullptr : serverText.constData(), PA_CONTEXT_NOAUTOSPAWN,
                           nullptr) < 0) {
        setError(error,
                 QStringLiteral("no sound server: %1").arg(QString::fromUtf8(pa_strerror(pa_context_errno(ctx_)))));
        return false;
    }
    return true;
}

bool PulseAudioDevice::connectContext(QString* error) {
    Locked lock(ml_);
    if (!newContextLocked(error)) return false;
    const QDeadlineTimer deadline = serverDeadline();
    waitLocked(
        ml_,
        [this] {
            return pa_context_get_state(ctx_) == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(pa_context_get_state(ctx_));
        },
        deadline);
    const pa_context_state_t state = pa_context_get_state(ctx_);
    if (state != PA_CONTEXT_READY) {
        if (PA_CONTEXT_IS_GOOD(state)) {
            logNoAnswer("connect");
            stallMet_.store(true);  // the connection made again tells when it is back
            setError(error, QStringLiteral("the sound server does not answer"));
        } else {
            setError(error,
                     QStringLiteral("no sound server: %1").arg(QString::fromUtf8(pa_strerror(pa_context_errno(ctx_)))));
        }
        return false;
    }
    pa_context_set_subscribe_callback(ctx_, subscribeCb, this);
    if (!waitFor(pa_context_subscribe(ctx_,
                                      pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SINK |
                                                             PA_SUBSCRIPTION_MASK_SERVER),
                                      successCb, ml_),
                 deadline)) {
        logNoAnswer("subscribe");
        stallMetLocked();
        setError(error, QStringLiteral("the sound server does not answer"));
        return false;
    }
    return true;
}

void PulseAudioDevice::onContextState() {
    const InLoop in;
    // A connection that was up went down (the server stopped or restarts): read again, which
    // reconnects. A failed attempt to connect leaves the retry to the reader.
    const pa_context_state_t state = ctx_ ? pa_context_get_state(ctx_) : PA_CONTEXT_FAILED;
    if (state == PA_CONTEXT_READY) {
        contextWasReady_.store(true);
        answered();
        if (reconnecting_) {
            // The change handler's connection: subscribed and read without waiting.
            reconnecting_ = false;
            pa_context_set_subscribe_callback(ctx_, subscribeCb, this);
            if (pa_operation* op = pa_context_subscribe(ctx_,
                                                        pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SOURCE |
                                                                               PA_SUBSCRIPTION_MASK_SINK |
                                                                               PA_SUBSCRIPTION_MASK_SERVER),
                                                        successCb, ml_))
                pa_operation_unref(op);
            startReadLocked(reconnectSeq_);
        }
    } else if (!PA_CONTEXT_IS_GOOD(state)) {
        if (reconnecting_) {
            // No server there: no devices until it answers again.
            reconnecting_ = false;
            const uint64_t seq = reconnectSeq_;
            std::weak_ptr<PulseAudioDevice> weak = self_;
            runOnMain([weak, seq] {
                if (auto d = weak.lock(); d && seq == d->readSeq_) {
                    d->readBound_.cancel();
                    d->applySnapshot(Snapshot{});
                    d->retryRefresh(1.0);
                }
            });
        } else if (contextWasReady_.exchange(false)) {
            onServerEvent();
        }
    }
    pa_threaded_mainloop_signal(ml_, 0);
}

PulseAudioDevice::~PulseAudioDevice() {
    refreshCall_.cancel();
    readBound_.cancel();
    probeTimer_.stop();
    defaultsWatch_.stop();
    if (!ml_) return;
    closeStream();
    {
        Locked lock(ml_);
        cancelReadLocked();
        watch_.reset();
        if (ctx_) {
            pa_context_set_subscribe_callback(ctx_, nullptr, nullptr);
            pa_context_set_state_callback(ctx_, nullptr, nullptr);
            pa_context_disconnect(ctx_);
        }
    }
    pa_threaded_mainloop_stop(ml_);
    if (ctx_) pa_context_unref(ctx_);
    pa_threaded_mainloop_free(ml_);
}

bool PulseAudioDevice::waitFor(pa_operation* op, const QDeadlineTimer& deadline) const {
    if (!op) return false;
    waitLocked(
        ml_,
        [&] {
            return pa_operation_get_state(op) != PA_OPERATION_RUNNING ||
                   !PA_CONTEXT_IS_GOOD(pa_context_get_state(ctx_));
        },
        deadline);
    const bool done = pa_operation_get_state(op) == PA_OPERATION_DONE;
    // Cancelled, its callback (and the caller's state it points to) is never called.
    if (pa_operation_get_state(op) == PA_OPERATION_RUNNING) pa_operation_cancel(op);
    pa_operation_unref(op);
    return done;
}

// ---------------------------------------------------------------------------------------------
// Changes

void PulseAudioDevice::onServerEvent() {
    const InLoop in;
    // A burst of events (a device and the new default) is read once, on the main thread.
    if (refreshQueued_.exchange(true)) return;
    std::weak_ptr<PulseAudioDevice> weak = self_;
    runOnMain([weak] {
        if (auto d = weak.lock()) d->scheduleRefresh();
    });
}

void PulseAudioDevice::watchDefaults() {
    std::weak_ptr<PulseAudioDevice> weak = self_;
    Locked lock(ml_);
    watch_.reset();  // the last one answered, or is given up for this one
    if (!ctx_ || pa_context_get_state(ctx_) != PA_CONTEXT_READY) return;  // the reader connects again
    watch_ = std::make_unique<DefaultsQuestion>(ml_, server_, [weak](const DefaultsQuestion& q) {
        if (!q.ok()) return;
        runOnMain([weak, source = q.source, sink = q.sink] {
            if (auto d = weak.lock()) d->defaultsWatched(source, sink);
        });
    });
}

void PulseAudioDevice::watchDefaultsWhereNeeded() {
    if (snap_.staleDefaults == defaultsWatch_.isRunning()) return;
    if (!snap_.staleDefaults) {
        defaultsWatch_.stop();
        return;
    }
    std::weak_ptr<PulseAudioDevice> weak = self_;
    defaultsWatch_.start(kDefaultsWatchSeconds, [weak] {
        if (auto d = weak.lock()) d->watchDefaults();
    });
}

void PulseAudioDevice::defaultsWatched(const QString& source, const QString& sink) {
    if (source == snap_.defaultSource && sink == snap_.defaultSink) return;
    // A read on its way brings the defaults itself; asking again would put it off.
    if (refreshQueued_.load() || refreshCall_.pending() || readBound_.pending()) return;
    logf("audio: the sound server's defaults are %s and %s, unannounced", qPrintable(source), qPrintable(sink));
    scheduleRefresh();
}

void PulseAudioDevice::scheduleRefresh() {
    std::weak_ptr<PulseAudioDevice> weak = self_;
    refreshCall_.cancel();
    refreshCall_ = afterDelay(0.05, [weak] {
        if (auto d = weak.lock()) d->refreshLater();
    });
}

void PulseAudioDevice::retryRefresh(double seconds) {
    std::weak_ptr<PulseAudioDevice> weak = self_;
    refreshCall_.cancel();
    refreshCall_ = afterDelay(seconds, [weak] {
        if (auto d = weak.lock()) d->refreshLater();
    });
}

void PulseAudioDevice::asked() const {
    qint64 expected = 0;
    askedAt_.compare_exchange_strong(expected, std::max<qint64>(1, monotonicMs()), std::memory_order_relaxed);
}

bool PulseAudioDevice::serverStalled() const {
    const qint64 at = askedAt_.load(std::memory_order_relaxed);
    return at != 0 && monotonicMs() - at > kStalledMs;
}

void PulseAudioDevice::answered() const {
    askedAt_.store(0, std::memory_order_relaxed);
    if (!stallMet_.exchange(false)) return;
    std::weak_ptr<PulseAudioDevice> weak = self_;
    runOnMain([weak] {
        if (auto d = weak.lock()) d->answersAgain();
    });
}

void PulseAudioDevice::stallMetLocked() {
    stallMet_.store(true);
    // A question on its way is the one whose answer tells that the server is back.
    probeLocked();
}

void PulseAudioDevice::answersAgain() {
    logf("audio: the sound server answers again");
    // What the server did not do meanwhile (a screen opened during the stall found no unit) is
    // done now: a screen without a unit builds it, one with its unit on the same input keeps it.
    AudioSession::sharedInstance().postRouteChange(AudioSessionRouteChangeReasonNewDeviceAvailable, currentRoute());
    scheduleRefresh();  // and what changed meanwhile is read
}

// The device read: the server's facts and its two device lists, gathered on the mainloop thread
// and handed to the main thread whole (the change handler's), or to the main thread's caller
// waiting for it (refreshNow, start-up). On a server that keeps stale defaults, a defaults
// question of its own as well.
struct PulseAudioDevice::PendingRead {
    PulseAudioDevice* dev = nullptr;
    uint64_t seq = 0;
    bool waited = false;  // a caller waits on the mainloop for it
    Snapshot snap;
    pa_operation* ops[3] = {nullptr, nullptr, nullptr};  // server, sources, sinks
    bool partAnswered[3] = {false, false, false};
    std::unique_ptr<DefaultsQuestion> defaults;
    bool finished = false;  // handed on

    void cancel() {
        for (pa_operation*& op : ops) {
            if (!op) continue;
            if (pa_operation_get_state(op) == PA_OPERATION_RUNNING) pa_operation_cancel(op);
            pa_operation_unref(op);
            op = nullptr;
        }
        defaults.reset();  // mainloop locked, outside its callbacks
    }
    // All three answered (the last one's callback is still running): only our references go.
    void release() {
        for (pa_operation*& op : ops) {
            if (op) pa_operation_unref(op);
            op = nullptr;
        }
    }
    bool partsAnswered() const { return partAnswered[0] && partAnswered[1] && partAnswered[2]; }
    // Mainloop locked: the server's name says whether its connections may keep a stale default.
    void askDefaultsWhereNeeded(const char* serverName) {
        snap.staleDefaults = serverName && QString::fromUtf8(serverName).contains(QLatin1String("PipeWire"));
        if (!snap.staleDefaults || defaults) return;
        PendingRead* self = this;
        defaults = std::make_unique<DefaultsQuestion>(dev->ml_, dev->server_,
                                                      [self](const DefaultsQuestion&) { whenWhole(self); });
    }
    // Mainloop thread, locked: that part answered (however often it says so).
    static void partDone(PendingRead* r, int part) {
        r->dev->answered();
        r->partAnswered[part] = true;
        whenWhole(r);
    }
    static void whenWhole(PendingRead* r) {
        if (r->partsAnswered() && (!r->defaults || r->defaults->finished())) finish(r);
    }
    // Mainloop locked: hands the read on; may be the last callback's own (r goes with it).
    static void finish(PendingRead* r) {
        PulseAudioDevice* dev = r->dev;
        if (r->finished || dev->read_.get() != r) return;
        r->finished = true;
        if (r->defaults && r->defaults->ok()) {
            r->snap.defaultSource = r->defaults->source;
            r->snap.defaultSink = r->defaults->sink;
        }
        // This may be the question's own callback: it is freed with the next read.
        if (r->defaults) dev->spent_.push_back(std::move(r->defaults));
        r->snap.ok = true;
        std::shared_ptr<PendingRead> keep = std::move(dev->read_);
        keep->release();
        if (r->waited) {
            pa_threaded_mainloop_signal(dev->ml_, 0);
            return;
        }
        std::weak_ptr<PulseAudioDevice> weak = dev->self_;
        const uint64_t seq = r->seq;
        auto snap = std::make_shared<Snapshot>(std::move(r->snap));
        runOnMain([weak, seq, snap] {
            if (auto d = weak.lock()) d->readArrived(seq, std::move(*snap));
        });
    }
};

void PulseAudioDevice::cancelReadLocked() {
    spent_.clear();
    if (!read_) return;
    read_->cancel();
    read_.reset();
}

void PulseAudioDevice::startReadLocked(uint64_t seq, bool waited) {
    cancelReadLocked();
    if (!ctx_ || pa_context_get_state(ctx_) != PA_CONTEXT_READY) return;
    auto r = std::make_shared<PendingRead>();
    r->dev = this;
    r->seq = seq;
    r->waited = waited;
    PendingRead* raw = r.get();
    r->ops[0] = pa_context_get_server_info(
        ctx_,
        [](pa_context*, const pa_server_info* i, void* u) {
            const InLoop in;
            auto* r = static_cast<PendingRead*>(u);
            if (i) {
                r->snap.defaultSource = QString::fromUtf8(i->default_source_name ? i->default_source_name : "");
                r->snap.defaultSink = QString::fromUtf8(i->default_sink_name ? i->default_sink_name : "");
                r->askDefaultsWhereNeeded(i->server_name);
            }
            PendingRead::partDone(r, 0);
        },
        raw);
    r->ops[1] = pa_context_get_source_info_list(
        ctx_,
        [](pa_context*, const pa_source_info* i, int eol, void* u) {
            const InLoop in;
            auto* r = static_cast<PendingRead*>(u);
            if (eol == 0 && i) {
                SoundDevice d = deviceFrom(i, SoundDevice::Direction::Input);
                d.isMonitor = i->monitor_of_sink != PA_INVALID_INDEX;
                r->snap.sources << d;
                return;
            }
            PendingRead::partDone(r, 1);
        },
        raw);
    r->ops[2] = pa_context_get_sink_info_list(
        ctx_,
        [](pa_context*, const pa_sink_info* i, int eol, void* u) {
            const InLoop in;
            auto* r = static_cast<PendingRead*>(u);
            if (eol == 0 && i) {
                r->snap.sinks << deviceFrom(i, SoundDevice::Direction::Output);
                return;
            }
            PendingRead::partDone(r, 2);
        },
        raw);
    if (!r->ops[0] || !r->ops[1] || !r->ops[2]) {
        r->cancel();
        return;  // the bound finds no answer and asks again
    }
    asked();
    read_ = std::move(r);
}

void PulseAudioDevice::refreshLater() {
    refreshQueued_.store(false);
    const uint64_t seq = ++readSeq_;
    {
        Locked lock(ml_);
        if (ctx_ && pa_context_get_state(ctx_) == PA_CONTEXT_READY) {
            startReadLocked(seq);
        } else if (!newContextLocked(nullptr)) {
            reconnecting_ = false;
        } else {
            reconnecting_ = true;
            reconnectSeq_ = seq;
        }
    }
    std::weak_ptr<PulseAudioDevice> weak = self_;
    readBound_.cancel();
    readBound_ = afterDelay(kServerWaitMs / 1000.0, [weak, seq] {
        if (auto d = weak.lock()) d->readUnanswered(seq);
    });
}

void PulseAudioDevice::readUnanswered(uint64_t seq) {
    if (seq != readSeq_) return;
    bool ready = false;
    {
        Locked lock(ml_);
        // The connection has answered and only the defaults question is left: its answer stands.
        if (read_ && read_->seq == seq && read_->partsAnswered()) {
            PendingRead::finish(read_.get());
            return;
        }
        cancelReadLocked();
        reconnecting_ = false;
        ready = ctx_ && pa_context_get_state(ctx_) == PA_CONTEXT_READY;
        if (ready) stallMetLocked();
    }
    ++readSeq_;  // a late answer no longer counts
    if (!ready) {
        // No server (it stopped or restarts): no devices until it answers again.
        applySnapshot(Snapshot{});
        retryRefresh(1.0);
        return;
    }
    // A server that is there but stalled keeps its devices; it is asked again later.
    logNoAnswer("device list");
    retryRefresh(2.0);
}

void PulseAudioDevice::readArrived(uint64_t seq, Snapshot next) {
    if (seq != readSeq_) return;  // a newer read, or refreshNow, took its place
    readBound_.cancel();
    applySnapshot(std::move(next));
}

// The one read, waited for on the main thread within the bound.
PulseAudioDevice::Read PulseAudioDevice::readNow(Snapshot* out) {
    const uint64_t seq = ++readSeq_;  // a read of the change handler still under way no longer counts
    Locked lock(ml_);
    auto gone = [this] { return !ctx_ || pa_context_get_state(ctx_) != PA_CONTEXT_READY; };
    if (gone()) {
        cancelReadLocked();
        return Read::NoServer;
    }
    startReadLocked(seq, true);
    const std::shared_ptr<PendingRead> r = read_;
    if (!r) return gone() ? Read::NoServer : Read::TimedOut;
    waitLocked(
        ml_, [&] { return r->finished || gone(); }, serverDeadline());
    // The connection has answered and only the defaults question is left: its answer stands.
    if (!r->finished && !gone() && r->partsAnswered()) PendingRead::finish(r.get());
    if (!r->finished) {
        cancelReadLocked();
        if (gone()) {
            askedAt_.store(0, std::memory_order_relaxed);  // gone, not stalled
            return Read::NoServer;
        }
        logNoAnswer("device list");
        stallMetLocked();
        return Read::TimedOut;
    }
    *out = std::move(r->snap);
    return Read::Ok;
}

void PulseAudioDevice::refreshNow() {
    refreshQueued_.store(false);
    readBound_.cancel();
    bool ready = false;
    {
        Locked lock(ml_);
        ready = ctx_ && pa_context_get_state(ctx_) == PA_CONTEXT_READY;
    }
    if (!ready && !connectContext(nullptr)) retryRefresh(1.0);
    Snapshot next;
    switch (readNow(&next)) {
    case Read::Ok:
        break;
    case Read::NoServer:
        next = Snapshot{};
        break;
    case Read::TimedOut:
        retryRefresh(2.0);
        return;
    }
    applySnapshot(std::move(next));
}

void PulseAudioDevice::applySnapshot(Snapshot next) {
    const AudioRouteDescription before = currentRoute();
    auto names = [](const Snapshot& s) {
        QSet<QString> set;
        for (const auto& d : s.sources)
            if (!d.isMonitor) set.insert(d.uid);
        for (const auto& d : s.sinks) set.insert(QStringLiteral("sink:") + d.uid);
        return set;
    };
    const QSet<QString> was = names(snap_);
    const QSet<QString> now = names(next);
    snap_ = std::move(next);
    watchDefaultsWhereNeeded();
    const AudioRouteDescription after = currentRoute();
    const bool removed = !(was - now).isEmpty();
    const bool added = !(now - was).isEmpty();
    // A device switched to another port (a headset plugged into the jack) is another input.
    const bool inputChanged = !sameInputs(before.inputs, after.inputs);
    const bool outputChanged = !sameUIDs(before.outputs, after.outputs);
    int reason = -1;
    if (removed)
        reason = AudioSessionRouteChangeReasonOldDeviceUnavailable;
    else if (added || inputChanged)
        reason = AudioSessionRouteChangeReasonNewDeviceAvailable;
    else if (outputChanged)
        reason = AudioSessionRouteChangeReasonOverride;
    if (reason < 0) return;
    logf("audio: sound-server route change (%d): %s", reason, qPrintable(after.description()));
    AudioSession::sharedInstance().postRouteChange(reason, before);
}

// ---------------------------------------------------------------------------------------------
// Route

QString PulseAudioDevice::name() const { return QStringLiteral("Sound server"); }

QList<SoundDevice> PulseAudioDevice::sources() const {
    QList<SoundDevice> list;
    for (const auto& d : snap_.sources)
        if (!d.isMonitor) list << d;
    return list;
}

QList<SoundDevice> PulseAudioDevice::sinks() const { return snap_.sinks; }

const SoundDevice* PulseAudioDevice::findDevice(const QList<SoundDevice>& list, const QString& uid) const {
    if (uid.isEmpty()) return nullptr;
    for (const auto& d : list)
        if (d.uid == uid) return &d;
    return nullptr;
}

const SoundDevice* PulseAudioDevice::inputDevice() const {
    // Named devices first (a monitor counts only when it was named).
    for (const QString& uid : {preferredInput_, pinnedInput_})
        if (const SoundDevice* d = findDevice(snap_.sources, uid)) return d;
    // A server with no microphone has a sink's monitor as its default source: that is what
    // the desktop plays, no input.
    if (const SoundDevice* d = findDevice(snap_.sources, snap_.defaultSource); d && !d->isMonitor) return d;
    for (const auto& d : snap_.sources)
        if (!d.isMonitor) return &d;
    return nullptr;
}

const SoundDevice* PulseAudioDevice::outputDevice() const {
    if (speakerOverride_)
        for (const auto& d : snap_.sinks)
            if (d.portType() == kAudioPortBuiltInSpeaker) return &d;
    if (const SoundDevice* d = findDevice(snap_.sinks, pinnedOutput_)) return d;
    if (const SoundDevice* d = findDevice(snap_.sinks, snap_.defaultSink)) return d;
    return snap_.sinks.isEmpty() ? nullptr : &snap_.sinks.first();
}

AudioRouteDescription PulseAudioDevice::currentRoute() const {
    AudioRouteDescription r;
    if (const SoundDevice* in = inputDevice()) r.inputs << in->port();
    if (const SoundDevice* out = outputDevice()) r.outputs << out->port();
    return r;
}

QList<AudioPortDescription> PulseAudioDevice::availableInputs() const {
    QList<AudioPortDescription> ports;
    for (const auto& d : snap_.sources)
        if (!d.isMonitor) ports << d.port();
    return ports;
}

bool PulseAudioDevice::pinDevice(const QString& name) {
    auto matches = [&](const SoundDevice& d) {
        return d.uid == name || d.portName().trimmed().compare(name.trimmed(), Qt::CaseInsensitive) == 0 ||
               d.description.compare(name, Qt::CaseInsensitive) == 0;
    };
    bool found = false;
    // A monitor is taken only by its own name: what the desktop plays, measured on purpose.
    for (const auto& d : snap_.sources)
        if (d.isMonitor ? d.uid == name : matches(d)) {
            pinnedInput_ = d.uid;
            found = true;
            break;
        }
    for (const auto& d : snap_.sinks)
        if (matches(d)) {
            pinnedOutput_ = d.uid;
            found = true;
            break;
        }
    return found;
}

bool PulseAudioDevice::setPreferredInput(const QString& uid, QString* error) {
    if (!uid.isEmpty() && !findDevice(snap_.sources, uid)) {
        setError(error, QStringLiteral("no input %1").arg(uid));
        return false;
    }
    preferredInput_ = uid;
    return true;
}

bool PulseAudioDevice::setPreferredDataSource(const QString& portUID, int dataSourceID, QString* error) {
    if (dataSourceID < 0) return true;
    const SoundDevice* d = findDevice(snap_.sources, portUID);
    if (!d || dataSourceID >= d->dataSourceKeys.size()) {
        setError(error, QStringLiteral("port %1 has no data source %2").arg(portUID).arg(dataSourceID));
        return false;
    }
    const QByteArray uid = portUID.toUtf8();
    const QByteArray key = d->dataSourceKeys[dataSourceID].toUtf8();
    {
        Locked lock(ml_);
        if (!ctx_ || pa_context_get_state(ctx_) != PA_CONTEXT_READY) {
            setError(error, QStringLiteral("the sound server does not answer"));
            return false;
        }
        if (serverStalled()) {
            stallMetLocked();
            setError(error, QStringLiteral("the sound server does not answer"));
            return false;
        }
        // Sent, not waited for: a refusal is logged when it comes, and the server's event
        // brings the port's own facts.
        pa_operation* op = pa_context_set_source_port_by_name(
            ctx_, uid.constData(), key.constData(),
            [](pa_context*, int success, void* u) {
                const InLoop in;
                auto* dev = static_cast<PulseAudioDevice*>(u);
                dev->answered();
                if (success) return;
                runOnMain([] { logf("audio: the sound server refused a data source"); });
            },
            this);
        if (!op) {
            setError(error,
                     QStringLiteral("the sound server refused data source %1 of %2").arg(dataSourceID).arg(portUID));
            return false;
        }
        asked();
        pa_operation_unref(op);
    }
    for (SoundDevice& source : snap_.sources)
        if (source.uid == portUID) source.selectedDataSource = dataSourceID;
    return true;
}

bool PulseAudioDevice::setPreferredPolarPattern(const QString& portUID, int, const QString&, QString* error) {
    setError(error, QStringLiteral("port %1 has no polar patterns").arg(portUID));
    return false;
}

bool PulseAudioDevice::overrideOutputToSpeaker(bool speaker, QString* error) {
    if (speakerOverride_ == speaker) return true;
    const AudioRouteDescription before = currentRoute();
    speakerOverride_ = speaker;
    // A stream that plays goes to the new output at once.
    if (!moveOutputToRoute()) {
        setError(error, QStringLiteral("the sound server did not move the output"));
        speakerOverride_ = !speaker;
        return false;
    }
    if (!sameUIDs(before.outputs, currentRoute().outputs))
        AudioSession::sharedInstance().postRouteChange(AudioSessionRouteChangeReasonOverride, before);
    return true;
}

bool PulseAudioDevice::moveOutputToRoute() {
    const SoundDevice* out = outputDevice();
    if (!play_ || !out) return true;
    const QByteArray uid = out->uid.toUtf8();
    Locked lock(ml_);
    if (!ctx_ || pa_context_get_state(ctx_) != PA_CONTEXT_READY || !PA_STREAM_IS_GOOD(pa_stream_get_state(play_)))
        return false;
    if (serverStalled()) {
        stallMetLocked();
        return false;
    }
    const uint32_t index = pa_stream_get_index(play_);
    if (index == PA_INVALID_INDEX) return false;
    // Sent, not waited for: a refusal is logged when it comes.
    pa_operation* op = pa_context_move_sink_input_by_name(
        ctx_, index, uid.constData(),
        [](pa_context*, int success, void* u) {
            const InLoop in;
            static_cast<PulseAudioDevice*>(u)->answered();
            if (success) return;
            runOnMain([] { logf("audio: the sound server did not move the output"); });
        },
        this);
    if (!op) return false;
    asked();
    pa_operation_unref(op);
    return true;
}

double PulseAudioDevice::applyPreferredSampleRate(double preferred) {
    // The server converts any rate its streams ask for; a running stream keeps its rate.
    if (!isStreamOpen() && preferred >= 8000.0 && preferred <= 384000.0) rate_ = preferred;
    return rate_;
}

bool PulseAudioDevice::isInputAvailable() const { return inputDevice() != nullptr; }

// The source's volume is the user's and our stream's samples are measured as the server
// delivers them: no gain of this route is ours to set.
bool PulseAudioDevice::isInputGainSettable() const { return false; }

float PulseAudioDevice::inputGain() const { return 1.0f; }

bool PulseAudioDevice::setInputGain(float, QString* error) {
    setError(error, QStringLiteral("the input gain of a sound-server source is the user's volume"));
    return false;
}

// ---------------------------------------------------------------------------------------------
// Streams

namespace {

// What the playback stream asks the server to hold: enough for a loaded desktop (a generator
// is not latency-critical), refilled a unit buffer at a time.
constexpr double kPlaybackBufferSeconds = 0.15;

void underflowCb(pa_stream*, void* userdata) {
    const InLoop in;
    static_cast<PulseAudioDevice*>(userdata)->onUnderflow();
}

// The stream's properties: measurement asks for the input and output as they are, with no
// voice processing the server would put on a call (echo cancellation and the like).
pa_proplist* streamProperties(bool measurement) {
    pa_proplist* p = pa_proplist_new();
    if (measurement) {
        pa_proplist_sets(p, PA_PROP_MEDIA_ROLE, "production");
        pa_proplist_sets(p, PA_PROP_FILTER_SUPPRESS, "echo-cancel");
    }
    return p;
}

}  // namespace

uint32_t PulseAudioDevice::recordFragmentFrames(const AudioStreamRequest& request, uint32_t playTargetFrames) const {
    const uint32_t fpb = uint32_t(request.framesPerBuffer);
    // Input that plays out as it comes is counted late below half the playback buffer: it keeps
    // fragments of one buffer.
    if (lateInputFill_) return fpb;
    // A screen that reads its input at its display's pace has it handed over at that pace, not
    // one wake-up of this process per buffer (a 5 ms buffer would be 200 a second): several
    // buffers a fragment, and with an output that a cycle may write to, no more than half of
    // the playback buffer, so that a written buffer still plays on time.
    uint32_t buffers = uint32_t(displayBuffersPerWake(double(fpb) / request.sampleRate, request.displayInterval));
    if (playTargetFrames > 0) buffers = std::clamp(playTargetFrames / 2 / fpb, 1u, buffers);
    return fpb * buffers;
}

bool PulseAudioDevice::openStream(const AudioStreamRequest& request, AudioDeviceClient* client, QString* error) {
    if (isStreamOpen()) {
        setError(error, QStringLiteral("the device is in use"));
        return false;
    }
    if (!client || request.framesPerBuffer < 1 || request.framesPerBuffer > maxFramesPerBuffer() ||
        !(request.sampleRate >= 1.0) || request.sampleRate > double(PA_RATE_MAX)) {
        setError(error, QStringLiteral("bad stream request"));
        return false;
    }
    {
        Locked lock(ml_);
        if (!ctx_ || pa_context_get_state(ctx_) != PA_CONTEXT_READY) {
            setError(error, QStringLiteral("the sound server does not answer"));
            return false;
        }
    }
    if (serverStalled()) {
        // Still silent on a question asked before: the stream is not waited for either.
        logf("audio: the sound server has not answered for %d ms: no stream is opened", kStalledMs);
        {
            Locked lock(ml_);
            stallMetLocked();
        }
        setError(error, QStringLiteral("the sound server did not answer"));
        return false;
    }
    const SoundDevice* in = request.inputChannels > 0 ? inputDevice() : nullptr;
    const SoundDevice* out = request.outputChannels > 0 ? outputDevice() : nullptr;
    const int inCh = in ? std::clamp(request.inputChannels, 1, kAudioMaxChannels) : 0;
    const int outCh = out ? std::clamp(request.outputChannels, 1, kAudioMaxChannels) : 0;
    if (inCh == 0 && outCh == 0) {
        setError(error, request.inputChannels > 0 ? QStringLiteral("the sound server has no input device")
                        : request.outputChannels > 0
                            ? QStringLiteral("the sound server has no output device")
                            : QStringLiteral("the sound server has no input or output device"));
        return false;
    }
    cycle_.prepare(inCh, outCh, request.framesPerBuffer);
    client_ = client;
    running_.store(false);
    streamFailed_.store(false);
    underruns_.store(0);
    underrunsLogged_ = 0;
    outputOnDemand_ = request.outputOnDemand && inCh > 0 && outCh > 0;
    // A source that delivers late or nothing at all may not starve the output: the playback
    // stream's requests run cycles of their own while the record stream keeps them waiting.
    playbackClock_ = outCh > 0 && inCh == 0;
    lateInputFill_ = outCh > 0 && inCh > 0 && !outputOnDemand_;
    fillFrames_ = 0;
    inputIdleFrames_ = 0;
    const uint32_t rate = uint32_t(std::lround(request.sampleRate));
    const uint32_t frameBytes = sizeof(float);
    const pa_stream_flags_t flags = pa_stream_flags_t(PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY);
    {
        Locked lock(ml_);
        auto make = [&](int channels, const char* what) -> pa_stream* {
            pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, rate, uint8_t(channels)};
            pa_channel_map map;
            pa_channel_map_init_extend(&map, unsigned(channels), PA_CHANNEL_MAP_DEFAULT);
            pa_proplist* props = streamProperties(request.measurement);
            pa_stream* s = pa_stream_new_with_proplist(ctx_, what, &spec, &map, props);
            pa_proplist_free(props);
            if (s) pa_stream_set_state_callback(s, streamStateCb, this);
            return s;
        };
        const uint32_t fpb = uint32_t(request.framesPerBuffer);
        const uint32_t playTarget = outCh > 0 ? std::max(3 * fpb, uint32_t(std::lround(kPlaybackBufferSeconds * rate)))
                                              : 0;
        if (inCh > 0) {
            rec_ = make(inCh, "Quorvex input");
            if (rec_) {
                pa_stream_set_read_callback(rec_, streamReadCb, this);
                pa_buffer_attr attr{};
                attr.maxlength = uint32_t(-1);
                attr.fragsize = recordFragmentFrames(request, playTarget) * uint32_t(inCh) * frameBytes;
                attr.tlength = attr.prebuf = attr.minreq = uint32_t(-1);
                const QByteArray uid = in->uid.toUtf8();
                // The input stays on its device: another device is a route change, which rebuilds.
                if (pa_stream_connect_record(rec_, uid.constData(), &attr,
                                             pa_stream_flags_t(flags | PA_STREAM_DONT_MOVE)) < 0) {
                    pa_stream_unref(rec_);
                    rec_ = nullptr;
                }
            }
        }
        if (outCh > 0 && (inCh == 0 || rec_)) {
            play_ = make(outCh, "Quorvex output");
            if (play_) {
                if (playbackClock_ || lateInputFill_) pa_stream_set_write_callback(play_, streamWriteCb, this);
                pa_stream_set_underflow_callback(play_, underflowCb, this);
                pa_buffer_attr attr{};
                attr.maxlength = uint32_t(-1);
                attr.tlength = playTarget * uint32_t(outCh) * frameBytes;
                // Playing starts with the first buffer, whoever's clock wrote it.
                attr.prebuf = fpb * uint32_t(outCh) * frameBytes;
                attr.minreq = fpb * uint32_t(outCh) * frameBytes;
                attr.fragsize = uint32_t(-1);
                // Output that follows the server's default sink is left to the server, which moves
                // it when the user picks another output; a chosen output is moved by us
                // (the speaker override).
                const bool followDefault = out->uid == snap_.defaultSink && pinnedOutput_.isEmpty() &&
                                           !speakerOverride_;
                const QByteArray uid = out->uid.toUtf8();
                // The target length is the buffer the server keeps for us, not shared with the sink's
                // own (no latency adjustment): a generator is not latency-critical.
                const pa_stream_flags_t playFlags = pa_stream_flags_t(flags & ~PA_STREAM_ADJUST_LATENCY);
                if (pa_stream_connect_playback(play_, followDefault ? nullptr : uid.constData(), &attr, playFlags,
                                               nullptr, nullptr) < 0) {
                    pa_stream_unref(play_);
                    play_ = nullptr;
                }
            }
        }
    }
    if ((inCh > 0 && !rec_) || (outCh > 0 && !play_) || !waitStreamsReady(error)) {
        if (error && error->isEmpty()) *error = QStringLiteral("the sound server refused the stream");
        closeStream();
        return false;
    }
    {
        Locked lock(ml_);
        grantedFrames_ = 0;
        grantedOutputFrames_ = 0;
        if (rec_)
            if (const pa_buffer_attr* a = pa_stream_get_buffer_attr(rec_))
                grantedFrames_ = int(a->fragsize / (frameBytes * uint32_t(inCh)));
        if (play_)
            if (const pa_buffer_attr* a = pa_stream_get_buffer_attr(play_))
                grantedOutputFrames_ = int(a->tlength / (frameBytes * uint32_t(outCh)));
    }
    std::weak_ptr<PulseAudioDevice> weak = self_;
    if (play_) {
        underrunLog_.start(1.0, [weak] {
            if (auto d = weak.lock()) d->logUnderruns();
        });
    }
    // While a stream runs the server is asked a small question now and then, so that a server
    // that stops answering is known before anything waits on it.
    probeTimer_.start(0.5, [weak] {
        if (auto d = weak.lock()) d->probe();
    });
    rate_ = request.sampleRate;
    return true;
}

void PulseAudioDevice::probe() {
    Locked lock(ml_);
    probeLocked();
}

void PulseAudioDevice::probeLocked() {
    if (probing_ || !ctx_ || pa_context_get_state(ctx_) != PA_CONTEXT_READY) return;
    pa_operation* op = pa_context_get_server_info(
        ctx_,
        [](pa_context*, const pa_server_info*, void* u) {
            const InLoop in;
            auto* dev = static_cast<PulseAudioDevice*>(u);
            dev->probing_ = false;
            dev->answered();
        },
        this);
    if (!op) return;
    probing_ = true;
    asked();
    pa_operation_unref(op);
}

void PulseAudioDevice::logUnderruns() {
    const int n = underruns_.load(std::memory_order_relaxed);
    if (n == underrunsLogged_) return;
    logf("audio: playback underrun (%d in this stream)", n);
    underrunsLogged_ = n;
}

bool PulseAudioDevice::waitStreamsReady(QString* error) {
    const qint64 from = monotonicMs();
    Locked lock(ml_);
    asked();
    auto state = [this](pa_stream* s) { return s ? pa_stream_get_state(s) : PA_STREAM_READY; };
    waitLocked(
        ml_,
        [&] {
            for (pa_stream* s : {rec_, play_})
                if (state(s) != PA_STREAM_READY && PA_STREAM_IS_GOOD(state(s))) return false;
            return true;
        },
        serverDeadline());
    streamWaitMs_ = int(monotonicMs() - from);
    bool settled = true;
    for (pa_stream* s : {rec_, play_})
        if (state(s) != PA_STREAM_READY && PA_STREAM_IS_GOOD(state(s))) settled = false;
    if (settled) answered();  // a refusal is an answer too
    for (pa_stream* s : {rec_, play_}) {
        const pa_stream_state_t st = state(s);
        if (!PA_STREAM_IS_GOOD(st)) {
            setError(error, QStringLiteral("the sound server refused the stream: %1")
                                .arg(QString::fromUtf8(pa_strerror(pa_context_errno(ctx_)))));
            return false;
        }
        if (st != PA_STREAM_READY) {
            logNoAnswer("stream");
            stallMetLocked();
            setError(error, QStringLiteral("the sound server did not answer"));
            return false;
        }
    }
    return true;
}

bool PulseAudioDevice::startStream(QString* error) {
    if (!isStreamOpen()) {
        setError(error, QStringLiteral("no stream"));
        return false;
    }
    if (streamFailed_.load()) {
        setError(error, QStringLiteral("the device went away"));
        return false;
    }
    Locked lock(ml_);
    running_.store(true);
    playCorked_ = outputOnDemand_;
    for (pa_stream* s : {rec_, play_})
        if (s && !(s == play_ && playCorked_)) {
            if (pa_operation* op = pa_stream_cork(s, 0, nullptr, nullptr)) pa_operation_unref(op);
        }
    // What the server asked for while the stream was corked is asked only once: answer it now
    // (under the lock, so no callback runs beside it).
    if ((playbackClock_ || lateInputFill_) && play_) {
        const size_t room = pa_stream_writable_size(play_);
        if (room != size_t(-1) && room > 0) onWrite(play_, room);
    }
    return true;
}

void PulseAudioDevice::stopStream() {
    if (!isStreamOpen()) return;
    // Callbacks run under the mainloop lock: holding it, none is in progress.
    Locked lock(ml_);
    running_.store(false);
    for (pa_stream* s : {rec_, play_})
        if (s && PA_STREAM_IS_GOOD(pa_stream_get_state(s))) {
            if (pa_operation* op = pa_stream_cork(s, 1, nullptr, nullptr)) pa_operation_unref(op);
        }
}

void PulseAudioDevice::closeStream() {
    if (!isStreamOpen()) return;
    underrunLog_.stop();
    probeTimer_.stop();
    logUnderruns();
    Locked lock(ml_);
    running_.store(false);
    for (pa_stream** s : {&rec_, &play_}) {
        if (!*s) continue;
        pa_stream_set_state_callback(*s, nullptr, nullptr);
        pa_stream_set_read_callback(*s, nullptr, nullptr);
        pa_stream_set_write_callback(*s, nullptr, nullptr);
        pa_stream_set_underflow_callback(*s, nullptr, nullptr);
        if (PA_STREAM_IS_GOOD(pa_stream_get_state(*s))) pa_stream_disconnect(*s);
        pa_stream_unref(*s);
        *s = nullptr;
    }
    client_ = nullptr;
    grantedFrames_ = 0;
    grantedOutputFrames_ = 0;
}

void PulseAudioDevice::onStreamState(pa_stream* s) {
    const InLoop in;
    if (!PA_STREAM_IS_GOOD(pa_stream_get_state(s))) {
        // The device went away under the stream: no further cycles; the route change that
        // the server's removal event brings lets the screen rebuild.
        running_.store(false);
        streamFailed_.store(true);
    }
    pa_threaded_mainloop_signal(ml_, 0);
}

void PulseAudioDevice::onRead(pa_stream* s) {
    const InLoop in;
    if (askedAt_.load(std::memory_order_relaxed) != 0) answered();
    const int ch = std::max(cycle_.inChannels, 1);
    const size_t frameBytes = sizeof(float) * size_t(ch);
    while (pa_stream_readable_size(s) > 0) {
        const void* data = nullptr;
        size_t bytes = 0;
        if (pa_stream_peek(s, &data, &bytes) < 0 || bytes == 0) return;
        if (running_.load(std::memory_order_relaxed)) {
            const auto* x = static_cast<const float*>(data);
            const int frames = int(bytes / frameBytes);
            inputIdleFrames_ = 0;
            streamCycleFeed(cycle_, x, frames, client_, sinkOut, this);
        }
        pa_stream_drop(s);
    }
}

void PulseAudioDevice::onWrite(pa_stream* s, size_t bytes) {
    const InLoop in;
    if (!running_.load(std::memory_order_relaxed) || cycle_.outChannels <= 0) return;
    const size_t frameBytes = sizeof(float) * size_t(cycle_.outChannels);
    if (playbackClock_) {
        streamCycleRender(cycle_, int(bytes / frameBytes), client_, sinkOut, this);
        return;
    }
    if (!lateInputFill_ || grantedOutputFrames_ <= 0) return;
    // The record stream keeps the buffer filled; below half of it the input is late, and cycles
    // without input keep the output going until it comes. An input that has not come for a
    // whole buffer's time is not coming: the output then keeps the whole buffer.
    const size_t room = pa_stream_writable_size(s);
    if (room == size_t(-1)) return;
    const long queued = long(grantedOutputFrames_) - long(room / frameBytes);
    const bool idle = inputIdleFrames_ >= grantedOutputFrames_;
    const long target = idle ? grantedOutputFrames_ : grantedOutputFrames_ / 2 + cycle_.frames;
    if (queued >= (idle ? target : grantedOutputFrames_ / 2)) return;
    fillingIn_ = true;
    const int played = streamCycleRender(cycle_, int(target - queued), client_, sinkOut, this);
    fillingIn_ = false;
    fillFrames_ += played;
    inputIdleFrames_ += played;
}

void PulseAudioDevice::writeOutput(const float* interleaved, int frames) {
    if (!play_) return;
    const size_t samples = size_t(cycle_.outChannels) * size_t(frames);
    if (playCorked_) {
        // An input-only unit's silence is not played: the output device may sleep.
        if (allSilent(interleaved, samples)) return;
        playCorked_ = false;
        if (pa_operation* op = pa_stream_cork(play_, 0, nullptr, nullptr)) pa_operation_unref(op);
    }
    // Everything is written (the server holds more than the target when the input's clock runs
    // ahead of the output's), except that once late input has come, a full buffer gives back
    // what the cycles without input played meanwhile: the latency stays where it was.
    if (!fillingIn_ && fillFrames_ > 0 && pa_stream_writable_size(play_) == 0) {
        fillFrames_ -= frames;
        return;
    }
    pa_stream_write(play_, interleaved, sizeof(float) * samples, nullptr, 0, PA_SEEK_RELATIVE);
}

}  // namespace platform
