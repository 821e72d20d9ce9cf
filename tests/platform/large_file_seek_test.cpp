#include "platform/large_file_seek.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <memory>

namespace klangor {
namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// Positions beyond what 32 bits hold: a seek or tell that narrows them lands somewhere else. The file is
// sparse, so it takes no room on the disk.
TEST(LargeFileSeekTest, PositionsBeyondFourGibibytesAreReachedAndTold) {
    QTemporaryDir dir;
    const std::unique_ptr<std::FILE, FileCloser> file(
        std::fopen(dir.filePath(QStringLiteral("sparse.bin")).toLocal8Bit().constData(), "w+b"));
    ASSERT_TRUE(file);
    constexpr std::int64_t k_far = (std::int64_t{1} << 32) + 12345;
    ASSERT_TRUE(seek_large_file(file.get(), k_far, SEEK_SET));
    EXPECT_EQ(tell_large_file(file.get()), k_far);
    ASSERT_EQ(std::fputc('K', file.get()), 'K');
    ASSERT_TRUE(seek_large_file(file.get(), 0, SEEK_END));
    EXPECT_EQ(tell_large_file(file.get()), k_far + 1);
    ASSERT_TRUE(seek_large_file(file.get(), -1, SEEK_CUR));
    EXPECT_EQ(std::fgetc(file.get()), 'K');
    EXPECT_FALSE(seek_large_file(file.get(), -1, SEEK_SET));
}

} // namespace
} // namespace klangor
