#include "picture_watch.h"

#include <forwarding_backend.h>

#include <utility>

namespace app {
namespace {

class PictureWatch final : public win32::ForwardingBackend {
public:
    PictureWatch(std::unique_ptr<win32::Backend> inner, std::function<std::string()> why,
                 std::function<void(const std::string&)> say)
        : ForwardingBackend(std::move(inner)), why_(std::move(why)), say_(std::move(say)) {}

    // It reads no pixels of its own: the device may give its idle back
    // buffer back whenever the window keeps the picture.
    bool CompletesPartialFrames() const override { return Inner().CompletesPartialFrames(); }

    bool Present(HWND hwnd, const win32::FrameImage& frame) override {
        const bool taken = Inner().Present(hwnd, frame);
        if (taken) {
            refusing_ = false;
        } else if (!refusing_) {
            refusing_ = true;
            std::string reason = why_ ? why_() : std::string();
            if (reason.empty()) reason = "the display gave no reason";
            say_("the window's " + std::to_string(frame.width) + " x " + std::to_string(frame.height) +
                 " picture could not be made: " + reason +
                 "; it is tried again as the window changes (a smaller window may show)");
        }
        return taken;
    }

private:
    std::function<std::string()> why_;
    std::function<void(const std::string&)> say_;
    bool refusing_ = false;  // the last frame was refused and that was said
};

}  // namespace

std::unique_ptr<win32::Backend> WatchPictures(std::unique_ptr<win32::Backend> inner,
                                              std::function<std::string()> why,
                                              std::function<void(const std::string&)> say) {
    return std::make_unique<PictureWatch>(std::move(inner), std::move(why), std::move(say));
}

}  // namespace app
