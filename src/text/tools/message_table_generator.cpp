// Build-time tool: compiles the per-language message files into the constant message
// table. English fixes the keys and their numbering (the order of its lines); every
// other language must give exactly the same keys, a non-empty text for each, and the
// same placeholder names as English. Any fault stops the build with file:line reasons.
//
// Usage: message_table_generator <messages folder> <output header> <output source>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "core/language.h"
#include "core/text/ascii.h"
#include "core/text/split.h"
#include "core/text/utf8.h"

namespace {

// One parsed message line: its key, its unescaped text, and the line it came from, kept for
// reporting.
struct Entry {
    std::string key;
    std::string text;
    int line = 0;
};

struct LanguageFile {
    std::string path;
    std::vector<Entry> entries;
};

// Collects every fault, so a single run reports all of them instead of stopping at the first; a
// line of 0 leaves the position out because the fault concerns the whole file.
class Problems {
public:
    void add(const std::string& where, int line, const std::string& what) {
        std::string text = where;
        if (line > 0) text += ":" + std::to_string(line);
        list_.push_back(text + ": " + what);
    }
    bool empty() const { return list_.empty(); }
    void print() const {
        for (const std::string& problem : list_) std::fprintf(stderr, "message table: %s\n", problem.c_str());
    }

private:
    std::vector<std::string> list_;
};

// Upper-case letters are excluded, so every key is in the form that enumerator_name capitalizes.
bool is_key_word_char(char c) { return (c >= 'a' && c <= 'z') || qv::is_ascii_digit(c) || c == '_'; }

// Lower-case words joined by dots, at least two words.
bool is_valid_key(std::string_view key) {
    // words counts the dots passed. A leading or doubled dot fails at once, and the last word must
    // not be empty, so "a.b" passes while "a", "a." and ".a" fail.
    std::size_t words = 0;
    std::size_t word_length = 0;
    for (char c : key) {
        if (c == '.') {
            if (word_length == 0) return false;
            ++words;
            word_length = 0;
        } else if (is_key_word_char(c)) {
            ++word_length;
        } else {
            return false;
        }
    }
    return word_length > 0 && words >= 1;
}

// The placeholder names of a text, scanned exactly as formatting scans it: a "{" opens,
// the next "}" closes, and a "{" with no later "}" is plain text.
std::vector<std::string> placeholder_names(std::string_view text) {
    std::vector<std::string> names;
    while (true) {
        const std::size_t open = text.find('{');
        if (open == std::string_view::npos) break;
        const std::size_t close = text.find('}', open + 1);
        if (close == std::string_view::npos) break;
        // Everything between the braces is the name, spaces and "{" included; is_placeholder_name
        // then rejects such a name. Repeated names are all kept.
        names.emplace_back(text.substr(open + 1, close - open - 1));
        text.remove_prefix(close + 1);
    }
    return names;
}

bool is_placeholder_name(std::string_view name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

// Undoes the two escapes of the files: "\n" (line feed) and "\\" (backslash).
bool unescape(std::string_view raw, std::string& out, std::string& why) {
    out.clear();
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] != '\\') {
            out += raw[i];
            continue;
        }
        // A lone backslash at the end has nothing to escape.
        if (i + 1 == raw.size()) {
            why = "a backslash ends the text";
            return false;
        }
        const char next = raw[++i];
        if (next == 'n') {
            out += '\n';
        } else if (next == '\\') {
            out += '\\';
        } else {
            // Any other escape stops the build, so "\t" cannot reach a message as two literal
            // characters.
            why = std::string("unknown escape \\") + next;
            return false;
        }
    }
    return true;
}

LanguageFile read_language_file(const std::filesystem::path& path, Problems& problems) {
    LanguageFile file;
    file.path = path.string();
    // Reading in binary keeps any carriage return, so the white-space check below can report it.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        problems.add(file.path, 0, "cannot be read");
        return file;
    }
    std::ostringstream buffer;
    buffer << in.rdbuf();
    const std::string content = buffer.str();
    // Checked before splitting, so every later step works on valid UTF-8.
    if (!qv::is_valid_utf8(content)) {
        problems.add(file.path, 0, "is not valid UTF-8");
        return file;
    }

    // Keys of this file only; the first occurrence of a key is kept and later ones are reported.
    std::set<std::string> seen;
    int line_number = 0;
    for (const std::string_view line : qv::Lines(content)) {
        ++line_number;

        // Only a "#" at the start makes a comment line; a "#" inside a text is kept.
        if (line.empty() || line.front() == '#') continue;
        // Keys hold no spaces, so the first " = " is the separator and the text may itself contain
        // " = ".
        const std::size_t separator = line.find(" = ");
        if (separator == std::string_view::npos) {
            problems.add(file.path, line_number, "expected \"key = text\"");
            continue;
        }
        const std::string key(line.substr(0, separator));
        const std::string_view raw = line.substr(separator + 3);
        if (!is_valid_key(key)) {
            problems.add(file.path, line_number, "\"" + key + "\" is not a dotted lower-case key");
            continue;
        }
        if (!seen.insert(key).second) {
            problems.add(file.path, line_number, "key " + key + " appears twice");
            continue;
        }
        if (raw.empty() || raw.find_first_not_of(" \t") == std::string_view::npos) {
            problems.add(file.path, line_number, "the text of " + key + " is empty");
            continue;
        }
        // This also catches a carriage return left at the end of a line.
        if (raw.front() == ' ' || raw.front() == '\t' || raw.back() == ' ' || raw.back() == '\t' ||
            raw.back() == '\r') {
            problems.add(file.path, line_number, "the text of " + key + " has white space at an end");
            continue;
        }
        // Tabs and raw control bytes inside the text fail here, so a line feed can only come from
        // the \n escape. The cast lets UTF-8 bytes of 0x80 and above pass.
        if (std::any_of(raw.begin(), raw.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; })) {
            problems.add(file.path, line_number, "the text of " + key + " holds a control character");
            continue;
        }
        Entry entry{key, {}, line_number};
        std::string why;
        if (!unescape(raw, entry.text, why)) {
            problems.add(file.path, line_number, why);
            continue;
        }
        // The entry is kept even with a bad placeholder name, so it is not also reported as a
        // missing key.
        for (const std::string& name : placeholder_names(entry.text)) {
            if (!is_placeholder_name(name)) {
                problems.add(file.path, line_number, "placeholder {" + name + "} is not a lower-case word");
            }
        }
        file.entries.push_back(std::move(entry));
    }
    return file;
}

// A set ignores order and repetition, so a translation may reorder its placeholders or use one
// twice.
std::set<std::string> name_set(const std::string& text) {
    const std::vector<std::string> names = placeholder_names(text);
    return {names.begin(), names.end()};
}

// {"count", "name"} gives "{count}, {name}", in sorted order; an empty set reads "none".
std::string joined(const std::set<std::string>& names) {
    std::string out;
    for (const std::string& name : names) out += (out.empty() ? "{" : ", {") + name + "}";
    return out.empty() ? "none" : out;
}

// "error.settings_unsaved" -> "ErrorSettingsUnsaved".
std::string enumerator_name(std::string_view key) {
    std::string name;
    // Dots and underscores both vanish and capitalize the next letter, so "a.b_c" and "a_b.c" both
    // give "ABC"; main reports such clashes.
    bool upper = true;
    for (char c : key) {
        if (c == '.' || c == '_') {
            upper = true;
        } else {
            name += upper && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
            upper = false;
        }
    }
    return name;
}

// Only line feed, quote and backslash are escaped, since control characters were rejected on
// reading; UTF-8 bytes are copied unchanged.
std::string cpp_literal(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '\n') {
            out += "\\n";
        } else if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// An identical file is left untouched, so its modification time stays as it was and tools that
// compare times see no change.
bool write_if_changed(const std::string& path, const std::string& content) {
    {
        std::ifstream old(path, std::ios::binary);
        if (old) {
            std::ostringstream buffer;
            buffer << old.rdbuf();
            if (buffer.str() == content) return true;
        }
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    out.close();
    // close flushes the stream, so this check also catches a failed final write.
    if (!out) {
        std::fprintf(stderr, "message table: cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

std::string header_text(const std::vector<Entry>& english) {
    std::string out =
        "// Generated from src/text/messages/en.txt by message_table_generator; edit the message files.\n"
        "#pragma once\n\n"
        "#include <cstddef>\n"
        "#include <cstdint>\n\n"
        "namespace qv {\n\n"
        "// A message of the table; the value is its row, fixed by the order of the English file.\n"
        "enum class MessageId : std::uint16_t {\n";
    // Each enumerator's value is its English row: the third line of en.txt with a key gets 2.
    for (std::size_t i = 0; i < english.size(); ++i) {
        out += "    " + enumerator_name(english[i].key) + " = " + std::to_string(i) + ",  // " + english[i].key + "\n";
    }
    out += "};\n\ninline constexpr std::size_t message_count = " + std::to_string(english.size()) +
           ";\n\n}  // namespace qv\n";
    return out;
}

std::string source_text(const std::vector<Entry>& english, const std::vector<std::vector<std::string>>& texts) {
    std::string out =
        "// Generated from src/text/messages/*.txt by message_table_generator; edit the message files.\n"
        "#include \"text/message_table.h\"\n\n"
        "namespace qv::message_table {\n\n";

    out += "const std::array<std::string_view, message_count> keys = {\n";
    for (const Entry& entry : english) out += "    " + cpp_literal(entry.key) + ",\n";
    out += "};\n\n";

    // All names share one flat array, and ranges holds each message's offset and count into it;
    // names {a, b} then {c} give spans (0, 2) and (2, 1).
    std::vector<std::string> flat_names;
    std::vector<std::pair<std::size_t, std::size_t>> ranges;
    for (const Entry& entry : english) {
        // In the order English first uses them, each once.
        std::vector<std::string> names;
        // The temporary vector lives for the whole loop, so names can be moved out of it.
        for (std::string& name : placeholder_names(entry.text)) {
            if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(std::move(name));
        }
        ranges.emplace_back(flat_names.size(), names.size());
        flat_names.insert(flat_names.end(), names.begin(), names.end());
    }
    out += "namespace {\nconstexpr std::string_view all_placeholder_names[] = {\n";
    for (const std::string& name : flat_names) out += "    " + cpp_literal(name) + ",\n";
    out += "};\n}  // namespace\n\n";
    out += "const std::array<std::span<const std::string_view>, message_count> placeholders = {\n";
    for (const auto& [first, count] : ranges) {
        out += "    std::span<const std::string_view>(all_placeholder_names + " + std::to_string(first) + ", " +
               std::to_string(count) + "),\n";
    }
    out += "};\n\n";

    out += "const std::array<std::string_view, language_count * message_count> texts = {\n";
    // Languages follow one another in language_codes order, which gives the index l *
    // message_count + m that the lookups use.
    for (std::size_t l = 0; l < texts.size(); ++l) {
        out += "    // " + std::string(qv::language_codes[l]) + "\n";
        for (const std::string& text : texts[l]) out += "    " + cpp_literal(text) + ",\n";
    }
    out += "};\n\n}  // namespace qv::message_table\n";
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s <messages folder> <output header> <output source>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    Problems problems;

    // Every file in the folder must belong to a language, so a misnamed file is not
    // silently left out.
    std::error_code error;
    // With error passed, a folder that cannot be listed yields no entries instead of throwing; it
    // is reported below.
    for (const auto& item : std::filesystem::directory_iterator(folder, error)) {
        const std::string stem = item.path().stem().string();
        if (item.path().extension() != ".txt" ||
            std::find(qv::language_codes.begin(), qv::language_codes.end(), stem) == qv::language_codes.end()) {
            problems.add(item.path().string(), 0, "is not the file of an interface language");
        }
    }
    if (error) problems.add(folder.string(), 0, "cannot be listed: " + error.message());

    std::vector<LanguageFile> files;
    // A missing or unreadable file gives no entries, so the key check below also reports every key
    // as missing.
    for (std::string_view code : qv::language_codes) {
        files.push_back(read_language_file(folder / (std::string(code) + ".txt"), problems));
    }
    // English is the first language code, and its parsed entries alone fix the rows.
    const std::vector<Entry>& english = files.front().entries;
    if (english.empty()) problems.add(files.front().path, 0, "holds no message");
    // MessageId is a std::uint16_t, so rows 0 to 65535 fit and one more would not.
    if (english.size() > 65536) problems.add(files.front().path, 0, "holds more messages than a MessageId can name");

    std::map<std::string, std::size_t> row_of_key;
    std::set<std::string> enumerators;
    for (std::size_t i = 0; i < english.size(); ++i) {
        row_of_key[english[i].key] = i;
        // Two keys mapping to one enumerator would make the generated enum fail to compile, so the
        // clash is reported with the English line.
        if (!enumerators.insert(enumerator_name(english[i].key)).second) {
            problems.add(files.front().path, english[i].line,
                         "key " + english[i].key + " gives the same identifier as an earlier key");
        }
    }

    std::vector<std::vector<std::string>> texts(files.size(), std::vector<std::string>(english.size()));
    for (std::size_t l = 0; l < files.size(); ++l) {
        const LanguageFile& file = files[l];
        // Marks the rows this language supplied; duplicate keys were already dropped while
        // reading.
        std::vector<bool> given(english.size(), false);
        for (const Entry& entry : file.entries) {
            const auto row = row_of_key.find(entry.key);
            if (row == row_of_key.end()) {
                problems.add(file.path, entry.line, "unknown key " + entry.key);
                continue;
            }
            // English is compared with itself too, which always matches.
            const std::set<std::string> expected = name_set(english[row->second].text);
            const std::set<std::string> found = name_set(entry.text);
            if (found != expected) {
                problems.add(file.path, entry.line,
                             entry.key + " has placeholders " + joined(found) + " but English has " + joined(expected));
            }
            // The text is stored even after a mismatch, since nothing is written once any problem
            // is recorded.
            texts[l][row->second] = entry.text;
            given[row->second] = true;
        }
        for (std::size_t m = 0; m < english.size(); ++m) {
            if (!given[m]) problems.add(file.path, 0, "misses key " + english[m].key);
        }
    }

    // Nothing is written unless every check passed, so a faulty message file never replaces the
    // existing table.
    if (!problems.empty()) {
        problems.print();
        return 1;
    }
    // Failing to write returns 1, like failing a check; only a wrong argument count returns 2.
    if (!write_if_changed(argv[2], header_text(english))) return 1;
    if (!write_if_changed(argv[3], source_text(english, texts))) return 1;
    return 0;
}
