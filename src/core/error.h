#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace qv {

// What an error is, so that the three places that show errors (the entry, the
// resident and the editor) can decide how to show it without parsing texts.
enum class ErrorKind : unsigned char {
    Cancelled,  // the user cancelled the screenshot dialogue
    Visible,    // the text is already meant for the user, shown unchanged
    Plain,      // a fixed English text
    System,     // an error number from the operating system
};

class Error {
public:
    static Error cancelled();
    static Error visible(std::string text);
    static Error plain(std::string text);
    // `code` is an errno value; `context` (optional) says what failed, e.g. a path.
    static Error system(int code, std::string_view context = {});
    // Captures errno at the point of the call.
    static Error from_errno(std::string_view context = {});

    ErrorKind kind() const { return kind_; }
    bool is_cancelled() const { return kind_ == ErrorKind::Cancelled; }
    bool is_visible() const { return kind_ == ErrorKind::Visible; }
    // The user-facing text of a `Visible` error; empty for every other kind.
    const std::string& visible_text() const;
    // errno of a system error, 0 otherwise.
    int code() const { return code_; }

    // What is shown to the user or printed after "quorvelle: ".
    std::string display() const;
    // For diagnostics: the kind and the text, escaped.
    std::string debug() const;
    // The error this one wraps, or null. Own kinds never wrap anything.
    const Error* source() const { return source_.get(); }

    // A plain error whose text is "context: <this error's text>" and whose source is this.
    Error context(std::string_view what) const;

private:
    Error(ErrorKind kind, std::string text, int code = 0) : kind_(kind), text_(std::move(text)), code_(code) {}

    ErrorKind kind_;
    std::string text_;
    int code_ = 0;
    std::shared_ptr<const Error> source_;
};

template <class T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

inline std::unexpected<Error> fail(std::string text) { return std::unexpected(Error::plain(std::move(text))); }
inline std::unexpected<Error> fail(Error error) { return std::unexpected(std::move(error)); }

// Text between double quotes with quotes, backslashes and control characters escaped.
std::string debug_quote(std::string_view text);

}  // namespace qv
