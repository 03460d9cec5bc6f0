#include "linux/clipboard/text_field_clipboard.h"

#include "linux/clipboard/clipboard_client.h"
#include "linux/clipboard/clipboard_read.h"
#include "linux/clipboard/clipboard_writer.h"

namespace qv {
namespace {

template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};

}  // namespace

Status text_field_clipboard(const ClipboardRequest& request, std::optional<std::string_view> typed, bool ctrl,
                            const InsertIntoField& insert) {
    return std::visit(Overloaded{
                          [&](const KeyNotHandled&) -> Status {
                              if (typed && !ctrl) insert(*typed);
                              return {};
                          },
                          [](const KeyHandled&) -> Status { return {}; },
                          [](const CopyFieldText& copy) -> Status {
                              if (copy.text.empty()) return {};
                              auto helper = copy_text_to_clipboard(copy.text);
                              if (!helper) return fail(helper.error());
                              release_clipboard_helper(*helper);
                              return {};
                          },
                          [&](const PasteIntoField&) -> Status {
                              auto client = open_clipboard_client();
                              if (!client) return {};
                              auto text = read_clipboard_text(**client);
                              if (text && *text) insert(**text);
                              return {};
                          },
                      },
                      request);
}

}  // namespace qv
