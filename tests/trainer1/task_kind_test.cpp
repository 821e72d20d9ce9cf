#include "core/task_kind.h"
#include "core/trainer1_catalogue.h"

#include <gtest/gtest.h>

namespace klangor::trainer1 {
namespace {

// The catalogue's three groups: pairs 0..7 differ in rhythm, 8..21 in the order of two levels, 22..27 in
// loud and soft tones. Both tasks of a pair are of one kind.
TEST(Trainer1TaskKindTest, EachTaskIsOfItsGroupsKind) {
    struct Group {
        int first_task;
        int last_task;
        TaskKind kind;
    };
    for (const Group& group : {Group{0, 15, TaskKind::rhythm}, Group{16, 43, TaskKind::pitch},
                               Group{44, 55, TaskKind::loudness}}) {
        for (int task = group.first_task; task <= group.last_task; ++task) {
            EXPECT_EQ(task_kind(task_pattern(task)), group.kind) << "task " << task;
        }
    }
}

} // namespace
} // namespace klangor::trainer1
