// The Avahi backend of ServiceDiscovery: libavahi-client driven by the Qt event loop.
#include <cerrno>

#include <QNetworkInterface>
#include <QPointer>
#include <QtEndian>
#include <QSocketNotifier>
#include <QTimer>

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-client/publish.h>
#include <avahi-common/error.h>
#include <avahi-common/timeval.h>
#include <avahi-common/watch.h>

#include "platform/Log.h"
#include "platform/net/ServiceDiscovery.h"

// ---------------------------------------------------------------------------------------
// AvahiPoll on the Qt event loop: watches are socket notifiers, timeouts single-shot timers.

struct AvahiWatch {
    int fd;
    // The events the library asked for; they decide which notifiers are enabled.
    AvahiWatchEvent want;
    // The event being dispatched, zero outside the callback; the library reads it through
    // watchGetEvents().
    AvahiWatchEvent got = AvahiWatchEvent(0);
    AvahiWatchCallback cb;
    void* userdata;
    std::unique_ptr<QSocketNotifier> in, out;
    bool dispatching = false;  // inside its callback
    bool freed = false;        // freed by its own callback: it goes once that returns
};

// The library knows this type only by pointer and leaves its contents to the poll implementation.
// One object can be armed many times until timeoutFree().
struct AvahiTimeout {
    QTimer timer;
    AvahiTimeoutCallback cb = nullptr;
    void* userdata = nullptr;
};

namespace {

// A notifier fires as long as its condition holds. A socket is writable nearly all the time, so an
// enabled write notifier that nobody wants would keep the event loop spinning.
void armWatch(AvahiWatch* w) {
    if (w->in) w->in->setEnabled(w->want & AVAHI_WATCH_IN);
    if (w->out) w->out->setEnabled(w->want & AVAHI_WATCH_OUT);
}

// The notifiers stop at once (the descriptor may be closed and its number reused) and are
// deleted later: the watch may go from inside their own signal.
void releaseWatch(AvahiWatch* w) {
    for (auto* n : {&w->in, &w->out}) {
        if (!*n) continue;
        (*n)->setEnabled(false);
        (*n)->disconnect();
        // release() takes the notifier out of the watch, so deleting the watch below does not
        // delete it a second time or too early.
        n->release()->deleteLater();
    }
    delete w;
}

// Runs the library's callback with the state it may ask for. The event is set first because the
// callback can call watchGetEvents(), and dispatching makes watchFree() postpone the deletion, so
// the watch is still valid when the callback returns.
void dispatchWatch(AvahiWatch* w, AvahiWatchEvent event) {
    w->got = event;
    w->dispatching = true;
    w->cb(w, w->fd, event, w->userdata);
    w->dispatching = false;
    // Checked before anything else is written to the watch, since releaseWatch() deletes it.
    if (w->freed) {
        releaseWatch(w);
        return;
    }
    w->got = AvahiWatchEvent(0);
}

AvahiWatch* watchNew(const AvahiPoll*, int fd, AvahiWatchEvent event, AvahiWatchCallback cb, void* userdata) {
    auto* w = new AvahiWatch{fd, event, AvahiWatchEvent(0), cb, userdata, nullptr, nullptr};
    // Both directions get a notifier from the start, so watchUpdate() only has to switch them.
    // They are created enabled; armWatch() turns off the one not wanted.
    w->in = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    w->out = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Write);
    QObject::connect(w->in.get(), &QSocketNotifier::activated, [w] { dispatchWatch(w, AVAHI_WATCH_IN); });
    QObject::connect(w->out.get(), &QSocketNotifier::activated, [w] { dispatchWatch(w, AVAHI_WATCH_OUT); });
    armWatch(w);
    return w;
}
void watchUpdate(AvahiWatch* w, AvahiWatchEvent event) {
    w->want = event;
    // A watch freed during its own callback stays silent, even if an update still arrives before
    // that callback returns.
    if (!w->freed) armWatch(w);
}
AvahiWatchEvent watchGetEvents(AvahiWatch* w) { return w->got; }
void watchFree(AvahiWatch* w) {
    // D-Bus frees the watch of a connection that closes while it reads from it: inside the
    // watch's own callback, which still holds it.
    if (w->dispatching) {
        // Only the deletion waits. The notifiers stop now, because the descriptor may be closed
        // before the callback returns.
        w->freed = true;
        if (w->in) w->in->setEnabled(false);
        if (w->out) w->out->setEnabled(false);
        return;
    }
    releaseWatch(w);
}

// Arms the timer for an absolute time, or only stops it when tv is null. avahi_age() is negative
// for a time still to come, so its negation is what remains in microseconds. That is rounded up to
// keep the timer from firing early: 1500 µs become 2 ms. A time already past fires on the next
// turn of the event loop.
void timeoutUpdate(AvahiTimeout* t, const struct timeval* tv) {
    t->timer.stop();
    if (!tv) return;
    const AvahiUsec usec = -avahi_age(tv);
    t->timer.start(usec > 0 ? int((usec + 999) / 1000) : 0);
}
AvahiTimeout* timeoutNew(const AvahiPoll*, const struct timeval* tv, AvahiTimeoutCallback cb, void* userdata) {
    auto* t = new AvahiTimeout;
    t->cb = cb;
    t->userdata = userdata;
    t->timer.setSingleShot(true);
    QObject::connect(&t->timer, &QTimer::timeout, [t] { t->cb(t, t->userdata); });
    timeoutUpdate(t, tv);
    return t;
}
void timeoutFree(AvahiTimeout* t) { delete t; }

const AvahiPoll* qtPoll() {
    // Static because the client keeps using the pointer for as long as it lives. The entries
    // follow the field order of AvahiPoll, starting with its unused userdata.
    static const AvahiPoll poll{nullptr,   watchNew,   watchUpdate,   watchGetEvents,
                                watchFree, timeoutNew, timeoutUpdate, timeoutFree};
    return &poll;
}

// Avahi takes types and domains without the trailing dot of the Bonjour form.
QByteArray avahiForm(const QString& s) {
    // "_x._tcp." becomes "_x._tcp". A domain of "." becomes empty, which the callers pass on as
    // null, the default domain.
    QString t = s;
    while (t.endsWith('.')) t.chop(1);
    return t.toUtf8();
}
// Restores the trailing dot, so that reported types and domains compare equal to those in Bonjour
// form. Null and empty both stay empty instead of turning into ".".
QString bonjourForm(const char* s) {
    QString t = QString::fromUtf8(s ? s : "");
    if (!t.isEmpty() && !t.endsWith('.')) t += '.';
    return t;
}

}  // namespace

namespace platform {

namespace {

class AvahiDiscovery;

// Registers one service in an Avahi entry group. add() fills and commits the group, and
// groupCallback() hears how it went. A name conflict can show up in either place; both choose the
// next name and schedule add() again.
class AvahiPublication : public ServicePublication {
public:
    AvahiPublication(AvahiClient* client, QString name, QString type, QString domain, quint16 port)
        : client_(client), name_(std::move(name)), type_(std::move(type)), domain_(std::move(domain)), port_(port) {
        QTimer::singleShot(0, this, [this] { add(); });
    }
    ~AvahiPublication() override {
        // Freeing the group withdraws the service from the network.
        if (group_) avahi_entry_group_free(group_);
    }
    QString registeredName() const override { return registered_; }

private:
    static void groupCallback(AvahiEntryGroup* g, AvahiEntryGroupState state, void* userdata) {
        auto* self = static_cast<AvahiPublication*>(userdata);
        // Avahi can call back from inside avahi_entry_group_new(), before add() has stored the
        // result, so the group is taken from the argument.
        self->group_ = g;
        switch (state) {
        case AVAHI_ENTRY_GROUP_ESTABLISHED:
            // Stored before the signal, so that a slot already finds it through registeredName().
            self->registered_ = self->name_;
            emit self->published(self->name_);
            break;
        case AVAHI_ENTRY_GROUP_COLLISION:
            // Avahi does not rename by itself: choose the next name and publish again.
            self->name_ = alternativeServiceName(self->name_);
            emit self->renamed(self->name_);
            // The reset empties the group so that it can take the service under the new name.
            // Adding waits for the event loop, outside Avahi's callback.
            avahi_entry_group_reset(g);
            QTimer::singleShot(0, self, [self] { self->add(); });
            break;
        case AVAHI_ENTRY_GROUP_FAILURE: {
            const int err = avahi_client_errno(avahi_entry_group_get_client(g));
            emit self->failed(err, QString::fromUtf8(avahi_strerror(err)));
            break;
        }
        // The remaining states are steps on the way, with nothing to report yet.
        default:
            break;
        }
    }

    void add() {
        // After a rename the existing group is used again.
        if (!group_) group_ = avahi_entry_group_new(client_, groupCallback, this);
        if (!group_) {
            const int err = avahi_client_errno(client_);
            emit failed(err, QString::fromUtf8(avahi_strerror(err)));
            return;
        }
        const QByteArray domain = avahiForm(domain_);
        // Offered on all interfaces and over both IP versions. A null domain means the default
        // one, a null host means this machine, and the last null ends an empty list of TXT
        // records.
        int err = avahi_entry_group_add_service(group_, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, AvahiPublishFlags(0),
                                                name_.toUtf8().constData(), avahiForm(type_).constData(),
                                                domain.isEmpty() ? nullptr : domain.constData(), nullptr, port_,
                                                nullptr);
        // A clash the daemon already knows of is returned here at once; one with another host on
        // the network arrives later, through groupCallback().
        if (err == AVAHI_ERR_COLLISION) {
            name_ = alternativeServiceName(name_);
            emit renamed(name_);
            QTimer::singleShot(0, this, [this] { add(); });
            return;
        }
        // A successful commit only starts the registration. published() follows when the group is
        // established.
        if (err >= 0) err = avahi_entry_group_commit(group_);
        if (err < 0) emit failed(err, QString::fromUtf8(avahi_strerror(err)));
    }

    AvahiClient* client_;
    AvahiEntryGroup* group_ = nullptr;
    QString name_, type_, domain_;
    quint16 port_;
    QString registered_;
};

class AvahiBrowser : public ServiceBrowser {
public:
    AvahiBrowser(AvahiClient* client, const QString& type, const QString& domain) {
        const QByteArray d = avahiForm(domain);
        browser_ = avahi_service_browser_new(client, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, avahiForm(type).constData(),
                                             d.isEmpty() ? nullptr : d.constData(), AvahiLookupFlags(0), callback,
                                             this);
        if (!browser_) {
            // The error is read now, because a later call on the same client could replace it
            // before the timer fires. The signal itself waits until the creator has connected.
            const int err = avahi_client_errno(client);
            QTimer::singleShot(0, this, [this, err] { emit failed(err, QString::fromUtf8(avahi_strerror(err))); });
        }
    }
    ~AvahiBrowser() override {
        if (browser_) avahi_service_browser_free(browser_);
    }

private:
    static void callback(AvahiServiceBrowser* b, AvahiIfIndex iface, AvahiProtocol proto, AvahiBrowserEvent event,
                         const char* name, const char* type, const char* domain, AvahiLookupResultFlags,
                         void* userdata) {
        auto* self = static_cast<AvahiBrowser*>(userdata);
        // Events that concern no single service come with null strings, hence the checks.
        // Interface and protocol are kept so that a resolve can ask in the place where the service
        // was seen.
        const ServiceInfo info{QString::fromUtf8(name ? name : ""), bonjourForm(type), bonjourForm(domain), int(iface),
                               int(proto)};
        // Other events, such as the end of the first batch, carry no service and are passed over.
        if (event == AVAHI_BROWSER_NEW)
            emit self->found(info);
        else if (event == AVAHI_BROWSER_REMOVE)
            emit self->removed(info);
        else if (event == AVAHI_BROWSER_FAILURE) {
            const int err = avahi_client_errno(avahi_service_browser_get_client(b));
            emit self->failed(err, QString::fromUtf8(avahi_strerror(err)));
        }
    }
    AvahiServiceBrowser* browser_ = nullptr;
};

class AvahiResolver : public ServiceResolver {
public:
    AvahiResolver(AvahiClient* client, const ServiceInfo& s) {
        const QByteArray d = avahiForm(s.domain);
        // A concrete interface and protocol keep the query where the browser found the service;
        // -1, as in a default ServiceInfo, asks everywhere. The later AVAHI_PROTO_UNSPEC concerns
        // the address wanted and accepts IPv4 as well as IPv6.
        resolver_ = avahi_service_resolver_new(client, s.interfaceIndex < 0 ? AVAHI_IF_UNSPEC : s.interfaceIndex,
                                               s.protocol < 0 ? AVAHI_PROTO_UNSPEC : AvahiProtocol(s.protocol),
                                               s.name.toUtf8().constData(), avahiForm(s.type).constData(),
                                               d.isEmpty() ? nullptr : d.constData(), AVAHI_PROTO_UNSPEC,
                                               AvahiLookupFlags(0), callback, this);
        if (!resolver_) {
            const int err = avahi_client_errno(client);
            QTimer::singleShot(0, this, [this, err] { emit failed(err, QString::fromUtf8(avahi_strerror(err))); });
        }
    }
    ~AvahiResolver() override {
        if (resolver_) avahi_service_resolver_free(resolver_);
    }

private:
    static void callback(AvahiServiceResolver* r, AvahiIfIndex iface, AvahiProtocol, AvahiResolverEvent event,
                         const char*, const char*, const char*, const char* host, const AvahiAddress* a, uint16_t port,
                         AvahiStringList*, AvahiLookupResultFlags, void* userdata) {
        auto* self = static_cast<AvahiResolver*>(userdata);
        // An answer without an address is of no use for connecting, so it is reported as a failure
        // too.
        if (event != AVAHI_RESOLVER_FOUND || !a) {
            const int err = avahi_client_errno(avahi_service_resolver_get_client(r));
            emit self->failed(err, QString::fromUtf8(avahi_strerror(err)));
            return;
        }
        QHostAddress addr;
        if (a->proto == AVAHI_PROTO_INET)
            addr.setAddress(qFromBigEndian(a->data.ipv4.address));
        else
            addr.setAddress(reinterpret_cast<const quint8*>(a->data.ipv6.address));
        // A link-local address leads anywhere only through the interface it was found on.
        if (addr.protocol() == QAbstractSocket::IPv6Protocol && addr.isLinkLocal() && iface > 0) {
            const QString name = QNetworkInterface::interfaceNameFromIndex(iface);
            // If the index has no name, the number itself serves as the scope, such as "3".
            addr.setScopeId(name.isEmpty() ? QString::number(iface) : name);
        }
        emit self->resolved(ResolvedService{QString::fromUtf8(host ? host : ""), {addr}, port});
    }
    AvahiServiceResolver* resolver_ = nullptr;
};

class AvahiDiscovery : public ServiceDiscovery {
public:
    explicit AvahiDiscovery(AvahiClient* c) : client_(c) {}
    // Freeing the client also frees the groups, browsers and resolvers still attached to it, so
    // the objects that hold them must be destroyed before the discovery.
    ~AvahiDiscovery() override { avahi_client_free(client_); }
    Backend backend() const override { return Backend::Avahi; }
    std::unique_ptr<ServicePublication> publish(const QString& name, const QString& type, const QString& domain,
                                                quint16 port) override {
        // Avahi takes no empty name: publish under the host name.
        return std::make_unique<AvahiPublication>(client_, name.isEmpty() ? defaultServiceName() : name, type, domain,
                                                  port);
    }
    std::unique_ptr<ServiceBrowser> browse(const QString& type, const QString& domain) override {
        return std::make_unique<AvahiBrowser>(client_, type, domain);
    }
    std::unique_ptr<ServiceResolver> resolve(const ServiceInfo& service) override {
        return std::make_unique<AvahiResolver>(client_, service);
    }

private:
    // Owned here; publications, browsers and resolvers only borrow it.
    AvahiClient* client_;
};

void clientCallback(AvahiClient*, AvahiClientState state, void*) {
    if (state == AVAHI_CLIENT_FAILURE) logf("Avahi client failure");
}

}  // namespace

std::unique_ptr<ServiceDiscovery> ServiceDiscovery::makeAvahi() {
    int err = 0;
    // Without the no-fail flag, creation fails when no daemon is running instead of waiting for
    // one. The null returned then lets shared() choose another discovery.
    AvahiClient* c = avahi_client_new(qtPoll(), AvahiClientFlags(0), clientCallback, nullptr, &err);
    if (!c) return nullptr;
    return std::make_unique<AvahiDiscovery>(c);
}

}  // namespace platform
