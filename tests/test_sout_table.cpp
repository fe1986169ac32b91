// The mode-4 table reader and the mode-4 selection rule: odd but valid ways
// of writing a table must read exactly as the plain one, every bad table
// must fail with its own message, and the radius drawn from a table follows
// the rule from a known generator state.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <future>
#include <ostream>
#include <string>

#include "analyze_chem/setup.hpp"
#include "analyze_chem/sout_table.hpp"
#include "support.hpp"

namespace radsim::test {
namespace {

constexpr int kRecords = 251;

// Radius of record i as text: i/10 nm, "0.1" .. "25.1".
std::string radius_text(int i) { return std::to_string(i / 10) + "." + std::to_string(i % 10); }

// A table whose record i is written by rec(i), each followed by a line end.
std::string table_text(const std::function<std::string(int)>& rec, int records = kRecords) {
  std::string t;
  for (int i = 1; i <= records; ++i) t += rec(i) + "\n";
  return t;
}

std::string plain_record(int i) { return radius_text(i) + " 1 2 3 4 5 0.004"; }

// The plain table worked out independently: radii read by strtod, the
// cumulative weights summed in record order.
RadiusTable expected_plain() {
  RadiusTable t;
  t.RX.assign(kRecords + 1, 0.0);
  t.ENUM.assign(kRecords + 1, 0.0);
  for (int i = 1; i <= kRecords; ++i) {
    t.RX[i] = std::strtod(radius_text(i).c_str(), nullptr);
    t.ENUM[i] = t.ENUM[i - 1] + 0.004;
  }
  return t;
}

struct ReadsAsPlain {
  const char* name;
  std::string text;
};

// Test output names a case, not its bytes.
void PrintTo(const ReadsAsPlain& c, std::ostream* os) { *os << c.name; }

class OddButValidTable : public ::testing::TestWithParam<ReadsAsPlain> {};

TEST_P(OddButValidTable, ReadsExactlyAsThePlainTable) {
  RadiusTable t;
  const std::string error = parse_sout_table(GetParam().text, "Sout.dat", t);
  ASSERT_EQ(error, "");
  const RadiusTable want = expected_plain();
  ASSERT_EQ(t.RX.size(), want.RX.size());
  for (int i = 0; i <= kRecords; ++i) {
    EXPECT_EQ(t.RX[i], want.RX[i]) << "RX(" << i << ")";
    EXPECT_EQ(t.ENUM[i], want.ENUM[i]) << "ENUM(" << i << ")";
  }
}

std::string with_line_ends(std::string text, const std::string& eol) {
  std::string out;
  for (char c : text) out += c == '\n' ? eol : std::string(1, c);
  return out;
}

INSTANTIATE_TEST_SUITE_P(
    Forms, OddButValidTable,
    ::testing::Values(
        ReadsAsPlain{"plain", table_text(plain_record)},
        ReadsAsPlain{"commas", table_text([](int i) { return radius_text(i) + ",1,2,3,4,5,0.004"; })},
        ReadsAsPlain{"commas_and_blanks",
                     table_text([](int i) { return radius_text(i) + " , 1 ,2,  3\t,4 , 5,0.004"; })},
        ReadsAsPlain{"record_over_two_lines",
                     table_text([](int i) { return radius_text(i) + " 1 2\n3 4 5 0.004"; })},
        ReadsAsPlain{"one_number_a_line", table_text([](int i) {
                       return radius_text(i) + "\n1\n2\n3\n4\n5\n0.004";
                     })},
        ReadsAsPlain{"comma_before_line_end",
                     table_text([](int i) { return radius_text(i) + ",1,2,\n3,4,5,0.004"; })},
        ReadsAsPlain{"comma_after_line_end",
                     table_text([](int i) { return radius_text(i) + " 1 2\n,3 4 5 0.004"; })},
        ReadsAsPlain{"numbers_after_the_seventh", table_text([](int i) {
                       return plain_record(i) + " 99 1e999 0.3x 3*0.5 ,, / junk";
                     })},
        ReadsAsPlain{"blank_lines", "\n   \n" + table_text([](int i) {
                       return std::string("\t\n") + radius_text(i) + " 1 2\n\n \n3 4 5 0.004\n";
                     })},
        ReadsAsPlain{"fortran_d_exponents", table_text([](int i) {
                       return radius_text(i) + "D0 1.0D+00 2.d0 3D0 4.0d0 0.5D1 4.0D-03";
                     })},
        ReadsAsPlain{"e_exponents_and_leading_plus", table_text([](int i) {
                       return std::string("+") + radius_text(i) + "E+00 +1 +2. 3e0 .4e1 +5.0E0 +4e-3";
                     })},
        ReadsAsPlain{"crlf_line_ends", with_line_ends(table_text(plain_record), "\r\n")},
        ReadsAsPlain{"no_line_end_after_the_last_record",
                     table_text(plain_record, kRecords - 1) + plain_record(kRecords)},
        ReadsAsPlain{"anything_after_the_251st_record",
                     table_text(plain_record) + "not a table at all, 3*1 / ,,\n\x01\xff\n1 2"}),
    [](const auto& info) { return std::string(info.param.name); });

struct BadTable {
  const char* name;
  std::string text;
  std::string message;
};

// Test output names a case, not its bytes.
void PrintTo(const BadTable& c, std::ostream* os) { *os << c.name; }

class BadTableTest : public ::testing::TestWithParam<BadTable> {};

TEST_P(BadTableTest, FailsWithItsMessage) {
  RadiusTable t;
  EXPECT_EQ(parse_sout_table(GetParam().text, "Sout.dat", t), GetParam().message);
}

// The plain table with record 12 written by bad; five blank lines in front
// put record i on line i + 5, so record 12 is on line 17.
std::string bad_record_12(const std::string& bad) {
  return "\n\n\n\n\n" + table_text([&](int i) { return i == 12 ? bad : plain_record(i); });
}

INSTANTIATE_TEST_SUITE_P(
    Errors, BadTableTest,
    ::testing::Values(
        BadTable{"empty", "", "Sout.dat: only 0 of 251 records"},
        BadTable{"only_blank_lines", "\n \n\t\n", "Sout.dat: only 0 of 251 records"},
        BadTable{"short_250", table_text(plain_record, 250), "Sout.dat: only 250 of 251 records"},
        BadTable{"short_inside_the_last_record", table_text(plain_record, 250) + "25.1 1 2\n",
                 "Sout.dat: only 250 of 251 records; record 251 ends after 3 of its 7 numbers"},
        BadTable{"not_a_number", bad_record_12("1.2 1 2 3 4 5 0.3x"),
                 "Sout.dat: line 17, record 12: \"0.3x\" is not a number"},
        BadTable{"infinity", bad_record_12("inf 1 2 3 4 5 0.004"),
                 "Sout.dat: line 17, record 12: \"inf\" is not a number"},
        BadTable{"nan", bad_record_12("1.2 nan 2 3 4 5 0.004"),
                 "Sout.dat: line 17, record 12: \"nan\" is not a number"},
        BadTable{"hex", bad_record_12("0x1p3 1 2 3 4 5 0.004"),
                 "Sout.dat: line 17, record 12: \"0x1p3\" is not a number"},
        BadTable{"exponent_without_digits", bad_record_12("1.2 1 2 3 4 5 4e-"),
                 "Sout.dat: line 17, record 12: \"4e-\" is not a number"},
        BadTable{"exponent_without_letter", bad_record_12("1.2 1 2 3 4 5 4.0-3"),
                 "Sout.dat: line 17, record 12: \"4.0-3\" is not a number"},
        BadTable{"lone_point", bad_record_12("1.2 1 . 3 4 5 0.004"),
                 "Sout.dat: line 17, record 12: \".\" is not a number"},
        BadTable{"two_signs", bad_record_12("+-1.2 1 2 3 4 5 0.004"),
                 "Sout.dat: line 17, record 12: \"+-1.2\" is not a number"},
        BadTable{"unprintable_bytes", bad_record_12("1.2 1 2 3 4 5 0.0\x01\xfe"),
                 "Sout.dat: line 17, record 12: \"0.0\\x01\\xfe\" is not a number"},
        BadTable{"overflow", bad_record_12("1.2 1 2 3 4 5 1e999"),
                 "Sout.dat: line 17, record 12: \"1e999\" is out of range"},
        BadTable{"underflow", bad_record_12("1.2 1 2 3 4 5 1D-999"),
                 "Sout.dat: line 17, record 12: \"1D-999\" is out of range"},
        BadTable{"repeat_count", bad_record_12("1.2 5*1 0.004"),
                 "Sout.dat: line 17, record 12: \"5*1\" is a repeat count, which is not accepted"},
        BadTable{"empty_value_between_commas", bad_record_12("1.2,1,,3,4,5,0.004"),
                 "Sout.dat: line 17, record 12: empty value between two commas"},
        BadTable{"empty_value_over_a_line_end", bad_record_12("1.2,1,\n,3,4,5,0.004"),
                 "Sout.dat: line 18, record 12: empty value between two commas"},
        BadTable{"comma_first", bad_record_12(",1.2 1 2 3 4 5 0.004"),
                 "Sout.dat: line 17, record 12: empty value before the first comma"},
        BadTable{"slash", bad_record_12("1.2 1 2 3 /"),
                 "Sout.dat: line 17, record 12: \"/\": a slash ending the record early is not accepted"},
        BadTable{"slash_on_a_number", bad_record_12("1.2 1 2 3 4 5/"),
                 "Sout.dat: line 17, record 12: \"5/\": a slash ending the record early is not "
                 "accepted"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SoutTableMessage, CutsALongTokenAndNamesTheFileItWasGiven) {
  RadiusTable t;
  const std::string message =
      parse_sout_table(std::string(5000, '7') + "x", "tables/run2.dat", t);
  EXPECT_EQ(message, "tables/run2.dat: line 1, record 1: \"" + std::string(40, '7') +
                         "...\" is not a number");
}

// --- The selection rule on a table read from text -----------------------

// A table of radii i/10 nm with the weight of record i given by weight(i).
RadiusTable table_with_weights(const std::function<std::string(int)>& weight) {
  RadiusTable t;
  const std::string text =
      table_text([&](int i) { return radius_text(i) + " 0 0 0 0 0 " + weight(i); });
  EXPECT_EQ(parse_sout_table(text, "Sout.dat", t), "");
  return t;
}

// The first generator state, counting draws from the start of the stream,
// at which the next uniform satisfies want.
Ran2 state_where_next_uniform(const std::function<bool(double)>& want) {
  Ran2 g;
  for (int n = 0; n < 100000; ++n) {
    Ran2 probe = g;
    if (want(uniform(probe))) return g;
    uniform(g);
  }
  ADD_FAILURE() << "no such uniform in the first 100000 draws";
  return g;
}

TEST(Mode4Selection, FirstWeightSelectsNothing) {
  // ENUM(1) = 0.2, then 0.8 spread evenly: a u below 0.2 lies in no
  // interval, so r stays 0 and no second uniform is drawn.
  const RadiusTable t = table_with_weights([](int i) { return i == 1 ? "0.2" : "0.0032"; });
  Ran2 g = state_where_next_uniform([](double u) { return u < 0.2; });
  const uint64_t before = g.draws;
  EXPECT_EQ(radius_mode4(t, g), 0.0);
  EXPECT_EQ(g.draws - before, 1u);

  // A u of at least 0.2 falls into interval i = 1 + floor((u - 0.2) / 0.0032)
  // (u kept clear of the interval edges), and r = v * 0.1 + RX(i).
  g = state_where_next_uniform([](double u) {
    const double x = (u - 0.2) / 0.0032;
    return u > 0.2 && x - std::floor(x) > 0.01 && x - std::floor(x) < 0.99;
  });
  Ran2 hand = g;
  const double u = uniform(hand);
  const double v = uniform(hand);
  const int i = 1 + static_cast<int>(std::floor((u - 0.2) / 0.0032));
  const double rx = std::strtod(radius_text(i).c_str(), nullptr);
  EXPECT_EQ(radius_mode4(t, g), v * 0.1 + rx);
  EXPECT_EQ(g, hand);  // exactly two draws
}

TEST(Mode4Selection, DecreasingTableMatchesTwiceAndTheLastMatchWins) {
  // Weights 0.05 for records 1..10 (ENUM(10) = 0.5), -0.3 for record 11
  // (ENUM(11) = 0.2), 0.05 again from record 12 on. A u in (0.2, 0.5) lies
  // in interval floor(u / 0.05) of the first rise and in interval
  // 11 + floor((u - 0.2) / 0.05) of the second. Each match draws its own v;
  // the second one sets r.
  const RadiusTable t = table_with_weights([](int i) { return i == 11 ? "-0.3" : "0.05"; });
  Ran2 g = state_where_next_uniform([](double u) {
    const double x = u / 0.05;
    return u > 0.21 && u < 0.49 && x - std::floor(x) > 0.01 && x - std::floor(x) < 0.99;
  });
  Ran2 hand = g;
  const double u = uniform(hand);
  const double v1 = uniform(hand);
  const double v2 = uniform(hand);
  const auto first = static_cast<std::size_t>(std::floor(u / 0.05));
  const auto second = static_cast<std::size_t>(11 + std::floor((u - 0.2) / 0.05));
  ASSERT_LT(first, 10u);
  ASSERT_GT(second, 11u);
  const double r = radius_mode4(t, g);
  EXPECT_EQ(r, v2 * 0.1 + t.RX[second]);
  EXPECT_NE(r, v1 * 0.1 + t.RX[first]);
  EXPECT_EQ(g, hand);  // u, v1, v2 and nothing more
}

// --- Reading from a file ---------------------------------------------

TEST(SoutFile, MissingDefaultFileIsCreatedEmptyAndReadsShort) {
  const auto dir = fresh_dir("sout_missing_default");
  RadiusTable t;
  EXPECT_EQ(read_sout_file((dir / "Sout.dat").string(), true, t),
            (dir / "Sout.dat").string() + ": only 0 of 251 records");
  ASSERT_TRUE(std::filesystem::is_regular_file(dir / "Sout.dat"));
  EXPECT_EQ(std::filesystem::file_size(dir / "Sout.dat"), 0u);
}

TEST(SoutFile, MissingGivenFileIsReportedAndNotCreated) {
  const auto dir = fresh_dir("sout_missing_given");
  RadiusTable t;
  const std::string path = (dir / "table.dat").string();
  EXPECT_EQ(read_sout_file(path, false, t), path + ": No such file or directory");
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(SoutFile, DirectoryIsAReadError) {
  const auto dir = fresh_dir("sout_directory");
  RadiusTable t;
  EXPECT_EQ(read_sout_file(dir.string(), false, t), dir.string() + ": Is a directory");
}

TEST(SoutFile, ReadsTheSameAsTheTextAndStopsAfterTheLastRecord) {
  // Through a pipe that stays open: the reader must return once record 251
  // is complete, without waiting for an end of file that never comes.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const std::string text = table_text(plain_record);
  ASSERT_EQ(write(fds[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
  RadiusTable t;
  auto reading = std::async(std::launch::async, [&] {
    return read_sout_file("/dev/fd/" + std::to_string(fds[0]), false, t);
  });
  const bool returned = reading.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  close(fds[1]);  // lets a reader that waits for the end of file finish
  EXPECT_TRUE(returned) << "the reader waited for data after the 251st record";
  EXPECT_EQ(reading.get(), "");
  close(fds[0]);
  const RadiusTable want = expected_plain();
  EXPECT_EQ(t.RX, want.RX);
  EXPECT_EQ(t.ENUM, want.ENUM);
}

}  // namespace
}  // namespace radsim::test
