#include "core/task_kind.h"
#include "core/trainer2_catalogue.h"

#include <gtest/gtest.h>

namespace klangor::trainer2 {
namespace {

// The catalogue's three groups: tasks 0..21 on one level, 22..40 on two to four levels, 41..55 loud and
// soft tones.
TEST(Trainer2TaskKindTest, EachTaskIsOfItsGroupsKind) {
    struct Group {
        int first_task;
        int last_task;
        TaskKind kind;
    };
    for (const Group& group : {Group{0, 21, TaskKind::rhythm}, Group{22, 40, TaskKind::pitch},
                               Group{41, 55, TaskKind::loudness}}) {
        for (int task = group.first_task; task <= group.last_task; ++task) {
            EXPECT_EQ(task_kind(task_pattern(task)), group.kind) << "task " << task;
        }
    }
}

} // namespace
} // namespace klangor::trainer2
