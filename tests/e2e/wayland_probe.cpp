/*
 * Drives a sway session through two command-line tools: swaymsg to read the window tree and give
 * commands, grim to take pictures. WaitForWindow polls Window, and the ClientArea it returns is
 * what Capture takes as its region. Each call starts a new process and keeps no result, so an area
 * goes stale when the window moves or is resized and has to be asked for again.
 */
#include "wayland_probe.h"

#include <x11_client.h>

#include <png_file.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <thread>

namespace e2e {
namespace {

using nlohmann::json;

// A missing or non-integer field reads as 0, so a node without a width ends at Window's check for
// an empty area instead of throwing.
int Int(const json& object, const char* key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_number_integer() ? it->get<int>() : 0;
}

// Depth first through tiled and floating children.
const json* FindNode(const json& node, pid_t pid, const std::string& title) {
    const auto name = node.find("name");
    const auto owner = node.find("pid");
    if (name != node.end() && name->is_string() && *name == title && owner != node.end() &&
        owner->is_number_integer() && owner->get<pid_t>() == pid) {
        return &node;
    }
    for (const char* children : {"nodes", "floating_nodes"}) {
        const auto list = node.find(children);
        if (list == node.end() || !list->is_array()) continue;
        for (const json& child : *list) {
            if (const json* found = FindNode(child, pid, title)) return found;
        }
    }
    return nullptr;
}

}  // namespace

std::optional<ClientArea> Sway::Window(pid_t pid, const std::string& title) const {
    const x11test::Result r = x11test::Run({"swaymsg", "-s", session_.IpcSocket(), "-r", "-t", "get_tree"});
    if (r.status != 0) return std::nullopt;
    // With exceptions off, output that is not JSON gives a discarded value, which counts as no
    // window and lets WaitForWindow try again.
    const json tree = json::parse(r.out, nullptr, /*allow_exceptions=*/false);
    if (tree.is_discarded()) return std::nullopt;
    const json* node = FindNode(tree, pid, title);
    if (node == nullptr || !node->contains("rect") || !node->contains("window_rect")) return std::nullopt;
    // window_rect is the client area inside the container's rect.
    const json& rect = (*node)["rect"];
    const json& inner = (*node)["window_rect"];
    // The inner origin is relative to the container: a rect at 100,50 with a window_rect at 2,20
    // gives 102,70, while the size comes from window_rect alone.
    ClientArea area{Int(rect, "x") + Int(inner, "x"), Int(rect, "y") + Int(inner, "y"),
                    Int(inner, "width"), Int(inner, "height")};
    if (area.width <= 0 || area.height <= 0) return std::nullopt;  // not mapped yet
    return area;
}

std::optional<ClientArea> Sway::WaitForWindow(pid_t pid, const std::string& title, int timeoutMs) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // The deadline is tested before looking, so a timeout of zero gives nothing without a single
    // try.
    while (std::chrono::steady_clock::now() < deadline) {
        if (auto area = Window(pid, title)) return area;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return std::nullopt;
}

std::string Sway::Command(const std::string& command) const {
    const x11test::Result r = x11test::Run({"swaymsg", "-s", session_.IpcSocket(), command});
    if (r.status == 0) return "";
    return "swaymsg '" + command + "' failed (" + std::to_string(r.status) + "): " + r.out + r.err;
}

std::string Sway::Capture(const ClientArea& area, replay::Image* out) const {
    const std::string path = session_.RuntimeDir() + "/capture.png";
    const std::string region = std::to_string(area.x) + "," + std::to_string(area.y) + " " +
                               std::to_string(area.width) + "x" + std::to_string(area.height);
    std::vector<std::string> env = session_.ClientEnvironment();
    const x11test::Result r = x11test::Run({"grim", "-g", region, path}, env);
    if (r.status != 0) return "grim failed (" + std::to_string(r.status) + "): " + r.err;
    std::string error = replay::ReadPng(path, out);
    // The picture has the same name on each call, so two captures in one runtime directory must
    // not overlap.
    std::remove(path.c_str());
    return error;
}

}  // namespace e2e
