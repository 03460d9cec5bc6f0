// The message files are compiled by a build tool; a broken translation must stop the
// build rather than ship an empty or mismatched text. These tests run that tool on
// small message folders.

#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/language.h"
#include "support/spawn_process.h"
#include "support/temp_folder.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

// QV_BINARY names a path; the generator is expected at src/text/message_table_generator below that
// path's parent folder.
const fs::path generator = fs::path(QV_BINARY).parent_path() / "src/text/message_table_generator";

// Baseline file given to every language. Its three keys, in this order, become ids 0, 1 and 2. In
// this C++ source "\\n" puts a backslash-n escape into the file, and "\\\\" puts in a doubled
// backslash.
const std::string english =
    "# comment\n"
    "\n"
    "greeting.hello = Hello, {name}\n"
    "error.general = Something went wrong.\\n{detail}\n"
    "path.sample = C:\\\\temp\n";

// Exit code, or -1 when the child could not start or did not exit normally, together with what it
// wrote to standard error.
struct GeneratorRun {
    int status = -1;
    std::string errors;
};

class GeneratorTest : public testing::Test {
protected:
    void SetUp() override { reset(); }

    // A fresh folder in which every language has the English file.
    void reset() {
        // Move-assigning a new TempFolder removes the previous folder with all its files. folder_
        // is read again afterwards because the path changes.
        temp_ = test::TempFolder("qv-messages");
        folder_ = temp_.path();
        fs::create_directories(folder_ / "messages");
        // Each code gets a file named <code>.txt. A missing file and a file for no language are
        // refused separately (see the stray-file case and the last test).
        for (std::string_view code : language_codes) write(std::string(code) + ".txt", english);
    }

    void write(const std::string& file, const std::string& content) {
        std::ofstream(folder_ / "messages" / file, std::ios::binary) << content;
    }

    GeneratorRun run() {
        const std::string header = (folder_ / "message_id.h").string();
        const std::string source = (folder_ / "message_table.cpp").string();
        const std::string errors = (folder_ / "errors.txt").string();
        const std::string messages = (folder_ / "messages").string();
        // Only descriptor 2 is redirected, with the default write, create and truncate flags, so
        // each run's errors replace the previous ones.
        const pid_t pid = test::spawn_process({generator.string(), messages, header, source}, {.files = {{2, errors}}});
        GeneratorRun result;
        if (pid < 0) {
            ADD_FAILURE() << "cannot start " << generator;
            return result;
        }
        int status = 0;
        waitpid(pid, &status, 0);
        // A child ended by a signal counts as -1, which matches neither the expected 0 nor the
        // expected 1.
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.errors = read(errors);
        return result;
    }

    std::string read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    test::TempFolder temp_{"qv-messages"};
    fs::path folder_;
};

// Ids follow the order of the English file and are named in CamelCase after the dotted key, e.g.
// greeting.hello becomes GreetingHello = 0; message_count is the number of keys.
TEST_F(GeneratorTest, WritesNumberedIdsAndTheTableFromGoodFiles) {
    write("de.txt",
          "path.sample = C:\\\\Temp\n"
          "error.general = Etwas ist schiefgelaufen.\\n{detail}\n"
          "greeting.hello = Hallo {name}\n");
    const GeneratorRun result = run();
    ASSERT_EQ(result.status, 0) << result.errors;
    const std::string header = read(folder_ / "message_id.h");
    EXPECT_NE(header.find("GreetingHello = 0,"), std::string::npos);
    EXPECT_NE(header.find("ErrorGeneral = 1,"), std::string::npos);
    EXPECT_NE(header.find("PathSample = 2,"), std::string::npos);
    EXPECT_NE(header.find("message_count = 3;"), std::string::npos);
    const std::string source = read(folder_ / "message_table.cpp");
    // German rows follow the key order of English, whatever the order of its file.
    const std::size_t hallo = source.find("\"Hallo {name}\"");
    const std::size_t etwas = source.find("\"Etwas ist schiefgelaufen.\\n{detail}\"");
    const std::size_t temp = source.find("\"C:\\\\Temp\"");
    ASSERT_NE(hallo, std::string::npos);
    ASSERT_NE(etwas, std::string::npos);
    ASSERT_NE(temp, std::string::npos);
    EXPECT_LT(hallo, etwas);
    EXPECT_LT(etwas, temp);
}

// The generator must exit with 1, give the file, and the line where one is at fault, and write no
// table source.
TEST_F(GeneratorTest, RefusesBrokenFilesWithTheirReasons) {
    struct Case {
        const char* name;
        std::string file;
        std::string content;
        std::string reason;
    };
    const std::string rest = "error.general = x\\n{detail}\npath.sample = y\n";
    // The unknown-key and duplicate-key cases append to the five-line English file, so the faulty
    // line is 6. A carriage return counts as white space at an end, and a text without
    // placeholders is reported as "none".
    const Case cases[] = {
        {"missing key", "fr.txt", "greeting.hello = Bonjour {name}\nerror.general = x{detail}\n",
         "fr.txt: misses key path.sample"},
        {"unknown key", "fr.txt", english + "greeting.bye = Au revoir\n", "fr.txt:6: unknown key greeting.bye"},
        {"empty text", "it.txt", "greeting.hello = \n" + rest, "it.txt:1: the text of greeting.hello is empty"},
        {"blank text", "it.txt", "greeting.hello =    \n" + rest, "it.txt:1: the text of greeting.hello is empty"},
        {"no separator", "it.txt", "greeting.hello\n" + rest, "it.txt:1: expected \"key = text\""},
        {"placeholder renamed", "ja.txt", "greeting.hello = こんにちは {nom}\n" + rest,
         "ja.txt:1: greeting.hello has placeholders {nom} but English has {name}"},
        {"placeholder dropped", "ja.txt", "greeting.hello = こんにちは\n" + rest,
         "ja.txt:1: greeting.hello has placeholders none but English has {name}"},
        {"duplicate key", "pl.txt", english + "path.sample = z\n", "pl.txt:6: key path.sample appears twice"},
        {"unknown escape", "cs.txt", "greeting.hello = a\\t{name}\n" + rest, "cs.txt:1: unknown escape \\t"},
        {"trailing white space", "cs.txt", "greeting.hello = Ahoj {name} \n" + rest,
         "cs.txt:1: the text of greeting.hello has white space at an end"},
        {"carriage return", "cs.txt", "greeting.hello = Ahoj {name}\r\n" + rest,
         "cs.txt:1: the text of greeting.hello has white space at an end"},
        {"invalid UTF-8", "ko.txt", "greeting.hello = \xc3\x28 {name}\n" + rest, "ko.txt: is not valid UTF-8"},
        {"placeholder not a word", "en.txt", "greeting.hello = Hello, {Name}\n" + rest,
         "en.txt:1: placeholder {Name} is not a lower-case word"},
        {"bad key", "en.txt", "Greeting = Hello, {name}\n" + rest,
         "en.txt:1: \"Greeting\" is not a dotted lower-case key"},
        {"stray file", "de-AT.txt", english, "de-AT.txt: is not the file of an interface language"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh folder for each case: one broken file cannot leak into the next case, and no
        // message_table.cpp from an earlier run survives.
        reset();
        write(c.file, c.content);
        const GeneratorRun result = run();
        EXPECT_EQ(result.status, 1);
        EXPECT_NE(result.errors.find(c.reason), std::string::npos) << result.errors;
        EXPECT_FALSE(fs::exists(folder_ / "message_table.cpp"));
    }
}

// A language code without its file is refused as unreadable, not skipped.
TEST_F(GeneratorTest, RefusesAMissingLanguageFile) {
    fs::remove(folder_ / "messages" / "ko.txt");
    const GeneratorRun result = run();
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.errors.find("ko.txt: cannot be read"), std::string::npos) << result.errors;
    EXPECT_FALSE(fs::exists(folder_ / "message_table.cpp"));
}

}  // namespace
}  // namespace qv
