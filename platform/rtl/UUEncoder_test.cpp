#include "platform/rtl/UUEncoder.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "testing/HexBytes.h"
#include "testing/RunCommand.h"

namespace {

using testing_support::FromHex;
using testing_support::ToHex;

std::vector<uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

std::vector<uint8_t> Sequence(size_t count, uint8_t first) {
  std::vector<uint8_t> bytes(count);
  std::iota(bytes.begin(), bytes.end(), first);
  return bytes;
}

// The same encodings done independently by Python's binascii (standard alphabet with "`" for
// zero), one line of hexadecimal output per input. binascii takes at most 45 bytes a line,
// so each chunk of up to 63 bytes is encoded in pieces of 45 (whole groups of three) whose
// groups are joined under the chunk's length character.
std::vector<std::string> PythonEncodings(const std::vector<std::vector<uint8_t>>& inputs) {
  static const char* kScript = R"(
import binascii, sys
for arg in sys.argv[1:]:
    data = bytes.fromhex(arg[1:])
    lines = []
    for chunk in [data[i:i + 63] for i in range(0, len(data), 63)] or [b'']:
        encoded = bytes([32 + len(chunk) if chunk else 96])
        for i in range(0, len(chunk), 45):
            encoded += binascii.b2a_uu(chunk[i:i + 45], backtick=True)[1:-1]
        lines.append(encoded)
    print(b'\r\n'.join(lines).hex())
)";
  std::string command = "/usr/bin/python3 -c " + testing_support::ShellQuote(kScript);
  for (const auto& input : inputs) command += " x" + ToHex(input);  // "x" keeps an empty input
  const auto result = testing_support::RunCommand(command);
  EXPECT_EQ(result.ExitCode, 0);
  std::vector<std::string> encodings;
  size_t start = 0;
  for (size_t end; (end = result.Output.find('\n', start)) != std::string::npos; start = end + 1) {
    const auto bytes = FromHex(std::string_view(result.Output).substr(start, end - start));
    encodings.emplace_back(bytes.begin(), bytes.end());
  }
  return encodings;
}

TEST(UUEncoder, EncodesLikeAnIndependentEncoderOnATableOfInputs) {
  const std::vector<std::vector<uint8_t>> inputs = {
      {},
      Bytes("A"),
      Bytes("AB"),
      Bytes("ABC"),
      {0, 0, 0, 0},  // zero values become "`", never a blank
      Bytes("PROGRAM NAME    : Volumica"),
      Bytes("PROXY USING     : 0"),
      Sequence(45, 0x80),
      Sequence(62, 0x20),
      Sequence(63, 0x00),  // one full chunk
      Sequence(64, 0xC0),  // a chunk and a one-byte chunk
      Sequence(65, 0x01),
      Sequence(256, 0x00),  // every byte value, five chunks
  };
  const auto expected = PythonEncodings(inputs);
  ASSERT_EQ(expected.size(), inputs.size());
  for (size_t i = 0; i < inputs.size(); ++i) {
    SCOPED_TRACE(ToHex(inputs[i]));
    EXPECT_EQ(EncodeUU(std::span<const uint8_t>(inputs[i])), expected[i]);
  }
}

TEST(UUEncoder, LengthCharacterAndChunksOfALine) {
  // "PROXY USING     : 0" has 19 bytes: the line starts with the character 32 + 19.
  EXPECT_EQ(EncodeUU(u"PROXY USING     : 0").front(), '3');
  const std::string twoChunks = EncodeUU(std::span<const uint8_t>(Sequence(64, 'a')));
  ASSERT_EQ(twoChunks.size(), 1 + 84 + 2 + 1 + 4u);
  EXPECT_EQ(twoChunks.front(), '_');  // 63
  EXPECT_EQ(twoChunks.substr(85, 3), "\r\n!");
}

TEST(UUEncoder, TextCharactersBecomeBytesOneToOneAndOthersAQuestionMark) {
  // "é" is byte 0xE9; "ő" (above 255) and "€" become "?".
  const uint8_t expected[] = {0xE9, '?', '?', 'x'};
  EXPECT_EQ(EncodeUU(u"éő€x"), EncodeUU(std::span<const uint8_t>(expected)));
}

}  // namespace
