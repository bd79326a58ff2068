/*
 * Tests CommandArgs on one mixed command line of options, flags, repeated options and words after
 * "--", then checks that each kind of mistake is refused.
 */
#include "common/command_args.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace sky {
namespace {

CommandArgs Words(std::vector<std::string> words) { return CommandArgs(std::move(words)); }

TEST(CommandArgs, OptionsComeOutWherePlacedAndTheRestIsPositional) {
  auto args = Words({"in.fits", "--out", "x", "--check", "1", "2", "-v", "--check", "3", "4",
                     "--fast", "--", "--child", "a"});
  // Taken first, so "--child" after "--" is neither matched as an option nor refused by
  // Positional.
  EXPECT_EQ(args.TakeRest(), (std::vector<std::string>{"--child", "a"}));
  EXPECT_TRUE(args.TakeFlag("--fast"));
  // The first call erased the word, so the second finds none.
  EXPECT_FALSE(args.TakeFlag("--fast"));
  EXPECT_EQ(args.TakeOption("--out"), "x");
  EXPECT_EQ(args.TakeOption("--missing"), std::nullopt);
  auto checks = args.TakeRepeated("--check", 2);
  ASSERT_EQ(checks.size(), 2u);
  EXPECT_EQ(checks[1], (std::vector<std::string>{"3", "4"}));
  // "-v" is a positional word: only "--name" words count as options.
  EXPECT_EQ(args.Positional(2), (std::vector<std::string>{"in.fits", "-v"}));
}

TEST(CommandArgs, MistakesAreRefused) {
  // Two values are refused even though each has its value; the next line's "--out" alone lacks
  // one.
  EXPECT_THROW(Words({"--out", "a", "--out", "b"}).TakeOption("--out"), std::invalid_argument);
  EXPECT_THROW(Words({"--out"}).TakeOption("--out"), std::invalid_argument);
  EXPECT_THROW(Words({"--check", "1"}).TakeRepeated("--check", 2), std::invalid_argument);
  // Require throws for a missing option, where TakeOption would return nullopt.
  EXPECT_THROW(Words({}).Require("--fwinfo"), std::invalid_argument);
  EXPECT_THROW(Words({"a", "--typo"}).Positional(1, 2), std::invalid_argument);
  // Three words exceed the maximum of two.
  EXPECT_THROW(Words({"a", "b", "c"}).Positional(1, 2), std::invalid_argument);
  EXPECT_NO_THROW(Words({"a", "b"}).Positional(1, 2));
}

}  // namespace
}  // namespace sky
