/*
 * Table-driven tests that pin down Value's text form, equality, truth, checked access, deep
 * copying and moved-from state. Each loop passes the case name or the expected text as its failure
 * message, so a failing row can be identified.
 */
#include "common/value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace audit {
namespace {

TEST(ValueText, Reals) {
  // 0.1 + 0.2 prints "0.3" because twelve significant digits round away the binary error.
  // 123456789012.0 has exactly twelve digits and stays in fixed notation with ".0" added, while a
  // thirteen-digit value switches to an exponent. inf and nan get no ".0".
  struct {
    double d;
    const char* expected;
  } cases[] = {
      {0.1 + 0.2, "0.3"},
      {1.0 / 3.0, "0.333333333333"},
      {2.0, "2.0"},
      {100.0, "100.0"},
      {-0.0, "-0.0"},
      {1e-05, "1e-05"},
      {0.0001, "0.0001"},
      {1.5e16, "1.5e+16"},
      {123456789012.0, "123456789012.0"},
      {1234567890123.0, "1.23456789012e+12"},
      {-2.5, "-2.5"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {std::nan(""), "nan"},
  };
  for (const auto& c : cases) {
    // Checking both the direct call and to_text confirms that the kReal branch uses the same rule.
    EXPECT_EQ(real_to_text(c.d), c.expected) << c.expected;
    EXPECT_EQ(to_text(Value(c.d)), c.expected) << c.expected;
  }
}

TEST(ValueText, Scalars) {
  // A top-level text keeps its quote and angle brackets unescaped. -9007199254740993 lies beyond
  // the range doubles hold exactly, yet it prints exactly because integers go through
  // std::to_string.
  struct {
    const char* name;
    Value v;
    const char* expected;
  } cases[] = {
      {"text stands as it is", Value("it's <b>"), "it's <b>"},
      {"empty text", Value(""), ""},
      {"integer", Value(2), "2"},
      {"negative integer", Value(int64_t{-9007199254740993}), "-9007199254740993"},
      {"true", Value(true), "True"},
      {"false", Value(false), "False"},
      {"none", Value(), "None"},
  };
  for (const auto& c : cases) EXPECT_EQ(to_text(c.v), c.expected) << c.name;
}

TEST(ValueText, Containers) {
  Map nested{{"k", Value(List{Value(1), Value(2.0)})}};
  // Inside containers texts are quoted and escaped. 1.0 keeps its ".0", which sets it apart from
  // 1. Keys follow insertion order, so z comes before a. The two bytes of é are at least 0x80 and
  // pass through unescaped.
  struct {
    const char* name;
    Value v;
    const char* expected;
  } cases[] = {
      {"empty list", Value(List{}), "[]"},
      {"empty map", Value(Map{}), "{}"},
      {"list of kinds", Value(List{Value("a"), Value(1), Value(1.0), Value(), Value(true)}),
       "['a', 1, 1.0, None, True]"},
      {"map keeps insertion order", Value(Map{{"z", Value(1)}, {"a", Value("x")}}),
       "{'z': 1, 'a': 'x'}"},
      {"nested", Value(Map{{"m", Value(nested)}}), "{'m': {'k': [1, 2.0]}}"},
      {"escapes inside quotes", Value(List{Value("it's \\ a\n\tb\x01")}),
       "['it\\'s \\\\ a\\n\\tb\\x01']"},
      {"non-ascii stays", Value(List{Value("\u00e9")}), "['\u00e9']"},
  };
  for (const auto& c : cases) EXPECT_EQ(to_text(c.v), c.expected) << c.name;
}

TEST(ValueText, CookieTable) {
  CookieTable t;
  // operator[] creates the domain and path levels on first use.
  t["example.test"]["/"]["a"] = Cookie{"a", "1", "example.test", "/", false, false, 0};
  t[".example.test"]["/x"]["b"] =
      Cookie{"b", "it's", ".example.test", "/x", true, true, 1700000000};
  // Output follows insertion order: example.test comes before .example.test even though '.' sorts
  // first. An expires of 0 shows as None, and the apostrophe in a value is escaped.
  EXPECT_EQ(to_text(Value(t)),
            "{'example.test': {'/': {'a': Cookie(name='a', value='1', domain='example.test', "
            "path='/', secure=False, httponly=False, expires=None)}}, "
            "'.example.test': {'/x': {'b': Cookie(name='b', value='it\\'s', "
            "domain='.example.test', path='/x', secure=True, httponly=True, "
            "expires=1700000000)}}}");
  // An empty table prints the same way as an empty map.
  EXPECT_EQ(to_text(Value(CookieTable{})), "{}");
}

TEST(ValueEquality, Rules) {
  // In the big-integer row, converting the integer to double would round it onto the real and make
  // them equal. The check instead casts the real to an integer, so the two stay unequal.
  struct {
    const char* name;
    Value a;
    Value b;
    bool equal;
  } cases[] = {
      {"int and real alike", Value(2), Value(2.0), true},
      {"int and real differ", Value(2), Value(2.5), false},
      {"big int not rounded", Value(int64_t{9007199254740993}), Value(9007199254740992.0), false},
      {"int and nan", Value(0), Value(std::nan("")), false},
      {"text never a number", Value("2"), Value(2), false},
      {"bool never a number", Value(true), Value(1), false},
      {"bool never a real", Value(false), Value(0.0), false},
      {"none and none", Value(), Value(nullptr), true},
      {"none and empty text", Value(), Value(""), false},
      {"text and marker", Value("None"), Value(), false},
      {"lists by element", Value(List{Value(1), Value("a")}), Value(List{Value(1.0), Value("a")}),
       true},
      {"lists by order", Value(List{Value(1), Value(2)}), Value(List{Value(2), Value(1)}), false},
      {"maps without order", Value(Map{{"a", Value(1)}, {"b", Value(2)}}),
       Value(Map{{"b", Value(2)}, {"a", Value(1)}}), true},
      {"maps by value", Value(Map{{"a", Value(1)}}), Value(Map{{"a", Value("1")}}), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.a == c.b, c.equal) << c.name;
    // The swapped check matters because the integer-against-real mix is handled by two separate
    // lines, one for each operand order.
    EXPECT_EQ(c.b == c.a, c.equal) << c.name << " (swapped)";
  }
}

TEST(ValueTruth, FalseOnlyForEmptyAndZero) {
  // "None" and "0" are truthy because only the empty text counts as false.
  struct {
    const char* name;
    Value v;
    bool truthy;
  } cases[] = {
      {"none", Value(), false},
      {"false", Value(false), false},
      {"zero", Value(0), false},
      {"zero real", Value(0.0), false},
      {"empty text", Value(""), false},
      {"empty list", Value(List{}), false},
      {"empty map", Value(Map{}), false},
      {"empty cookies", Value(CookieTable{}), false},
      {"marker text", Value("None"), true},
      {"text zero", Value("0"), true},
      {"negative", Value(-1), true},
      {"list of none", Value(List{Value()}), true},
  };
  for (const auto& c : cases) EXPECT_EQ(c.v.truthy(), c.truthy) << c.name;
}

TEST(ValueAccess, WrongKindThrowsNamingBothKinds) {
  const Value text("x");
  try {
    (void)text.as_int();
    FAIL() << "no throw";
  } catch (const KindError& e) {
    // The exact wording comes from kind_error and kind_name.
    EXPECT_STREQ(e.what(), "expected integer, got text");
  }
  EXPECT_THROW((void)Value(2).as_real(), KindError);
  EXPECT_THROW((void)Value(true).as_number(), KindError);
  EXPECT_THROW((void)Value().as_map(), KindError);
  // An empty map is not a cookie table, even though both are built on OrderedMap.
  EXPECT_THROW((void)Value(Map{}).as_cookies(), KindError);
  EXPECT_DOUBLE_EQ(Value(3).as_number(), 3.0);
  EXPECT_DOUBLE_EQ(Value(2.5).as_number(), 2.5);
}

TEST(ValueAccess, CopiesAreDeep) {
  Value a(Map{{"l", Value(List{Value(1)})}});
  // Copying goes through Box's copy constructor, which copies the list nested in the map, so the
  // change through b leaves a untouched.
  Value b = a;
  b.as_map()["l"].as_list().push_back(Value(2));
  EXPECT_EQ(to_text(a), "{'l': [1]}");
  EXPECT_EQ(to_text(b), "{'l': [1, 2]}");
}

TEST(ValueMove, MovedFromIsNoneOfEveryKind) {
  CookieTable cookies;
  cookies["site.test"]["/"]["a"] = Cookie{"a", "1", "site.test", "/", false, false, 0};
  // One row for each variant alternative. The long text goes beyond the small-string buffer, so a
  // real heap buffer is handed over on the move.
  struct {
    const char* name;
    Value v;
  } cases[] = {
      {"none", Value()},
      {"bool", Value(true)},
      {"int", Value(7)},
      {"real", Value(2.5)},
      {"text", Value("long enough to live on the heap, not in the small buffer")},
      {"list", Value(List{Value(1), Value("a")})},
      {"map", Value(Map{{"k", Value(List{Value(1)})}})},
      {"cookie table", Value(cookies)},
  };
  for (auto& c : cases) {
    // The copy is taken before the move so that there is something to compare the moved-to value
    // with.
    const Value original = c.v;
    Value moved_to = std::move(c.v);
    EXPECT_EQ(moved_to, original) << c.name;
    // The moved-from value is none: it copies, compares and prints as none.
    const Value copy = c.v;
    EXPECT_TRUE(copy.is_none()) << c.name;
    EXPECT_EQ(c.v, Value()) << c.name;
    // The moved-from value equals the original only in the row where the original was none.
    EXPECT_EQ(c.v == original, original.is_none()) << c.name;
    EXPECT_EQ(to_text(c.v), "None") << c.name;
    EXPECT_FALSE(c.v.truthy()) << c.name;

    Value assigned;
    assigned = std::move(moved_to);
    EXPECT_EQ(assigned, original) << c.name;
    Value copy_assigned(5);
    // Copy-assigning from a moved-from value gives none and replaces the 5.
    copy_assigned = moved_to;
    EXPECT_TRUE(copy_assigned.is_none()) << c.name;
    // A moved-from value takes a new value like any other.
    moved_to = Value(List{Value("again")});
    EXPECT_EQ(to_text(moved_to), "['again']") << c.name;
  }
}

}  // namespace
}  // namespace audit
