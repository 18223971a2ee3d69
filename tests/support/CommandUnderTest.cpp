/*
 * Chooses the command the tests run, and skips every test with the given reason when
 * SNOOZLET_COMMAND_MISSING is set and non-empty.
 */
#include "CommandUnderTest.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

struct SkipWithoutCommand : testing::Environment {
    void SetUp() override
    {
        const char* missing = std::getenv("SNOOZLET_COMMAND_MISSING");
        if (missing != nullptr && *missing != '\0')
            GTEST_SKIP() << missing;
    }
};

// Registered during static initialisation, so its SetUp runs before any test.
testing::Environment* const kSkipWithoutCommand = testing::AddGlobalTestEnvironment(
    new SkipWithoutCommand);

}  // namespace

const char* CommandUnderTest()
{
    const char* command = std::getenv("SNOOZLET_COMMAND");
    // An empty SNOOZLET_COMMAND counts as unset and falls back to SNOOZLET_PATH.
    return command != nullptr && *command != '\0' ? command : SNOOZLET_PATH;
}

const char* EmulatorOfCommand()
{
    const char* emulator = std::getenv("SNOOZLET_COMMAND_EMULATOR");
    return emulator != nullptr ? emulator : "";
}
