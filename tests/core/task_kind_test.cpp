#include "core/task_kind.h"
#include "core/trainer1_catalogue.h"
#include "core/trainer2_catalogue.h"

#include <gtest/gtest.h>

#include <string>

namespace klangor {
namespace {

// A run of a catalogue's tasks that are all of one kind.
struct KindGroup {
    const char* name;
    const CataloguePattern& (*task_pattern)(int task);
    int first_task;
    int last_task;
    TaskKind kind;
};

class TaskKindTest : public ::testing::TestWithParam<KindGroup> {};

TEST_P(TaskKindTest, EachTaskIsOfItsGroupsKind) {
    const KindGroup& group = GetParam();
    for (int task = group.first_task; task <= group.last_task; ++task) {
        EXPECT_EQ(task_kind(group.task_pattern(task)), group.kind) << "task " << task;
    }
}

// klangor1's pairs 0..7 differ in rhythm, 8..21 in the order of two levels, 22..27 in loud and soft tones;
// both tasks of a pair are of one kind. klangor2's tasks 0..21 stand on one level, 22..40 on two to four
// levels, 41..55 have loud and soft tones.
INSTANTIATE_TEST_SUITE_P(
    BothCatalogues, TaskKindTest,
    ::testing::Values(KindGroup{"Trainer1Rhythm", trainer1::task_pattern, 0, 15, TaskKind::rhythm},
                      KindGroup{"Trainer1Pitch", trainer1::task_pattern, 16, 43, TaskKind::pitch},
                      KindGroup{"Trainer1Loudness", trainer1::task_pattern, 44, 55, TaskKind::loudness},
                      KindGroup{"Trainer2Rhythm", trainer2::task_pattern, 0, 21, TaskKind::rhythm},
                      KindGroup{"Trainer2Pitch", trainer2::task_pattern, 22, 40, TaskKind::pitch},
                      KindGroup{"Trainer2Loudness", trainer2::task_pattern, 41, 55, TaskKind::loudness}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace klangor
