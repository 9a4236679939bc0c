// The loop player: what it writes over the input, and how a loop passes from the message thread to
// the audio thread and back. The tests play both threads' parts on one thread, in the order the
// hand-over allows.

#include "LoopPlayer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{
constexpr double rate = 1000.0; // a fade of 10 frames
constexpr int fade = 10;

/** A loop whose every sample says where it is: channel c, frame i holds base + i + c / 2. */
std::unique_ptr<tumbrix::Loop> numberedLoop (int frames, float base, bool keepsPlace = false)
{
    auto loop = std::make_unique<tumbrix::Loop>();
    loop->sampleRate = rate;
    loop->keepsPlace = keepsPlace;
    loop->audio.setSize (2, frames);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < frames; ++i)
            loop->audio.setSample (ch, i, base + (float) i + 0.5f * (float) ch);

    return loop;
}

/** A player prepared at the test's rate, and blocks played through it over a constant input. */
class Player : public ::testing::Test
{
protected:
    Player() { player.prepare (rate); }

    struct Block
    {
        std::vector<float> left, right;
    };

    Block play (int frames, float input = -1.0f)
    {
        Block b { std::vector<float> ((size_t) frames, input), std::vector<float> ((size_t) frames, input) };
        player.play (b.left.data(), b.right.data(), frames);
        return b;
    }

    tumbrix::LoopPlayer player;
};
} // namespace

TEST_F (Player, OffLetsTheInputThroughUntouched)
{
    player.offer (numberedLoop (50, 100.0f));
    const auto b = play (40, 0.25f);

    for (int i = 0; i < 40; ++i)
    {
        ASSERT_EQ (b.left[(size_t) i], 0.25f);
        ASSERT_EQ (b.right[(size_t) i], 0.25f);
    }

    EXPECT_FALSE (player.hasPending()) << "an offered loop is taken even while the player is off";
}

TEST_F (Player, OnItGlidesFromTheInputIntoTheLoopAndPlaysItRoundAndRound)
{
    player.offer (numberedLoop (25, 100.0f));
    player.setOn (true);
    const auto b = play (80, 0.0f);

    // Taken while the switch had not yet moved, the loop comes in with the switch's glide alone.
    for (int i = 0; i < fade; ++i)
        EXPECT_NEAR (b.left[(size_t) i], (100.0f + (float) i) * (float) (i + 1) / (float) fade, 1.0e-3f) << i;

    for (int i = fade; i < 80; ++i)
    {
        ASSERT_EQ (b.left[(size_t) i], 100.0f + (float) (i % 25)) << i;
        ASSERT_EQ (b.right[(size_t) i], 100.5f + (float) (i % 25)) << i;
    }
}

TEST_F (Player, SwitchedOffItGlidesBackToTheInputAndTheLoopWaitsWhereItWas)
{
    player.offer (numberedLoop (1000, 0.0f));
    player.setOn (true);
    play (50);
    player.setOn (false);
    const auto b = play (30, 5.0f);

    for (int i = 0; i < fade; ++i)
    {
        const float on = 1.0f - (float) (i + 1) / (float) fade;
        EXPECT_NEAR (b.left[(size_t) i], 5.0f + ((float) (50 + i) - 5.0f) * on, 1.0e-3f) << i;
    }

    for (int i = fade; i < 30; ++i)
        ASSERT_EQ (b.left[(size_t) i], 5.0f);

    // On again, the loop goes on from the frame it had reached.
    player.setOn (true);
    const auto again = play (20);
    EXPECT_EQ (again.left[19], (float) (50 + fade - 1 + 19));
}

TEST_F (Player, ANewLoopIsCrossfadedInAndTheOldOneIsHandedBackNotFreed)
{
    player.setOn (true);
    player.offer (numberedLoop (400, 0.0f));
    play (100);

    player.offer (numberedLoop (300, 1000.0f));
    EXPECT_TRUE (player.hasPending());
    const auto b = play (fade - 1);
    EXPECT_FALSE (player.hasPending());
    EXPECT_FALSE (player.hasRetired()) << "the old loop is still heard, fading out";

    for (int i = 0; i < fade - 1; ++i)
    {
        const float away = (float) (fade - i) / (float) fade;
        EXPECT_NEAR (b.left[(size_t) i], (1000.0f + (float) i) * (1.0f - away) + (float) (100 + i) * away, 1.0e-2f) << i;
    }

    play (1);
    EXPECT_TRUE (player.hasRetired()) << "faded out, the old loop goes back to the message thread";
    const auto after = play (5);
    EXPECT_EQ (after.left[0], 1000.0f + (float) fade);

    player.collectRetired();
    EXPECT_FALSE (player.hasRetired());
}

TEST_F (Player, ALoopOfferedWhileTheLastIsNotCollectedWaits)
{
    player.setOn (true);
    player.offer (numberedLoop (100, 0.0f));
    play (20);
    player.offer (numberedLoop (100, 1000.0f));
    play (20);
    ASSERT_TRUE (player.hasRetired());

    // The audio thread never frees: it keeps playing what it has until the message thread collects.
    player.offer (numberedLoop (100, 2000.0f));
    const auto waiting = play (20);
    EXPECT_TRUE (player.hasPending());
    EXPECT_GE (waiting.left[19], 1000.0f);
    EXPECT_LT (waiting.left[19], 2000.0f);

    player.collectRetired();
    play (20);
    EXPECT_FALSE (player.hasPending());
    ASSERT_NE (player.playing(), nullptr);
    EXPECT_EQ (player.playing()->audio.getSample (0, 0), 2000.0f);
}

TEST_F (Player, ALoopOfferedOverOneNotYetTakenReplacesIt)
{
    player.setOn (true);
    player.offer (numberedLoop (100, 1000.0f));
    player.offer (numberedLoop (100, 2000.0f));
    play (fade + 5);
    ASSERT_NE (player.playing(), nullptr);
    EXPECT_EQ (player.playing()->audio.getSample (0, 0), 2000.0f);
    EXPECT_FALSE (player.hasPending());
}

TEST_F (Player, ALoopThatKeepsPlaceGoesOnAtTheSameShareOfItsLength)
{
    player.setOn (true);
    player.offer (numberedLoop (400, 0.0f));
    play (100); // a quarter of the way

    player.offer (numberedLoop (800, 1000.0f, true));
    play (1);
    const auto b = play (fade + 1);
    EXPECT_EQ (b.left[(size_t) fade], 1000.0f + 200.0f + (float) fade + 1.0f);
}

TEST_F (Player, OneChannelGetsTheLoopsLeft)
{
    player.setOn (true);
    player.offer (numberedLoop (50, 100.0f));
    std::vector<float> mono (30, 0.0f);
    player.play (mono.data(), nullptr, 30);
    EXPECT_EQ (mono[29], 129.0f);
}
