#include <gtest/gtest.h>
#include "vesk_chem_main/ran2.hpp"
TEST(Ran2, FirstDraws) {
  radsim::Ran2 g;
  EXPECT_EQ(std::bit_cast<uint32_t>(radsim::ran2(g)), 0x3F27C95Eu);
}
