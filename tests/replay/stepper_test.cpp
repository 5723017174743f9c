// When each command of a script runs, look by look, without a program: the
// rule the replay tool and the page's player share. Pauses take no look and
// only add to the time the next command came at.
#include <script.h>
#include <script_stepper.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using Kind = replay::ScriptStepper::StepKind;

// What ran in each look, as "L:word@ms" ("L:frame" for a frame pass), with
// the queue busy in the looks listed in `busy` (messages still waiting).
std::vector<std::string> Stepped(const std::string& text, std::vector<int> busy = {}, int looks = 20) {
    replay::ParsedScript script = replay::ParseScript(text);
    EXPECT_TRUE(script.ok) << script.error.reason;
    replay::ScriptStepper stepper(std::move(script.commands));
    std::vector<std::string> ran;
    for (int look = 1; look <= looks; ++look) {
        const bool queueBusy = std::find(busy.begin(), busy.end(), look) != busy.end();
        stepper.Look();
        for (;;) {
            const replay::ScriptStepper::Step step = stepper.Next(queueBusy);
            if (step.kind == Kind::Idle) break;
            if (step.kind == Kind::End) {
                ran.push_back(std::to_string(look) + ":end@" + std::to_string(step.dueMs));
                return ran;
            }
            const std::string word = step.kind == Kind::FramePass ? "frame" : replay::CommandName(step.command->kind);
            ran.push_back(std::to_string(look) + ":" + word + "@" + std::to_string(step.dueMs));
            if (step.kind == Kind::FramePass) break;
        }
    }
    return ran;
}

TEST(Stepper, FramesTakeALookEachAndCommandsRunWhenTheQueueIsEmpty) {
    // (Here nothing the commands deliver waits in the queue.)
    const std::vector<std::string> expected = {"1:move@0", "1:frame@0", "2:frame@0", "3:wheel@0", "3:frame@0",
                                               "4:end@0"};
    EXPECT_EQ(Stepped("move 1 1\nframe 2\nwheel 120\nframe\n"), expected);
    // Messages still waiting hold a plain command, and a frame pass, back.
    const std::vector<std::string> held = {"1:move@0", "1:frame@0", "3:frame@0", "5:wheel@0", "5:frame@0",
                                           "6:end@0"};
    EXPECT_EQ(Stepped("move 1 1\nframe 2\nwheel 120\nframe\n", {2, 4}), held);
}

TEST(Stepper, AfterCountsLooksFromTheCommandOrFrameBeforeItReadyOrNot) {
    const std::vector<std::string> expected = {"1:rdown@0", "1:frame@0", "2:frame@0", "3:move@0", "3:move@0",
                                               "4:end@0"};
    EXPECT_EQ(Stepped("rdown 1 1\nframe 2\nafter 1 move 2 2\nafter 0 move 3 3\n", {3}), expected);
}

TEST(Stepper, PausesTakeNoLookAndGiveTheTimeTheNextCommandCameAt) {
    // A pause after a frame does not move where `after` counts from.
    const std::vector<std::string> expected = {"1:move@250", "1:frame@250", "2:frame@250", "3:move@260",
                                               "3:frame@1260", "4:end@1260"};
    EXPECT_EQ(Stepped("pause 250\nmove 1 1\nframe 2\npause 10\nafter 1 move 2 2\npause 1000\nframe\n"), expected);
    EXPECT_EQ(Stepped("move 1 1\nframe 2\nafter 1 move 2 2\nframe\n").size(), expected.size());
}

TEST(Stepper, TellsTheLinesRunAndPendingAndCountsFrames) {
    replay::ParsedScript script = replay::ParseScript("# c\nframe 3\npause 5\nmove 1 1\npause 9\n");
    ASSERT_TRUE(script.ok);
    replay::ScriptStepper stepper(std::move(script.commands));
    EXPECT_EQ(stepper.totalFrames(), 3u);
    EXPECT_EQ(stepper.currentLine(), 0);
    EXPECT_EQ(stepper.pendingLine(), 2);
    stepper.Look();
    EXPECT_EQ(stepper.Next(false).kind, Kind::FramePass);
    EXPECT_EQ(stepper.currentLine(), 2);
    EXPECT_EQ(stepper.pendingLine(), 4) << "a pause is no command to wait for";
    for (int i = 0; i < 2; ++i) {
        stepper.Look();
        EXPECT_EQ(stepper.Next(false).kind, Kind::FramePass);
    }
    stepper.Look();
    EXPECT_EQ(stepper.Next(false).kind, Kind::Command);
    EXPECT_EQ(stepper.pendingLine(), 0) << "only a pause is left";
    EXPECT_EQ(stepper.Next(false).kind, Kind::End);
    EXPECT_EQ(stepper.framesDone(), 3u);
}

}  // namespace
