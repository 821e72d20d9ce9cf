#include "platform/alsa_error_notice.h"

#include <alsa/asoundlib.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace klangor {
namespace {

// Opening a device ALSA has no definition for makes the library report an error, as probing on a machine
// without a sound card does.
void open_unknown_device() {
    snd_pcm_t* pcm = nullptr;
    ASSERT_LT(snd_pcm_open(&pcm, "klangor_no_such_device", SND_PCM_STREAM_PLAYBACK, 0), 0);
}

TEST(AlsaErrorNoticeTest, OnlyTheFirstOfALibrarysErrorsIsSaidAsOneLineOfOurs) {
    std::vector<std::string> lines;
    {
        const AlsaErrorNotice notice([&lines](const std::string& line) { lines.push_back(line); });
        open_unknown_device();
        open_unknown_device();
        ASSERT_EQ(lines.size(), 1U);
        EXPECT_NE(lines.front().find("klangor_no_such_device"), std::string::npos) << lines.front();
        EXPECT_TRUE(lines.front().starts_with("Tonausgabe: ALSA meldet „")) << lines.front();
    }
    // Ended: ALSA speaks for itself again, and a later notice says its first error once more.
    open_unknown_device();
    EXPECT_EQ(lines.size(), 1U);
    const AlsaErrorNotice again([&lines](const std::string& line) { lines.push_back(line); });
    open_unknown_device();
    EXPECT_EQ(lines.size(), 2U);
}

} // namespace
} // namespace klangor
