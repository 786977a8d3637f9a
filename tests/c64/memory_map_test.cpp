// The C64's address space: what the processor port banks in, writes under ROM, colour RAM, open bus, screen text and program loading.
#include <gtest/gtest.h>

#include <memory>

#include "c64/c64_machine.h"
#include "c64/machine_fixture.h"
#include "c64/screen_text.h"

namespace orbix::c64 {
namespace {

// ROMs filled with markers, so that a read shows where it came from.
SystemRoms marked_roms() { return testing_c64::filled_roms(0xEE, 0xBB, 0xCC); }

struct MemoryMap : ::testing::Test {
  std::unique_ptr<C64> m = std::make_unique<C64>(marked_roms(), nullptr);
  void SetUp() override {
    m->ram.fill(0x11);
    m->write(0, 0x07);  // bits 0..2 as outputs
    m->write(1, 0x07);  // the power-on map
  }
};

TEST_F(MemoryMap, ProcessorPortBanksRomsAndIo) {
  struct Case {
    uint8_t port;
    uint8_t at_a000, at_d800, at_e000;  // $F0 at $D800: colour RAM (its upper nibble reads open bus)
  };
  const Case cases[] = {
      {0x07, 0xBB, 0xF0, 0xEE},  // the power-on map
      {0x06, 0x11, 0xF0, 0xEE},  // BASIC out
      {0x05, 0x11, 0xF0, 0x11},  // KERNAL and BASIC out, I/O in
      {0x03, 0xBB, 0xCC, 0xEE},  // character ROM in place of I/O
      {0x01, 0x11, 0xCC, 0x11},
      {0x04, 0x11, 0x11, 0x11},  // all RAM
      {0x00, 0x11, 0x11, 0x11},
  };
  for (const Case& k : cases) {
    m->write(1, k.port);
    EXPECT_EQ(m->read(0xA000), k.at_a000) << int(k.port);
    EXPECT_EQ(m->read(0xD800), k.at_d800) << int(k.port);
    EXPECT_EQ(m->read(0xE000), k.at_e000) << int(k.port);
    EXPECT_EQ(m->read(0x8000), 0x11) << int(k.port);
  }
}

TEST_F(MemoryMap, InputBitsOfThePortReadHighAndMapTheRoms) {
  m->write(1, 0x00);
  m->write(0, 0x00);  // all inputs: pulled up, the power-on map
  EXPECT_EQ(m->read(0xE000), 0xEE);
  EXPECT_EQ(m->read(1) & 0x07, 0x07);
  EXPECT_EQ(m->read(0), 0x00);
}

TEST_F(MemoryMap, WritesUnderRomReachRam) {
  m->write(0xA123, 0x42);
  m->write(0xE456, 0x43);
  EXPECT_EQ(m->read(0xA123), 0xBB);
  m->write(1, 0x04);
  EXPECT_EQ(m->read(0xA123), 0x42);
  EXPECT_EQ(m->read(0xE456), 0x43);
  m->write(0xD020, 0x44);  // I/O out: RAM under it
  EXPECT_EQ(m->ram[0xD020], 0x44);
}

TEST_F(MemoryMap, ColourRamKeepsANibbleAndSidReadsOpenBus) {
  m->write(0xD800, 0x5A);
  EXPECT_EQ(m->read(0xD800), 0xFA);
  EXPECT_EQ(m->ram[0xD800], 0x11);  // not RAM
  EXPECT_EQ(m->read(0xD400), open_bus);
  EXPECT_EQ(m->read(0xDE00), open_bus);
}

TEST_F(MemoryMap, ChipsRepeatThroughTheirAreas) {
  m->write(0xD021, 0x06);
  EXPECT_EQ(m->read(0xD061) & 0x0F, 0x06);
  m->write(0xDC12, 0x7F);  // CIA 1 DDRA through a mirror
  EXPECT_EQ(m->read(0xDC02), 0x7F);
  EXPECT_EQ(m->cia1.ddra, 0x7F);
}

TEST(ScreenText, ScreenCodesReadAsText) {
  struct Case {
    uint8_t code;
    bool lower;
    char text;
  };
  const Case cases[] = {
      {0x00, false, '@'}, {0x01, false, 'A'}, {0x1A, false, 'Z'}, {0x01, true, 'a'}, {0x41, true, 'A'},
      {0x41, false, '.'}, {0x20, false, ' '}, {0x30, false, '0'}, {0x2E, false, '.'}, {0xA0, false, ' '},
      {0x81, false, 'A'}, {0x1C, false, '\\'}, {0x60, false, ' '}, {0x66, false, '.'},
  };
  for (const Case& k : cases) EXPECT_EQ(text_of_screen_code(k.code, k.lower), k.text) << int(k.code);
}

TEST_F(MemoryMap, ScreenFollowsTheVicBankAndMatrix) {
  m->write(0xD018, 0x14);  // matrix at $0400, as the KERNAL sets it
  m->write(0x0400, 0x08);
  m->write(0x0401, 0x09);
  EXPECT_EQ(screen_lines(*m)[0].substr(0, 2), "HI");
  m->write(0xD018, 0x84);  // matrix at $2000 of the bank
  m->write(0xDD02, 0x03);
  m->write(0xDD00, 0x02);  // bank 1: $4000
  m->ram[0x6000] = 0x0F;
  EXPECT_EQ(screen_address(*m), 0x6000);
  EXPECT_EQ(screen_lines(*m)[0].substr(0, 1), "O");
  EXPECT_TRUE(screen_shows(*m, "O"));
}

TEST_F(MemoryMap, ProgramAtTheBasicStartBecomesBasicsProgram) {
  m->ram[0x2B] = 0x01;
  m->ram[0x2C] = 0x08;
  EXPECT_EQ(load_program(*m, {0x01, 0x08, 1, 2, 3}, std::nullopt), 0x0804);
  EXPECT_EQ(m->ram[0x0803], 3);
  EXPECT_EQ(m->ram[0x2D] | (m->ram[0x2E] << 8), 0x0804);
  EXPECT_EQ(load_program(*m, {0x01, 0x08, 7}, uint16_t{0xC000}), 0xC001);  // elsewhere: BASIC untouched
  EXPECT_EQ(m->ram[0xC000], 7);
  EXPECT_EQ(m->ram[0x2D] | (m->ram[0x2E] << 8), 0x0804);
  EXPECT_THROW(load_program(*m, {0x00, 0xFF, 1, 2}, uint16_t{0xFFFF}), std::runtime_error);
  EXPECT_THROW(load_program(*m, {0x00, 0x10}, std::nullopt), std::runtime_error);
}

}  // namespace
}  // namespace orbix::c64
