// Terminal keys: ESC sequences, Alt + letter, UTF-8, and reading from standard input.
#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/key_decoder.h"
#include "platform/keyboard.h"

namespace orbix {
namespace {

std::vector<Key> decode(const std::string& bytes, bool flush = true) {
  KeyDecoder d;
  for (char c : bytes) key_decoder_feed(d, static_cast<uint8_t>(c));
  if (flush) key_decoder_flush(d);
  std::vector<Key> keys;
  while (auto k = key_decoder_take(d)) keys.push_back(*k);
  return keys;
}

TEST(KeyboardTest, TerminalSequencesBecomePcKeys) {
  const Key f1 = extended_key(scan_f1);
  struct Case {
    std::string bytes;
    std::vector<Key> keys;
  };
  const std::vector<Case> cases = {
      {"a", {ascii_key('a')}},
      {"\r", {ascii_key(key_enter)}},
      {"\n", {ascii_key(key_enter)}},
      {"\x7f", {ascii_key(8)}},
      {"\x1bOP", {f1}},
      {"\x1bOS", {extended_key(scan_f1 + 3)}},
      {"\x1b[11~", {f1}},
      {"\x1b[14~", {extended_key(scan_f1 + 3)}},
      {"\x1b[15~", {extended_key(scan_f1 + 4)}},
      {"\x1b[17~", {extended_key(scan_f1 + 5)}},
      {"\x1b[18~", {extended_key(scan_f7)}},
      {"\x1b[[A", {f1}},
      {"\x1b[[E", {extended_key(scan_f1 + 4)}},
      {"\x1b[1;2P", {f1}},
      {"\x1b[A", {extended_key(scan_up)}},
      {"\x1bOB", {extended_key(scan_down)}},
      {"\x1b[C", {extended_key(scan_right)}},
      {"\x1b[D", {extended_key(scan_left)}},
      {"\x1b[1;5A", {extended_key(scan_up)}},
      {"\x1b[H", {extended_key(scan_home)}},
      {"\x1bOF", {extended_key(scan_end)}},
      {"\x1b[1~", {extended_key(scan_home)}},
      {"\x1b[4~", {extended_key(scan_end)}},
      {"\x1b[5~", {extended_key(scan_page_up)}},
      {"\x1b[6~", {extended_key(scan_page_down)}},
      {"\x1b" "a", {extended_key(scan_alt_a)}},
      {"\x1b" "A", {extended_key(scan_alt_a)}},
      {"\x1b" "x", {extended_key(45)}},
      {"\x1b", {ascii_key(key_escape)}},
      {"\x1b\x1b", {ascii_key(key_escape), ascii_key(key_escape)}},
      {"\x1b" "1", {ascii_key(key_escape), ascii_key('1')}},
      {"\x1b[", {ascii_key(key_escape), ascii_key('[')}},
      {"\x1b[99~", {}},
      {"\x1b[123456789012345678901234567890", {}},
      {"\x1b[123456789012345678901234567890~z", {ascii_key('z')}},
      {"x\x1b[Ay", {ascii_key('x'), extended_key(scan_up), ascii_key('y')}},
      {"\xc3\xbc", {ascii_key(0x81)}},           // ü
      {"\xe2\x96\xa0", {ascii_key(0xFE)}},       // ■
      {"\xe2\x82\xac", {}},                      // € is not in the code page
      {"\xc3" "A", {ascii_key('A')}},             // broken UTF-8 is dropped
      {"\xbf", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(decode(c.bytes), c.keys) << "bytes: " << c.bytes.substr(1);
}

TEST(KeyboardTest, AnUnfinishedSequenceWaitsForItsRest) {
  KeyDecoder d;
  for (char c : std::string("\x1b[1")) key_decoder_feed(d, static_cast<uint8_t>(c));
  EXPECT_TRUE(key_decoder_waiting(d));
  EXPECT_FALSE(key_decoder_take(d));
  for (char c : std::string("5~")) key_decoder_feed(d, static_cast<uint8_t>(c));
  EXPECT_EQ(key_decoder_take(d), extended_key(scan_f1 + 4));
}

TEST(KeyboardTest, NoKeyboardAnswersEnter) {
  auto k = make_no_keyboard();
  EXPECT_FALSE(k->read_key());
  EXPECT_EQ(k->wait_key(), ascii_key(key_enter));
}

// Standard input replaced by a pipe for one test.
class StdinPipe {
 public:
  StdinPipe() {
    EXPECT_EQ(::pipe(fds_), 0);
    saved_ = ::dup(STDIN_FILENO);
    ::dup2(fds_[0], STDIN_FILENO);
    ::close(fds_[0]);
  }
  ~StdinPipe() {
    close_writer();
    ::dup2(saved_, STDIN_FILENO);
    ::close(saved_);
  }
  void send(const std::string& bytes) { EXPECT_EQ(::write(fds_[1], bytes.data(), bytes.size()), ssize_t(bytes.size())); }
  void close_writer() {
    if (fds_[1] >= 0) ::close(fds_[1]);
    fds_[1] = -1;
  }

 private:
  int fds_[2] = {-1, -1};
  int saved_ = -1;
};

TEST(KeyboardTest, TerminalKeyboardReadsStandardInput) {
  StdinPipe input;
  auto k = make_terminal_keyboard();
  EXPECT_FALSE(k->read_key());
  input.send("\x1bOPq\x1b");
  EXPECT_EQ(k->read_key(), extended_key(scan_f1));
  EXPECT_EQ(k->read_key(), ascii_key('q'));
  EXPECT_EQ(k->read_key(), ascii_key(key_escape));  // nothing followed the ESC
  input.send("z");
  EXPECT_EQ(k->wait_key(), ascii_key('z'));
  input.close_writer();
  EXPECT_EQ(k->wait_key(), ascii_key(key_enter));  // input has ended
  EXPECT_FALSE(k->read_key());
}

}  // namespace
}  // namespace orbix
