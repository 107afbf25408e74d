#pragma once
// Runs Rijndael tests on each path the processor offers: the software path always, the AES
// instructions where the processor has them. A test suite derives from RijndaelPathTest and
// is instantiated over RijndaelPaths(); its ciphers take the path when they are keyed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/foundation/ciphers/QdbDCPrijndael.h"

namespace testing_support {

inline std::vector<bool> RijndaelPaths() {
  if (TDCP_rijndael::ProcessorHasAesInstructions()) return {false, true};
  return {false};
}

inline std::string RijndaelPathName(const ::testing::TestParamInfo<bool>& info) {
  return info.param ? "AesInstructions" : "Software";
}

class RijndaelPathTest : public ::testing::TestWithParam<bool> {
protected:
  void SetUp() override { previous_ = TDCP_rijndael::SetAesInstructionsAllowed(GetParam()); }
  void TearDown() override { TDCP_rijndael::SetAesInstructionsAllowed(previous_); }

private:
  bool previous_ = true;
};

}  // namespace testing_support
