#include "text/current_language.h"

#include <atomic>

namespace qv {
namespace {

// One byte; nothing else is published with it, so relaxed order is enough.
std::atomic<Language> language{Language::English};
static_assert(std::atomic<Language>::is_always_lock_free);

}  // namespace

Language current_language() { return language.load(std::memory_order_relaxed); }

void set_current_language(Language value) {
    // Only a table row may be in force: "automatic" and other bytes are resolved first.
    if (static_cast<std::size_t>(value) >= language_count) value = Language::English;
    language.store(value, std::memory_order_relaxed);
}

}  // namespace qv
