#include "linux/present/wayland_presenter.h"
namespace qv {
Result<std::unique_ptr<Presenter>> create_wayland_presenter(shell::Window&) { return fail("not yet"); }
}  // namespace qv
