/*
 * Exports a StatusNotifierItem whose properties are computed on each host read: the id, title and
 * icon come from the program's callbacks, and the rest are fixed values. Host calls that may
 * change what the tray shows end in touched_. publish compares a fresh snapshot with the last one
 * published and emits only the change signals that apply. The menu lives in a separate object,
 * whose path the Menu property reports.
 */
#include "linux/tray/tray_item_object.h"

#include <sdbus-c++/sdbus-c++.h>

namespace qv {
namespace {

constexpr const char* item_path = "/StatusNotifierItem";
constexpr const char* item_interface = "org.kde.StatusNotifierItem";
constexpr const char* menu_path = "/MenuBar";

using Pixmap = sdbus::Struct<std::int32_t, std::int32_t, std::vector<std::uint8_t>>;
using ToolTip = sdbus::Struct<std::string, std::vector<Pixmap>, std::string, std::string>;

std::vector<Pixmap> to_pixmaps(const std::vector<IconPixmap>& icons) {
    std::vector<Pixmap> out;
    out.reserve(icons.size());
    for (const IconPixmap& icon : icons) out.emplace_back(icon.width, icon.height, icon.argb);
    return out;
}

}  // namespace

TrayItemObject::TrayItemObject(sdbus::IConnection& connection, TrayState& state, const TrayCallbacks& callbacks,
                               std::function<void()> touched)
    : state_(state), callbacks_(callbacks), touched_(std::move(touched)) {
    // Taken before export, so the first publish compares against what a host could already have
    // read.
    published_ = snapshot();
    object_ = sdbus::createObject(connection, item_path);
    auto& item = *object_;
    const char* i = item_interface;
    // Builds a getter that always returns the captured string.
    auto text = [](std::string value) { return [value] { return value; }; };
    item.registerProperty("Id").onInterface(i).withGetter(
        [this] { return callbacks_.id ? callbacks_.id() : std::string(); });
    item.registerProperty("Title").onInterface(i).withGetter([this] { return title(); });
    item.registerProperty("Category").onInterface(i).withGetter(text("ApplicationStatus"));
    item.registerProperty("Status").onInterface(i).withGetter(text("Active"));
    item.registerProperty("WindowId").onInterface(i).withGetter([] { return std::int32_t{0}; });
    item.registerProperty("IconThemePath").onInterface(i).withGetter(text(""));
    item.registerProperty("IconName").onInterface(i).withGetter(text(""));
    // Converted on every read, so the icons reflect the state at the time of the request.
    item.registerProperty("IconPixmap").onInterface(i).withGetter([this] { return to_pixmaps(icons()); });
    item.registerProperty("OverlayIconName").onInterface(i).withGetter(text(""));
    item.registerProperty("OverlayIconPixmap").onInterface(i).withGetter([] { return std::vector<Pixmap>{}; });
    item.registerProperty("AttentionIconName").onInterface(i).withGetter(text(""));
    item.registerProperty("AttentionIconPixmap").onInterface(i).withGetter([] { return std::vector<Pixmap>{}; });
    item.registerProperty("AttentionMovieName").onInterface(i).withGetter(text(""));
    item.registerProperty("ToolTip").onInterface(i).withGetter([] { return ToolTip("", {}, "", ""); });
    // Being false, this tells hosts to send Activate on a primary click rather than opening the
    // menu.
    item.registerProperty("ItemIsMenu").onInterface(i).withGetter([] { return false; });
    item.registerProperty("Menu").onInterface(i).withGetter([] { return sdbus::ObjectPath(menu_path); });

    item.registerMethod("Activate")
        .onInterface(i)
        .withInputParamNames("x", "y")
        .implementedAs([this](std::int32_t x, std::int32_t y) {
            // The activate callback gets the click position; touched_ runs even when no callback
            // is set.
            if (callbacks_.activate) callbacks_.activate(state_, x, y);
            touched_();
        });
    // SecondaryActivate and Scroll ignore their arguments and only report that the tray may need
    // republishing.
    item.registerMethod("SecondaryActivate")
        .onInterface(i)
        .withInputParamNames("x", "y")
        .implementedAs([this](std::int32_t, std::int32_t) { touched_(); });
    item.registerMethod("Scroll")
        .onInterface(i)
        .withInputParamNames("delta", "orientation")
        .implementedAs([this](std::int32_t, const std::string&) { touched_(); });
    // Does nothing; hosts get the menu from the object that Menu names.
    item.registerMethod("ContextMenu")
        .onInterface(i)
        .withInputParamNames("x", "y")
        .implementedAs([](std::int32_t, std::int32_t) {});

    item.registerSignal("NewTitle").onInterface(i);
    item.registerSignal("NewIcon").onInterface(i);
    item.registerSignal("NewAttentionIcon").onInterface(i);
    item.registerSignal("NewOverlayIcon").onInterface(i);
    item.registerSignal("NewToolTip").onInterface(i);
    // NewStatus is the only signal that carries an argument, the new status string.
    item.registerSignal("NewStatus").onInterface(i).withParameters<std::string>("status");
    item.finishRegistration();
}

std::string TrayItemObject::title() const { return callbacks_.title ? callbacks_.title() : std::string(); }

std::vector<IconPixmap> TrayItemObject::icons() const {
    return callbacks_.icon_pixmap ? callbacks_.icon_pixmap(state_) : std::vector<IconPixmap>{};
}

// Status is always "Active" here, matching the Status property.
TrayItemObject::Snapshot TrayItemObject::snapshot() const { return {title(), icons(), "Active"}; }

// Each signal only tells the host to re-read that property; published_ is replaced afterwards, so
// the next call compares against this one.
void TrayItemObject::publish() {
    Snapshot now = snapshot();
    if (now.title != published_.title) object_->emitSignal("NewTitle").onInterface(item_interface);
    if (now.icons != published_.icons) object_->emitSignal("NewIcon").onInterface(item_interface);
    if (now.status != published_.status)
        object_->emitSignal("NewStatus").onInterface(item_interface).withArguments(now.status);
    published_ = std::move(now);
}

}  // namespace qv
