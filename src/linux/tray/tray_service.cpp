#include "linux/tray/tray_service.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>
#include <tuple>

#include <sdbus-c++/sdbus-c++.h>

#include "linux/resident/wake_event.h"
#include "linux/tray/dbusmenu_model.h"

namespace qv {
namespace {

constexpr const char* item_path = "/StatusNotifierItem";
constexpr const char* item_interface = "org.kde.StatusNotifierItem";
constexpr const char* menu_path = "/MenuBar";
constexpr const char* menu_interface = "com.canonical.dbusmenu";
constexpr const char* watcher_name = "org.kde.StatusNotifierWatcher";
constexpr const char* watcher_path = "/StatusNotifierWatcher";
constexpr const char* bus_driver = "org.freedesktop.DBus";
constexpr const char* invalid_args = "org.freedesktop.DBus.Error.InvalidArgs";
constexpr auto call_timeout = std::chrono::seconds(5);
constexpr auto registration_retry_span = std::chrono::seconds(10);
constexpr auto registration_retry_interval = std::chrono::milliseconds(200);

using Pixmap = sdbus::Struct<std::int32_t, std::int32_t, std::vector<std::uint8_t>>;
using ToolTip = sdbus::Struct<std::string, std::vector<Pixmap>, std::string, std::string>;
using VariantMap = std::map<std::string, sdbus::Variant>;
using LayoutStruct = sdbus::Struct<std::int32_t, VariantMap, std::vector<sdbus::Variant>>;
using ItemProperties = sdbus::Struct<std::int32_t, VariantMap>;
using RemovedProperties = sdbus::Struct<std::int32_t, std::vector<std::string>>;
using MenuEvent = sdbus::Struct<std::int32_t, std::string, sdbus::Variant, std::uint32_t>;

std::vector<Pixmap> to_pixmaps(const std::vector<IconPixmap>& icons) {
    std::vector<Pixmap> out;
    out.reserve(icons.size());
    for (const IconPixmap& icon : icons) out.emplace_back(icon.width, icon.height, icon.argb);
    return out;
}

sdbus::Variant to_variant(const MenuValue& value) {
    return std::visit([](const auto& v) { return sdbus::Variant(v); }, value);
}

VariantMap to_variant_map(const MenuProperties& properties) {
    VariantMap out;
    for (const auto& [name, value] : properties) out.emplace(name, to_variant(value));
    return out;
}

LayoutStruct to_layout_struct(const LayoutItem& item) {
    std::vector<sdbus::Variant> children;
    children.reserve(item.children.size());
    for (const LayoutItem& child : item.children) children.emplace_back(to_layout_struct(child));
    return LayoutStruct(item.id, to_variant_map(item.properties), std::move(children));
}

// What the host was last given of the item's changeable values.
struct ItemSnapshot {
    std::string title;
    std::vector<IconPixmap> icons;
    std::string status;
};

}  // namespace

struct TrayService::Shared {
    explicit Shared(WakeEvent event) : wake(std::move(event)) {}
    std::mutex mutex;  // guards the fields below
    struct Task {
        std::function<void(TrayState&)> change;
        std::promise<bool> done;
    };
    std::deque<Task> tasks;
    bool stop = false;
    bool ended = false;
    WakeEvent wake;
};

namespace {

// Everything that lives on the service's thread.
class TrayServer {
public:
    TrayServer(std::shared_ptr<TrayService::Shared> shared, TrayState state, TrayCallbacks callbacks)
        : shared_(std::move(shared)), state_(std::move(state)), callbacks_(std::move(callbacks)) {}

    // Connects, exports, registers and waits for a host; then serves until stopped or
    // until the bus goes away.
    void run(std::promise<Status>& started, std::chrono::milliseconds startup_wait) {
        Status status = start(startup_wait);
        const bool ok = status.has_value();
        started.set_value(std::move(status));
        if (ok) serve();
        end();
    }

private:
    Status start(std::chrono::milliseconds startup_wait) {
        try {
            return connect_and_register(startup_wait);
        } catch (const sdbus::Error& error) {
            return fail("the tray icon lost the D-Bus session bus: " + error.getMessage());
        }
    }

    Status connect_and_register(std::chrono::milliseconds startup_wait) {
        try {
            connection_ = sdbus::createSessionBusConnection();
        } catch (const sdbus::Error& error) {
            return fail("cannot connect to the D-Bus session bus: " + error.getMessage());
        }
        try {
            bus_name_ = "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-1";
            connection_->requestName(bus_name_);
            menu_ = number_menu(build_menu());
            item_snapshot_ = snapshot();
            export_item();
            export_menu();
            watch_watcher();
        } catch (const sdbus::Error& error) {
            return fail("cannot export the tray icon on the session bus: " + error.getMessage());
        }

        const auto deadline = std::chrono::steady_clock::now() + startup_wait;
        check_watcher_ = true;
        Status registered = fail("no StatusNotifierWatcher on the session bus (no notification area)");
        for (;;) {
            if (check_watcher_) {
                check_watcher_ = false;
                watcher_present_ = name_has_owner(watcher_name);
            }
            // A watcher that has just taken its name may not answer yet: ask again shortly.
            if (watcher_present_) {
                registered = register_item();
                if (registered) break;
            }
            const auto retry = std::chrono::steady_clock::now() + registration_retry_interval;
            if (!wait_until(watcher_present_ ? std::min(retry, deadline) : deadline) ||
                std::chrono::steady_clock::now() >= deadline) {
                return registered;
            }
        }
        check_host_ = true;
        for (;;) {
            if (check_host_) {
                check_host_ = false;
                host_present_ = host_registered();
            }
            if (host_present_) break;
            if (!wait_until(deadline))
                return fail("no StatusNotifierHost is registered (no notification area shows icons)");
        }
        register_again_ = false;
        return {};
    }

    void serve() {
        try {
            for (;;) {
                while (connection_->processPendingRequest()) {
                }
                int timeout = -1;
                if (register_again_) {
                    register_again_ = false;
                    retry_until_ = std::chrono::steady_clock::now() + registration_retry_span;
                    next_retry_ = std::chrono::steady_clock::now();
                }
                if (retry_until_) {
                    // A new watcher may own its name a moment before it answers; one that
                    // never answers is left to its next owner.
                    const auto now = std::chrono::steady_clock::now();
                    if (now >= next_retry_) {
                        if (register_item() || now >= *retry_until_) {
                            retry_until_.reset();
                        } else {
                            next_retry_ = now + registration_retry_interval;
                        }
                    }
                    if (retry_until_) timeout = static_cast<int>(registration_retry_interval.count());
                }
                if (refresh_needed_) refresh();
                if (!run_tasks()) return;
                if (!wait(timeout)) return;
            }
        } catch (const sdbus::Error&) {
            // The bus went away: the service ends and the resident learns it from its channel.
        } catch (const std::exception&) {
        }
    }

    void end() {
        std::deque<TrayService::Shared::Task> left;
        {
            std::lock_guard lock(shared_->mutex);
            shared_->ended = true;
            left.swap(shared_->tasks);
        }
        for (auto& task : left) task.done.set_value(false);
        try {
            name_watch_.reset();
            host_watch_.reset();
            item_.reset();
            menu_object_.reset();
            if (connection_ && !bus_name_.empty()) connection_->releaseName(bus_name_);
        } catch (const sdbus::Error&) {
        }
        connection_.reset();
        // Dropping the state drops its command sender: the resident's loop sees the end.
        std::lock_guard lock(state_mutex_);
        state_.reset();
    }

    // False when the service must stop.
    bool run_tasks() {
        std::deque<TrayService::Shared::Task> tasks;
        bool stop;
        {
            std::lock_guard lock(shared_->mutex);
            tasks.swap(shared_->tasks);
            stop = shared_->stop;
        }
        for (auto& task : tasks) {
            {
                std::lock_guard lock(state_mutex_);
                task.change(*state_);
            }
            refresh();
            task.done.set_value(true);
        }
        return !stop;
    }

    // Waits for the bus or for posted work, at most `timeout_ms` (negative: no limit).
    // False when the bus connection is broken.
    bool wait(int timeout_ms) {
        const sdbus::IConnection::PollData data = connection_->getEventLoopPollData();
        int bus_timeout = data.getPollTimeout();
        if (bus_timeout >= 0 && (timeout_ms < 0 || bus_timeout < timeout_ms)) timeout_ms = bus_timeout;
        pollfd fds[2] = {{data.fd, data.events, 0}, {shared_->wake.fd(), POLLIN, 0}};
        if (poll(fds, 2, timeout_ms) < 0 && errno != EINTR) return false;
        if (fds[1].revents & POLLIN) shared_->wake.drain();
        return true;
    }

    // Serves the bus until `deadline`; false when it has passed.
    bool wait_until(std::chrono::steady_clock::time_point deadline) {
        while (connection_->processPendingRequest()) {
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        {
            std::lock_guard lock(shared_->mutex);
            if (shared_->stop) return false;
        }
        wait(static_cast<int>(left.count()) + 1);
        while (connection_->processPendingRequest()) {
        }
        return true;
    }

    bool name_has_owner(const std::string& name) {
        auto driver = sdbus::createProxy(*connection_, bus_driver, "/org/freedesktop/DBus");
        bool owned = false;
        driver->callMethod("NameHasOwner")
            .onInterface(bus_driver)
            .withTimeout(call_timeout)
            .withArguments(name)
            .storeResultsTo(owned);
        return owned;
    }

    Status register_item() {
        try {
            auto watcher = sdbus::createProxy(*connection_, watcher_name, watcher_path);
            watcher->callMethod("RegisterStatusNotifierItem")
                .onInterface(watcher_name)
                .withTimeout(call_timeout)
                .withArguments(bus_name_);
        } catch (const sdbus::Error& error) {
            return fail("cannot register the tray icon with the StatusNotifierWatcher: " + error.getMessage());
        }
        return {};
    }

    bool host_registered() {
        try {
            auto watcher = sdbus::createProxy(*connection_, watcher_name, watcher_path);
            sdbus::Variant value = watcher->getProperty("IsStatusNotifierHostRegistered").onInterface(watcher_name);
            return value.containsValueOfType<bool>() && value.get<bool>();
        } catch (const sdbus::Error&) {
            return false;
        }
    }

    void watch_watcher() {
        // Only the bus itself can speak for name ownership: a peer's forged signal is ignored.
        name_watch_ = connection_->addMatch(
            std::string("type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
                        "member='NameOwnerChanged',arg0='") +
                watcher_name + "'",
            [this](sdbus::Message& message) {
                try {
                    if (message.getSender() != bus_driver) return;
                    std::string name, old_owner, new_owner;
                    message >> name >> old_owner >> new_owner;
                    if (name != watcher_name) return;
                    watcher_present_ = !new_owner.empty();
                    if (!new_owner.empty()) register_again_ = true;
                    check_watcher_ = true;
                } catch (...) {
                }
            });
        // The signal only prompts a fresh question to the watcher itself.
        host_watch_ = connection_->addMatch(
            std::string("type='signal',interface='") + watcher_name + "',member='StatusNotifierHostRegistered'",
            [this](sdbus::Message&) { check_host_ = true; });
    }

    std::vector<MenuEntry> build_menu() {
        std::lock_guard lock(state_mutex_);
        return callbacks_.menu ? callbacks_.menu(*state_) : std::vector<MenuEntry>{};
    }

    ItemSnapshot snapshot() {
        std::lock_guard lock(state_mutex_);
        return {title(), callbacks_.icon_pixmap ? callbacks_.icon_pixmap(*state_) : std::vector<IconPixmap>{},
                "Active"};
    }

    std::string title() const { return callbacks_.title ? callbacks_.title() : std::string(); }

    // Tells the host what changed since it was last told.
    void refresh() {
        refresh_needed_ = false;
        ItemSnapshot now = snapshot();
        if (now.title != item_snapshot_.title) item_->emitSignal("NewTitle").onInterface(item_interface);
        if (now.icons != item_snapshot_.icons) item_->emitSignal("NewIcon").onInterface(item_interface);
        if (now.status != item_snapshot_.status) {
            item_->emitSignal("NewStatus").onInterface(item_interface).withArguments(now.status);
        }
        item_snapshot_ = std::move(now);

        MenuChange change = refresh_menu(menu_, build_menu());
        if (change.layout_changed) {
            menu_object_->emitSignal("LayoutUpdated")
                .onInterface(menu_interface)
                .withArguments(menu_.revision, std::int32_t{0});
        } else if (!change.empty()) {
            std::vector<ItemProperties> updated;
            for (const auto& [id, properties] : change.updated) updated.emplace_back(id, to_variant_map(properties));
            std::vector<RemovedProperties> removed;
            for (const auto& [id, names] : change.removed) removed.emplace_back(id, names);
            menu_object_->emitSignal("ItemsPropertiesUpdated")
                .onInterface(menu_interface)
                .withArguments(updated, removed);
        }
    }

    void export_item() {
        item_ = sdbus::createObject(*connection_, item_path);
        auto& item = *item_;
        const char* i = item_interface;
        auto text = [](std::string value) { return [value] { return value; }; };
        item.registerProperty("Id").onInterface(i).withGetter(
            [this] { return callbacks_.id ? callbacks_.id() : std::string(); });
        item.registerProperty("Title").onInterface(i).withGetter([this] { return title(); });
        item.registerProperty("Category").onInterface(i).withGetter(text("ApplicationStatus"));
        item.registerProperty("Status").onInterface(i).withGetter(text("Active"));
        item.registerProperty("WindowId").onInterface(i).withGetter([] { return std::int32_t{0}; });
        item.registerProperty("IconThemePath").onInterface(i).withGetter(text(""));
        item.registerProperty("IconName").onInterface(i).withGetter(text(""));
        item.registerProperty("IconPixmap").onInterface(i).withGetter([this] {
            std::lock_guard lock(state_mutex_);
            return to_pixmaps(callbacks_.icon_pixmap ? callbacks_.icon_pixmap(*state_) : std::vector<IconPixmap>{});
        });
        item.registerProperty("OverlayIconName").onInterface(i).withGetter(text(""));
        item.registerProperty("OverlayIconPixmap").onInterface(i).withGetter([] { return std::vector<Pixmap>{}; });
        item.registerProperty("AttentionIconName").onInterface(i).withGetter(text(""));
        item.registerProperty("AttentionIconPixmap").onInterface(i).withGetter([] { return std::vector<Pixmap>{}; });
        item.registerProperty("AttentionMovieName").onInterface(i).withGetter(text(""));
        item.registerProperty("ToolTip").onInterface(i).withGetter([] { return ToolTip("", {}, "", ""); });
        item.registerProperty("ItemIsMenu").onInterface(i).withGetter([] { return false; });
        item.registerProperty("Menu").onInterface(i).withGetter([] { return sdbus::ObjectPath(menu_path); });

        item.registerMethod("Activate")
            .onInterface(i)
            .withInputParamNames("x", "y")
            .implementedAs([this](std::int32_t x, std::int32_t y) {
                {
                    std::lock_guard lock(state_mutex_);
                    if (callbacks_.activate) callbacks_.activate(*state_, x, y);
                }
                refresh_needed_ = true;
            });
        item.registerMethod("SecondaryActivate")
            .onInterface(i)
            .withInputParamNames("x", "y")
            .implementedAs([this](std::int32_t, std::int32_t) { refresh_needed_ = true; });
        item.registerMethod("Scroll")
            .onInterface(i)
            .withInputParamNames("delta", "orientation")
            .implementedAs([this](std::int32_t, const std::string&) { refresh_needed_ = true; });
        item.registerMethod("ContextMenu")
            .onInterface(i)
            .withInputParamNames("x", "y")
            .implementedAs([](std::int32_t, std::int32_t) {});

        item.registerSignal("NewTitle").onInterface(i);
        item.registerSignal("NewIcon").onInterface(i);
        item.registerSignal("NewAttentionIcon").onInterface(i);
        item.registerSignal("NewOverlayIcon").onInterface(i);
        item.registerSignal("NewToolTip").onInterface(i);
        item.registerSignal("NewStatus").onInterface(i).withParameters<std::string>("status");
        item.finishRegistration();
    }

    // The outcome of one "clicked" event: empty on success, else the error text.
    std::optional<std::string> click(std::int32_t id) {
        if (id == 0) return "root menu item is not clickable";
        const MenuNode* node = find_menu_node(menu_, id);
        if (!node) return "id not found";
        if (node->action) {
            // The action may be replaced by the refresh below; run a copy.
            MenuAction action = node->action;
            std::lock_guard lock(state_mutex_);
            action(*state_);
        }
        refresh_needed_ = true;
        return std::nullopt;
    }

    void export_menu() {
        menu_object_ = sdbus::createObject(*connection_, menu_path);
        auto& menu = *menu_object_;
        const char* m = menu_interface;
        menu.registerProperty("Version").onInterface(m).withGetter([] { return std::uint32_t{3}; });
        menu.registerProperty("TextDirection").onInterface(m).withGetter([] { return std::string("ltr"); });
        menu.registerProperty("Status").onInterface(m).withGetter([] { return std::string("normal"); });
        menu.registerProperty("IconThemePath").onInterface(m).withGetter([] { return std::vector<std::string>{}; });

        menu.registerMethod("GetLayout")
            .onInterface(m)
            .withInputParamNames("parentId", "recursionDepth", "propertyNames")
            .withOutputParamNames("revision", "layout")
            .implementedAs([this](std::int32_t parent, std::int32_t depth, const std::vector<std::string>& names) {
                Result<LayoutItem> layout = menu_layout(menu_, parent, depth, names);
                if (!layout) throw sdbus::Error(invalid_args, layout.error().display());
                return std::tuple<std::uint32_t, LayoutStruct>(menu_.revision, to_layout_struct(*layout));
            });
        menu.registerMethod("GetGroupProperties")
            .onInterface(m)
            .withInputParamNames("ids", "propertyNames")
            .withOutputParamNames("properties")
            .implementedAs([this](const std::vector<std::int32_t>& ids, const std::vector<std::string>& names) {
                std::vector<ItemProperties> out;
                auto add = [&](const MenuNode& node) {
                    Result<LayoutItem> item = menu_layout(menu_, node.id, 0, names);
                    if (item) out.emplace_back(node.id, to_variant_map(item->properties));
                };
                if (ids.empty()) {
                    for (const MenuNode& node : menu_.nodes) add(node);
                }
                for (std::int32_t id : ids) {
                    if (const MenuNode* node = find_menu_node(menu_, id)) add(*node);
                }
                return out;
            });
        menu.registerMethod("GetProperty")
            .onInterface(m)
            .withInputParamNames("id", "name")
            .withOutputParamNames("value")
            .implementedAs([this](std::int32_t id, const std::string& name) {
                const MenuNode* node = find_menu_node(menu_, id);
                if (!node) throw sdbus::Error(invalid_args, "id not found");
                auto found = node->properties.find(name);
                if (found == node->properties.end()) throw sdbus::Error(invalid_args, "property not found");
                return to_variant(found->second);
            });
        menu.registerMethod("Event")
            .onInterface(m)
            .withInputParamNames("id", "eventId", "data", "timestamp")
            .implementedAs([this](std::int32_t id, const std::string& event, const sdbus::Variant&, std::uint32_t) {
                if (event != "clicked") return;
                if (auto error = click(id)) throw sdbus::Error(invalid_args, *error);
            });
        menu.registerMethod("EventGroup")
            .onInterface(m)
            .withInputParamNames("events")
            .withOutputParamNames("idErrors")
            .implementedAs([this](const std::vector<MenuEvent>& events) {
                std::vector<std::int32_t> errors;
                for (const MenuEvent& event : events) {
                    const std::int32_t id = event.get<0>();
                    if (!find_menu_node(menu_, id)) {
                        errors.push_back(id);
                    } else if (event.get<1>() == "clicked" && click(id)) {
                        errors.push_back(id);
                    }
                }
                return errors;
            });
        menu.registerMethod("AboutToShow")
            .onInterface(m)
            .withInputParamNames("id")
            .withOutputParamNames("needUpdate")
            .implementedAs([this](std::int32_t id) {
                if (!find_menu_node(menu_, id)) throw sdbus::Error(invalid_args, "id not found");
                return false;
            });
        menu.registerMethod("AboutToShowGroup")
            .onInterface(m)
            .withInputParamNames("ids")
            .withOutputParamNames("updatesNeeded", "idErrors")
            .implementedAs([this](const std::vector<std::int32_t>& ids) {
                std::vector<std::int32_t> errors;
                for (std::int32_t id : ids) {
                    if (!find_menu_node(menu_, id)) errors.push_back(id);
                }
                return std::tuple<std::vector<std::int32_t>, std::vector<std::int32_t>>(std::vector<std::int32_t>{},
                                                                                        errors);
            });

        menu.registerSignal("ItemsPropertiesUpdated")
            .onInterface(m)
            .withParameters<std::vector<ItemProperties>, std::vector<RemovedProperties>>("updatedProps",
                                                                                         "removedProps");
        menu.registerSignal("LayoutUpdated")
            .onInterface(m)
            .withParameters<std::uint32_t, std::int32_t>("revision", "parent");
        menu.registerSignal("ItemActivationRequested")
            .onInterface(m)
            .withParameters<std::int32_t, std::uint32_t>("id", "timestamp");
        menu.finishRegistration();
    }

    std::shared_ptr<TrayService::Shared> shared_;
    std::mutex state_mutex_;
    std::optional<TrayState> state_;
    TrayCallbacks callbacks_;
    std::unique_ptr<sdbus::IConnection> connection_;
    std::string bus_name_;
    std::unique_ptr<sdbus::IObject> item_;
    std::unique_ptr<sdbus::IObject> menu_object_;
    sdbus::Slot name_watch_;
    sdbus::Slot host_watch_;
    DbusMenu menu_;
    ItemSnapshot item_snapshot_;
    bool check_watcher_ = false, watcher_present_ = false;
    bool check_host_ = false, host_present_ = false;
    bool register_again_ = false;
    bool refresh_needed_ = false;
    std::optional<std::chrono::steady_clock::time_point> retry_until_;
    std::chrono::steady_clock::time_point next_retry_;
};

}  // namespace

Result<std::unique_ptr<TrayService>> TrayService::start(TrayState state, TrayCallbacks callbacks,
                                                        TrayServiceOptions options) {
    auto wake = WakeEvent::create();
    if (!wake) return fail(wake.error().context("cannot start the tray service"));
    auto shared = std::make_shared<Shared>(std::move(*wake));

    std::unique_ptr<TrayService> service(new TrayService);
    service->shared_ = shared;
    std::promise<Status> started;
    std::future<Status> result = started.get_future();
    try {
        service->thread_ = std::thread([shared, started = std::move(started), options, state = std::move(state),
                                        callbacks = std::move(callbacks)]() mutable {
            TrayServer server(shared, std::move(state), std::move(callbacks));
            server.run(started, options.startup_wait);
        });
    } catch (const std::system_error& error) {
        return fail(Error::system(error.code().value(), "cannot start the tray thread"));
    }
    Status status = result.get();
    if (!status) {
        service->thread_.join();
        return fail(status.error());
    }
    return service;
}

bool TrayService::update(const std::function<void(TrayState&)>& change) {
    std::future<bool> done;
    {
        std::lock_guard lock(shared_->mutex);
        if (shared_->ended || shared_->stop) return false;
        Shared::Task task{change, {}};
        done = task.done.get_future();
        shared_->tasks.push_back(std::move(task));
    }
    shared_->wake.signal();
    return done.get();
}

void TrayService::shutdown() {
    if (!thread_.joinable()) return;
    {
        std::lock_guard lock(shared_->mutex);
        shared_->stop = true;
    }
    shared_->wake.signal();
    thread_.join();
}

TrayService::~TrayService() { shutdown(); }

}  // namespace qv
