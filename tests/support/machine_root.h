// A fresh machine root for each test.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vnplat/types.h"

namespace vn::test {

// Makes a new temporary machine root, points VARNO_ROOT at it and clears
// VARNO_WINVER; removes the folder afterwards.
class MachineRootTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    const std::string& Root() const { return root_; }
    // Sets the Windows version the platform reports for this test.
    void SetWindowsVersion(int code);

private:
    std::string root_;
};

// Writes a file (making its folders), for fixtures made on the fly.
void WriteTextFile(const std::string& path, const std::string& text);

// Adds printer `name` of driver `driver` with the PDD at `pdd` (the graphics
// and interface libraries under their Windows names, no port) and opens it:
// the handle, for the caller to close. A failed step fails the test.
HANDLE AddAndOpenPrinter(const std::u16string& name, const std::u16string& driver, const std::u16string& pdd);
std::string ReadTextFile(const std::string& path);
// The lines of a text file that start with `prefix` (every line when it is
// empty), without their newlines. A last line without a newline is not one,
// and a missing file has none.
std::vector<std::string> FileLines(const std::string& path, const std::string& prefix = "");

}  // namespace vn::test
