/*
 * Chooses a presenter by the loop's backend: X11 windows get the whole PresenterMemory, and any
 * other backend gets a Wayland presenter that takes only its shared memory.
 */
#include "linux/present/presenter.h"

#include "linux/present/wayland_presenter.h"
#include "linux/present/x11_presenter.h"

namespace qv {

Result<std::unique_ptr<Presenter>> create_presenter(shell::EventLoop& loop, shell::Window& window,
                                                    PresenterMemory memory) {
    if (loop.backend() == shell::Backend::X11) {
        auto* x11 = dynamic_cast<shell::X11Window*>(&window);
        if (x11 == nullptr) return fail("the window does not belong to this X11 event loop");
        return create_x11_presenter(*x11, std::move(memory));
    }
    return create_wayland_presenter(window, std::move(memory.shared));
}

}  // namespace qv
