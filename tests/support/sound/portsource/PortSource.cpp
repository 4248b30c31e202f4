// A PipeWire client with a sound card of its own: one device with two input routes (the
// internal microphone and the headset jack) and one source on it, so that the PulseAudio
// interface lists the source with two ports and `pactl set-source-port` switches them, as it
// does on a laptop's onboard card. The source delivers silence at a fixed volume (100 %).
//
//   quorvex-test-port-source NAME DESCRIPTION
//
// It prints "ready" once the source is exported and runs until it is terminated.
#include <pipewire/pipewire.h>
#include <spa/monitor/device.h>
#include <spa/monitor/utils.h>
#include <spa/param/audio/format-utils.h>
#include <spa/param/profile.h>
#include <spa/param/props.h>
#include <spa/param/route.h>
#include <spa/pod/builder.h>
#include <spa/pod/filter.h>
#include <spa/pod/parser.h>
#include <spa/utils/hook.h>
#include <spa/utils/result.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// One row describes one port, and its position in kRoutes is the route index used everywhere else:
// in the params sent out, in Card::activeRoute and in the range check of setParam.
struct Route {
    const char* name;
    const char* description;
    const char* type;  // the PulseAudio port type
};
// Row 0 is active at the start because Card::activeRoute begins at 0, and routeParam gives earlier
// rows the higher priority, so reordering the rows changes both.
constexpr Route kRoutes[] = {
    {"analog-input-internal-mic", "Internal Microphone", "mic"},
    {"analog-input-headset-mic", "Headset Microphone", "headset"},
};
// Must equal the number of rows in kRoutes: enumParams stops listing at it and setParam refuses an
// index from it upwards.
constexpr int kRouteCount = 2;
constexpr int kProfile = 1;
// onBound writes the same number as the text "0" into the stream's properties, so the two have to
// change together.
constexpr int kDevice = 0;  // the source's "card.profile.device"
constexpr int kRate = 48000;

// Positions in Card::params. kParamCount comes last so that it sizes the array and the count given
// in emitInfo.
enum ParamSlot { kEnumProfile, kProfileSlot, kEnumRoute, kRouteSlot, kParamCount };

// The state shared by all callbacks, which get it as their object or data pointer. It lives on
// main's stack for as long as the loop runs. The stream is connected without the realtime flag, so
// onProcess runs on the main loop like the rest and no field needs a lock.
struct Card {
    pw_main_loop* loop = nullptr;
    pw_core* core = nullptr;
    spa_device device{};
    spa_hook_list hooks{};
    spa_param_info params[kParamCount]{};
    pw_proxy* proxy = nullptr;
    spa_hook proxyListener{};
    pw_stream* stream = nullptr;
    spa_hook streamListener{};
    std::string name;
    std::string description;
    int activeRoute = 0;
    // Keeps "ready" to a single line, since the stream can pass through paused and streaming again
    // and again.
    bool announced = false;
};

// Builds one route either as a list entry (EnumRoute) or as the current route (Route). The two
// share their head and differ in the tail. The pod lies in the builder's buffer, so it is valid
// only as long as that buffer.
spa_pod* routeParam(spa_pod_builder* b, uint32_t id, int index) {
    const Route& r = kRoutes[index];
    spa_pod_frame f[2];
    spa_pod_builder_push_object(b, &f[0], SPA_TYPE_OBJECT_ParamRoute, id);
    spa_pod_builder_add(b, SPA_PARAM_ROUTE_index, SPA_POD_Int(index), SPA_PARAM_ROUTE_direction,
                        SPA_POD_Id(SPA_DIRECTION_INPUT), SPA_PARAM_ROUTE_name, SPA_POD_String(r.name),
                        SPA_PARAM_ROUTE_description, SPA_POD_String(r.description), SPA_PARAM_ROUTE_priority,
                        SPA_POD_Int(100 - index), SPA_PARAM_ROUTE_available, SPA_POD_Id(SPA_PARAM_AVAILABILITY_yes), 0);
    spa_pod_builder_prop(b, SPA_PARAM_ROUTE_info, 0);
    spa_pod_builder_push_struct(b, &f[1]);
    // The info struct starts with its number of key and value pairs, here one, so a further pair
    // needs this count raised too.
    spa_pod_builder_int(b, 1);
    spa_pod_builder_string(b, "port.type");
    spa_pod_builder_string(b, r.type);
    spa_pod_builder_pop(b, &f[1]);
    // A list entry names all the profiles and devices the route can serve, as arrays; the current
    // route names the one device and profile it is applied to, and carries the volume.
    if (id == SPA_PARAM_EnumRoute) {
        const int32_t profiles[] = {kProfile};
        const int32_t devices[] = {kDevice};
        spa_pod_builder_prop(b, SPA_PARAM_ROUTE_profiles, 0);
        spa_pod_builder_array(b, sizeof(int32_t), SPA_TYPE_Int, 1, profiles);
        spa_pod_builder_prop(b, SPA_PARAM_ROUTE_devices, 0);
        spa_pod_builder_array(b, sizeof(int32_t), SPA_TYPE_Int, 1, devices);
    } else {
        // The route's volume as a card has it (100 %), which the server shows as the source's.
        const float volumes[] = {1.0f};
        spa_pod_builder_add(b, SPA_PARAM_ROUTE_device, SPA_POD_Int(kDevice), SPA_PARAM_ROUTE_profile,
                            SPA_POD_Int(kProfile), 0);
        spa_pod_builder_prop(b, SPA_PARAM_ROUTE_props, 0);
        // One volume value, because the source is mono.
        spa_pod_builder_add_object(b, SPA_TYPE_OBJECT_Props, SPA_PARAM_Route, SPA_PROP_mute, SPA_POD_Bool(false),
                                   SPA_PROP_channelVolumes, SPA_POD_Array(sizeof(float), SPA_TYPE_Float, 1, volumes));
    }
    return static_cast<spa_pod*>(spa_pod_builder_pop(b, &f[0]));
}

// Both the list of profiles and the current profile are answered from here, as there is only one;
// the list entry also carries the classes.
spa_pod* profileParam(spa_pod_builder* b, uint32_t id) {
    spa_pod_frame f[2];
    spa_pod_builder_push_object(b, &f[0], SPA_TYPE_OBJECT_ParamProfile, id);
    spa_pod_builder_add(b, SPA_PARAM_PROFILE_index, SPA_POD_Int(kProfile), SPA_PARAM_PROFILE_name,
                        SPA_POD_String("input:analog-mono"), SPA_PARAM_PROFILE_description,
                        SPA_POD_String("Analog Mono Input"), SPA_PARAM_PROFILE_available,
                        SPA_POD_Id(SPA_PARAM_AVAILABILITY_yes), 0);
    if (id == SPA_PARAM_EnumProfile) {
        spa_pod_builder_prop(b, SPA_PARAM_PROFILE_classes, 0);
        spa_pod_builder_push_struct(b, &f[1]);
        // The count of classes, followed by one struct per class: here a single class,
        // Audio/Source, with one node.
        spa_pod_builder_int(b, 1);
        spa_pod_builder_add_struct(b, SPA_POD_String("Audio/Source"), SPA_POD_Int(1));
        spa_pod_builder_pop(b, &f[1]);
    }
    return static_cast<spa_pod*>(spa_pod_builder_pop(b, &f[0]));
}

// Tells the listeners which parts changed. The params are flagged each time, the properties only
// with full. The dictionary and its items are locals, which is enough because listeners are called
// before this returns.
void emitInfo(Card* c, bool full) {
    spa_dict_item items[] = {
        SPA_DICT_ITEM_INIT(PW_KEY_MEDIA_CLASS, "Audio/Device"),
        SPA_DICT_ITEM_INIT(PW_KEY_DEVICE_NAME, "test_card"),
        SPA_DICT_ITEM_INIT(PW_KEY_DEVICE_DESCRIPTION, "Built-in Audio"),
        SPA_DICT_ITEM_INIT(PW_KEY_DEVICE_BUS, "pci"),
        SPA_DICT_ITEM_INIT(PW_KEY_DEVICE_FORM_FACTOR, "internal"),
    };
    const spa_dict props = SPA_DICT_INIT_ARRAY(items);
    spa_device_info info = SPA_DEVICE_INFO_INIT();
    info.change_mask = SPA_DEVICE_CHANGE_MASK_PARAMS | (full ? SPA_DEVICE_CHANGE_MASK_PROPS : 0);
    info.props = &props;
    info.params = c->params;
    info.n_params = kParamCount;
    spa_device_emit_info(&c->hooks, &info);
}

// A new listener must learn the card's present state, but the others already have it. The hook
// list is therefore isolated to the new one while the full info goes out, and then joined with the
// saved hooks again.
int addListener(void* object, spa_hook* listener, const spa_device_events* events, void* data) {
    auto* c = static_cast<Card*>(object);
    spa_hook_list save;
    spa_hook_list_isolate(&c->hooks, &save, listener, events, data);
    emitInfo(c, true);
    spa_hook_list_join(&c->hooks, &save);
    return 0;
}

// Nothing is ever left pending here, as enumParams emits its results before returning, so the
// answer with the caller's seq can go out at once.
int sync(void* object, int seq) {
    auto* c = static_cast<Card*>(object);
    spa_device_emit_result(&c->hooks, seq, 0, 0, nullptr);
    return 0;
}

// Emits the params of one kind from start onwards, at most max of them, where 0 means no limit.
// For EnumRoute with start 0 and max 0 it emits indexes 0 and 1, then finds no param at 2 and
// ends; with start 1 and max 1 it emits the headset route alone.
int enumParams(void* object, int seq, uint32_t id, uint32_t start, uint32_t max, const spa_pod* filter) {
    auto* c = static_cast<Card*>(object);
    uint32_t count = 0;
    for (uint32_t index = start; max == 0 || count < max; ++index) {
        uint8_t buffer[2048];
        spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof(buffer));
        spa_pod* param = nullptr;
        switch (id) {
        case SPA_PARAM_EnumRoute:
            if (index < uint32_t(kRouteCount)) param = routeParam(&b, id, int(index));
            break;
        case SPA_PARAM_Route:
            if (index == 0) param = routeParam(&b, id, c->activeRoute);
            break;
        case SPA_PARAM_EnumProfile:
        case SPA_PARAM_Profile:
            if (index == 0) param = profileParam(&b, id);
            break;
        default:
            return -ENOENT;
        }
        if (!param) break;
        uint8_t filtered[2048];
        spa_pod_builder fb = SPA_POD_BUILDER_INIT(filtered, sizeof(filtered));
        spa_pod* result = nullptr;
        // A param that does not match the filter is passed over without counting towards max; the
        // loop goes on with the next index.
        if (spa_pod_filter(&fb, &result, param, filter) < 0) continue;
        // The third field is where a following enumeration resumes. The result points into this
        // round's buffer, so it holds only during the emit.
        spa_result_device_params r{id, index, index + 1, result};
        spa_device_emit_result(&c->hooks, seq, 0, SPA_RESULT_TYPE_DEVICE_PARAMS, &r);
        ++count;
    }
    return 0;
}

// Switches the active route on a client's request. Index 1 with device 0 makes the headset
// microphone active; index 2, or any other device, gets -EINVAL and leaves the route alone. Only
// index and device are read, so a volume sent along has no effect.
int setParam(void* object, uint32_t id, uint32_t flags, const spa_pod* param) {
    auto* c = static_cast<Card*>(object);
    if (id == SPA_PARAM_Profile) return 0;  // the one profile stays
    if (id != SPA_PARAM_Route || !param) return -ENOENT;
    int32_t index = -1;
    int32_t device = -1;
    // Both fields are required: a request lacking either fails to parse and changes nothing.
    if (spa_pod_parse_object(param, SPA_TYPE_OBJECT_ParamRoute, nullptr, SPA_PARAM_ROUTE_index, SPA_POD_Int(&index),
                             SPA_PARAM_ROUTE_device, SPA_POD_Int(&device)) < 0)
        return -EINVAL;
    if (device != kDevice || index < 0 || index >= kRouteCount) return -EINVAL;
    if (index != c->activeRoute) {
        c->activeRoute = index;
        std::fprintf(stderr, "port-source: route %s\n", kRoutes[index].name);
    }
    // Told as changed either way (the flip of the serial bit is what readers see): a volume or
    // save request is answered with the route as it is.
    c->params[kRouteSlot].flags ^= SPA_PARAM_INFO_SERIAL;
    // With only the params flagged, a reader that sees the flipped bit enumerates Route again and
    // gets the new activeRoute.
    emitInfo(c, false);
    return 0;
}

// Filled by position, so the functions must stay in the order in which spa_device_methods declares
// them.
const spa_device_methods kMethods = {SPA_VERSION_DEVICE_METHODS, addListener, sync, enumParams, setParam};

// Fills one buffer with silence per call. The source is mono, so a frame is one float: a 4096 byte
// buffer holds 1024 frames, and a request for 256 of them cuts the chunk to 1024 bytes.
void onProcess(void* data) {
    auto* c = static_cast<Card*>(data);
    pw_buffer* b = pw_stream_dequeue_buffer(c->stream);
    if (!b) return;
    spa_data& d = b->buffer->datas[0];
    if (d.data) {
        uint32_t frames = d.maxsize / sizeof(float);
        // A request of 0 means the server named no amount, and the whole buffer is filled.
        if (b->requested > 0 && b->requested < frames) frames = uint32_t(b->requested);
        std::memset(d.data, 0, frames * sizeof(float));
        d.chunk->offset = 0;
        d.chunk->stride = sizeof(float);
        d.chunk->size = frames * sizeof(float);
    }
    // Queued even if there was no memory to fill, because a buffer that is kept back is lost to
    // the stream.
    pw_stream_queue_buffer(c->stream, b);
}

void onStreamState(void* data, pw_stream_state, pw_stream_state state, const char* error) {
    auto* c = static_cast<Card*>(data);
    if (state == PW_STREAM_STATE_ERROR) {
        std::fprintf(stderr, "port-source: stream error: %s\n", error ? error : "");
        pw_main_loop_quit(c->loop);
    }
    // Either state shows that the stream is set up on the server; without a recording client it
    // may stay paused, so waiting for streaming alone could last forever.
    if (!c->announced && (state == PW_STREAM_STATE_PAUSED || state == PW_STREAM_STATE_STREAMING)) {
        c->announced = true;
        std::printf("ready\n");
        // Standard output is fully buffered when it is a pipe, so without the flush the waiting
        // parent would not see the line.
        std::fflush(stdout);
    }
}

const pw_stream_events kStreamEvents = [] {
    pw_stream_events e{};
    e.version = PW_VERSION_STREAM_EVENTS;
    e.state_changed = onStreamState;
    e.process = onProcess;
    return e;
}();

// The source goes on the card once the server has given the card its id.
void onBound(void* data, uint32_t id) {
    auto* c = static_cast<Card*>(data);
    // One stream per card: a repeated bound event must not create a second.
    if (c->stream) return;
    const std::string cardId = std::to_string(id);
    // The device id ties the source to the card, and "card.profile.device" to the routes that list
    // this device. pw_stream_new takes ownership of the properties, so they are not freed here.
    pw_properties* props = pw_properties_new(PW_KEY_MEDIA_CLASS, "Audio/Source", PW_KEY_NODE_NAME, c->name.c_str(),
                                             PW_KEY_NODE_DESCRIPTION, c->description.c_str(), PW_KEY_DEVICE_ID,
                                             cardId.c_str(), "card.profile.device", "0", PW_KEY_DEVICE_BUS, "pci",
                                             PW_KEY_DEVICE_FORM_FACTOR, "internal", PW_KEY_DEVICE_DESCRIPTION,
                                             c->description.c_str(), nullptr);
    c->stream = pw_stream_new(c->core, c->name.c_str(), props);
    if (!c->stream) {
        std::fprintf(stderr, "port-source: no stream\n");
        pw_main_loop_quit(c->loop);
        return;
    }
    pw_stream_add_listener(c->stream, &c->streamListener, &kStreamEvents, c);
    uint8_t buffer[1024];
    spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof(buffer));
    spa_audio_info_raw raw{};
    raw.format = SPA_AUDIO_FORMAT_F32;
    raw.rate = kRate;
    raw.channels = 1;
    raw.position[0] = SPA_AUDIO_CHANNEL_MONO;
    const spa_pod* params[1] = {spa_format_audio_raw_build(&b, SPA_PARAM_EnumFormat, &raw)};
    // The direction is output because a source feeds data into the graph. Mapped buffers give
    // onProcess a pointer to write through.
    if (pw_stream_connect(c->stream, PW_DIRECTION_OUTPUT, PW_ID_ANY, PW_STREAM_FLAG_MAP_BUFFERS, params, 1) < 0) {
        std::fprintf(stderr, "port-source: cannot connect the stream\n");
        pw_main_loop_quit(c->loop);
    }
}

const pw_proxy_events kProxyEvents = [] {
    pw_proxy_events e{};
    e.version = PW_VERSION_PROXY_EVENTS;
    e.bound = onBound;
    return e;
}();

// onSignal reaches the loop through this, so main sets it before adding the signals.
pw_main_loop* gLoop = nullptr;

void onSignal(void*, int) { pw_main_loop_quit(gLoop); }

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s NAME DESCRIPTION\n", argv[0]);
        return 2;
    }
    pw_init(&argc, &argv);
    Card card;
    card.name = argv[1];
    card.description = argv[2];
    card.loop = pw_main_loop_new(nullptr);
    gLoop = card.loop;
    pw_loop* loop = pw_main_loop_get_loop(card.loop);
    pw_loop_add_signal(loop, SIGTERM, onSignal, nullptr);
    pw_loop_add_signal(loop, SIGINT, onSignal, nullptr);
    pw_context* context = pw_context_new(loop, nullptr, 0);
    // A missing context also leaves the core null, so the one check below covers both failures.
    card.core = context ? pw_context_connect(context, nullptr, 0) : nullptr;
    if (!card.core) {
        std::fprintf(stderr, "port-source: cannot connect to PipeWire\n");
        return 1;
    }
    // The list must be ready before the export, since addListener works on it.
    spa_hook_list_init(&card.hooks);
    // The last argument is what the methods receive as their object and cast back to Card.
    card.device.iface = SPA_INTERFACE_INIT(SPA_TYPE_INTERFACE_Device, SPA_VERSION_DEVICE, &kMethods, &card);
    card.params[kEnumProfile] = SPA_PARAM_INFO(SPA_PARAM_EnumProfile, SPA_PARAM_INFO_READ);
    card.params[kProfileSlot] = SPA_PARAM_INFO(SPA_PARAM_Profile, SPA_PARAM_INFO_READWRITE);
    card.params[kEnumRoute] = SPA_PARAM_INFO(SPA_PARAM_EnumRoute, SPA_PARAM_INFO_READ);
    card.params[kRouteSlot] = SPA_PARAM_INFO(SPA_PARAM_Route, SPA_PARAM_INFO_READWRITE);
    pw_properties* props = pw_properties_new(PW_KEY_MEDIA_CLASS, "Audio/Device", PW_KEY_DEVICE_NAME, "test_card",
                                             PW_KEY_DEVICE_DESCRIPTION, "Built-in Audio", nullptr);
    card.proxy = static_cast<pw_proxy*>(pw_core_export(card.core, SPA_TYPE_INTERFACE_Device, &props->dict, &card.device,
                                                       0));
    pw_properties_free(props);
    if (!card.proxy) {
        std::fprintf(stderr, "port-source: cannot export the card\n");
        return 1;
    }
    // Bound events are dispatched by the loop, so a listener added before it runs does not miss
    // the one that creates the source.
    pw_proxy_add_listener(card.proxy, &card.proxyListener, &kProxyEvents, &card);
    pw_main_loop_run(card.loop);
    // Torn down in reverse order of creation, as each object depends on the next. The stream is
    // missing if the loop ended before the card was bound.
    if (card.stream) pw_stream_destroy(card.stream);
    pw_proxy_destroy(card.proxy);
    pw_core_disconnect(card.core);
    pw_context_destroy(context);
    pw_main_loop_destroy(card.loop);
    pw_deinit();
    return 0;
}
