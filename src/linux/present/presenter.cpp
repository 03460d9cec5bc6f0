#include "linux/present/presenter.h"

#include "linux/present/wayland_presenter.h"
#include "linux/present/x11_presenter.h"

namespace qv {

Result<std::unique_ptr<Presenter>> create_presenter(shell::EventLoop& loop, shell::Window& window) {
    if (loop.backend() == shell::Backend::X11) {
        auto* x11 = dynamic_cast<shell::X11Window*>(&window);
        if (x11 == nullptr) return fail("the window does not belong to this X11 event loop");
        return create_x11_presenter(*x11);
    }
    return create_wayland_presenter(window);
}

void use_memory_ahead(Presenter& presenter, FrameMemoryAhead memory) {
    // Each presenter takes it only when it is its own kind; what is left is freed here.
    wayland_use_memory_ahead(presenter, memory);
    x11_use_memory_ahead(presenter, std::move(memory));
}

}  // namespace qv
