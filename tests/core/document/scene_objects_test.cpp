// Lookups through the index give what scanning the list gives, whatever order the ids are in.

#include <gtest/gtest.h>

#include "core/document/scene_objects.h"

namespace qv {
namespace {

std::vector<SceneObject> with_ids(std::initializer_list<std::uint64_t> ids) {
    std::vector<SceneObject> objects;
    for (std::uint64_t id : ids) objects.push_back(SceneObject{.id = id, .kind = Rectangle{}});
    return objects;
}

TEST(SceneObjects, TheIndexFindsWhatTheScanFinds) {
    const std::vector<std::vector<SceneObject>> lists = {
        with_ids({}),
        with_ids({1, 2, 3, 4, 5}),
        with_ids({7, 3, 9, 1, 4}),     // reordered while editing
        with_ids({5, 2, 5, 8, 2, 2}),  // the same id more than once: the first wins
        with_ids({~0ull, 0, 18446744073709551614ull}),
        // Ids handed out in turn stand at their offset from the first, unless one repeats
        // next to it or one is missing before it.
        with_ids({3, 4, 5, 6}),
        with_ids({1, 2, 2, 4}),
        with_ids({1, 2, 4, 5, 6}),
        with_ids({10, 11, 13, 12, 11}),
    };
    const std::vector<std::uint64_t> asked = {
        0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, ~0ull, 18446744073709551614ull};
    for (const std::vector<SceneObject>& objects : lists) {
        const ObjectIndex index(objects);
        const SceneObjects scanned(objects), indexed(objects, index);
        for (std::uint64_t id : asked) {
            SCOPED_TRACE(id);
            EXPECT_EQ(indexed.find(id), scanned.find(id));
        }
        for (std::size_t start = 0; start <= objects.size(); ++start) {
            for (const std::vector<std::uint64_t>& ids :
                 {std::vector<std::uint64_t>{}, asked, {2, 2, 5}, {9, 7, 1}, {6, 10}}) {
                EXPECT_EQ(indexed.positions_of(ids, start), scanned.positions_of(ids, start)) << "from " << start;
            }
        }
    }
}

}  // namespace
}  // namespace qv
