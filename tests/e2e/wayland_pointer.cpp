/*
 * Drives a virtual pointer by speaking its Wayland protocol through libwayland's generic proxy
 * calls, with hand-written interface tables in place of generated bindings. The constructor
 * connects, binds the globals and creates the pointer; a failure leaves a message in error_ and
 * can leave later handles null, which the input methods and the destructor check for. Each input
 * method queues one event, closes it with a frame request, then waits for the compositor through
 * Flush().
 */
#include "wayland_pointer.h"

#include <wayland-client.h>

#include <cstring>

namespace e2e {
namespace {

// The protocol's two interfaces, as its XML describes them (requests only:
// neither has events).
extern const wl_interface kPointerInterface;

const wl_interface* kCreateTypes[] = {&wl_seat_interface, &kPointerInterface};
const wl_interface* kCreateWithOutputTypes[] = {&wl_seat_interface, &wl_output_interface, &kPointerInterface};
// Shared by requests without object arguments. libwayland looks up one entry per argument, so five
// nulls cover the longest signature here, "uuuuu".
const wl_interface* kNone[] = {nullptr, nullptr, nullptr, nullptr, nullptr};

const wl_message kManagerRequests[] = {
    {"create_virtual_pointer", "?on", kCreateTypes},
    {"destroy", "", kNone},
    {"create_virtual_pointer_with_output", "2?o?on", kCreateWithOutputTypes},
};
const wl_interface kManagerInterface = {"zwlr_virtual_pointer_manager_v1", 2, 3, kManagerRequests, 0, nullptr};

// The values are wire opcodes, so they must keep the order of kPointerRequests: kMotionAbsolute is
// 1, kDestroy is 8.
enum PointerRequest { kMotion, kMotionAbsolute, kButton, kAxis, kFrame, kAxisSource, kAxisStop, kAxisDiscrete, kDestroy };
const wl_message kPointerRequests[] = {
    {"motion", "uff", kNone},       {"motion_absolute", "uuuuu", kNone}, {"button", "uuu", kNone},
    {"axis", "uuf", kNone},         {"frame", "", kNone},                {"axis_source", "u", kNone},
    {"axis_stop", "uu", kNone},     {"axis_discrete", "uufi", kNone},    {"destroy", "", kNone},
};
const wl_interface kPointerInterface = {"zwlr_virtual_pointer_v1", 2, 9, kPointerRequests, 0, nullptr};

constexpr unsigned kBtnLeft = 0x110;  // Linux input codes
constexpr unsigned kBtnRight = 0x111;

struct Found {
    wl_registry* registry;
    wl_proxy* seat = nullptr;
    wl_proxy* manager = nullptr;
};

void OnGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t /*version*/) {
    auto* found = static_cast<Found*>(data);
    // The first seat announced wins; later ones are ignored.
    if (std::strcmp(interface, "wl_seat") == 0 && found->seat == nullptr) {
        found->seat = static_cast<wl_proxy*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    } else if (std::strcmp(interface, kManagerInterface.name) == 0) {
        // Bound at version 1, which rules out the third request, marked "2" in its signature.
        found->manager = static_cast<wl_proxy*>(wl_registry_bind(registry, name, &kManagerInterface, 1));
    }
}
void OnGlobalRemove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener kRegistryListener = {OnGlobal, OnGlobalRemove};

}  // namespace

VirtualPointer::VirtualPointer(const std::string& socketPath, int layoutWidth, int layoutHeight)
    : width_(layoutWidth), height_(layoutHeight) {
    display_ = wl_display_connect(socketPath.c_str());
    if (display_ == nullptr) {
        error_ = "cannot connect to " + socketPath;
        return;
    }
    Found found{wl_display_get_registry(display_)};
    wl_registry_add_listener(found.registry, &kRegistryListener, &found);
    // One round trip is enough: the globals arrive during it and OnGlobal binds them at once.
    // `found` must outlive it, as the listener writes there.
    wl_display_roundtrip(display_);
    wl_registry_destroy(found.registry);
    seat_ = found.seat;
    manager_ = found.manager;
    if (manager_ == nullptr) {
        error_ = "the compositor offers no virtual pointers (zwlr_virtual_pointer_manager_v1)";
        return;
    }
    // Opcode 0 is create_virtual_pointer. The seat may be null ("?o"), and the last nullptr holds
    // the place of the new object's id.
    pointer_ = wl_proxy_marshal_constructor(manager_, 0, &kPointerInterface, seat_, nullptr);
    if (pointer_ == nullptr || !Flush()) error_ = "cannot make a virtual pointer";
}

VirtualPointer::~VirtualPointer() {
    if (pointer_ != nullptr) {
        wl_proxy_marshal(pointer_, kDestroy);
        wl_proxy_destroy(pointer_);
    }
    if (manager_ != nullptr) {
        wl_proxy_marshal(manager_, 1);
        wl_proxy_destroy(manager_);
    }
    // A version 1 wl_seat has no release request, so only the local proxy is freed.
    if (seat_ != nullptr) wl_proxy_destroy(seat_);
    if (display_ != nullptr) {
        // Disconnecting does not send queued requests; this delivers the destroys first.
        wl_display_roundtrip(display_);
        wl_display_disconnect(display_);
    }
}

bool VirtualPointer::Flush() { return wl_display_roundtrip(display_) >= 0; }

bool VirtualPointer::MoveTo(int x, int y) {
    if (pointer_ == nullptr) return false;
    // The position travels with its extent: x 640 of width 1280 means halfway across.
    wl_proxy_marshal(pointer_, kMotionAbsolute, time_ += 10, static_cast<uint32_t>(x), static_cast<uint32_t>(y),
                     static_cast<uint32_t>(width_), static_cast<uint32_t>(height_));
    wl_proxy_marshal(pointer_, kFrame);
    return Flush();
}

bool VirtualPointer::Scroll(double points, int notches) {
    if (pointer_ == nullptr) return false;
    constexpr uint32_t kVertical = 0, kSourceWheel = 0, kSourceFinger = 1;
    time_ += 10;
    wl_proxy_marshal(pointer_, kAxisSource, notches != 0 ? kSourceWheel : kSourceFinger);
    if (notches != 0) {
        // Scroll(15, 1) sends the wheel source, then 15.0 as 24.8 fixed point (3840) with one
        // step.
        wl_proxy_marshal(pointer_, kAxisDiscrete, time_, kVertical, wl_fixed_from_double(points), notches);
    } else {
        wl_proxy_marshal(pointer_, kAxis, time_, kVertical, wl_fixed_from_double(points));
    }
    wl_proxy_marshal(pointer_, kFrame);
    return Flush();
}

bool VirtualPointer::Button(int button, bool down) {
    if (pointer_ == nullptr) return false;
    // Any number but 3 presses the left button.
    wl_proxy_marshal(pointer_, kButton, time_ += 10, button == 3 ? kBtnRight : kBtnLeft, down ? 1u : 0u);
    wl_proxy_marshal(pointer_, kFrame);
    return Flush();
}

}  // namespace e2e
