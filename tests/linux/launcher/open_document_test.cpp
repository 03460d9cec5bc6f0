/*
 * Tests how the launcher opens documents. read_document_file accepts a file of exactly
 * max_document_bytes but refuses one byte more as damaged. It rejects anything that is not a
 * regular file without blocking. When a file cannot be opened, it names the path and the OS
 * reason. load_document and document_error turn document problems into messages for the user.
 * Every expected error is visible and is compared in English, which SetUp selects.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "core/quorv/container.h"
#include "linux/files/files_test_support.h"
#include "linux/launcher/open_document.h"
#include "text/current_language.h"

namespace {

namespace fs = std::filesystem;

const std::string unread_prefix = "Could not open ";
const std::string damaged_text = "This editable image is damaged and cannot be opened for editing.";

// ftruncate gives the file its full size without writing any bytes, so a file of
// max_document_bytes is cheap to create.
void make_sparse(const fs::path& path, off_t size) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, size), 0);
    ::close(fd);
}

class OpenDocumentTest : public testing::Test {
protected:
    void SetUp() override { qv::set_current_language(qv::Language::English); }
    qv::test::TempFolder folder_;
};

TEST_F(OpenDocumentTest, SizeLimitIsExactlyTheLargestDocument) {
    const fs::path largest = folder_ / "largest.quorv";
    make_sparse(largest, static_cast<off_t>(qv::max_document_bytes));
    auto bytes = qv::read_document_file(largest);
    ASSERT_TRUE(bytes) << bytes.error().display();
    EXPECT_EQ(bytes->size(), qv::max_document_bytes);

    const fs::path larger = folder_ / "larger.quorv";
    // One byte over the limit is refused with the damaged-document text, not with a message about
    // size.
    make_sparse(larger, static_cast<off_t>(qv::max_document_bytes) + 1);
    auto refused = qv::read_document_file(larger);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().is_visible());
    EXPECT_EQ(refused.error().display(), damaged_text);
}

TEST_F(OpenDocumentTest, FilesThatAreNotRegularNeverHang) {
    const fs::path fifo = folder_ / "fifo.quorv";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Opening a FIFO with no writer for reading would block, and /dev/zero never ends. Each of
    // these, like a folder, must fail at once as not a regular file.
    for (const fs::path& path : {fifo, fs::path("/dev/zero"), folder_.path()}) {
        auto bytes = qv::read_document_file(path);
        ASSERT_FALSE(bytes) << path;
        EXPECT_TRUE(bytes.error().is_visible());
        EXPECT_EQ(bytes.error().display(), unread_prefix + path.string() + ": not a regular file");
    }
}

TEST_F(OpenDocumentTest, UnreadableFilesNameThePathAndTheReason) {
    auto missing = qv::read_document_file(folder_ / "missing.quorv");
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().is_visible());
    EXPECT_EQ(missing.error().display(),
              unread_prefix + (folder_ / "missing.quorv").string() + ": No such file or directory (os error 2)");

    // An empty path still gives a message, with nothing between the prefix and the colon.
    auto empty = qv::read_document_file("");
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().display(), unread_prefix + ": No such file or directory (os error 2)");

    // A name that is not UTF-8 is shown readably.
    auto odd = qv::read_document_file(folder_ / "caf\xe9.quorv");
    ASSERT_FALSE(odd);
    EXPECT_NE(odd.error().display().find("caf\xEF\xBF\xBD.quorv"), std::string::npos);
}

TEST_F(OpenDocumentTest, DocumentErrorsBecomeTheirMessages) {
    const fs::path text = folder_ / "notes.txt";
    qv::test::write_text(text, "hello");
    auto document = qv::load_document(text);
    ASSERT_FALSE(document);
    EXPECT_TRUE(document.error().is_visible());
    EXPECT_EQ(document.error().display(), "This file has no editable Quorvelle data.");
    EXPECT_EQ(qv::document_error(qv::DocumentError::Newer).display(),
              "This image was saved by a newer Quorvelle. Update Quorvelle to edit it. It still opens as a PNG.");
}

}  // namespace
