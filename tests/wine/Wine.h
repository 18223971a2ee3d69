// Running the Windows builds under Wine for the tests, through this build's run-under-wine
// (the one place where Wine is set up: the prefix, the DLL path, Wine's messages off).
//
// Every test of a build derives from WineTest, which skips with the reason when the build
// cannot run here: no MinGW-w64, no Wine, or (for the 32-bit build) no Wine i386 DLLs.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "Subprocess.h"
#include "WindowsBuilds.h"

std::string CommandExe(const WindowsBuild& build);      // its snoozlet.exe (a Linux path)
std::string WindowsPath(const std::string& linuxPath);  // Wine's drive Z: is the root

// Why Wine cannot run the build here, checked now; empty when it can.
std::string WhyWineCannotRun(const WindowsBuild& build);

// Options that run argv (a Windows program and its arguments) under Wine.
ChildOptions UnderWine(const std::vector<std::string>& argv);
ChildResult RunUnderWine(const std::vector<std::string>& argv, double timeoutSeconds = 60);
// Options that run Wine's server for the same prefix with these options.
ChildOptions WineServer(const std::vector<std::string>& options);

class WineTest : public testing::Test {
protected:
    virtual const WindowsBuild& Build() const = 0;  // the build this test runs
    std::string Command() const { return CommandExe(Build()); }
    std::string Helper(const std::string& name) const;  // a test-only helper of the same machine
    void SetUp() override;
};

// A table of rows run on each build: the parameter is the build and the row.
template <typename Row>
class WineTableTest : public WineTest,
                      public testing::WithParamInterface<std::tuple<WindowsBuild, Row>> {
protected:
    const WindowsBuild& Build() const override { return std::get<0>(this->GetParam()); }
    const Row& TableRow() const { return std::get<1>(this->GetParam()); }
};
