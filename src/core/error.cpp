/*
 * Builds errors of each kind and renders them: display gives the user's text, with a fixed phrase
 * for cancellation, while debug adds the kind and escapes the text through debug_quote. context
 * wraps an error in a plain one that keeps its code and holds a shared copy of the original as its
 * source.
 */
#include "core/error.h"

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

namespace qv {

Error Error::cancelled() { return Error(ErrorKind::Cancelled, {}); }
Error Error::visible(std::string text) { return Error(ErrorKind::Visible, std::move(text)); }
Error Error::plain(std::string text) { return Error(ErrorKind::Plain, std::move(text)); }

Error Error::system(int code, std::string_view context) {
    // strerror_r's GNU form may return a static string instead of filling the buffer.
    char buffer[256];
    const char* message = strerror_r(code, buffer, sizeof buffer);
    // For example, ENOENT with context "/x" gives "/x: No such file or directory (os error 2)".
    std::string text = fmt::format("{} (os error {})", message, code);
    if (!context.empty()) text = fmt::format("{}: {}", context, text);
    return Error(ErrorKind::System, std::move(text), code);
}

Error Error::from_errno(std::string_view context) { return system(errno, context); }

const std::string& Error::visible_text() const {
    // A static empty string, so the returned reference stays valid for kinds other than Visible.
    static const std::string empty;
    return kind_ == ErrorKind::Visible ? text_ : empty;
}

std::string Error::display() const {
    if (kind_ == ErrorKind::Cancelled) return "screenshot cancelled";
    return text_;
}

std::string Error::debug() const {
    switch (kind_) {
    case ErrorKind::Cancelled: return "Cancelled";
    case ErrorKind::Visible: return "Visible(" + debug_quote(text_) + ")";
    case ErrorKind::Plain: return debug_quote(text_);
    case ErrorKind::System: return fmt::format("Os {{ code: {}, message: {} }}", code_, debug_quote(text_));
    }
    // Reached only if kind_ holds a value outside the enumerators.
    return {};
}

Error Error::context(std::string_view what) const {
    Error wrapped(ErrorKind::Plain, fmt::format("{}: {}", what, display()));
    // Carrying the code over keeps code() reporting the errno through any number of context
    // layers.
    wrapped.code_ = code_;
    wrapped.source_ = std::make_shared<const Error>(*this);
    return wrapped;
}

std::string debug_quote(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    for (unsigned char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\0': out += "\\0"; break;
        default:
            if (c < 0x20 || c == 0x7f) out += fmt::format("\\u{{{:x}}}", c);
            else out += static_cast<char>(c);
        }
    }
    out += '"';
    return out;
}

}  // namespace qv
